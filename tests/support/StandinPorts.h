// Ports of the stand-in service for the tests that run against it.
#pragma once

#include "tools/standin/Standin.h"

// A port on which nothing listens: one the stand-in held a moment ago.
inline int DeadPort() {
    standin::Server gone;
    gone.Start();
    const int port = gone.Port();
    gone.Stop();
    return port;
}

// The thread that carries one synchronisation run: the owner sets up `run` before
// starting it; Entry runs it and reports the end to the host. The run ends early only
// through the host's cancel flag: nothing asks the thread to end (Delete), and the
// window waits for the run's end before it goes.
#pragma once

#include "Quendry/SyncRun.h"
#include "Quendry/WorkerHost.h"

#include <wx/thread.h>

class WorkerThread : public wxThread {
public:
    explicit WorkerThread(WorkerHost* host, wxThreadKind kind = wxTHREAD_DETACHED);

    // Runs `run` with its messages collected from this thread's log target, then ends
    // with ReportRunEnd. Returns 0.
    ExitCode Entry() override;

    // Set by the owner before the thread starts.
    SyncRun run;

private:
    WorkerHost* host;
};

// The stand-in's options as a service test starts it: a client and a company of the test's own.
#pragma once

#include "tools/standin/Standin.h"

#include <string>

// The client's credentials and the company it may reach; autoApprove lets the sign-in page
// hand out a code without a user, for tests that authorise through the real flow.
inline standin::Options StandinOptions(const std::string& clientId, const std::string& clientSecret,
                                       const std::string& realm, const std::string& companyName,
                                       bool autoApprove = false) {
    standin::Options options;
    options.clientId = clientId;
    options.clientSecret = clientSecret;
    options.realm = realm;
    options.companyName = companyName;
    options.autoApprove = autoApprove;
    return options;
}

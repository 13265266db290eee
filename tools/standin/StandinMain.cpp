// marrowbill-standin: the stand-in service for the demo, until interrupted.
#include "tools/standin/Standin.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string>

namespace {

void Usage() {
    std::cerr << "usage: marrowbill-standin --port P --client-id ID --client-secret S --redirect-uri URL\n"
                 "       --realm R --company-name NAME [--fixtures DIR] [--access-ttl 3600]\n"
                 "       [--refresh-ttl 8726400] [--auto-approve]\n";
}

bool ParseNumber(const char* text, long long& value) {
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end && *end == '\0' && end != text;
}

}  // namespace

int main(int argc, char** argv) {
    standin::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        long long number = 0;
        if (arg == "--auto-approve") {
            options.autoApprove = true;
        } else if (!hasValue) {
            Usage();
            return 2;
        } else if (arg == "--port" && ParseNumber(argv[i + 1], number) && number >= 0 && number < 65536) {
            options.port = static_cast<int>(number);
            ++i;
        } else if (arg == "--client-id") {
            options.clientId = argv[++i];
        } else if (arg == "--client-secret") {
            options.clientSecret = argv[++i];
        } else if (arg == "--redirect-uri") {
            options.redirectUri = argv[++i];
        } else if (arg == "--realm") {
            options.realm = argv[++i];
        } else if (arg == "--company-name") {
            options.companyName = argv[++i];
        } else if (arg == "--fixtures") {
            options.fixturesDir = argv[++i];
        } else if (arg == "--access-ttl" && ParseNumber(argv[i + 1], number) && number > 0) {
            options.accessTtl = number;
            ++i;
        } else if (arg == "--refresh-ttl" && ParseNumber(argv[i + 1], number) && number > 0) {
            options.refreshTtl = number;
            ++i;
        } else {
            Usage();
            return 2;
        }
    }

    // Wait for the stop signal on this thread; the server's threads never see it.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    standin::Server server(options);
    std::string error;
    if (!server.LoadFixtures(error)) {
        std::cerr << "marrowbill-standin: " << error << "\n";
        return 1;
    }
    if (!server.Start()) {
        std::cerr << "marrowbill-standin: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    std::cout << server.BaseUrl() << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    server.Stop();
    return 0;
}

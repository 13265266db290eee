// marrowbill-standin: the stand-in service for the demo, until interrupted.
#include "tools/standin/Standin.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string>
#include <sys/stat.h>

namespace {

void Usage() {
    std::cerr << "usage: marrowbill-standin --port P --client-id ID (--client-secret S | --client-secret-file F)\n"
                 "       --redirect-uri URL --realm R --company-name NAME [--fixtures DIR] [--access-ttl 3600]\n"
                 "       [--refresh-ttl 8726400] [--auto-approve] [--knob-key-file F]\n";
}

// A secret from a file that only its owner may read (a command line is visible to
// every local user); a final line break is not part of it.
bool ReadSecretFile(const char* path, std::string& secret) {
    // The file must be a regular file with no group or other permission bits: mode 0600 or 0400
    // passes, while 0640 is refused before the file is opened.
    struct stat status {};
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) {
        std::cerr << "marrowbill-standin: cannot read " << path << "\n";
        return false;
    }
    if (status.st_mode & (S_IRWXG | S_IRWXO)) {
        std::cerr << "marrowbill-standin: " << path << " is open to other users; make it 0600\n";
        return false;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::cerr << "marrowbill-standin: cannot read " << path << "\n";
        return false;
    }
    secret.clear();
    char buffer[256];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) secret.append(buffer, n);
    std::fclose(file);
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
    if (secret.empty()) {
        std::cerr << "marrowbill-standin: " << path << " is empty\n";
        return false;
    }
    return true;
}

// Succeeds only when strtoll consumed the whole text and at least one character: "80x" and ""
// fail. Range checks are left to the callers.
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
        // Every option but --auto-approve needs a following value, so such an option given last
        // ends in the usage text and exit status 2.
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
        } else if (arg == "--client-secret-file") {
            // Options are applied in order and each overwrites, so whichever of --client-secret
            // and --client-secret-file comes last sets the secret.
            if (!ReadSecretFile(argv[++i], options.clientSecret)) return 1;
        } else if (arg == "--knob-key-file") {
            if (!ReadSecretFile(argv[++i], options.knobKey)) return 1;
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
    // Blocked before the Server exists, so threads started later inherit the mask. SIGINT and
    // SIGTERM then stay pending for sigwait below instead of ending the process on whichever
    // thread receives them.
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
    // Prints the bound address, which carries the real port when --port 0 asked for an ephemeral
    // one; std::endl flushes it so that a parent reading the pipe sees it at once.
    std::cout << server.BaseUrl() << std::endl;

    int received = 0;
    // Returns once SIGINT or SIGTERM is pending; the server is then stopped and the exit status is
    // 0. Status 1 means a failure at run time and 2 a bad command line.
    sigwait(&stopSignals, &received);
    server.Stop();
    return 0;
}

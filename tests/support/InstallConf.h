// Points the installation file (MARROWBILL_INSTALL_CONF) at a temporary file with the
// given lines for the scope, so a test can aim the service client at the stand-in.
#pragma once

#include "tests/support/TestFiles.h"

#include <cstdlib>
#include <optional>
#include <string>

class ScopedInstallConf {
public:
    explicit ScopedInstallConf(const std::string& content) {
        if (const char* old = std::getenv("MARROWBILL_INSTALL_CONF")) old_ = old;
        WriteBytes(dir_.File("marrowbill.conf"), content);
        ::setenv("MARROWBILL_INSTALL_CONF", dir_.File("marrowbill.conf").utf8_str(), 1);
    }
    ~ScopedInstallConf() {
        if (old_)
            ::setenv("MARROWBILL_INSTALL_CONF", old_->c_str(), 1);
        else
            ::unsetenv("MARROWBILL_INSTALL_CONF");
    }
    ScopedInstallConf(const ScopedInstallConf&) = delete;
    ScopedInstallConf& operator=(const ScopedInstallConf&) = delete;

    wxString Path() const { return dir_.File("marrowbill.conf"); }

private:
    TempDir dir_;
    std::optional<std::string> old_;
};

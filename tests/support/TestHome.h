// Points HOME at a fresh folder for the life of the test process.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

class TestHome {
public:
    TestHome() {
        char tmpl[] = "/tmp/mbhome.XXXXXX";
        path_ = ::mkdtemp(tmpl);
        ::setenv("HOME", path_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path_ + "/.config").c_str(), 1);
    }
    ~TestHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

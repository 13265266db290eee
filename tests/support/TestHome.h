// Points HOME (with the configuration folder) and TMPDIR at fresh folders for the
// scope: the whole test process, or one test that must see every file it causes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

class TestHome {
public:
    TestHome() : path_(Fresh()), tmp_(Fresh()) {
        Set("HOME", path_);
        Set("XDG_CONFIG_HOME", path_ + "/.config");
        Set("TMPDIR", tmp_);
    }
    ~TestHome() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        std::filesystem::remove_all(tmp_, ignored);
    }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    const std::string& Path() const { return path_; }
    const std::string& TmpPath() const { return tmp_; }

private:
    static std::string Fresh() {
        char tmpl[] = "/tmp/mbhome.XXXXXX";
        return ::mkdtemp(tmpl);
    }
    void Set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }

    std::string path_;
    std::string tmp_;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

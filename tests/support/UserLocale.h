// The locale environment of one user's session, for the scope, put back afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// The program reads the user's language from these variables (wxLocale's system
// language); the process locale itself is left alone.
class UserLocale {
public:
    explicit UserLocale(const char* lang) {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        ::setenv("LANG", lang, 1);
    }
    ~UserLocale() {
        for (size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i])
                ::setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
    }
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;

private:
    static constexpr const char* kNames[] = {"LANG", "LC_ALL", "LC_TIME", "LC_MESSAGES"};
    std::vector<std::optional<std::string>> saved_;
};

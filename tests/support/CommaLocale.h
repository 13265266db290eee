// A locale that writes decimals with a comma, for the number and text tests.
#pragma once

#include <clocale>
#include <cstdio>
#include <string>

// Switches the whole process to a comma-decimal locale for the scope.
class CommaLocale {
public:
    CommaLocale() : old_(std::setlocale(LC_ALL, nullptr)) { ok_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr; }
    ~CommaLocale() { std::setlocale(LC_ALL, old_.c_str()); }
    bool Active() const {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", 1.5);
        return ok_ && std::string(buf) == "1,5";
    }

private:
    std::string old_;
    bool ok_;
};

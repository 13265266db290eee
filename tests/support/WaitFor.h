// Waits for a condition that another process, a thread or the main loop brings about:
// polls it against a deadline generous enough for a loaded machine, and fails the test,
// naming what was awaited, when it does not come. Never a fixed sleep in its place.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

inline constexpr std::chrono::seconds kWaitLimit{30};

// True once done holds; between runs between the checks (by default a short sleep).
inline bool WaitFor(const std::function<bool()>& done, const std::string& what,
                    const std::function<void()>& between = {}, std::chrono::milliseconds limit = kWaitLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "gave up waiting for " << what << " after " << limit.count() / 1000 << " s";
            return false;
        }
        if (between) {
            between();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return true;
}

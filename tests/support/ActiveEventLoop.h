// Keeps an event loop active for the whole test run, as the program's main loop is for
// its whole life. Without one, a progress dialog makes a temporary loop and deletes it
// with itself; a Yield on that loop can be what deletes the dialog, and the library
// then writes into the freed loop (a crash much later, in the allocator).
#pragma once

#include <gtest/gtest.h>
#include <wx/evtloop.h>

#include <memory>

class ActiveEventLoop : public ::testing::Environment {
public:
    void SetUp() override {
        loop_ = std::make_unique<wxGUIEventLoop>();
        wxEventLoopBase::SetActive(loop_.get());
    }
    void TearDown() override {
        if (wxEventLoopBase::GetActive() == loop_.get()) wxEventLoopBase::SetActive(nullptr);
        loop_.reset();
    }

private:
    std::unique_ptr<wxGUIEventLoop> loop_;
};

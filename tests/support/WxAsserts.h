// Turns the GUI library's assertions into test failures: the default handler would
// open a modal box that waits for a user and hangs the run.
#pragma once

#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/string.h>

inline void InstallAssertsFailTests() {
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                          const wxString& msg) {
        ADD_FAILURE() << "wx assertion " << cond.utf8_string() << " " << msg.utf8_string() << " at "
                      << file.utf8_string() << ":" << line << " in " << func.utf8_string();
    });
}

// Captures what the code under test raises through the GUI library's log, so tests
// can check the exact messages and that silent paths stay silent.
#pragma once

#include <wx/log.h>

#include <mutex>
#include <vector>

class LogCapture : public wxLog {
public:
    struct Record {
        wxLogLevel level;
        wxString text;
    };

    LogCapture();  // becomes the active log target
    ~LogCapture() override;  // restores the previous one

    std::vector<Record> Records() const;
    std::vector<wxString> Errors() const;  // error-level texts, in order
    std::vector<wxString> Texts(wxLogLevel level) const;
    std::vector<wxString> All() const;  // every text at any level but debug
    void Clear();

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    mutable std::mutex mutex_;
    std::vector<Record> records_;
    wxLog* previous_;
};

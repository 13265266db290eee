/*
 * Installs itself as the active wxLog target for its lifetime and keeps each record below debug
 * level, with its level, in a vector guarded by a mutex. The query methods work on copies: Records
 * flushes the active log first so buffered messages land before the copy is taken, and Texts,
 * Errors and All filter that copy.
 */
#include "tests/support/LogCapture.h"

LogCapture::LogCapture() { previous_ = wxLog::SetActiveTarget(this); }

LogCapture::~LogCapture() {
    // Flush before restoring, so pending messages still reach this target and not the previous
    // one.
    wxLog::FlushActive();
    wxLog::SetActiveTarget(previous_);
}

void LogCapture::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) {
    // Debug and the trace levels above it are dropped, so All never sees them.
    if (level >= wxLOG_Debug) return;
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back({level, msg});
}

std::vector<LogCapture::Record> LogCapture::Records() const {
    wxLog::FlushActive();
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

std::vector<wxString> LogCapture::Texts(wxLogLevel level) const {
    std::vector<wxString> out;
    for (const auto& r : Records())
        if (r.level == level) out.push_back(r.text);
    return out;
}

std::vector<wxString> LogCapture::Errors() const { return Texts(wxLOG_Error); }

std::vector<wxString> LogCapture::All() const {
    std::vector<wxString> out;
    for (const auto& r : Records()) out.push_back(r.text);
    return out;
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
}

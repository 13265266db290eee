// What a worker run needs from the thread that owns it: the progress display, the
// cancel flag, waits that a cancel cuts short, the storing of rotated tokens on the
// owning thread, and the notice of the run's end. The window implements it; tests
// implement it with zero waits.
#pragma once

#include <wx/string.h>

#include <memory>

class QBInvoiceList;
struct RotatedAuthorisation;

// How a run ended, as the owner needs it for the next stage.
struct WorkerResult {
    // Empty for a clean run; otherwise the run's own text, then "\n\n" and the lines
    // its steps raised through the log when there were any.
    wxString text;
    bool cancelled = false;  // the run saw the cancel flag
    int customersUploaded = 0;
    int invoicesUploaded = 0;
    int invoicesSkipped = 0;   // new invoices left behind, each named in the lines with why
    int customersSkipped = 0;  // new customers not posted because their name is online
    // The online invoices as the run wrote them to the company folder's invoice file, so
    // that the owner's reload takes them instead of reading that file straight back;
    // null when the run wrote none.
    std::shared_ptr<QBInvoiceList> invoices;
    wxString invoicesFolder;
};

class WorkerHost {
public:
    virtual ~WorkerHost() = default;

    // All called on the worker's thread.
    virtual void SetProgress(const wxString& text, int value) = 0;
    virtual bool IsCancelRequested() = 0;
    // Waits up to the time given; returns at once (false) when a cancel is requested.
    virtual bool Wait(int milliseconds) = 0;
    // Hands a rotated authorisation to the owning thread, which stores it
    // (QBOnline::StoreAuthorisation) while the worker waits; returns its answer.
    virtual bool StoreRotated(RotatedAuthorisation& authorisation) = 0;
    // The record whose post is out and whose reply the run waits for ("invoice S-1"), or
    // empty once the reply is in: a cancel cannot end a post the service has whole, so
    // the owner says what a cancelled run still waits for.
    virtual void SetAwaited(const wxString& /*what*/) {}
    // True while the run waits for the service to renew its sign-in (a refresh of the
    // access token, sent before the record's own post), false once that has ended.
    virtual void SetRenewingSignIn(bool /*renewing*/) {}
    // Asks the user a Yes/No question on the owning thread while the worker waits; true
    // for Yes. A host that cannot ask refuses (logged), as an unset prompt does.
    virtual bool AskQuestion(const wxString& message, const wxString& caption);
    // The run's last act, after the final SetProgress with 100. The thread object
    // deletes itself afterwards when it runs detached.
    virtual void RunEnded(const WorkerResult& result) = 0;
};

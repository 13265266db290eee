#include "Quendry/SyncRun.h"

#include "Common/ComLog.h"
#include "Common/Prompts.h"
#include "Common/wxJSONFile.h"
#include "QBCommon/QBOnline.h"
#include "Quendry/CompanyIndex.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/SentPriceFile.h"

#include <wx/filename.h>
#include <wx/log.h>

#include <cmath>
#include <memory>
#include <utility>

namespace {

// The run's messages, kept for the result only: the library flushes a log target when
// it is replaced, and a plain buffer would then show its text in a message box.
class RunLogBuffer : public wxLogBuffer {
public:
    void Flush() override { wxLog::Flush(); }
};

}  // namespace

const char* const SyncRun::kEntities[14] = {"CompanyInfo", "Customer", "Invoice", "CreditMemo", "Payment",
                                            "SalesReceipt", "Item", "TaxAgency", "TaxCode", "TaxRate",
                                            "Term", "Preferences", "Vendor", "Employee"};

SyncRun::SyncRun(WorkerHost* owner) : host(owner) {}

SyncRun::~SyncRun() = default;

WorkerResult SyncRun::Run() {
    auto buffer = std::make_unique<RunLogBuffer>();
    wxLog* const previous = swapLogTarget(buffer.get());

    if (!client || !client->connected) {
        ComLog().LogError("Invalid sync request");
    } else if (!FolderBelongsToClient()) {
        // Reported; nothing is downloaded into the folder and nothing is posted.
    } else {
        RunMode();
    }

    // Detached and deleted unflushed: its lines reach the user only in the result.
    const wxString lines = buffer->GetBuffer();
    swapLogTarget(previous);
    buffer.reset();

    result.text = statusText;
    if (!lines.empty()) {
        // A cancelled upload run tells what went beside the lines of what did not.
        if (mode == kSyncNow && result.cancelled)
            result.text = CancelledUploadText(result.customersUploaded, result.invoicesUploaded) +
                          (result.text.empty() ? wxString() : "\n" + result.text);
        if (result.text.empty()) result.text = "Errors during Sync";
        result.text += "\n\n" + lines;
    }
    return result;
}

void SyncRun::RunMode() {
    // The service retires a refresh token once it has issued the next one, so the
    // owning thread stores each rotation before the run's next request.
    const auto previousHandOver = client->tokenHandOver;
    client->tokenHandOver = [this](RotatedAuthorisation& rotated) { return host->StoreRotated(rotated); };
    // A cancel ends a request in progress too, rather than waiting out a stalled service.
    const auto previousCancel = client->cancelRequested;
    client->cancelRequested = [this] { return Cancelled(); };
    // A token the service refuses before its time is refreshed once in a run; refused
    // again, it is reported, not refreshed in a loop.
    const auto previousRenew = client->renewRefusedToken;
    bool renewed = false;
    client->renewRefusedToken = [&renewed] { return !std::exchange(renewed, true); };
    // A refresh before a post is not the post: the owner says which it waits for.
    const auto previousRenewing = client->renewingSignIn;
    client->renewingSignIn = [this](bool renewing) { host->SetRenewingSignIn(renewing); };
    if (mode == kSyncNow) {
        ComLog().LogMessage("Start Sync Now");
        SyncNow();
    } else {
        ComLog().LogMessage("Start Download All");
        DownloadAll();
    }
    client->tokenHandOver = previousHandOver;
    client->cancelRequested = previousCancel;
    client->renewRefusedToken = previousRenew;
    client->renewingSignIn = previousRenewing;
}

wxString CancelledUploadText(int customersUploaded, int invoicesUploaded) {
    return wxString::Format(wxString::FromUTF8("Sync cancelled \xE2\x80\x93 %i customers, %i invoices uploaded."),
                            customersUploaded, invoicesUploaded);
}

void ReportRunEnd(WorkerHost& host, const WorkerResult& result) {
    ComLog().LogMessage("WorkerThread Ends: " + result.text);
    host.SetProgress(result.text, 100);
    // The host may free the run's data once told; nothing follows here.
    host.RunEnded(result);
}

bool WorkerHost::AskQuestion(const wxString& message, const wxString& caption) {
    LogUnansweredPrompt(caption + ": " + message);
    return false;
}

bool SyncRun::FolderBelongsToClient() {
    const CompanyMatch match =
        MatchFolderCompany(companyFolder, client->requestedCompanyName, client->companyId, client->companyName);
    if (match.verdict == CompanyMatch::Same) return true;
    if (match.verdict == CompanyMatch::Unproven) {
        // Only the user can tell a company renamed online from another company signed
        // in for this one.
        const wxString question = QBOnline::NameMismatchQuestion(match.expected, client->companyName);
        ComLog().LogMessage(question);
        if (host->AskQuestion(question, QBOnline::kNameMismatchCaption)) {
            ComLog().LogMessage("Company Name Change to: " + client->companyName);
            return true;
        }
    }
    ComLog().LogError(wxString::Format("This company folder belongs to \"%s\", but QuickBooks Online is connected to "
                                       "\"%s\".\nNothing was downloaded into the folder and nothing was uploaded.\n"
                                       "Select the company again and authorise it with its own company ID.",
                                       match.expected, client->companyName));
    return false;
}

void SyncRun::UpdateProgress(int done) {
    int percent = total > 0 ? static_cast<int>(std::floor(static_cast<double>(done) / total * 100)) : 0;
    if (percent >= 100) percent = 99;
    if (percent <= 0) percent = 1;
    host->SetProgress(statusText, percent);
}

void SyncRun::WaitThrottled(int done) {
    statusText = "Throttled by QuickBooks, waiting...";
    UpdateProgress(done);
    host->Wait(1500);
    ComLog().LogMessage(statusText);
}

bool SyncRun::Cancelled() {
    if (host->IsCancelRequested()) {
        result.cancelled = true;
        return true;
    }
    return false;
}

bool SyncRun::Request(const std::function<bool()>& send, int count) {
    for (;;) {
        const bool ok = send();
        if (ok || !client->throttled) return ok;
        WaitThrottled(count);
        if (Cancelled()) return false;
    }
}

bool SaveQueryResponse(const wxString& source, const wxString& target, const wxString& entity, int& n,
                       QBInvoiceList* invoices, bool* added) {
    // The reply file is the run's own and gone by the time the user reads this: the
    // lines name the list, not the file.
    if (!wxFileName::FileExists(source)) {
        ComLog().LogError("Error - File not found: the reply of the " + entity + " list.");
        return false;
    }
    // The reply is checked whole but only its upper levels are built (a page's records
    // as nulls): the count and the shape are all that is read here, and the page is
    // kept as the service sent it. A page of invoices is read into the list in the same
    // parse.
    JsonDocument outline;
    std::string bytes;
    bool parsed = false;
    bool listed = true;
    if (invoices) {
        const QBInvoiceList::PageFault fault = invoices->AddPage(wxFileName(source), outline, &bytes);
        parsed = fault != QBInvoiceList::PageFault::json;
        listed = fault == QBInvoiceList::PageFault::none;
        if (added) *added = listed;
    } else {
        parsed = LoadJsonOutline(wxFileName(source), outline, 3, bytes);
        // The company information is one record, not a page of a list.
        if (parsed && entity != SyncRun::kEntities[0]) {
            const JsonValue* response = JsonMember(outline, "QueryResponse");
            const JsonValue* records = response && response->IsObject() ? JsonMember(*response, entity.utf8_string().c_str()) : nullptr;
            // The service leaves the member out of a page past the last record.
            listed = response && response->IsObject() && (!records || records->IsArray());
        }
    }
    if (!parsed) {
        ComLog().LogError("Error loading JSON response file of the " + entity + " list.");
        return false;
    }
    // A page that holds no list would replace the good one, and the lists would not load.
    if (!listed) {
        ComLog().LogError("The QuickBooks reply for the " + entity + " list holds no list of records.");
        return false;
    }
    int found = 0;
    if (QBOnline::ReadQueryNumResults(outline, found)) n = found;
    wxFileName file(target);
    file.SetExt("json");
    return wxJSONFile::SaveBytes(file, bytes);
}

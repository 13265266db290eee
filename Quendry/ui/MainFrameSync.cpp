// Synchronisation with the online service: the Sync command, the worker's runs behind
// the progress dialog, and the stages that follow the end of each run.
#include "Common/ComLog.h"
#include "Common/Prompts.h"
#include "Common/TextHelpers.h"
#include "Common/ui/Resources.h"
#include "Quendry/WorkerThread.h"
#include "Quendry/ui/MainApp.h"
#include "Quendry/ui/MainFrame.h"

#include <wx/log.h>
#include <wx/progdlg.h>
#include <wx/stattext.h>
#include <wx/translation.h>
#include <wx/utils.h>

#include <algorithm>
#include <utility>
#include <chrono>
#include <thread>

namespace {

void Status(wxFrame* frame, const wxString& text) { wxLogStatus(frame, "%s", text); }

const char* const kDownloadText = "Downloading latest QuickBooks files...";
const char* const kUploadText = "Stage 2: Uploading to QuickBooks...";

// Once cancelling, the dialog's estimates would only grow while the value stands still
// until the run ends: they go, the elapsed time stays.
void HideTimeEstimates(wxWindow* dialog) {
    const wxString estimated = wxGetTranslation("Estimated time:");
    const wxString remaining = wxGetTranslation("Remaining time:");
    bool hidden = false;
    for (wxWindowList::compatibility_iterator node = dialog->GetChildren().GetFirst(); node; node = node->GetNext()) {
        auto* label = dynamic_cast<wxStaticText*>(node->GetData());
        if (!label || !label->IsShown() || (label->GetLabel() != estimated && label->GetLabel() != remaining))
            continue;
        label->Hide();
        if (node->GetNext()) node->GetNext()->GetData()->Hide();  // its value
        hidden = true;
    }
    if (!hidden) return;
    // Hidden windows keep their room until the sizer lays out again, and the dialog's
    // least size is still the one it was made with: both are taken from what it now
    // shows, so that it closes up under "Elapsed time", as wide as it was.
    const int width = dialog->GetSize().x;
    dialog->InvalidateBestSize();
    if (wxSizer* sizer = dialog->GetSizer()) sizer->SetSizeHints(dialog);
    if (dialog->GetSize().x < width) dialog->SetSize(wxSize(width, dialog->GetSize().y));
    dialog->Layout();
}

}  // namespace

void MainFrame::OnSync(wxCommandEvent&) {
    if (!CompanySelected || SelectedCompany.empty()) return;
    // One synchronisation at a time, however the command arrives, also while a stage's
    // action waits on a question.
    if (RunInProgress() || SyncStage != kStageIdle || stageActionRunning || commandUnderWay) return;
    ComLog log;
    log.LogMessage("Sync with QB");
    commandUnderWay = true;
    const bool started = DownloadFiles();
    commandUnderWay = false;
    if (started)
        SyncStage = kStageSyncDownload;
    else
        log.LogMessage("Sync cancelled.");
}

bool MainFrame::DownloadFiles() {
    if (!CompanySelected || SelectedCompany.empty()) return false;
    if (!QBClient.connected) {
        DoConnect();
        if (!QBClient.connected) return false;
    }
    wxBeginBusyCursor(&AppBusyCursor());
    Status(this, "Downloading from QuickBooks...");
    ComLog().LogMessage("Downloading from QuickBooks");
    WorkerMode = SyncRun::kDownloadAll;
    if (StartWorker(SyncRun::kDownloadAll)) return true;
    wxEndBusyCursor();
    return false;
}

bool MainFrame::StartWorker(int32_t mode) {
    // The run's state belongs to one worker at a time.
    if (runActive) {
        ComLog().LogMessage("A synchronisation run is already in progress.");
        return false;
    }
    auto* worker = new WorkerThread(this);
    const bool created = !failNextThreadStart && worker->Create() == wxTHREAD_NO_ERROR;
    failNextThreadStart = false;
    if (!created) {
        delete worker;
        ComLog().LogError("Can't create thread!");
        return false;
    }

    wxString text = mode == SyncRun::kSyncNow ? kUploadText : kDownloadText;
    if (mode == SyncRun::kSyncNow) {
        worker->run.refLists = &RefLists;
        worker->run.newInvoices = &NewInvoices;
    }
    ComLog().LogMessage(text);
    Status(this, text);
    text += "\n\nPlease wait or press [Cancel]\n";

    ProgressDialog = new wxGenericProgressDialog(
        "Sync Progress", text, 100, this,
        wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_ELAPSED_TIME | wxPD_ESTIMATED_TIME | wxPD_REMAINING_TIME);
    ProgressDialog->SetIcon(GetProgramIcon());

    // No worker runs yet: no locks needed.
    CancelRequested = false;
    ProgressMessage.clear();
    ProgressValue = 0;
    awaitedReply.clear();
    renewingSignIn = false;
    LastRun = WorkerResult();

    worker->run.client = &QBClient;
    worker->run.companyFolder = CompanyFolder;
    worker->run.mode = mode;
    runActive = true;
    if (worker->Run() != wxTHREAD_NO_ERROR) {
        // Never started, so it cannot delete itself.
        runActive = false;
        delete worker;
        ProgressDialog->Destroy();
        ProgressDialog = nullptr;
        ComLog().LogError("Can't create thread!");
        return false;
    }
    ProgressTimer.StartOnce(100);
    return true;
}

void MainFrame::SetProgress(const wxString& text, int value) {
    wxCriticalSectionLocker message(MessageLock);
    wxCriticalSectionLocker progress(ValueLock);
    ProgressMessage = text;
    ProgressValue = value;
}

void MainFrame::SetAwaited(const wxString& what) {
    wxCriticalSectionLocker message(MessageLock);
    awaitedReply = what;
}

void MainFrame::SetRenewingSignIn(bool renewing) {
    wxCriticalSectionLocker message(MessageLock);
    renewingSignIn = renewing;
}

bool MainFrame::IsCancelRequested() {
    wxCriticalSectionLocker cancel(CancelLock);
    return CancelRequested;
}

bool MainFrame::Wait(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        if (IsCancelRequested()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !IsCancelRequested();
}

bool MainFrame::StoreRotated(RotatedAuthorisation& authorisation) {
    std::unique_lock<std::mutex> lock(runMutex);
    storeRequest = &authorisation;
    storeAnswered = false;
    // The access file belongs to the main thread; a frame on its way out serves the
    // request from its wait instead.
    if (!frameClosing) CallAfter(&MainFrame::ServeStore);
    runChanged.notify_all();
    runChanged.wait(lock, [this] { return storeAnswered; });
    return storeResult;
}

void MainFrame::ServeStore() {
    std::lock_guard<std::mutex> lock(runMutex);
    ServeStoreLocked();
}

void MainFrame::ServeStoreLocked() {
    if (!storeRequest) return;
    storeResult = QBClient.StoreAuthorisation(*storeRequest);
    storeRequest = nullptr;
    storeAnswered = true;
    runChanged.notify_all();
}

bool MainFrame::AskQuestion(const wxString& message, const wxString& caption) {
    std::unique_lock<std::mutex> lock(runMutex);
    questionMessage = message;
    questionCaption = caption;
    questionPending = true;
    questionAnswered = false;
    // Windows belong to the main thread; a frame on its way out answers No from its wait.
    if (!frameClosing) CallAfter(&MainFrame::ServeQuestion);
    runChanged.notify_all();
    runChanged.wait(lock, [this] { return questionAnswered; });
    return questionResult;
}

void MainFrame::ServeQuestion() {
    wxString message, caption;
    {
        std::lock_guard<std::mutex> lock(runMutex);
        if (!questionPending) return;
        questionPending = false;
        message = questionMessage;
        caption = questionCaption;
    }
    // Not under the lock: the question runs a loop of its own. A window on its way out
    // asks nothing and answers No.
    const bool yes = !closeAfterRun && GetPrompts().AskYesNo(message, caption);
    std::lock_guard<std::mutex> lock(runMutex);
    questionResult = yes;
    questionAnswered = true;
    runChanged.notify_all();
}

void MainFrame::RunEnded(const WorkerResult& result) {
    std::lock_guard<std::mutex> lock(runMutex);
    LastRun = result;
    runActive = false;
    if (!frameClosing) {
        auto* ended = new wxThreadEvent(wxEVT_THREAD, ID_WORKER);
        ended->SetInt(kWorkerEnded);
        wxQueueEvent(this, ended);
    }
    // Under the lock: a frame waiting to be destroyed goes on only once this returns.
    runChanged.notify_all();
}

void MainFrame::EndRunBeforeDestruction() {
    ProgressTimer.Stop();
    std::unique_lock<std::mutex> lock(runMutex);
    frameClosing = true;
    // A dialog still up means the end event was not handled: the run's busy cursor is
    // still on.
    const bool unfinished = ProgressDialog != nullptr;
    // Gone while the frame is whole: the dialog re-enables the frame's windows.
    delete ProgressDialog;
    ProgressDialog = nullptr;
    if (unfinished && wxIsBusy()) wxEndBusyCursor();
    if (!runActive) return;
    {
        wxCriticalSectionLocker cancel(CancelLock);
        CancelRequested = true;
    }
    ComLog().LogMessage("Waiting for the sync to end");
    while (runActive) {
        ServeStoreLocked();
        if (questionPending) {
            questionPending = false;
            questionResult = false;
            questionAnswered = true;
            runChanged.notify_all();
        }
        runChanged.wait(lock);
    }
}

wxString MainFrame::ProgressTail(const wxString& awaited, bool renewing) {
    if (!IsCancelRequested()) return "\nPlease wait or press [Cancel]\n";
    const wxString head = closeAfterRun ? "Closing once the sync has ended" : "Cancelling";
    // The refresh before a post runs on to its reply, but the post has not gone out.
    if (renewing) return "\n" + head + ": waiting for QuickBooks to renew the sign-in...\n";
    if (awaited.empty()) return "\n" + head + "...\n";
    return "\n" + head + ": waiting for QuickBooks to confirm " + awaited + "...\n";
}

void MainFrame::OnProgressTimer(wxTimerEvent&) {
    if (!ProgressDialog) return;
    wxString text = SyncStage == kStageSyncDownload ? "Stage 1: " : "";
    if (WorkerMode == SyncRun::kSyncNow)
        text = wxString(kUploadText) + "\n";
    else
        text += wxString(kDownloadText) + "\n";
    int value = 0;
    wxString awaited;
    bool renewing = false;
    {
        wxCriticalSectionLocker message(MessageLock);
        wxCriticalSectionLocker progress(ValueLock);
        text += ProgressMessage;
        value = ProgressValue;
        awaited = awaitedReply;
        renewing = renewingSignIn;
    }
    // At its maximum the dialog would wait in a loop of its own, where the end event
    // could destroy it; the end event closes it instead. No lock is held here, since
    // the update handles events.
    value = std::min(value, 99);
    const bool goOn = ProgressDialog->Update(value, text + ProgressTail(awaited, renewing));
    if (!goOn && ProgressDialog) {
        {
            wxCriticalSectionLocker cancel(CancelLock);
            CancelRequested = true;
        }
        // A cancelled dialog shows nothing new, but the run may still wait for the reply
        // to a post the service has whole: the dialog goes on with what it waits for and
        // the time it takes, until the end event.
        ProgressDialog->Resume();
        if (wxWindow* cancel = ProgressDialog->FindWindow(wxID_CANCEL)) cancel->Disable();
        HideTimeEstimates(ProgressDialog);
        ProgressDialog->Update(value, text + ProgressTail(awaited, renewing));
    } else if (ProgressDialog && IsCancelRequested()) {
        // Cancelled by a close: nothing is left to cancel.
        if (wxWindow* cancel = ProgressDialog->FindWindow(wxID_CANCEL)) cancel->Disable();
        HideTimeEstimates(ProgressDialog);
    }
    if (ProgressDialog) ProgressTimer.StartOnce(100);
}

void MainFrame::OnWorkerEvent(wxThreadEvent&) {
    ProgressTimer.Stop();
    if (ProgressDialog) {
        ProgressDialog->Destroy();
        ProgressDialog = nullptr;
        wxWakeUpIdle();
    }
    ComLog().LogMessage("Thread ends");
    Status(this, "");
    if (wxIsBusy()) wxEndBusyCursor();
    wxLog::FlushActive();
    // The close that came during the run, now that nothing is left to wait for; the
    // close finishes the run's bookkeeping first.
    if (closeAfterRun) Close(closeForced);
}

void MainFrame::FinishRunBeforeClose() {
    const int32_t stage = std::exchange(SyncStage, kStageIdle);
    // Kept in the log: nobody is left to be shown it. The run's own errors were logged
    // as they came.
    const wxString result = std::exchange(ProgressMessage, wxString());
    if (!result.empty()) ComLog().LogMessage(result);
    if (stage != kStageSyncUpload) return;
    // What an upload delivered and the service lists leaves the new files, as after a
    // Cancel; the log says what went.
    ReloadWithoutDelivered();
    if (LastRun.cancelled)
        ComLog().LogMessage(CancelledUploadText(LastRun.customersUploaded, LastRun.invoicesUploaded));
}

void MainFrame::OnIdle(wxIdleEvent& event) {
    event.Skip();
    // A window on its way out runs no stage.
    if (closeAfterRun) return;
    // One message command at a time: a stage action's questions run event loops of
    // their own, and the action must not start again inside them.
    if (ProgressDialog || RunInProgress() || messageQueued) return;
    if (ProgressMessage.empty() && SyncStage == kStageIdle) return;
    wxLog::FlushActive();
    messageQueued = true;
    QueueEvent(new wxCommandEvent(wxEVT_MENU, ID_MESSAGE));
}

void MainFrame::OnMessage(wxCommandEvent&) {
    messageQueued = false;
    Status(this, "");
    if (ProgressDialog || RunInProgress()) return;
    // Taken before acting, so that nothing the action does can run it again.
    const int32_t stage = SyncStage;
    SyncStage = kStageIdle;
    if (!ProgressMessage.empty()) {
        const wxString text = ProgressMessage;
        ProgressMessage.clear();
        ShowRunResult(text);
        // A download that did not finish may have left another company's lists in use.
        if (stage == kStageReloadCompany) CloseCompany();
        // What a failed upload run did deliver must not wait as new work to be edited.
        if (stage == kStageSyncUpload) ReloadWithoutDelivered();
        return;
    }
    wxBusyCursor busy(&AppBusyCursor());
    stageActionRunning = true;
    if (stage == kStageReloadCompany) ReloadAfterDownload();
    if (stage == kStageSyncDownload) CheckAndUpload();
    if (stage == kStageSyncUpload) FinishUpload();
    stageActionRunning = false;
}

void MainFrame::ShowRunResult(const wxString& text) {
    const int split = text.Find("\n\n");
    if (split == wxNOT_FOUND) {
        wxLogMessage("%s", text);
        ComLog().LogMessage(text);
        return;
    }
    // The lines as the run wrote them: quotes in a name are the name's own.
    for (const wxString& line : SplitAtLineFeeds(text.Mid(split + 2))) wxLogError("%s", line);
    ComLog().LogError(text.Left(split));
}

bool MainFrame::InvoiceFilesDamaged() const {
    for (const InvoiceFile* file : {&LegacyInvoices, &NewInvoices}) {
        if (file->loadState == FileLoadState::Unreadable || file->damaged) return true;
    }
    return false;
}

void MainFrame::ReloadAfterDownload() {
    // A company without any invoice yet is fine; files that cannot be read are not.
    OpenInvoiceList(true);
    const bool invoicesRead = !InvoiceFilesDamaged();
    if (!invoicesRead || !RefLists.LoadRefFiles(CompanyFolder)) {
        ComLog().LogError(invoicesRead ? "Error loading QB Ref files."
                                       : "Error re-loading invoice update files from QuickBooks.");
        CloseCompany();
        return;
    }
    DisplayInvoiceList(true);
}

void MainFrame::CheckAndUpload() {
    ComLog log;
    OpenInvoiceList(true);
    if (InvoiceFilesDamaged()) {
        log.LogError("Error re-loading invoice update files from QuickBooks.");
        Status(this, "");
        return;
    }
    Status(this, "Checking for duplicates...");
    CheckDuplicateInvoices();
    Status(this, "Loading reference files...");
    if (!RefLists.LoadRefFiles(CompanyFolder)) {
        log.LogError("Error re-loading Ref update files from QuickBooks.");
        Status(this, "");
        return;
    }
    CheckDuplicateCustomers();
    DisplayInvoiceList(true);
    if (RefLists.newCustomers.empty() && NewInvoices.invoices.empty()) {
        Status(this, "Done.");
        DoNotify("QuickBooks Sync Complete.", wxICON_INFORMATION);
        return;
    }
    // Ended by the upload run's end event.
    wxBeginBusyCursor(&AppBusyCursor());
    Status(this, "Uploading new Customers and Invoices to QuickBooks...");
    log.LogMessage("Uploading new Customers and Invoices to QuickBooks");
    WorkerMode = SyncRun::kSyncNow;
    if (StartWorker(SyncRun::kSyncNow))
        SyncStage = kStageSyncUpload;
    else
        wxEndBusyCursor();
}

void MainFrame::ReloadWithoutDelivered() {
    OpenInvoiceList(true);
    // Only a list read in full may be written back: anything else would lose invoices.
    const bool reloaded = NewInvoices.loadState == FileLoadState::Loaded && !NewInvoices.damaged;
    const size_t before = NewInvoices.invoices.size();
    DeleteUploadedInvoices();
    if (reloaded && NewInvoices.invoices.size() < before) SaveNewInvoices();
    DisplayInvoiceList(true);
}

void MainFrame::FinishUpload() {
    ReloadWithoutDelivered();
    Status(this, "Done.");
    if (LastRun.cancelled) {
        DoNotify(CancelledUploadText(LastRun.customersUploaded, LastRun.invoicesUploaded), wxICON_INFORMATION);
    } else {
        DoNotify("QuickBooks Sync Complete.", wxICON_INFORMATION);
    }
}

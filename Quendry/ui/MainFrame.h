// The program's one top-level window: the selected company's data, the stored
// authorisations, the service client, the invoice list, menus and remembered settings.
#pragma once

#include "Common/ui/toolkit/WindowManagerCloses.h"
#include "QBCommon/AccessFile.h"
#include "QBCommon/QBOnline.h"
#include "Quendry/InvoiceFile.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/SentPriceFile.h"
#include "Quendry/SyncRun.h"
#include "Quendry/WorkerHost.h"

#include <wx/button.h>
#include <wx/filehistory.h>
#include <wx/frame.h>
#include <wx/notifmsg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class CompanyIndex;
class InvoiceDialog;
class InvoiceListCtrl;
class wxFileConfig;
class wxGenericProgressDialog;

// Identifiers in allocation order; the two update-UI ranges rely on it.
extern const int ID_STATUSBAR;
extern const int ID_TIMER;
extern const int ID_FOLDER;
extern const int ID_CLEAR_RECENT;
extern const int ID_RESET_INVOICE_DLG;
extern const int ID_EDIT_NEW_CUSTOMERS;
extern const int ID_PREFERENCES;
extern const int ID_DEAUTHORISE;
extern const int ID_CLEAR_LOG;
extern const int ID_LICENCE;
extern const int ID_CHECK_UPDATE;
extern const int ID_SELECT_COMPANY;
extern const int ID_EDIT;
extern const int ID_PRINT;
extern const int ID_NEW;
extern const int ID_DELETE;
extern const int ID_SYNC;
extern const int ID_INVOICE_LIST;
extern const int ID_MESSAGE;
extern const int ID_WORKER;
extern const int ID_LAST;
extern const int ID_SYSMENU_ABOUT;

// The per-user settings file (~/.Marrowbill/Marrowbill.conf), opened afresh by each
// operation that reads or writes it.
std::unique_ptr<wxFileConfig> OpenSettings();

// Base64URL text decoded as UTF-8; the decoded bytes are wiped before they are freed.
wxString DecodeCredential(const wxString& base64url);
// ASCII form of an address: every character outside ASCII becomes "_".
std::string AsciiAddress(const wxString& address);

class MainFrame : public wxFrame, public WorkerHost {
public:
    MainFrame();
    ~MainFrame() override;

    // Layout and menus.
    bool Create();
    void CreateControls();
    wxMenuBar* CreateMenuBar();
    wxMenu* CreateFileMenu();
    wxMenu* CreateEditMenu();
    wxMenu* CreateHelpMenu();

    // Settings and window state.
    bool LoadPreferences();
    void SavePreferences();
    bool LoadCompanyPreferences();
    void SaveCompanyPreferences();

    // A desktop notification; without one the text goes to the status bar, and a
    // warning also to a message box.
    void DoNotify(const wxString& text, int flags);

    // Company selection and connection.
    void OnSelect(wxCommandEvent& event);
    void DoConnect();
    bool PasswordCheck();
    void CloseCompany();

    // Company files: loading, checks and saving.
    // After a run, the online invoices the run wrote are taken from its result rather
    // than read back from the file.
    bool OpenInvoiceList(bool afterRun = false);
    void DisplayInvoiceList(bool fromTop);
    void CheckDuplicateInvoices();
    // For the numbers found online: a line for each whose total there is not its own.
    wxString DifferingTotals(const std::vector<wxString>& numbers) const;
    void CheckDuplicateCustomers();
    void RefreshNewInvoiceCustomers();
    void DeleteUploadedInvoices();
    bool SaveNewInvoices();

    // Invoice commands.
    void OnEdit(wxCommandEvent& event);
    void OnPrint(wxCommandEvent& event);
    void OnNew(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnEditNewCustomers(wxCommandEvent& event);

    // Values of SyncStage: what the next end of a run leads to.
    static constexpr int32_t kStageIdle = 0;           // nothing pending
    static constexpr int32_t kStageReloadCompany = 1;  // company selection's download: reload and show
    static constexpr int32_t kStageSyncDownload = 2;   // the Sync command's download: reload, check, upload
    static constexpr int32_t kStageSyncUpload = 3;     // the upload: reload, drop what was delivered, save
    // The integer of the worker's end event, the only thread event it sends.
    static constexpr int kWorkerEnded = -1;

    // Synchronisation: starts the download of every list (kStageReloadCompany or
    // kStageSyncDownload); false when it could not be started.
    bool DownloadFiles();
    void OnSync(wxCommandEvent& event);
    // Shows the progress dialog and starts a worker run of the mode (SyncRun::kDownloadAll
    // or kSyncNow); false (reported) when the thread could not be started.
    bool StartWorker(int32_t mode);
    void OnProgressTimer(wxTimerEvent& event);
    void OnWorkerEvent(wxThreadEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnMessage(wxCommandEvent& event);
    // True from the start of a worker run until the worker has reported its end.
    bool RunInProgress() const { return runActive; }

    // The worker's side of a run, called on its thread.
    void SetProgress(const wxString& text, int value) override;
    bool IsCancelRequested() override;
    bool Wait(int milliseconds) override;
    bool StoreRotated(RotatedAuthorisation& authorisation) override;
    void SetAwaited(const wxString& what) override;
    void SetRenewingSignIn(bool renewing) override;
    bool AskQuestion(const wxString& message, const wxString& caption) override;
    void RunEnded(const WorkerResult& result) override;

    void OnExit(wxCommandEvent& event);
    void OnUpdateButtons(wxUpdateUIEvent& event);
    void OnUpdateMenus(wxUpdateUIEvent& event);
    void OnUpdateStatusBar(wxUpdateUIEvent& event);

    // The update-UI rules: 1 enable, 0 disable, -1 no rule (the control stays as it is).
    // The Edit rule also sets SelectedIndex and the Edit/View label.
    int ButtonRule(int id);
    int MenuRule(int id) const;
    // Whether the event table has a command handler for the identifier; a control
    // without one stays disabled.
    static bool HasCommandHandler(int id);
    void OnClose(wxCloseEvent& event);
    void OnShow(wxShowEvent& event);

    // Menu commands and help.
    void OnAbout(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnHelpMain(wxCommandEvent& event);
    void OnHelpContext(wxCommandEvent& event);
    void OnLicence(wxCommandEvent& event);
    void OnCheckUpdate(wxCommandEvent& event);
    void OnDeauthorise(wxCommandEvent& event);
    void OnFolder(wxCommandEvent& event);
    void OnRecentInvoice(wxCommandEvent& event);
    void OnClearRecent(wxCommandEvent& event);
    void OnPreferences(wxCommandEvent& event);
    void OnResetInvoiceDialog(wxCommandEvent& event);
    void OnClearLog(wxCommandEvent& event);

    wxPanel* Panel = nullptr;
    wxButton* SelectCompanyButton = nullptr;
    wxStaticText* CompanyNameLabel = nullptr;
    wxTextCtrl* CompanyNameText = nullptr;
    wxButton* EditButton = nullptr;
    wxButton* PrintButton = nullptr;
    wxButton* NewButton = nullptr;
    wxButton* DeleteButton = nullptr;
    wxButton* SyncButton = nullptr;
    wxStdDialogButtonSizer* ButtonSizer = nullptr;
    wxButton* ExitButton = nullptr;
    InvoiceListCtrl* InvoiceList = nullptr;
    QBInvoiceList QBInvoices;
    // The unit prices typed for the invoices of QBInvoices that this program sent.
    SentPriceFile SentPrices;
    InvoiceFile NewInvoices;
    InvoiceFile LegacyInvoices;
    QBRefLists RefLists;
    int32_t SelectedIndex = 0;
    int32_t SortColumn = -1;
    int32_t FirstQBRow = 0;
    int32_t FirstNewRow = 0;
    wxSize InvoiceDlgSize{0, 0};
    int32_t InvoiceColWidths[6] = {0, 0, 0, 0, 0, 0};
    int32_t LastNewInvoice = 0;
    uint32_t InvoiceLimit = 999999;
    wxFileHistory* FileHistory = nullptr;
    wxStatusBar* StatusBar = nullptr;
    bool FirstShow = true;
    // Whether the settings held a window width; without one the window makes room.
    bool SizeStored = false;
    // The normal size to store at close: the one the window opened at, then each one
    // the user gave it once it had settled (never a size it passed through on its way
    // to the screen).
    wxSize ChosenSize;
    // The window's size less its drawing area when it was placed.
    wxSize placedFrame;
    static constexpr int kFirstCustomerWidth = 220;
    int32_t HelpTopic = 0;
    wxString UserDataFolder;
    wxString DocPath;
    // The stored storage folder was missing at start and the default stands in for it:
    // the stored one stays in the settings (a drive may only be unmounted) until the
    // user chooses a folder.
    bool DocPathStandIn = false;
    wxString CompanyFolder;
    wxString LastPath;
    AccessFile Access;
    QBOnline QBClient;
    wxString ClientId;
    wxString ClientSecret;
    wxString RealmId;
    wxString SelectedCompany;
    wxString AppName;
    bool CompanySelected = false;
    wxString AddBlock;
    wxString LogoFile;
    wxString FormatFile;
    bool GSTPref = true;
    int32_t WorkerMode = SyncRun::kDownloadAll;
    int32_t SyncStage = kStageIdle;
    wxCriticalSection MessageLock;
    wxString ProgressMessage;
    wxGenericProgressDialog* ProgressDialog = nullptr;
    bool CancelRequested = false;
    wxCriticalSection CancelLock;
    int32_t ProgressValue = 0;
    wxCriticalSection ValueLock;
    wxTimer ProgressTimer;
    // A close from the window manager while the Sync's progress dialog has disabled the
    // window is answered as any close then is (OnClose).
    std::unique_ptr<WindowManagerCloses> ManagerCloses;
    wxNotificationMessage* Notification = nullptr;
    // How the last run ended: whether it was cancelled and what it uploaded.
    WorkerResult LastRun;
    // Test seam: the next StartWorker fails as if no thread could be created.
    bool failNextThreadStart = false;

private:
    // The data index of the first selected list line, or -1.
    int SelectedDataIndex() const;
    // A question before a destructive step: a message dialog with the program icon,
    // the busy cursor suspended while it waits. The button the user chose.
    int AskUser(const wxString& text, const wxString& caption, long style);
    // Saves the new invoices after a command changed them; a failure is also told as
    // what the command could not keep on disk.
    void SaveNewInvoicesAfter(const wxString& change);
    // The invoice of a data index, as a copy; false when the index names none.
    bool InvoiceAt(int dataIndex, InvoiceRecord& invoice) const;
    // The copy's bill-to text from the current customer data, when it still follows it.
    void RefreshBillTo(InvoiceRecord& invoice) const;
    // What the invoice dialog takes from the window before it opens, and gives back
    // however it ended.
    void PrepareInvoiceDialog(InvoiceDialog& dlg);
    void TakeBackInvoiceDialogSize(const InvoiceDialog& dlg);
    // The two answers of the new-customers chooser.
    void DeleteNewCustomer(const CustomerRecord& customer);
    void EditNewCustomer(CustomerRecord& customer);
    // Which of the company's files (one of the invoice files, the new customers) could
    // not be read; empty when none.
    wxString UnreadableCompanyFile() const;
    // The folder (its own name) the selected company opens, by the folders' company
    // files: the stored entry's identifier read, or the user asked, where they decide.
    // False when the user cancelled.
    bool FolderOfSelected(const CompanyIndex& index, bool stored, wxString& folder);
    // The stage actions of the stage machine.
    void ShowRunResult(const wxString& text);
    void ReloadAfterDownload();
    void CheckAndUpload();
    void FinishUpload();
    // The invoice files again, without the new invoices an upload delivered that the
    // service now lists; the list shown anew.
    void ReloadWithoutDelivered();
    // At a close once a run has ended: what the run's stage still had to do to the
    // company files is done, as after a Cancel, without a word to a window on its way out.
    void FinishRunBeforeClose();
    // Whether a loader met an invoice file it could not read, or invoices it dropped.
    bool InvoiceFilesDamaged() const;
    // The main thread's half of StoreRotated; runMutex is held.
    void ServeStoreLocked();
    void ServeStore();
    // The main thread's half of AskQuestion: the question through the prompts.
    void ServeQuestion();
    // Cancels a run and waits for its end, storing what it hands over meanwhile: only for
    // a frame destroyed while its run still goes (a close waits for the run's end event).
    void EndRunBeforeDestruction();
    // The progress dialog's last line: the invitation to wait or cancel, or, once
    // cancelled, what the run still waits for.
    wxString ProgressTail(const wxString& awaited, bool renewing);

    // The window's least size: its minimum, raised to what its content needs as laid
    // out now.
    wxSize ContentSize();
    // Sizes (at least the content), widens at a first start and centres the window
    // before it is first shown.
    void PlaceWindow(wxSize size);
    // Once it is on screen: grows the window if its content needs more there, and
    // maximises it when asked.
    void SettleWindow(bool maximise);
    void OnSize(wxSizeEvent& event);
    // The first show has been handled: sizes from now on are the user's.
    bool windowSettled = false;

    bool notificationShown = false;

    // Run state shared with the worker beyond the progress members: guarded by runMutex,
    // changes announced through runChanged.
    std::atomic<bool> runActive{false};
    std::mutex runMutex;
    std::condition_variable runChanged;
    bool frameClosing = false;
    // Main thread only: a close came during a run; the window goes at the run's end
    // event (forced: the close could not be refused).
    bool closeAfterRun = false;
    bool closeForced = false;
    // What the run waits for from the service (SetAwaited); guarded by MessageLock.
    wxString awaitedReply;
    // The run waits for its sign-in to be renewed (SetRenewingSignIn); guarded by MessageLock.
    bool renewingSignIn = false;
    RotatedAuthorisation* storeRequest = nullptr;
    bool storeAnswered = false;
    bool storeResult = false;
    // A question of the run waiting for the main thread, and its answer.
    bool questionPending = false;
    wxString questionMessage, questionCaption;
    bool questionAnswered = false;
    bool questionResult = false;
    // Main thread only: a message command is queued and not yet handled.
    bool messageQueued = false;
    // A stage's action is running (its questions run loops of their own): no new
    // Sync may start inside it.
    bool stageActionRunning = false;
    // Main thread only: a Sync or Select Company is under way, and its connection's
    // waits and questions let the window's events in: neither starts again inside it.
    bool commandUnderWay = false;

    wxDECLARE_EVENT_TABLE();
};

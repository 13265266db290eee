/*
 * Wires the main window's command identifiers to their handlers, builds the window from the
 * installation's credentials and the stored settings, and decides which buttons and menu items are
 * enabled. Update-UI events go to OnUpdateButtons or OnUpdateMenus, which ask ButtonRule or
 * MenuRule and then HasCommandHandler, which walks the static event table. The constructor decodes
 * the credentials and picks the document folder before Create, then loads the preferences and the
 * stored size before PlaceWindow. The destructor ends any run before it wipes the credentials and
 * frees the notification and the file history.
 */
#include "Quendry/ui/MainFrame.h"

#include "Common/ComLog.h"
#include "Common/InstallConfig.h"
#include "Common/SecureWipe.h"
#include "Common/ui/Resources.h"
#include "Quendry/ui/InvoiceListCtrl.h"
#include "Quendry/ui/MainApp.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/stdpaths.h>

// Allocated one after another while the program starts, so that each range of the
// update-UI entries below is contiguous. Keep the order.
const int ID_STATUSBAR = wxNewId();
const int ID_TIMER = wxNewId();
const int ID_FOLDER = wxNewId();
const int ID_CLEAR_RECENT = wxNewId();
const int ID_RESET_INVOICE_DLG = wxNewId();
const int ID_EDIT_NEW_CUSTOMERS = wxNewId();
const int ID_PREFERENCES = wxNewId();
const int ID_DEAUTHORISE = wxNewId();
const int ID_CLEAR_LOG = wxNewId();
const int ID_LICENCE = wxNewId();
const int ID_CHECK_UPDATE = wxNewId();
const int ID_SELECT_COMPANY = wxNewId();
const int ID_EDIT = wxNewId();
const int ID_PRINT = wxNewId();
const int ID_NEW = wxNewId();
const int ID_DELETE = wxNewId();
const int ID_SYNC = wxNewId();
const int ID_INVOICE_LIST = wxNewId();
const int ID_MESSAGE = wxNewId();
const int ID_WORKER = wxNewId();
const int ID_LAST = wxNewId();
// The next multiple of 16 strictly above ID_LAST, so its low four bits are clear: ID_LAST 5030
// gives (5046)/16*16 = 5040, and 5040 gives 5056.
const int ID_SYSMENU_ABOUT = (ID_LAST + 16) / 16 * 16;

// A command whose handler is not in this table yet keeps its button or menu item, but
// disabled (HasCommandHandler): nothing pretends to work.
wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
    EVT_MENU_RANGE(wxID_FILE1, wxID_FILE9, MainFrame::OnRecentInvoice)
    EVT_MENU(ID_CLEAR_RECENT, MainFrame::OnClearRecent)
    EVT_MENU(ID_FOLDER, MainFrame::OnFolder)
    EVT_MENU(ID_CLEAR_LOG, MainFrame::OnClearLog)
    EVT_MENU(ID_RESET_INVOICE_DLG, MainFrame::OnResetInvoiceDialog)
    EVT_MENU(ID_PREFERENCES, MainFrame::OnPreferences)
    EVT_MENU(ID_DEAUTHORISE, MainFrame::OnDeauthorise)
    EVT_MENU(wxID_EXIT, MainFrame::OnExit)
    EVT_MENU(wxID_ABOUT, MainFrame::OnAbout)
    EVT_MENU(ID_SYSMENU_ABOUT, MainFrame::OnAbout)
    EVT_MENU(wxID_HELP, MainFrame::OnHelpMain)
    EVT_MENU(wxID_HELP_CONTEXT, MainFrame::OnHelpContext)
    EVT_MENU(ID_LICENCE, MainFrame::OnLicence)
    EVT_MENU(ID_CHECK_UPDATE, MainFrame::OnCheckUpdate)
    EVT_BUTTON(wxID_CANCEL, MainFrame::OnExit)
    EVT_BUTTON(ID_SELECT_COMPANY, MainFrame::OnSelect)
    EVT_BUTTON(ID_EDIT, MainFrame::OnEdit)
    EVT_COMMAND(ID_INVOICE_LIST, wxEVT_LIST_ITEM_ACTIVATED, MainFrame::OnEdit)
    EVT_BUTTON(ID_PRINT, MainFrame::OnPrint)
    EVT_BUTTON(ID_NEW, MainFrame::OnNew)
    EVT_BUTTON(ID_DELETE, MainFrame::OnDelete)
    EVT_MENU(ID_EDIT_NEW_CUSTOMERS, MainFrame::OnEditNewCustomers)
    EVT_BUTTON(ID_SYNC, MainFrame::OnSync)
    EVT_TIMER(ID_TIMER, MainFrame::OnProgressTimer)
    EVT_THREAD(ID_WORKER, MainFrame::OnWorkerEvent)
    EVT_MENU(ID_MESSAGE, MainFrame::OnMessage)
    EVT_IDLE(MainFrame::OnIdle)
    EVT_UPDATE_UI_RANGE(ID_FOLDER, ID_DEAUTHORISE, MainFrame::OnUpdateMenus)
    EVT_UPDATE_UI_RANGE(ID_SELECT_COMPANY, ID_INVOICE_LIST, MainFrame::OnUpdateButtons)
    EVT_UPDATE_UI(ID_STATUSBAR, MainFrame::OnUpdateStatusBar)
    EVT_CHAR_HOOK(MainFrame::OnCharHook)
    EVT_CLOSE(MainFrame::OnClose)
    EVT_SHOW(MainFrame::OnShow)
    EVT_SIZE(MainFrame::OnSize)
wxEND_EVENT_TABLE()

std::unique_ptr<wxFileConfig> OpenSettings() {
    // Without an application object the fixed name and an empty vendor stand in, so a settings
    // file can still be opened.
    const wxString appName = wxTheApp ? wxTheApp->GetAppName() : wxString("Marrowbill");
    const wxString vendor = wxTheApp ? wxTheApp->GetVendorName() : wxString();
    return std::make_unique<wxFileConfig>(appName, vendor, wxString(), wxString(),
                                          wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_SUBDIR, wxConvAuto());
}

wxString DecodeCredential(const wxString& base64url) {
    std::string text(base64url.utf8_str().data());
    std::string bytes;
    // Room for the whole result up front: a growing buffer would leave copies behind.
    bytes.reserve(text.size() + 16);
    // A decoder exception leaves an empty result rather than a partial one; the bytes already
    // written are wiped first.
    try {
        CryptoPP::StringSource source(text, true, new CryptoPP::Base64URLDecoder(new CryptoPP::StringSink(bytes)));
    } catch (const CryptoPP::Exception&) {
        WipeString(bytes);
        bytes.clear();
    }
    wxString result = wxString::FromUTF8(bytes.data(), bytes.size());
    WipeString(bytes);
    WipeString(text);
    return result;
}

std::string AsciiAddress(const wxString& address) {
    std::string ascii;
    ascii.reserve(address.length());
    // One output byte per character, so the length is kept: "café.net" becomes "caf_.net".
    for (wxUniChar ch : address) ascii += ch.GetValue() < 0x80 ? static_cast<char>(ch.GetValue()) : '_';
    return ascii;
}

MainFrame::MainFrame() : wxFrame() {
    ProgressTimer.SetOwner(this, ID_TIMER);
    AppName = wxTheApp->GetAppName();

    {
        // The scope limits how long the installation's encoded values stay in memory.
        InstallConfig config = InstallConfig::Load();
        ClientId = DecodeCredential(config.ClientId);
        ClientSecret = DecodeCredential(config.ClientSecret);
        UserDataFolder = QBClient.userDataDir;
        // An installation without its own redirect page keeps the client's default.
        if (!config.RedirectUri.empty()) QBClient.redirectUri = AsciiAddress(config.RedirectUri);
    }

    wxFileName appDocs = wxFileName::DirName(wxStandardPaths::Get().GetDocumentsDir());
    appDocs.AppendDir(AppName);
    // Documents/<AppName> only when that folder already exists; otherwise Documents itself.
    DocPath = appDocs.DirExists() ? appDocs.GetPath() : wxStandardPaths::Get().GetDocumentsDir();

    // A failed Create leaves no ManagerCloses and no Notification; the destructor copes with a
    // null Notification.
    if (!Create()) return;

    // The window manager's closes are told whether the progress dialog is up.
    ManagerCloses = std::make_unique<WindowManagerCloses>(*this, [this] { return ProgressDialog != nullptr; });
    SetIcon(GetProgramIcon());
    SetTitle(AppName);
    // The minimum is the content's (set when the window settles on screen), not this
    // first size: a smaller size the user chose must come back as it was.
    LoadPreferences();

    wxSize size = GetSize();
    if (std::unique_ptr<wxFileConfig> settings = OpenSettings()) {
        const int width = static_cast<int>(settings->ReadLong("INIT/LAST_X", -1));
        // Only the width decides whether a size was stored; a missing or non-positive height alone
        // keeps the current height.
        SizeStored = width > 0;
        const int height = static_cast<int>(settings->ReadLong("INIT/LAST_Y", -1));
        if (width > 0) size.SetWidth(width);
        if (height > 0) size.SetHeight(height);
    }
    PlaceWindow(size);

    // Owned through a raw pointer and deleted in the destructor.
    Notification = new wxNotificationMessage(AppName, "message", this, wxICON_INFORMATION);
}

MainFrame::~MainFrame() {
    // The worker must never outlive the frame it reports to.
    EndRunBeforeDestruction();
    WipeString(ClientId);
    WipeString(ClientSecret);
    WipeString(RealmId);
    if (Notification) {
        // Closing one that was never shown is refused by the library.
        if (notificationShown) Notification->Close();
        delete Notification;
        Notification = nullptr;
    }
    delete FileHistory;
    FileHistory = nullptr;
}

void MainFrame::OnExit(wxCommandEvent&) { Close(); }

int MainFrame::SelectedDataIndex() const {
    // With several lines selected, the first one counts.
    if (!InvoiceList || InvoiceList->GetSelectedItemCount() < 1) return -1;
    const long line = InvoiceList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    // indexMap turns a shown line into a data index; a line beyond it yields -1 rather than a bad
    // read.
    if (line < 0 || line >= static_cast<long>(InvoiceList->indexMap.size())) return -1;
    return InvoiceList->indexMap[line];
}

bool MainFrame::HasCommandHandler(int id) {
    // Walks this class's table and each base table up to an entry with no function, which ends a
    // table. Only menu, button and list-activation entries count, so a timer or update-UI entry
    // never enables a control.
    for (const wxEventTable* table = &sm_eventTable; table; table = table->baseTable) {
        for (const wxEventTableEntry* entry = table->entries; entry->m_fn; ++entry) {
            if (entry->m_eventType != wxEVT_MENU && entry->m_eventType != wxEVT_BUTTON &&
                entry->m_eventType != wxEVT_LIST_ITEM_ACTIVATED) {
                continue;
            }
            // A single-identifier entry has m_lastId wxID_ANY. A range such as
            // wxID_FILE1..wxID_FILE9 matches any identifier inside it.
            const int last = entry->m_lastId == wxID_ANY ? entry->m_id : entry->m_lastId;
            if (id >= entry->m_id && id <= last) return true;
        }
    }
    return false;
}

// Rows from FirstNewRow on are new invoices. With FirstNewRow 12, data index 12 enables Delete and
// labels the button "Edit"; index 11 disables Delete and shows "View".
int MainFrame::ButtonRule(int id) {
    const int selected = SelectedDataIndex();
    if (id == ID_SYNC || id == ID_NEW) return CompanySelected;
    if (id == ID_EDIT) {
        if (selected >= 0) {
            SelectedIndex = selected;
            const wxString wanted = SelectedIndex >= FirstNewRow ? "Edit" : "View";
            // The label is set only when it differs from the one shown.
            if (EditButton && EditButton->GetLabel() != wanted) EditButton->SetLabel(wanted);
        }
        return selected >= 0;
    }
    if (id == ID_PRINT) return selected >= 0;
    if (id == ID_DELETE) {
        if (selected < 0) return false;
        SelectedIndex = selected;
        return SelectedIndex >= FirstNewRow;
    }
    // No rule, e.g. for ID_SELECT_COMPANY and ID_INVOICE_LIST.
    return -1;
}

int MainFrame::MenuRule(int id) const {
    if (id == ID_PREFERENCES || id == ID_DEAUTHORISE) return CompanySelected;
    // A running upload changes the new customers: their list is not read meanwhile.
    if (id == ID_EDIT_NEW_CUSTOMERS) return CompanySelected && !RunInProgress() && !RefLists.newCustomers.empty();
    return -1;
}

void MainFrame::OnUpdateButtons(wxUpdateUIEvent& event) {
    const int id = event.GetId();
    const int rule = ButtonRule(id);
    // The list stays usable (sorting, selection) whatever its activation does.
    if (id == ID_INVOICE_LIST || (rule < 0 && HasCommandHandler(id))) {
        event.Skip();
        return;
    }
    // An identifier with no window found changes nothing.
    if (wxWindow* control = FindWindow(id)) control->Enable(rule != 0 && HasCommandHandler(id));
}

void MainFrame::OnUpdateMenus(wxUpdateUIEvent& event) {
    const int id = event.GetId();
    const int rule = MenuRule(id);
    // The other identifiers in this range (folder, recent list, dialog reset) all have handlers
    // and no rule, so they stay as they are.
    if (rule < 0 && HasCommandHandler(id)) {
        event.Skip();
        return;
    }
    wxMenuBar* bar = GetMenuBar();
    // Without a menu bar there is nothing to enable.
    if (wxMenuItem* item = bar ? bar->FindItem(id) : nullptr) item->Enable(rule != 0 && HasCommandHandler(id));
}

// Skipped so that the default update handling still runs.
void MainFrame::OnUpdateStatusBar(wxUpdateUIEvent& event) { event.Skip(); }

void MainFrame::DoNotify(const wxString& text, int flags) {
    // The text is logged whether or not it is shown.
    ComLog().LogMessage("Notify Message: " + text);
    if (Notification) {
        Notification->SetMessage(text);
        Notification->SetFlags(flags);
        // The timeout is 5 seconds. notificationShown lets the destructor Close it; a shown
        // warning gets no message box.
        if (Notification->Show(5)) {
            notificationShown = true;
            return;
        }
        // No notification service: the status bar shows the text, and a warning (a
        // settings save that failed) also gets a message box, so it is not lost.
        wxLogStatus(this, "%s", text);
    }
    // Reached when there is no Notification or Show failed; only a warning adds the message box.
    if (flags == wxICON_WARNING) wxLogWarning("%s", text);
}

// The main window's menu commands that are not about invoices or synchronisation:
// About, help, the update check, de-authorising, the storage folder, the recently
// printed invoices, company preferences, the invoice dialog's size and the log file.
#include "Common/CheckUpdates.h"
#include "Common/ComLog.h"
#include "Common/DefaultApplication.h"
#include "Common/InstallConfig.h"
#include "Common/Prompts.h"
#include "Common/SecureWipe.h"
#include "Common/twxFileCommon.h"
// The standard label first: the About box's generic label header breaks it otherwise.
#include <wx/stattext.h>

#include "Common/ui/AboutDialog.h"
#include "Common/ui/Resources.h"
#include "QBCommon/ui/AuthCodeEntryDlg.h"
#include "Quendry/ui/CompPrefDlg.h"
#include "Quendry/ui/MainApp.h"
#include "Quendry/ui/MainFrame.h"

#include <wx/filename.h>
#include <wx/helpbase.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

namespace {

// The highest section of the help book.
constexpr unsigned kLastHelpSection = 10;
constexpr int kLicenceSection = 2;
constexpr int kAuthCodeSection = 6;
constexpr int kPreferencesTopic = 9;

void ClearStatus(wxWindow* frame) { wxLogStatus(frame, "%s", wxString()); }

// A Yes/No question with the program icon; the busy cursor gives way while it waits.
bool AskYesNo(wxWindow* parent, const wxString& message, const wxString& caption, long icon) {
    wxBusyCursorSuspender notBusy;
    wxMessageDialog box(parent, message, caption, wxYES_NO | icon);
    box.SetIcon(GetProgramIcon());
    return box.ShowModal() == wxID_YES;
}

// Section 0 is the book's contents.
void ShowHelpSection(int section) {
    wxHelpControllerBase* help = AppHelpController();
    if (!help) return;
    if (section == 0)
        help->DisplayContents();
    else
        help->DisplaySection(section);
}

// A version as a number read with a point, whatever the locale; only digits and points
// count, so that texts such as "inf" or "0x10" are no versions.
bool ParseVersion(const wxString& text, double& number) {
    if (text.empty()) return false;
    for (wxUniChar ch : text) {
        if (!(ch == '.' || (ch >= '0' && ch <= '9'))) return false;
    }
    return text.ToCDouble(&number);
}

}  // namespace

void MainFrame::OnAbout(wxCommandEvent&) {
    ClearStatus(this);
    const ProductTexts texts = AppTexts();
    AboutDialog about(this, AppName, texts.AboutText, texts.NoticeLine);
    about.ShowModal();
}

void MainFrame::OnCharHook(wxKeyEvent& event) {
    if (!IsShownOnScreen()) {
        event.Skip();
        return;
    }
    ClearStatus(this);
    if (event.GetKeyCode() != WXK_F1) {
        event.Skip();
        return;
    }
    GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_MENU, wxID_HELP_CONTEXT));
}

void MainFrame::OnHelpMain(wxCommandEvent&) {
    ClearStatus(this);
    ShowHelpSection(0);
}

void MainFrame::OnHelpContext(wxCommandEvent& event) {
    ClearStatus(this);
    const int extra = event.GetInt();
    // The authorisation-code dialog opens during a connection, whatever topic the
    // dialog behind it has set.
    if (extra == ID_AUTH_CODE_HELP) {
        ShowHelpSection(kAuthCodeSection);
        return;
    }
    const int topic = HelpTopic == -1 ? extra + 7 : HelpTopic;
    if (static_cast<unsigned>(topic) > kLastHelpSection) {
        ComLog().LogError(wxString::Format("Unknown Help Topic %i.", topic));
        return;
    }
    ShowHelpSection(topic);
}

void MainFrame::OnLicence(wxCommandEvent&) { ShowHelpSection(kLicenceSection); }

void MainFrame::OnCheckUpdate(wxCommandEvent&) {
    const ProductTexts texts = AppTexts();
    wxString latest;
    bool found = false;
    {
        // The request blocks the window until it ends or times out.
        wxBusyCursor busy(&AppBusyCursor());
        found = CheckUpdates::GetVersion(AppName, latest);
    }
    const wxString noUpdates = "No updates found.";
    if (!found) {
        wxLogMessage("%s", noUpdates);
        return;
    }
    if (latest == texts.Version) {
        wxLogMessage("%s is up to date.", AppName);
        return;
    }
    double listed = 0, own = 0;
    if (!ParseVersion(latest, listed) || !ParseVersion(texts.Version, own)) {
        wxLogMessage("%s", noUpdates);
        return;
    }
    if (!(listed > own)) {
        wxLogMessage("%s is up to date.", AppName);
        return;
    }
    const wxString question = wxString::Format(
        "A newer version of %s (%s) is available.\n\nDo you want to go online to download it?\n", AppName, latest);
    if (!AskYesNo(this, question, "Update Available", wxICON_QUESTION)) return;
    // Only the installation's own page: the downloaded list names no address.
    if (!GetPrompts().OpenBrowser(texts.WebPage))
        ComLog().LogError(wxString::Format("Failed to open link in browser:\n%s\n", texts.WebPage));
}

void MainFrame::OnDeauthorise(wxCommandEvent&) {
    ClearStatus(this);
    ComLog().LogMessage("Deauthorise menu selected");
    TransferDataFromWindow();
    if (CompanySelected && !SelectedCompany.empty()) {
        const wxString question = wxString::Format(
            "This will deauthorise Marrowbill access to QuickBooks company: %s\n\nAre you sure you want to proceed?",
            SelectedCompany);
        const bool confirmed = AskYesNo(this, question, "Warning", wxICON_EXCLAMATION);
        if (confirmed) {
            ComLog().LogMessage("Deauthorise confirmed");
            if (!QBClient.connected) DoConnect();
        }
        if (!confirmed || !QBClient.connected) {
            ComLog().LogMessage("Deauthorise cancelled");
        } else {
            wxBusyCursor busy(&AppBusyCursor());
            const wxString doing = wxString::Format("De-Authorising Access To %s", SelectedCompany);
            wxLogStatus(this, "%s", doing);
            ComLog().LogMessage(doing);
            if (QBClient.DeAuthorise()) {
                WipeString(RealmId);
                RealmId.clear();
                wxLogMessage("Marrowbill access to this company (%s) on QuickBooks has now been revoked.\nNext time "
                             "you want to Sync with Quickbooks you will need to Authorise access.",
                             SelectedCompany);
                TransferDataToWindow();
                wxLogStatus(this, "%s", "Done.");
            } else {
                // The client has reported why.
                QBClient.Disconnect();
            }
        }
    }
    Refresh();
}

void MainFrame::OnFolder(wxCommandEvent&) {
    ClearStatus(this);
    const wxString warning =
        "Warning: Changing the Database Storage folder may result in loss of any invoices or customers not "
        "already synced with QuickBooks.\n\nAre you sure?\n";
    if (!AskYesNo(this, warning, "Please confirm", wxICON_EXCLAMATION)) return;
    wxString folder = DocPath;
    if (twFileCommon::SelectFolder(this, folder, wxString::Format("Select %s Storage Folder", AppName)) != wxID_OK)
        return;
    // Company folders are created there later; a folder that cannot take them is refused now.
    if (!twFileCommon::CanWriteFile(wxFileName::DirName(folder))) return;
    DocPath = folder;
    DocPathStandIn = false;
    wxLogStatus(this, "Set Storage Folder: %s", DocPath);
    SavePreferences();
}

void MainFrame::OnRecentInvoice(wxCommandEvent& event) {
    ClearStatus(this);
    if (!FileHistory) return;
    const int i = event.GetId() - wxID_FILE1;
    if (i < 0 || i >= static_cast<int>(FileHistory->GetCount())) return;
    const wxString path = FileHistory->GetHistoryFile(i);
    // Only a printed invoice is handed to the desktop: whatever else the settings file
    // may name is dropped like a missing file.
    if (!wxFileName::FileExists(path) || wxFileName(path).GetExt().Lower() != "pdf") {
        twFileCommon::FileNotFoundMessage(path);
        FileHistory->RemoveFileFromHistory(i);
        return;
    }
    if (!OpenWithDefaultApplication(path)) twFileCommon::DefaultViewerFailMessage(path);
}

void MainFrame::OnClearRecent(wxCommandEvent&) {
    if (!FileHistory) return;
    while (FileHistory->GetCount() > 0) FileHistory->RemoveFileFromHistory(0);
}

void MainFrame::OnPreferences(wxCommandEvent&) {
    wxLogStatus(this, "%s", "Edit Company Preferences...");
    CompPrefDlg dlg(this, "Company Preferences");
    dlg.companyName = SelectedCompany;
    dlg.addressBlock = AddBlock;
    dlg.logoFile = LogoFile;
    dlg.formatFile = FormatFile;
    dlg.gstIncluded = GSTPref;
    dlg.invoiceLimit = InvoiceLimit;
    dlg.useCompanyFolder = LastPath == CompanyFolder;
    if (RefLists.loaded) {
        const CompanyInfoRecord& info = RefLists.companyInfo;
        const wxString& address =
            info.CustomerCommunicationAddr.empty() ? info.CompanyAddr : info.CustomerCommunicationAddr;
        dlg.defaultAddressBlock = info.CompanyName + "\n" + address + "\nPhone: " + info.PrimaryPhone;
    }
    HelpTopic = kPreferencesTopic;
    if (dlg.ShowModal() == wxID_OK) {
        AddBlock = dlg.addressBlock;
        GSTPref = dlg.gstIncluded;
        LogoFile = dlg.logoFile;
        FormatFile = dlg.formatFile;
        InvoiceLimit = dlg.invoiceLimit;
        // Files in their usual folders are kept as bare names, so that a moved company
        // folder or program keeps finding them.
        if (!LogoFile.empty() && wxFileName(LogoFile).GetPath(wxPATH_GET_VOLUME) == CompanyFolder)
            LogoFile = wxFileName(LogoFile).GetFullName();
        if (!FormatFile.empty() && wxFileName(FormatFile).GetPath(wxPATH_GET_VOLUME) == ResourcesFolder())
            FormatFile = wxFileName(FormatFile).GetFullName();
        if (dlg.useCompanyFolder) LastPath = CompanyFolder;
        SaveCompanyPreferences();
    }
    HelpTopic = 0;
    ClearStatus(this);
}

void MainFrame::OnResetInvoiceDialog(wxCommandEvent&) {
    InvoiceDlgSize = wxSize(0, 0);
    for (int32_t& width : InvoiceColWidths) width = 0;
}

void MainFrame::OnClearLog(wxCommandEvent&) {
    const wxString question = "This will wipe the " + AppName + " log file.\n\nAre you sure you want to proceed?";
    ComLog log;
    if (!AskYesNo(this, question, "Warning", wxICON_EXCLAMATION)) {
        log.LogMessage("Wipe log command cancelled.");
        return;
    }
    log.RestartLog();
    log.LogMessage("User wiped log file.");
}

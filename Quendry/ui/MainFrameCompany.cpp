// Selecting and connecting a company, and the company's invoice files and checks.
#include "Common/ComLog.h"
#include "Common/Prompts.h"
#include "Common/SafeSave.h"
#include "Common/SecureWipe.h"
#include "Common/ui/NewPassDlg.h"
#include "Common/ui/PasswordDlg.h"
#include "Common/ui/Resources.h"
#include "Quendry/CompanyChecks.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/CompanyIndex.h"
#include "Quendry/FileSetMove.h"
#include "Quendry/ui/InvoiceListCtrl.h"
#include "Quendry/ui/MainApp.h"
#include "Quendry/ui/MainFrame.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/scopeguard.h>
#include <wx/utils.h>

#include <cmath>

namespace {

void Status(wxFrame* frame, const wxString& text) { wxLogStatus(frame, "%s", text); }

wxString InFolder(const wxString& folder, const char* name) { return wxFileName(folder, name).GetFullPath(); }

// Keeps the storage folder's index of which folder holds which company up to date.
void RecordCompanyFolder(const wxString& docPath, CompanyIndex& index, const wxString& id, const wxString& name,
                         const wxString& folder) {
    if (index.Record(id, name, folder) && !index.Save(docPath))
        ComLog().LogError(wxString::Format("Error saving the company index:\n%s\n\nA company renamed online may not "
                                           "find its folder under its new name.",
                                           wxFileName(docPath, kCompanyIndexFileName).GetFullPath()));
}

}  // namespace

int MainFrame::AskUser(const wxString& text, const wxString& caption, long style) {
    wxBusyCursorSuspender notBusy;
    wxMessageDialog box(this, text, caption, style);
    box.SetIcon(GetProgramIcon());
    return box.ShowModal();
}

void MainFrame::OnSelect(wxCommandEvent&) {
    ComLog log;
    // The company a Sync works on stays until the Sync is over, also while it waits on
    // a question or on the sign-in.
    if (RunInProgress() || SyncStage != kStageIdle || stageActionRunning || commandUnderWay) {
        log.LogMessage("Select Company refused: a Sync is under way.");
        return;
    }
    commandUnderWay = true;
    wxON_BLOCK_EXIT_SET(commandUnderWay, false);
    log.LogMessage("Select Company");
    if (!Access.IsLoaded()) Access.Load(ClientId);
    int choice = 0;
    if (Access.IsLoaded()) {
        Status(this, "Choosing company...");
        choice = Access.SelectCompany(SelectedCompany);
    }
    Status(this, "");
    if (choice < 0) {
        log.LogMessage("Select Company cancelled");
        return;
    }

    CloseCompany();
    if (choice == 0) {
        log.LogMessage("New Company");
        DoConnect();
        if (!QBClient.connected) SelectedCompany.clear();
    }

    wxBusyCursor busy(&AppBusyCursor());
    TransferDataToWindow();
    if (SelectedCompany.empty()) {
        log.LogMessage("Select Company cancelled");
        return;
    }

    // The folder follows the company by what the folders' company files say; the index
    // only says where to look first. A name whose cleaned form another company's folder
    // has, or that leaves nothing, gets a folder of its own. The folder's name can only
    // be a child of the storage folder.
    CompanyIndex index;
    index.Load(DocPath);
    wxString folderName;
    if (!FolderOfSelected(index, choice == 1, folderName)) {
        log.LogMessage("Select Company cancelled");
        return;
    }
    const wxString folder = CompanyFolderIn(DocPath, folderName);
    if (folder.empty()) {
        log.LogError(wxString::Format(
            "The company name \"%s\" cannot be used as a folder name.\nThe company was not opened.",
            SelectedCompany));
        return;
    }
    log.LogMessage("Selected Company: " + SelectedCompany);
    CompanySelected = true;

    // A machine without the usual Documents folder still gets the storage folder.
    if (!wxFileName::DirExists(DocPath)) wxFileName::Mkdir(DocPath, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    if (!wxFileName::DirExists(folder)) wxFileName::Mkdir(folder, wxS_DIR_DEFAULT);
    if (!wxFileName::DirExists(folder)) {
        log.LogError("Error creating company folder:\n" + folder);
        CloseCompany();
        return;
    }
    // A download's move that a kill cut short is ended before anything reads the lists.
    FileSetMove::FinishInterruptedMove(folder);
    RecordCompanyFolder(DocPath, index, RealmId.empty() ? ReadFolderOwner(folder).id : RealmId, SelectedCompany,
                        folderName);
    // A storage folder may be shared by other installations, whose saves may be
    // running: only what is too old for that goes.
    SafeSave::RemoveLeftTemporaries(folder, true, CompanySavedNames());
    SafeSave::RemoveLeftTemporaries(DocPath, true, {kCompanyIndexFileName});
    wxFileName::SetCwd(folder);
    CompanyFolder = folder;
    LastPath = CompanyFolder;
    LoadCompanyPreferences();

    bool present = OpenInvoiceList();
    bool damaged = false;  // the files are there, but one could not be read
    if (present) {
        Status(this, "Loading reference files...");
        if (!RefLists.LoadRefFiles(CompanyFolder)) {
            log.LogError("Error loading QB Ref files.");
            present = false;
            damaged = QBRefLists::RefFilesPresent(CompanyFolder);
        }
    }
    // A file that is there but could not be read must never be replaced by the
    // empty list its load left behind, so the company stays closed.
    const wxString unreadable = UnreadableCompanyFile();
    if (!unreadable.empty()) {
        Status(this, "");
        log.LogError(wxString::Format("Could not read the file:\n%s\n\nThe company (%s) was not opened, so that "
                                      "nothing is saved over it.",
                                      unreadable, SelectedCompany));
        CloseCompany();
        return;
    }
    if (present) {
        Status(this, "Checking for duplicates...");
        CheckDuplicateInvoices();
        CheckDuplicateCustomers();
        DisplayInvoiceList(true);
        Status(this, "");
        return;
    }

    wxLog::FlushActive();
    log.LogMessage("Missing Offline files for Company: " + SelectedCompany);
    int answer;
    {
        wxBusyCursorSuspender notBusy;
        const char* const problem = damaged ? "Could not read the offline files for company (%s)."
                                            : "Could not find offline files for company (%s).";
        answer = wxMessageBox(wxString::Format(wxString(problem) +
                                                   "\n\nDo you want to download all from QuickBooks Online now?\n",
                                               SelectedCompany),
                              "Please confirm", wxYES_NO, this);
    }
    if (answer == wxYES) {
        log.LogMessage("Downloading all new Quickbooks files.");
        if (CompanySelected && !SelectedCompany.empty() && DownloadFiles()) {
            SyncStage = kStageReloadCompany;
            return;
        }
    }
    CloseCompany();
}

bool MainFrame::FolderOfSelected(const CompanyIndex& index, bool stored, wxString& folder) {
    ComLog log;
    CompanyFolderChoice found = FindCompanyFolder(DocPath, index, SelectedCompany, RealmId);
    if (found.needsId && stored) {
        // Folders that name this company by name alone: its identifier, in the stored
        // entry, tells which is its own.
        log.LogMessage("Several folders name the company: reading its identifier from its stored entry");
        if (!PasswordCheck()) return false;
        wxString id;
        std::string accessToken, refreshToken;
        wxDateTime expiry;
        Access.ReadCompany(SelectedCompany, id, accessToken, refreshToken, expiry);
        WipeString(accessToken);
        WipeString(refreshToken);
        if (!id.empty()) found = FindCompanyFolder(DocPath, index, SelectedCompany, id);
        WipeString(id);
    }
    folder = found.folder;
    if (!folder.empty()) return true;
    if (!found.named.empty()) {
        wxArrayString choices;
        for (const wxString& name : found.named) choices.Add(CompanyFolderIn(DocPath, name));
        const int pick = GetPrompts().SelectCompany(
            wxString::Format("More than one folder holds the files of a company named \"%s\".\n"
                             "Which folder is this company's?",
                             SelectedCompany),
            "Select Company Folder", choices);
        if (pick < 0 || pick >= static_cast<int>(choices.size())) return false;
        folder = found.named[static_cast<size_t>(pick)];
        log.LogMessage("Company folder chosen by the user: " + choices[static_cast<size_t>(pick)]);
        return true;
    }
    const wxString passedOver = "it holds company files that do not show whose they are";
    for (const wxString& name : found.unproven) {
        // A new sign-in never takes such a folder; a stored company only on the user's word.
        const wxString path = CompanyFolderIn(DocPath, name);
        if (stored &&
            AskUser(wxString::Format("The folder\n%s\nholds company files, but no company information that says "
                                     "whose they are.\n\nIs it the folder of \"%s\"?\n\nClick YES to open it for "
                                     "this company.\nClick NO to leave it as it is and give the company a folder "
                                     "of its own.",
                                     path, SelectedCompany),
                    "Please confirm", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION) == wxID_YES) {
            log.LogMessage("Company folder taken on the user's word: " + path);
            folder = name;
            return true;
        }
        LogFolderPassedOver(DocPath, SelectedCompany, name, passedOver);
    }
    folder = found.free;
    return true;
}

wxString MainFrame::UnreadableCompanyFile() const {
    if (LegacyInvoices.loadState == FileLoadState::Unreadable) return InFolder(CompanyFolder, kLegacyInvoicesFileName);
    if (NewInvoices.loadState == FileLoadState::Unreadable) return InFolder(CompanyFolder, kNewInvoicesFileName);
    if (RefLists.newCustomersState == FileLoadState::Unreadable) return InFolder(CompanyFolder, kNewCustomersFileName);
    return wxString();
}

void MainFrame::DoConnect() {
    Status(this, "");
    wxBusyCursor busy(&AppBusyCursor());
    if (PasswordCheck() && Access.IsLoaded()) {
        ComLog().LogMessage("Connect to QuickBooks");
        QBClient.Disconnect();
        QBClient.companyName = SelectedCompany;
        // A sign-in for the open company must be that company: its folder and the index
        // know it when its stored entry cannot say.
        bool signInTaken = false;
        QBClient.matchSignIn = [this, &signInTaken](const wxString& id, const wxString& name) {
            if (!CompanySelected || CompanyFolder.empty()) return CompanyMatch{};
            const CompanyMatch match = MatchFolderCompany(CompanyFolder, SelectedCompany, id, name);
            signInTaken = match.verdict != CompanyMatch::Other;
            return match;
        };
        QBClient.Connect(&Access, ClientId, ClientSecret);
        QBClient.matchSignIn = nullptr;
        WipeString(RealmId);
        RealmId = QBClient.companyId;
        // A stored company that stays open keeps its name when the connection fails,
        // so that its settings and a later Sync still know which company it is.
        if (QBClient.connected || !CompanySelected) SelectedCompany = QBClient.companyName;
        // A name accepted at the name question is linked to the open company's folder,
        // but only for the identifier the folder (or the stored entry) already had, or
        // for a sign-in taken for the folder's company.
        if (QBClient.connected && CompanySelected && !CompanyFolder.empty() && !RealmId.empty()) {
            const wxString folderId = ReadFolderOwner(CompanyFolder).id;
            if (folderId.empty() ? signInTaken || QBClient.storedCompanyId == RealmId : folderId == RealmId) {
                CompanyIndex index;
                index.Load(DocPath);
                RecordCompanyFolder(DocPath, index, RealmId, SelectedCompany, CompanyFolderName(CompanyFolder));
            }
        }
        TransferDataToWindow();
    } else {
        WipeString(RealmId);
    }
    HelpTopic = 0;
}

bool MainFrame::PasswordCheck() {
    wxBusyCursorSuspender notBusy;
    ComLog log;
    Status(this, wxString::Format("%s Password...", AppName));
    bool result = false;
    const bool loaded = Access.Load(ClientId);
    bool newPassword = !loaded;
    if (loaded) {
        wxString message = "Please enter your password:";
        const wxString title = "Enter " + AppName + " Password";
        HelpTopic = 4;
        for (;;) {
            PasswordDlg dlg(this, message, title);
            if (dlg.ShowModal() != wxID_OK) {
                Status(this, "");
                newPassword = dlg.newPasswordRequested;
                break;
            }
            wxString password = dlg.password;
            result = Access.CheckPassword(password);
            WipeString(password);
            if (result) {
                log.LogMessage("Password Login");
                break;
            }
            log.LogMessage("Invalid Password Attempt");
            message = "Invalid Password - Please try again";
        }
        HelpTopic = 0;
        if (!result && !newPassword) return false;
    }
    if (newPassword) {
        wxString message =
            "Please enter a new password to protect your QuickBooks connections:\n"
            "(this should not be the same as your QuickBooks Online login)\n";
        if (Access.IsLoaded()) message += "After password change " + AppName + " must be re-authorised on QuickBooks.";
        NewPassDlg dlg(this, message, "New " + AppName + " Password");
        HelpTopic = 5;
        result = false;
        if (dlg.ShowModal() == wxID_OK) {
            log.LogMessage("New Password");
            wxString password = dlg.password;
            Access.CreateWithPassword(password);
            if (Access.Load(ClientId))
                result = Access.CheckPassword(password);
            else
                log.LogError("File error saving password.");
            WipeString(password);
        }
        HelpTopic = 0;
    }
    Status(this, "");
    return result;
}

void MainFrame::CloseCompany() {
    if (QBClient.connected) QBClient.Disconnect();
    CompanySelected = false;
    WipeString(RealmId);
    CompanyFolder.clear();
    LastPath.clear();
    LegacyInvoices = InvoiceFile();
    QBInvoices.Clear();
    SentPrices = SentPriceFile();
    NewInvoices = InvoiceFile();
    // New must never offer the last company's customers, items and tax codes, and a
    // save of the new customers must have no folder to write into.
    RefLists.Clear();
    RefLists.ForgetReportedRows();
    RefLists.companyFolder.clear();
    FirstQBRow = FirstNewRow = 0;
    if (InvoiceList) InvoiceList->ClearRows();
    TransferDataToWindow();
    Refresh();
}

bool MainFrame::OpenInvoiceList(bool afterRun) {
    Status(this, "Loading Invoices...");
    const bool older = LegacyInvoices.Load(InFolder(CompanyFolder, kLegacyInvoicesFileName));
    bool online;
    if (afterRun && LastRun.invoices && LastRun.invoicesFolder == CompanyFolder) {
        QBInvoices = std::move(*LastRun.invoices);
        online = QBInvoices.Count() > 0;  // as the file's load would say
    } else {
        online = QBInvoices.LoadFile(wxFileName(CompanyFolder, kQBInvoicesFileName));
    }
    LastRun.invoices.reset();
    // Only a shown or printed invoice reads it; offline the folder's company information
    // says whose it must be.
    SentPrices.LoadWhenNeeded(wxFileName(CompanyFolder, kSentPricesFileName),
                              QBClient.connected ? QBClient.companyId.utf8_string() : std::string());
    const bool fresh = NewInvoices.Load(InFolder(CompanyFolder, kNewInvoicesFileName));
    Status(this, "");
    return older || online || fresh;
}

void MainFrame::DisplayInvoiceList(bool fromTop) {
    Status(this, "Listing Invoices...");
    SelectedIndex = SelectedDataIndex();
    SortColumn = InvoiceListCtrl::sortKey;
    InvoiceList->Freeze();
    InvoiceList->ClearRows();
    InvoiceList->ReserveRows(LegacyInvoices.invoices.size() + QBInvoices.Count() + NewInvoices.invoices.size());
    InvoiceList->AddInvoices(LegacyInvoices, "pre");
    FirstQBRow = static_cast<int32_t>(InvoiceListCtrl::rows.size());
    InvoiceList->AddQBInvoices(QBInvoices, "QB");
    FirstNewRow = static_cast<int32_t>(InvoiceListCtrl::rows.size());
    InvoiceList->AddInvoices(NewInvoices, "*");
    InvoiceList->SortBy(SortColumn);
    InvoiceList->FitColumnsToRows();
    InvoiceList->Thaw();
    if (fromTop) {
        if (InvoiceList->GetItemCount() > 0) InvoiceList->EnsureVisible(0);
    } else if (SelectedIndex >= 0) {
        InvoiceList->SelectDataRow(SelectedIndex);
    }
    Status(this, "");
}

void MainFrame::CheckDuplicateInvoices() {
    ComLog log;
    // What an upload delivered and the service now lists is no duplicate to ask about:
    // it leaves the new list, also when the run that delivered it failed later on.
    const size_t before = NewInvoices.invoices.size();
    DeleteUploaded(NewInvoices, QBInvoices);
    if (NewInvoices.invoices.size() < before && NewInvoices.loadState == FileLoadState::Loaded &&
        !NewInvoices.damaged)
        SaveNewInvoicesAfter("The removal of the invoices already in QuickBooks");
    auto ask = [&](const std::vector<wxString>& numbers, const char* question, const char* deleted,
                   const char* kept, const wxString& totals) {
        if (numbers.empty()) return;
        const int count = static_cast<int>(numbers.size());
        const wxString text = wxString::Format(question, count) + JoinNames(numbers) + totals +
                              "\n\nClick YES to delete now.\nClick NO to keep the duplicates and edit them later.";
        if (AskUser(text, "Delete Duplicates?", wxYES_NO | wxICON_EXCLAMATION) == wxID_YES) {
            for (const wxString& number : numbers) {
                DeleteInvoicesNumbered(NewInvoices, number);
                log.LogMessage(wxString::Format(deleted, number));
            }
            SaveNewInvoices();
        } else {
            log.LogMessage(wxString::Format(kept, count));
        }
    };
    const std::vector<wxString> online = MarkDuplicateNumbers(NewInvoices, QBInvoices);
    ask(online,
        "There are %i duplicate Invoice Numbers between the New invoice list and the QuickBooks invoice list.\n\n"
        "Do you want to delete the following duplicates from the New invoice list?\n",
        "Deleted invoice %s - duplicate of QB invoice", "%i duplicates found between New and QB Invoices - Not Deleted",
        DifferingTotals(online));
    // Only what the first check left is looked at again.
    ask(MarkDuplicateNumbers(NewInvoices, LegacyInvoices),
        "There are %i duplicate Invoice Numbers between the New invoice list and the Legacy invoice list.\n\n"
        "Do you want to delete the following duplicates from the New invoice list?\n",
        "Delete invoice %s - duplicate of Legacy invoice",
        "%i duplicates found between New and Old Invoices - Not Deleted", wxString());
}

wxString MainFrame::DifferingTotals(const std::vector<wxString>& numbers) const {
    // A number online with another total may be another invoice, or the one sent and
    // then edited online, or one whose correction never came: the user must look, and
    // nothing is posted to it.
    wxString text;
    for (const wxString& number : numbers) {
        const int here = NewInvoices.FindByNumber(number);
        const int there = QBInvoices.FindByDocNumber(number);
        if (here < 0 || there < 0) continue;
        const double saved = NewInvoices.invoices[static_cast<size_t>(here)].TotalAmount;
        const double online = QBInvoices.Fields(static_cast<size_t>(there)).total;
        if (std::fabs(saved - online) <= 0.001) continue;
        text += wxString::Format("\n%s totals %.2f here and %.2f in QuickBooks.", number, saved, online);
    }
    if (text.empty()) return text;
    return "\n" + text +
           "\nThe invoice in QuickBooks may be another one of the same number, or this one changed there; "
           "nothing is sent to QuickBooks for it.";
}

void MainFrame::CheckDuplicateCustomers() {
    // Likewise the customers an upload delivered: only the others are asked about.
    if (!PurgeDeliveredCustomers(RefLists).empty()) {
        RefLists.SaveNewCustomers();
        RefreshNewInvoiceCustomers();
    }
    const std::vector<wxString> names = DuplicateNewCustomers(RefLists);
    if (names.empty()) return;
    const int count = static_cast<int>(names.size());
    const wxString text =
        wxString::Format("There are %i duplicate Customer Names between the New Customers list and the QuickBooks "
                         "customers list.\n\nDo you want to delete the following duplicates from the New Customers "
                         "list?\n",
                         count) +
        JoinNames(names) + "\n\nClick YES to delete now.\nClick NO to keep the duplicates and edit them later.";
    if (AskUser(text, "Delete Duplicates?", wxYES_NO | wxICON_EXCLAMATION) == wxID_YES) {
        for (const wxString& name : names) RefLists.DeleteNewCustomer(name);
        RefLists.SaveNewCustomers();
        RefreshNewInvoiceCustomers();
    } else {
        ComLog().LogMessage(wxString::Format("%i duplicates found between New and QB Customers - Not Deleted", count));
    }
}

void MainFrame::RefreshNewInvoiceCustomers() {
    if (RefreshInvoiceCustomers(NewInvoices, RefLists)) SaveNewInvoices();
}

void MainFrame::DeleteUploadedInvoices() {
    Status(this, "Deleting uploaded invoices...");
    ComLog().LogMessage("Deleting uploaded invoices...");
    DeleteUploaded(NewInvoices, QBInvoices);
}

bool MainFrame::SaveNewInvoices() {
    ComLog().LogMessage("Save New Invoices file");
    // No company, no file to write: never a file in whatever folder is current.
    if (CompanyFolder.empty()) return false;
    return NewInvoices.Save(InFolder(CompanyFolder, kNewInvoicesFileName));
}

void MainFrame::SaveNewInvoicesAfter(const wxString& change) {
    if (SaveNewInvoices()) return;
    ComLog().LogError(wxString::Format("%s was not saved to \"%s\".\nThe change stays in the list and is written "
                                       "by the next save that succeeds.",
                                       change, kNewInvoicesFileName));
}

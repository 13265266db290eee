// What the main window remembers between runs, and its close and first show.
#include "Common/ComLog.h"
#include "Common/TextHelpers.h"
#include "Quendry/CompanyIndex.h"
#include "Quendry/ui/InvoiceListCtrl.h"
#include "Quendry/ui/MainApp.h"
#include "Quendry/ui/MainFrame.h"

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>

#include <cstdint>

namespace {

wxString AboutTitle() {
    MainApp* app = GetMainApp();
    return app ? app->AboutText : wxString("Marrowbill version 2.1\nfor QuickBooks Online");
}

// An unsigned 32-bit number stored as decimal text; anything else, like an absent
// key, gives the fallback.
uint32_t ReadUnsigned32(const wxFileConfig& settings, const wxString& key, uint32_t fallback) {
    wxString text;
    if (!settings.Read(key, &text)) return fallback;
    text.Trim().Trim(false);
    unsigned long long value = 0;
    if (text.empty() || !wxIsdigit(text[0]) || !text.ToULongLong(&value) || value > UINT32_MAX) return fallback;
    return static_cast<uint32_t>(value);
}

// A company's settings group is named as its folder, so that both follow the company.
wxString SettingsGroup(const wxString& companyFolder, const wxString& company) {
    const wxString folder = CompanyFolderName(companyFolder);
    return folder.empty() ? CleanFileName(company) : folder;
}

}  // namespace

bool MainFrame::LoadPreferences() {
    std::unique_ptr<wxFileConfig> settings = OpenSettings();
    if (!settings) return false;
    wxString stored;
    const bool present = settings->Read("INIT/DocPath", &stored);
    if (present) DocPath = stored;
    if (!wxFileName::DirExists(DocPath)) {
        // Only a folder the user chose and lost is worth a message; a first run on a
        // system without a Documents folder just takes the default.
        if (present && !stored.empty()) {
            ComLog().LogError(wxString::Format(
                "Preferences Output Folder does not exist: %s/Using default document folder instead.", DocPath));
        }
        DocPath = wxStandardPaths::Get().GetAppDocumentsDir();
        DocPathStandIn = present && !stored.empty();
    }
    InvoiceDlgSize.SetWidth(static_cast<int>(settings->ReadLong("Invoice/XSize", -1)));
    InvoiceDlgSize.SetHeight(static_cast<int>(settings->ReadLong("Invoice/YSize", -1)));
    for (int i = 0; i < 6; ++i) {
        InvoiceColWidths[i] =
            static_cast<int32_t>(settings->ReadLong(wxString::Format("Invoice/ColSize%i", i), InvoiceColWidths[i]));
    }
    return present;
}

void MainFrame::SavePreferences() {
    std::unique_ptr<wxFileConfig> settings = OpenSettings();
    auto report = [this](const wxString& text) {
        DoNotify(text, wxICON_WARNING);
        ComLog().LogMessage(text);
    };
    if (!settings) {
        report("Unable to save preferences. (E4)");
        return;
    }
    const wxFileName location = wxFileConfig::GetLocalFile(AppName, wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_SUBDIR);
    ComLog().LogMessage("Save preferences: " + location.GetFullPath());
    if (!location.HasName() && location.GetPath().empty() && !location.HasExt() && !location.IsAbsolute()) {
        report("Unable to save preferences. (E3)");
        return;
    }
    if (!wxFileName::DirExists(location.GetPath())) EnsurePrivateFolder(location.GetPath());
    if (!wxFileName::DirExists(location.GetPath())) {
        report("Unable to save preferences. (E2)");
        return;
    }
    if (!DocPathStandIn && !settings->Write("INIT/DocPath", DocPath)) {
        report("Unable to save preferences. (E1)");
        return;
    }
    settings->Write("Invoice/XSize", InvoiceDlgSize.GetWidth());
    settings->Write("Invoice/YSize", InvoiceDlgSize.GetHeight());
    for (int i = 0; i < 6; ++i) settings->Write(wxString::Format("Invoice/ColSize%i", i), InvoiceColWidths[i]);
    // The writes above only change the copy in memory; the file is written here.
    if (!settings->Flush()) {
        report("Unable to save preferences. (E1)");
        return;
    }
    settings.reset();

    if (CompanySelected && !SelectedCompany.empty()) SaveCompanyPreferences();
}

bool MainFrame::LoadCompanyPreferences() {
    std::unique_ptr<wxFileConfig> settings = OpenSettings();
    if (!settings || !CompanySelected || SelectedCompany.empty()) return false;
    LogoFile.clear();
    FormatFile.clear();
    AddBlock.clear();
    GSTPref = true;
    const wxString group = SettingsGroup(CompanyFolder, SelectedCompany);
    settings->Read(group + "/LAST_PATH", &LastPath);
    if (!wxFileName::DirExists(LastPath)) LastPath = CompanyFolder;
    settings->Read(group + "/GSTPref", &GSTPref);
    settings->Read(group + "/LogoFile", &LogoFile);
    settings->Read(group + "/FormatFile", &FormatFile);
    settings->Read(group + "/AddBlock", &AddBlock);
    LastNewInvoice = static_cast<int32_t>(settings->ReadLong(group + "/LastNewInvoice", 0));
    InvoiceLimit = ReadUnsigned32(*settings, group + "/InvoiceLimit", InvoiceLimit);
    return true;
}

void MainFrame::SaveCompanyPreferences() {
    std::unique_ptr<wxFileConfig> settings = OpenSettings();
    if (!settings) {
        DoNotify("Unable to save company preferences. (E4)", wxICON_WARNING);
        return;
    }
    if (!CompanySelected || SelectedCompany.empty()) return;
    const wxString group = SettingsGroup(CompanyFolder, SelectedCompany);
    if (!settings->Write(group + "/LAST_PATH", LastPath)) {
        DoNotify("Unable to save company preferences. (E1)", wxICON_WARNING);
        return;
    }
    settings->Write(group + "/GSTPref", GSTPref);
    settings->Write(group + "/LogoFile", LogoFile);
    settings->Write(group + "/FormatFile", FormatFile);
    settings->Write(group + "/AddBlock", AddBlock);
    settings->Write(group + "/LastNewInvoice", LastNewInvoice);
    settings->Write(group + "/InvoiceLimit", wxString::Format("%lu", static_cast<unsigned long>(InvoiceLimit)));
    if (!settings->Flush()) {
        DoNotify("Unable to save company preferences. (E1)", wxICON_WARNING);
        return;
    }
    ComLog().LogMessage("Saved company preferences.");
}

void MainFrame::OnClose(wxCloseEvent& event) {
    // A run that has ended but whose end event is still queued is this window's to
    // finish too: its end event closes the window after the run's bookkeeping.
    if (RunInProgress() || ProgressDialog) {
        {
            wxCriticalSectionLocker cancel(CancelLock);
            CancelRequested = true;
        }
        // The run ends at the worker's next check, or once a post the service has whole
        // has its reply; the window goes at the run's end event. Waiting here instead
        // would freeze the window for as long as that reply takes.
        if (!closeAfterRun) ComLog().LogMessage("Waiting for the sync to end");
        closeAfterRun = true;
        closeForced = closeForced || !event.CanVeto();
        if (event.CanVeto()) event.Veto();
        return;
    }
    // A run that has ended with its stage still to act (at the next idle time).
    FinishRunBeforeClose();
    SavePreferences();
    if (std::unique_ptr<wxFileConfig> settings = OpenSettings()) {
        if (IsMaximized()) {
            settings->Write("INIT/MAX", true);
        } else {
            // The size the window opened at or the user gave it: one a window manager
            // imposed on its way to the screen is never kept.
            settings->Write("INIT/LAST_X", ChosenSize.GetWidth());
            settings->Write("INIT/LAST_Y", ChosenSize.GetHeight());
            settings->Write("INIT/MAX", false);
        }
        if (InvoiceList) {
            for (int c = 0; c < InvoiceListCtrl::numColumns; ++c) {
                settings->Write(wxString::Format("LIST/Col%i", c), InvoiceList->GetColumnWidth(c));
            }
        }
        settings->Write("LIST/SortCol", InvoiceListCtrl::sortKey);
        if (FileHistory) {
            settings->SetPath("/Recent");
            FileHistory->Save(*settings);
        }
        if (!settings->Flush()) {
            DoNotify("Unable to save preferences. (E1)", wxICON_WARNING);
            ComLog().LogMessage("Unable to save preferences. (E1)");
        }
    }
    ComLog().LogMessage(AboutTitle() + "- END PROGRAM");
    event.Skip();
}

void MainFrame::OnShow(wxShowEvent& event) {
    if (event.IsShown()) {
        if (FirstShow) {
            FirstShow = false;
            TransferDataToWindow();
            bool maximised = false;
            if (std::unique_ptr<wxFileConfig> settings = OpenSettings()) {
                settings->Read("INIT/MAX", &maximised, false);
                if (InvoiceList) {
                    for (int c = 0; c < InvoiceListCtrl::numColumns; ++c) {
                        InvoiceList->colWidths[c] =
                            static_cast<int>(settings->ReadLong(wxString::Format("LIST/Col%i", c), 0));
                    }
                    InvoiceList->SortBy(static_cast<int>(settings->ReadLong("LIST/SortCol", 1)));
                }
            }
            SettleWindow(maximised);
            windowSettled = true;
            Raise();
        }
        Refresh();
    }
    SelectedIndex = -1;
    if (InvoiceList) InvoiceList->SetupColumns();
    event.Skip();
}

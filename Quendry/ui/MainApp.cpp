#include "Quendry/ui/MainApp.h"

#include "Common/AllocatorRoute.h"
#include "Common/ComLog.h"
#include "Common/InstallConfig.h"
#include "Common/RunFolder.h"
#include "Common/SafeSave.h"
#include "Common/twxFileCommon.h"
#include "QBCommon/AccessFile.h"
// The standard label first: the About box's generic label header breaks it otherwise.
#include <wx/stattext.h>

#include "Common/ui/AboutDialog.h"
#include "Common/ui/ProgramLanguage.h"
#include "Common/ui/Resources.h"
#include "Common/ui/WideCaptionMessageDialog.h"
#include "Quendry/ui/MainFrame.h"
#include "Quendry/ui/UiPrompts.h"

#include <wx/clipbrd.h>
#include <wx/convauto.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/html/helpctrl.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/snglinst.h>
#include <wx/stdpaths.h>

namespace {

const char* const kAboutText = "Marrowbill version 2.1\nfor QuickBooks Online";
const char* const kVersion = "2.1";

wxHelpControllerBase* helpControllerForTests = nullptr;

// The year and the maker, shown under the About title; an installation may say more.
wxString DefaultNoticeLine() {
    const wxString date = __DATE__;  // "Mmm dd yyyy"
    return "Copyright " + date.Right(4) + " Tarnwick Software";
}

}  // namespace

MainApp::MainApp()
    : productName("Marrowbill"),
      AppName("Marrowbill"),
      VendorName("Tarnwick Software"),
      AboutText(kAboutText),
      Version(kVersion),
      NoticeLine(DefaultNoticeLine()) {}

MainApp::~MainApp() = default;

wxAppTraits* MainApp::CreateTraits() { return new MyAppTraits; }

wxLog* MyAppTraits::CreateLogTarget() { return new MyLogGui; }

bool MainApp::OnInit() {
    FixLargeBlockRoute();
    // The toolkit's start took the whole locale from the user's environment.
    SpeakTheProgramsLanguage();
    wxInitAllImageHandlers();
    // Text without a byte-order mark that is not UTF-8 is in the Windows code page.
    wxConvAuto::SetFallbackEncoding(wxFONTENCODING_CP1252);

    SetVendorName(VendorName);
    SetVendorDisplayName(VendorName);
    SetAppName(AppName);
    SetAppDisplayName(AppName);

    // A second copy on the same data folder would overwrite the first one's new
    // invoices and settings; it says so and ends before it touches anything.
    instanceLock = ClaimUserDataFolder(UserDataFolder());
    if (!instanceLock) {
        wxLog::FlushActive();
        return false;
    }

    ProgramFolder = ::ProgramFolder();
    WebPage = InstallConfig::Load().WebPage;

    // The company folders live in Documents/<AppName> unless the user chooses another.
    wxFileName appDocs = wxFileName::DirName(wxStandardPaths::Get().GetDocumentsDir());
    appDocs.AppendDir(AppName);
    if (!appDocs.DirExists()) wxFileName::Mkdir(appDocs.GetPath(), 0777);

    {
        ComLog log;
        log.LogMessage(AboutText + "- START PROGRAM");
        log.DeleteOlderThan(wxDateTime::Now() - wxDateSpan::Days(30));
    }

    wxFileSystem::AddHandler(new wxArchiveFSHandler);

    HelpController = new wxHtmlHelpController;
    HelpBook = wxFileName(ResourcesFolder(), AppName, "htb").GetFullPath();

    InstallPromptHandlers();

    MainFrame* frame = new MainFrame;
    SetTopWindow(frame);

    BusyCursor = wxCursor(wxCURSOR_WAIT);
    if (!BusyCursor.IsOk()) BusyCursor = *wxHOURGLASS_CURSOR;

    wxLog::FlushActive();

    {
        AboutDialog splash(frame, AppName, AboutText, NoticeLine);
        splash.splash = true;
        splash.ShowModal();
    }

    frame->Show(true);
    return true;
}

int MainApp::OnExit() {
    if (HelpController) {
        HelpController->Quit();
        delete HelpController;
        HelpController = nullptr;
    }
    const int result = wxApp::OnExit();
    instanceLock.reset();
    return result;
}

bool MainApp::LoadHelpBook() {
    if (helpBookLoaded) return true;
    if (!HelpController || !wxFileName::FileExists(HelpBook)) return false;
    helpBookLoaded = HelpController->AddBook(wxFileName(HelpBook));
    return helpBookLoaded;
}

void MyLogGui::DoShowSingleLogMessage(const wxString& message, const wxString& title, int style) {
    wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    if (style & wxICON_ERROR) {
        wxMessageDialog box(parent, message, title, style | wxOK | wxCANCEL | wxCANCEL_DEFAULT);
        box.SetIcon(GetProgramIcon());
        box.SetOKCancelLabels(wxMessageDialog::ButtonLabel(wxID_COPY), wxMessageDialog::ButtonLabel(wxID_OK));
        if (box.ShowModal() == wxID_OK && wxTheClipboard->Open()) {
            wxTheClipboard->SetData(new wxTextDataObject(message));
            wxTheClipboard->Close();
        }
        return;
    }
    WideCaptionMessageDialog box(parent, message, title, style | wxOK);
    box.SetIcon(GetProgramIcon());
    box.ShowModal();
}

std::unique_ptr<wxSingleInstanceChecker> ClaimUserDataFolder(const wxString& folder) {
    EnsurePrivateFolder(folder);
    auto lock = std::make_unique<wxSingleInstanceChecker>();
    // Without a lock file (already reported by the library) nothing can be told: the
    // program runs as it did before there was one.
    if (!lock->Create(ProductName() + ".lock", folder)) return lock;
    if (!lock->IsAnotherRunning()) {
        // No other copy can be using them now.
        RunFolder::RemoveLeftBehind(folder);
        // The files the program saves there: the access file and the log's trim.
        SafeSave::RemoveLeftTemporaries(folder, false,
                                        {kAccessFileName, ComLog().logFileName.GetFullName().utf8_string()});
        return lock;
    }
    ComLog().LogError(ProductName() +
                      " is already running.\nOnly one copy at a time can work with your company files.");
    return nullptr;
}

MainApp* GetMainApp() { return dynamic_cast<MainApp*>(wxTheApp); }

const wxCursor& AppBusyCursor() {
    MainApp* app = GetMainApp();
    if (app && app->BusyCursor.IsOk()) return app->BusyCursor;
    return *wxHOURGLASS_CURSOR;
}

ProductTexts AppTexts() {
    if (MainApp* app = GetMainApp()) return {app->AboutText, app->Version, app->WebPage, app->NoticeLine};
    return {kAboutText, kVersion, InstallConfig::Load().WebPage, DefaultNoticeLine()};
}

wxHelpControllerBase* AppHelpController() {
    if (helpControllerForTests) return helpControllerForTests;
    MainApp* app = GetMainApp();
    if (!app || !app->HelpController) return nullptr;
    if (app->LoadHelpBook()) return app->HelpController;
    if (wxFileName::FileExists(app->HelpBook))
        twFileCommon::OpenFailedMessage(app->HelpBook);
    else
        twFileCommon::FileNotFoundMessage(app->HelpBook);
    return nullptr;
}

void SetHelpControllerForTests(wxHelpControllerBase* controller) { helpControllerForTests = controller; }

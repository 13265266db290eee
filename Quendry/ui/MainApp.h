// The application object: the product's texts, its folder, busy cursor and help
// controller, the start-up sequence, and the main thread's log target whose message
// boxes carry the program icon and, for errors, a button that copies the text.
#pragma once

#include <wx/apptrait.h>
#include <wx/cursor.h>
#include <wx/log.h>
#include <wx/app.h>

#include <memory>

class wxHelpControllerBase;
class wxHtmlHelpController;
class wxSingleInstanceChecker;

class MainApp : public wxApp {
public:
    MainApp();
    ~MainApp() override;

    bool OnInit() override;
    int OnExit() override;
    wxAppTraits* CreateTraits() override;

    // Adds the help book on first use; false when it is missing or unreadable.
    bool LoadHelpBook();

    const wxString productName;
    const wxString AppName;
    const wxString VendorName;
    const wxString AboutText;
    const wxString Version;
    wxString WebPage;
    wxString NoticeLine;
    wxString ProgramFolder;
    wxCursor BusyCursor;
    wxHtmlHelpController* HelpController = nullptr;
    // The zipped help book beside the program's other resources.
    wxString HelpBook;

private:
    bool helpBookLoaded = false;
    // Held from the start to the end of the run: this copy's claim on the data folder.
    std::unique_ptr<wxSingleInstanceChecker> instanceLock;
};

class MyAppTraits : public wxGUIAppTraits {
public:
    wxLog* CreateLogTarget() override;
};

class MyLogGui : public wxLogGui {
protected:
    void DoShowSingleLogMessage(const wxString& message, const wxString& title, int style) override;

    friend class MyLogGuiTestAccess;
};

// The product's texts of the application object; the program's own values when the
// application object is not ours (tests), with WebPage read from the installation.
struct ProductTexts {
    wxString AboutText;
    wxString Version;
    wxString WebPage;
    wxString NoticeLine;
};
ProductTexts AppTexts();

// The help controller with its book added (on first use); null, after the file
// helpers' message, when the book is missing or unreadable.
wxHelpControllerBase* AppHelpController();
// Test seam: a controller used in place of the application's; null restores it.
void SetHelpControllerForTests(wxHelpControllerBase* controller);

// Claims the user data folder for this copy of the program until the result goes,
// and removes the run folders that killed runs left there; null, after the error
// message, when another running copy holds it.
std::unique_ptr<wxSingleInstanceChecker> ClaimUserDataFolder(const wxString& folder);

// The busy cursor of the running application (the stock hourglass when the
// application object is not ours, as in tests).
const wxCursor& AppBusyCursor();
// The application object when it is ours, else null.
MainApp* GetMainApp();

// The dialog into which the user pastes the company identifier and the authorisation
// code that the service's redirect page shows.
#pragma once

#include <wx/dialog.h>

class wxTextCtrl;

// Help identifier this dialog sends with F1; the main window shows its help section.
extern const int ID_AUTH_CODE_HELP;

class AuthCodeEntryDlg : public wxDialog {
public:
    // The sign-in address, when given, is shown for copying into a browser by hand.
    AuthCodeEntryDlg(wxWindow* parent, wxWindowID id, const wxString& title,
                     const wxString& signInAddress = wxString());
    ~AuthCodeEntryDlg() override;

    wxString companyId;
    wxString authCode;

    // GTK ignores the length limit of multi-line fields, so it is kept here.
    static constexpr size_t maxCodeLength = 520;

    wxTextCtrl* addressField = nullptr;  // read-only; null without an address
    wxTextCtrl* companyField = nullptr;
    wxTextCtrl* codeField = nullptr;

private:
    void OnOK(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnCodeText(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};

// Makes the prompts ask for the codes with this dialog over the top window.
void InstallAuthCodePrompt();

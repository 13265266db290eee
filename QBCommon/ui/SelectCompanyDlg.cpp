/*
 * Shows the company chooser as a modal single-choice list with no parent window and the program
 * icon, and installs it as the prompts' selectCompany answer.
 */
#include "QBCommon/ui/SelectCompanyDlg.h"

#include "Common/Prompts.h"
#include "Common/ui/Resources.h"

SelectCompanyDlg::SelectCompanyDlg(const wxString& message, const wxString& caption, const wxArrayString& choices)
    : wxSingleChoiceDialog(nullptr, message, caption, choices, static_cast<void**>(nullptr), wxCHOICEDLG_STYLE,
                           wxDefaultPosition) {
    SetIcon(GetProgramIcon());
}

void InstallSelectCompanyPrompt() {
    GetPrompts().selectCompany = [](const wxString& message, const wxString& caption, const wxArrayString& choices) {
        SelectCompanyDlg dlg(message, caption, choices);
        // Cancel or closing the dialog gives -1; otherwise the result is the chosen row's index in
        // choices.
        if (dlg.ShowModal() != wxID_OK) return -1;
        return dlg.GetSelection();
    };
}

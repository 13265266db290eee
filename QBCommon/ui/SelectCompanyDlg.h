// The company chooser: a single-choice list of the stored companies and "--NEW--".
#pragma once

#include <wx/arrstr.h>
#include <wx/choicdlg.h>

class SelectCompanyDlg : public wxSingleChoiceDialog {
public:
    SelectCompanyDlg(const wxString& message, const wxString& caption, const wxArrayString& choices);
};

// Answers the prompts' company chooser with this dialog.
void InstallSelectCompanyPrompt();

// Lets the user pick one entry of a list and say whether to edit or delete it.
// ShowModal gives wxID_YES for EDIT (or a double click), wxID_NO for DELETE and
// wxID_CANCEL for Cancel, Esc or the close box; then read selection / selectionText.
// The list is sorted, so selection counts in sorted order: find the caller's own item
// by selectionText.
#pragma once

#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

class ModDelSelectDlg : public wxDialog {
public:
    ModDelSelectDlg(wxWindow* parent, const wxArrayString& items, const wxString& title);
    ~ModDelSelectDlg() override;

    int selection;  // index in the sorted list; -1 until an entry is chosen
    wxString selectionText;  // empty until an entry is chosen

    wxStaticText* label;
    wxListBox* list;
    wxStdDialogButtonSizer* buttonSizer;
    wxButton* editButton;
    wxButton* deleteButton;
    wxButton* cancelButton;

private:
    void OnButton(wxCommandEvent& event);
    void OnListDClick(wxCommandEvent& event);
    void OnUpdateUI(wxUpdateUIEvent& event);
    void OnCharHook(wxKeyEvent& event);

    void TakeSelection();
    void Finish(int result);

    wxDECLARE_EVENT_TABLE();
};

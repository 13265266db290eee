/*
 * Builds a dialog with a bold label, a sorted single-choice list and an EDIT, DELETE and Cancel
 * row. EDIT and DELETE start disabled, and the update-UI handler enables them only while the list
 * has a selection. A click on either button, or a double click in the list, first copies the
 * list's selection into selection and selectionText, then ends the dialog with that button's
 * identifier; a double click ends it as EDIT. Esc becomes a queued Cancel click, and F1 goes to
 * QueueHelpContextToParent.
 */
#include "Common/ui/ModDelSelectDlg.h"

#include "Common/ui/DialogHelp.h"

namespace {
// Local to this file; it routes only the list's double clicks to OnListDClick.
const wxWindowID ID_MODDEL_LIST = wxNewId();
}  // namespace

wxBEGIN_EVENT_TABLE(ModDelSelectDlg, wxDialog)
    EVT_BUTTON(wxID_YES, ModDelSelectDlg::OnButton)
    EVT_BUTTON(wxID_NO, ModDelSelectDlg::OnButton)
    EVT_LISTBOX_DCLICK(ID_MODDEL_LIST, ModDelSelectDlg::OnListDClick)
    EVT_UPDATE_UI(wxID_YES, ModDelSelectDlg::OnUpdateUI)
    EVT_UPDATE_UI(wxID_NO, ModDelSelectDlg::OnUpdateUI)
    EVT_CHAR_HOOK(ModDelSelectDlg::OnCharHook)
wxEND_EVENT_TABLE()

ModDelSelectDlg::ModDelSelectDlg(wxWindow* parent, const wxArrayString& items, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog"),
      selection(-1) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    label = new wxStaticText(this, wxID_ANY, "Select One:", wxDefaultPosition, wxDefaultSize, 0,
                             "staticText");
    label->SetFont(GetFont().Bold());
    sizer->Add(label, 0, wxLEFT | wxRIGHT | wxTOP, 10);

    list = new wxListBox(this, ID_MODDEL_LIST, wxDefaultPosition, wxDefaultSize, items,
                         wxLB_SINGLE | wxLB_SORT | wxLB_ALWAYS_SB, wxDefaultValidator, "listBox");
    // Only a minimum height of 150 pixels is set; the width comes from wxEXPAND and from fitting
    // the dialog.
    list->SetMinSize(wxSize(wxDefaultCoord, 150));
    sizer->Add(list, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);

    buttonSizer = new wxStdDialogButtonSizer;
    editButton = new wxButton(this, wxID_YES, "EDIT", wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button");
    // Enter presses EDIT, but only while a selection has enabled it.
    editButton->SetDefault();
    deleteButton = new wxButton(this, wxID_NO, "DELETE", wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "button");
    cancelButton = new wxButton(this, wxID_CANCEL, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                0, wxDefaultValidator, "button");
    buttonSizer->AddButton(editButton);
    buttonSizer->AddButton(deleteButton);
    buttonSizer->AddButton(cancelButton);
    buttonSizer->Realize();
    // Disabled until a row is chosen; OnUpdateUI enables both buttons from then on.
    editButton->Enable(false);
    deleteButton->Enable(false);
    sizer->Add(buttonSizer, 0, wxEXPAND | wxALL, 10);

    SetSizer(sizer);
    Layout();
    sizer->Fit(this);
    Centre(wxBOTH);
}

ModDelSelectDlg::~ModDelSelectDlg() = default;

// GetSelection gives wxNOT_FOUND (-1) with no row chosen, and selectionText then keeps its old
// value.
void ModDelSelectDlg::TakeSelection() {
    selection = list->GetSelection();
    if (selection >= 0) selectionText = list->GetString(selection);
}

// wxDialog ends its modal run by itself only for its affirmative and escape buttons;
// YES and NO are ours to end.
void ModDelSelectDlg::Finish(int result) {
    if (IsModal()) {
        EndModal(result);
    } else {
        SetReturnCode(result);
        Hide();
    }
}

void ModDelSelectDlg::OnButton(wxCommandEvent& event) {
    TakeSelection();
    event.Skip();
    // The button's identifier, wxID_YES or wxID_NO, becomes the dialog's return code.
    Finish(event.GetId());
}

void ModDelSelectDlg::OnListDClick(wxCommandEvent& event) {
    TakeSelection();
    event.Skip();
    // A double click counts as EDIT.
    Finish(wxID_YES);
}

void ModDelSelectDlg::OnUpdateUI(wxUpdateUIEvent& event) {
    // Not skipped: the library applies an update only when a handler consumed it.
    event.Enable(list->GetSelection() != wxNOT_FOUND);
}

void ModDelSelectDlg::OnCharHook(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
    case WXK_ESCAPE: {
        // Queued, so the standard Cancel handling ends the dialog with wxID_CANCEL after this key
        // handler has returned.
        auto* cancel = new wxCommandEvent(wxEVT_BUTTON, wxID_CANCEL);
        cancel->SetEventObject(this);
        GetEventHandler()->QueueEvent(cancel);
        break;
    }
    case WXK_F1:
        QueueHelpContextToParent(this);
        break;
    // Every other key is passed on, so Enter still reaches the default button.
    default:
        event.Skip();
    }
}

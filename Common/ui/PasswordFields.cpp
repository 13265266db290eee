#include "Common/ui/PasswordFields.h"

#include <wx/valtext.h>

wxTextCtrl* CreatePasswordField(wxWindow* parent, wxString* value, bool masked) {
    wxTextValidator validator(wxFILTER_ASCII | wxFILTER_EXCLUDE_CHAR_LIST, value);
    validator.SetCharExcludes(" ");
    auto* field = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 masked ? wxTE_PASSWORD : 0, validator, "text");
    field->SetMinSize(wxSize(300, wxDefaultCoord));
    return field;
}

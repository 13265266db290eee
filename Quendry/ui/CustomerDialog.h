// Creates a new customer offline, or edits one that has not been uploaded yet.
// Set refLists, and either editRecord (edit mode) or displayName (new mode: the name
// typed in the invoice's customer box, offered as the last name, or as the display
// name when it is too long for the last name), then ShowModal.
// wxID_OK means the customer is stored in refLists->newCustomers (edit mode: in the
// entry editRecord points to) and the new-customers file was written; then read
// displayName, customerId ("new"), billAddress and billAddrId ("new"). wxID_CANCEL
// (Cancel, Esc, close box) changes nothing outside the dialog.
#pragma once

#include "Quendry/CustomerRecord.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

class QBRefLists;

class CustomerDialog : public wxDialog {
public:
    CustomerDialog(wxWindow* parent, const wxString& title);
    ~CustomerDialog() override;

    QBRefLists* refLists = nullptr;        // not owned; set by every caller
    CustomerRecord* editRecord = nullptr;  // not owned; null selects new mode
    wxString displayName;  // new mode in: the typed customer name; out: the saved name
    wxString customerId;   // out: "new"
    wxString billAddress;  // out: the saved customer's bill-to text
    wxString billAddrId;   // out: "new"

    wxStaticBoxSizer* nameGroup;
    wxStaticText* titleLabel;
    wxStaticText* givenNameLabel;
    wxStaticText* middleNameLabel;
    wxStaticText* familyNameLabel;
    wxStaticText* suffixLabel;
    wxTextCtrl* titleField;
    wxTextCtrl* givenNameField;
    wxTextCtrl* middleNameField;
    wxTextCtrl* familyNameField;
    wxTextCtrl* suffixField;
    wxStaticText* companyLabel;
    wxTextCtrl* companyField;
    wxStaticText* displayNameLabel;
    wxComboBox* displayNameBox;

    wxStaticBoxSizer* contactGroup;
    wxStaticText* emailLabel;
    wxTextCtrl* emailField;
    wxStaticText* phoneLabel;
    wxStaticText* mobileLabel;
    wxStaticText* faxLabel;
    wxTextCtrl* phoneField;
    wxTextCtrl* mobileField;
    wxTextCtrl* faxField;
    wxStaticText* websiteLabel;
    wxTextCtrl* websiteField;

    // Line 1, line 2, city, state, postcode, country.
    struct AddressFields {
        wxStaticText* labels[6];
        wxTextCtrl* fields[6];
    };
    wxStaticBoxSizer* billingGroup;
    AddressFields billing;
    wxStaticBoxSizer* shippingGroup;
    wxCheckBox* sameAsBillingBox;
    AddressFields shipping;

    wxStdDialogButtonSizer* buttonSizer;
    wxButton* saveButton;
    wxButton* cancelButton;
    wxButton* helpButton;

    CustomerRecord record;      // what the bound fields edit
    bool sameAsBilling = true;  // the shipping fields stay disabled while true
    bool initialising = true;   // no suggestion work until the fields show the record

    virtual void OnInitDialog(wxInitDialogEvent& event);
    virtual void OnOK(wxCommandEvent& event);
    virtual void OnCancel(wxCommandEvent& event);

private:
    void OnClose(wxCloseEvent& event);
    void OnUpdateSave(wxUpdateUIEvent& event);
    void OnUpdateShipping(wxUpdateUIEvent& event);
    void OnDisplayNameChange(wxCommandEvent& event);
    void OnNameFieldChange(wxCommandEvent& event);

    void UpdateNameSuggestions();
    // The reason the display name cannot be used, empty when it can.
    wxString NameRefusal() const;
    void Warn(const wxString& message, wxWindow* focus);

    void BuildNameGroup(wxSizer* column, int m);
    void BuildContactGroup(wxSizer* column, int m);
    wxStaticBoxSizer* BuildAddressGroup(const wxString& caption, AddressFields& address, int firstId,
                                        bool bound, bool centreLines);
};

#include "Quendry/ui/CustomerDialog.h"

#include "Common/TextHelpers.h"
#include "Common/ui/DialogHelp.h"
#include "Common/ui/GroupCaptions.h"
#include "Common/ui/Resources.h"
#include "Common/ui/WarningBox.h"
#include "Quendry/CustomerFieldRules.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/invoice/RecordMarkers.h"
#include "Quendry/ui/MainApp.h"

#include <wx/utils.h>
#include <wx/valtext.h>

#include <algorithm>

namespace {

// Taken in this order at start-up, all in this file: the handlers address
// ID_CUST_TITLE..ID_CUST_COMPANY and ID_SHIP_LINE1..ID_SHIP_COUNTRY as ranges.
const wxWindowID ID_CUST_TITLE = wxNewId();
const wxWindowID ID_CUST_GIVEN_NAME = wxNewId();
const wxWindowID ID_CUST_MIDDLE_NAME = wxNewId();
const wxWindowID ID_CUST_FAMILY_NAME = wxNewId();
const wxWindowID ID_CUST_SUFFIX = wxNewId();
const wxWindowID ID_CUST_COMPANY = wxNewId();
const wxWindowID ID_SHIP_LINE1 = wxNewId();
const wxWindowID ID_SHIP_LINE2 = wxNewId();
const wxWindowID ID_SHIP_CITY = wxNewId();
const wxWindowID ID_SHIP_STATE = wxNewId();
const wxWindowID ID_SHIP_POSTCODE = wxNewId();
const wxWindowID ID_SHIP_COUNTRY = wxNewId();
const wxWindowID ID_DISPLAY_NAME = wxNewId();

// The longest last name the field takes; it refuses a longer text whole.
const int kFamilyNameMaxLength = 25;

const char* const kAddressLabels[6] = {"Line1:", "Line2:", "City/Town:", "State:", "Postcode:", "Country:"};
const char* const kAddressHints[6] = {"Line 1", "Line 2", "City/Town/Suburb", "State", "Postcode", "Country"};

const wxString kNotUniqueTail =
    "\nCustomer Display Name must be unique across all Customers, Employees and Suppliers.";

wxStaticText* Label(wxWindow* parent, const wxString& text) {
    return new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0, "staticText");
}

// A text field bound to a record field (or to nothing when target is null).
wxTextCtrl* Field(wxWindow* parent, wxWindowID id, wxString* target, int maxLength, int minWidth) {
    auto* field = new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "text");
    if (target) field->SetValidator(wxTextValidator(wxFILTER_NONE, target));
    if (maxLength > 0) field->SetMaxLength(maxLength);
    if (minWidth > 0) field->SetMinSize(wxSize(minWidth, wxDefaultCoord));
    return field;
}

bool NameInList(const std::vector<wxString>& names, const wxString& name) {
    return std::any_of(names.begin(), names.end(), [&](const wxString& n) { return n.IsSameAs(name, false); });
}

// Whether the loaded list of employee or vendor names holds the name; the list is
// emptied again either way. A list that does not load skips the check.
bool LoadedNamesHold(QBRefLists& lists, bool (QBRefLists::*load)(), std::vector<wxString>& names,
                     const wxString& name) {
    const bool found = (lists.*load)() && NameInList(names, name);
    names.clear();
    return found;
}

}  // namespace

CustomerDialog::CustomerDialog(wxWindow* parent, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER,
               "dialog") {
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    // Commands this dialog does not handle (help among them) go on to the parent. Only
    // the blocking goes: the toolkit's dialog flag lets the close box work while modal.
    SetExtraStyle(GetExtraStyle() & ~wxWS_EX_BLOCK_EVENTS);

    // The names and contact details on the left, the two addresses on the right: one
    // column of all four groups is taller than a laptop's screen.
    const int m = GetTextExtent("M").GetWidth();
    auto* left = new wxBoxSizer(wxVERTICAL);
    BuildNameGroup(left, m);
    BuildContactGroup(left, m);
    auto* right = new wxBoxSizer(wxVERTICAL);
    billingGroup = BuildAddressGroup("Billing Address:", billing, wxID_ANY, true, true);
    right->Add(billingGroup, 0, wxEXPAND | wxALL, 5);
    shippingGroup = BuildAddressGroup("Shipping Address:", shipping, ID_SHIP_LINE1, false, false);
    right->Add(shippingGroup, 0, wxEXPAND | wxALL, 5);
    auto* groups = new wxBoxSizer(wxHORIZONTAL);
    // Each column grows in step with its own width, so that neither is padded to the
    // other's width.
    groups->Add(left, left->CalcMin().x, wxEXPAND);
    groups->Add(right, right->CalcMin().x, wxEXPAND);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(groups, 1, wxEXPAND);

    buttonSizer = new wxStdDialogButtonSizer;
    saveButton = new wxButton(this, wxID_OK, "SAVE", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    saveButton->SetDefault();
    cancelButton = new wxButton(this, wxID_CANCEL, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "button");
    helpButton = new wxButton(this, wxID_HELP, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button");
    buttonSizer->AddButton(saveButton);
    buttonSizer->AddButton(cancelButton);
    buttonSizer->AddButton(helpButton);
    buttonSizer->Realize();
    column->Add(buttonSizer, 0, wxEXPAND | wxTOP, 10);

    SetBoldCaptions({nameGroup->GetStaticBox(), contactGroup->GetStaticBox(), billingGroup->GetStaticBox(),
                     shippingGroup->GetStaticBox()});

    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(column, 1, wxEXPAND | wxALL, 10);
    SetSizer(outer);
    Layout();
    // Resizable, but never smaller than what shows every field whole.
    outer->SetSizeHints(this);
    Centre(wxBOTH);
    SetIcon(GetProgramIcon());
    displayNameBox->SetHint("required");

    Bind(wxEVT_INIT_DIALOG, &CustomerDialog::OnInitDialog, this);
    Bind(wxEVT_BUTTON, &CustomerDialog::OnOK, this, wxID_OK);
    Bind(wxEVT_BUTTON, &CustomerDialog::OnCancel, this, wxID_CANCEL);
    Bind(wxEVT_BUTTON, &OnDialogHelpButton, wxID_HELP);
    Bind(wxEVT_UPDATE_UI, &CustomerDialog::OnUpdateSave, this, wxID_OK);
    Bind(wxEVT_UPDATE_UI, &CustomerDialog::OnUpdateShipping, this, ID_SHIP_LINE1, ID_SHIP_COUNTRY);
    Bind(wxEVT_COMBOBOX, &CustomerDialog::OnDisplayNameChange, this, ID_DISPLAY_NAME);
    Bind(wxEVT_TEXT, &CustomerDialog::OnDisplayNameChange, this, ID_DISPLAY_NAME);
    Bind(wxEVT_TEXT, &CustomerDialog::OnNameFieldChange, this, ID_CUST_TITLE, ID_CUST_COMPANY);
    Bind(wxEVT_CLOSE_WINDOW, &CustomerDialog::OnClose, this);
    Bind(wxEVT_CHAR_HOOK, &OnDialogF1Key);
}

CustomerDialog::~CustomerDialog() = default;

void CustomerDialog::BuildNameGroup(wxSizer* column, int m) {
    nameGroup = new wxStaticBoxSizer(wxVERTICAL, this, "Customer Name:");
    wxWindow* box = nameGroup->GetStaticBox();

    auto* grid = new wxFlexGridSizer(2, 5, 0, 0);
    grid->AddGrowableCol(3);
    titleLabel = Label(box, "Title");
    givenNameLabel = Label(box, "First name");
    middleNameLabel = Label(box, "Middle name");
    familyNameLabel = Label(box, "Last name");
    suffixLabel = Label(box, "Suffix");
    for (wxStaticText* label : {titleLabel, givenNameLabel, middleNameLabel, familyNameLabel, suffixLabel})
        grid->Add(label, 0, wxLEFT | wxRIGHT | wxTOP, 5);
    titleField = Field(box, ID_CUST_TITLE, &record.Title, 15, 5 * m);
    givenNameField = Field(box, ID_CUST_GIVEN_NAME, &record.GivenName, 25, 12 * m);
    middleNameField = Field(box, ID_CUST_MIDDLE_NAME, &record.MiddleName, 25, 12 * m);
    familyNameField = Field(box, ID_CUST_FAMILY_NAME, &record.FamilyName, kFamilyNameMaxLength, 15 * m);
    suffixField = Field(box, ID_CUST_SUFFIX, &record.Suffix, 10, 6 * m);
    for (wxTextCtrl* field : {titleField, givenNameField, middleNameField, familyNameField, suffixField})
        grid->Add(field, 0, (field == familyNameField ? wxEXPAND : 0) | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    nameGroup->Add(grid, 0, wxEXPAND);

    companyLabel = Label(box, "Company");
    nameGroup->Add(companyLabel, 0, wxLEFT | wxRIGHT | wxTOP, 5);
    companyField = Field(box, ID_CUST_COMPANY, &record.CompanyName, 50, 405);
    nameGroup->Add(companyField, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    displayNameLabel = Label(box, "Display name as:  (required, must be unique)");
    nameGroup->Add(displayNameLabel, 0, wxLEFT | wxRIGHT | wxTOP, 5);
    displayNameBox = new wxComboBox(box, ID_DISPLAY_NAME, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                    nullptr, wxCB_DROPDOWN, wxDefaultValidator, "comboBox");
    nameGroup->Add(displayNameBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    column->Add(nameGroup, 0, wxEXPAND | wxALL, 5);
}

void CustomerDialog::BuildContactGroup(wxSizer* column, int m) {
    contactGroup = new wxStaticBoxSizer(wxVERTICAL, this, "Contact Details:");
    wxWindow* box = contactGroup->GetStaticBox();

    emailLabel = Label(box, "Email");
    contactGroup->Add(emailLabel, 0, wxLEFT | wxRIGHT | wxTOP, 5);
    emailField = Field(box, wxID_ANY, &record.PrimaryEmailAddr, 0, 405);
    contactGroup->Add(emailField, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    auto* grid = new wxFlexGridSizer(2, 3, 0, 0);
    for (int c = 0; c < 3; ++c) grid->AddGrowableCol(c, 1);
    phoneLabel = Label(box, "Phone");
    mobileLabel = Label(box, "Mobile");
    faxLabel = Label(box, "Fax");
    for (wxStaticText* label : {phoneLabel, mobileLabel, faxLabel}) grid->Add(label, 0, wxLEFT | wxRIGHT | wxTOP, 5);
    phoneField = Field(box, wxID_ANY, &record.PrimaryPhone, 21, 12 * m);
    mobileField = Field(box, wxID_ANY, &record.Mobile, 21, 12 * m);
    faxField = Field(box, wxID_ANY, &record.Fax, 21, 12 * m);
    for (wxTextCtrl* field : {phoneField, mobileField, faxField})
        grid->Add(field, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    contactGroup->Add(grid, 0, wxEXPAND);

    websiteLabel = Label(box, "Website");
    contactGroup->Add(websiteLabel, 0, wxLEFT | wxRIGHT | wxTOP, 5);
    websiteField = Field(box, wxID_ANY, &record.WebAddr, 1000, 125);
    contactGroup->Add(websiteField, 0, wxLEFT | wxRIGHT | wxBOTTOM, 5);
    column->Add(contactGroup, 0, wxEXPAND | wxALL, 5);
}

wxStaticBoxSizer* CustomerDialog::BuildAddressGroup(const wxString& caption, AddressFields& address, int firstId,
                                                    bool bound, bool centreLines) {
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, caption);
    wxWindow* box = group->GetStaticBox();
    if (!bound) {
        sameAsBillingBox = new wxCheckBox(box, wxID_ANY, "Same as billing address", wxDefaultPosition,
                                          wxDefaultSize, 0, wxDefaultValidator, "check");
        group->Add(sameAsBillingBox, 0, wxALL, 5);
    }
    wxString* targets[6] = {&record.Line1, &record.Line2, &record.City, &record.CountrySubDivisionCode,
                            &record.PostalCode, &record.Country};
    for (int i = 0; i < 6; ++i) {
        address.labels[i] = Label(box, kAddressLabels[i]);
        address.fields[i] = Field(box, firstId == wxID_ANY ? wxID_ANY : firstId + i, bound ? targets[i] : nullptr, 0, 0);
        address.fields[i]->SetHint(kAddressHints[i]);
    }
    // Beside the names the addresses get less room than a field's default: keep the
    // longest hint of the city, state, postcode and country fields readable.
    int hintWidth = 0;
    for (int i = 2; i < 6; ++i) hintWidth = std::max(hintWidth, GetTextExtent(kAddressHints[i]).GetWidth());
    // A field's frame and its inner margins take about twice across what they take
    // above and below the text.
    const int frame = address.fields[2]->GetBestSize().GetHeight() - GetTextExtent("Xyg").GetHeight();
    for (int i = 2; i < 6; ++i) address.fields[i]->SetMinSize(wxSize(hintWidth + 2 * frame, wxDefaultCoord));

    auto* lines = new wxFlexGridSizer(2, 2, 0, 0);
    lines->AddGrowableCol(1);
    for (int i = 0; i < 2; ++i) {
        lines->Add(address.labels[i], 0, (centreLines ? wxALIGN_CENTER_VERTICAL : 0) | wxALL, 5);
        lines->Add(address.fields[i], 1, wxEXPAND | wxALL, 5);
    }
    group->Add(lines, 0, wxEXPAND);

    auto* place = new wxFlexGridSizer(2, 4, 0, 0);
    place->AddGrowableCol(1);
    place->AddGrowableCol(3);
    for (int i = 2; i < 6; ++i) {
        place->Add(address.labels[i], 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxTOP | wxBOTTOM, 5);
        place->Add(address.fields[i], 1, wxEXPAND | wxALL, 5);
    }
    group->Add(place, 0, wxEXPAND);
    return group;
}

void CustomerDialog::OnInitDialog(wxInitDialogEvent&) {
    initialising = true;
    if (editRecord) {
        record = *editRecord;
        displayName = editRecord->DisplayName;
    } else if (displayName.length() <= static_cast<size_t>(kFamilyNameMaxLength)) {
        record.FamilyName = displayName;
        displayName.clear();
        familyNameField->SetFocus();
    } else {
        // Too long for the last name, which would refuse it whole: it is offered as the
        // display name instead, so that nothing typed in the invoice is lost.
        displayNameBox->SetFocus();
    }
    const bool asLastName = !editRecord && displayName.empty();
    TransferDataToWindow();
    initialising = false;
    UpdateNameSuggestions();
    if (!displayName.empty()) displayNameBox->SetValue(displayName);
    sameAsBillingBox->SetValue(sameAsBilling);
    sameAsBillingBox->Enable(false);
    if (asLastName)
        familyNameField->SelectAll();
    else if (!editRecord)
        displayNameBox->SelectAll();
}

void CustomerDialog::UpdateNameSuggestions() {
    if (initialising) return;
    TransferDataFromWindow();
    // Clearing the list also empties the box's text and reports that as typed: keep
    // the name, and put it back without another report.
    const wxString kept = displayName;
    displayNameBox->Clear();
    // A name the fields give in more than one form is offered once, where it first comes.
    wxArrayString offered;
    for (const wxString& name : BuildNameSuggestions(record))
        if (offered.Index(name) == wxNOT_FOUND) offered.Add(name);
    displayNameBox->Append(offered);
    displayName = kept;
    displayNameBox->ChangeValue(kept);
}

// The update-UI handlers consume their events: the library applies an update only
// when a handler did, and a skipped one would reach the parent's handlers for the
// same identifier (the invoice dialog has its own OK button).
void CustomerDialog::OnUpdateSave(wxUpdateUIEvent& event) { event.Enable(!displayName.empty()); }

void CustomerDialog::OnUpdateShipping(wxUpdateUIEvent& event) { event.Enable(!sameAsBilling); }

void CustomerDialog::OnDisplayNameChange(wxCommandEvent& event) {
    displayName = displayNameBox->GetValue();
    event.Skip();
}

void CustomerDialog::OnNameFieldChange(wxCommandEvent& event) {
    UpdateNameSuggestions();
    event.Skip();
}

void CustomerDialog::OnCancel(wxCommandEvent& event) { event.Skip(); }

void CustomerDialog::OnClose(wxCloseEvent& event) { event.Skip(); }

void CustomerDialog::Warn(const wxString& message, wxWindow* focus) {
    ShowWarning(this, message);
    focus->SetFocus();
}

wxString CustomerDialog::NameRefusal() const {
    const wxString found = refLists->FindCustomerIdByName(displayName);
    bool taken = !found.empty();
    if (found == kNewCustomerMarker && editRecord) {
        // Keeping one's own name is fine; two new customers of one name are not.
        const auto& list = refLists->newCustomers;
        taken = std::any_of(list.begin(), list.end(), [&](const CustomerRecord& c) {
            return &c != editRecord && c.DisplayName.IsSameAs(displayName, false);
        });
    }
    if (taken) return "A Customer with this Display Name already exists!";
    if (LoadedNamesHold(*refLists, &QBRefLists::LoadEmployeeNames, refLists->employeeNames, displayName))
        return "An Employee with this Display Name already exists!" + kNotUniqueTail;
    if (LoadedNamesHold(*refLists, &QBRefLists::LoadVendorNames, refLists->vendorNames, displayName))
        return "A Supplier with this Display Name already exists!" + kNotUniqueTail;
    return wxString();
}

void CustomerDialog::OnOK(wxCommandEvent& event) {
    wxBusyCursor busy(&AppBusyCursor());
    TransferDataFromWindow();
    displayName = displayNameBox->GetValue();
    TrimLeftChars(displayName, " \t");
    TrimRightChars(displayName, " \t");
    if (displayName.empty()) {
        Warn("The Customer Display Name can not be empty!", displayNameBox);
        return;
    }
    if (!DisplayNameAllowed(displayName)) {
        Warn(kDisplayNameColonMessage, displayNameBox);
        return;
    }
    const wxString refusal = NameRefusal();
    if (!refusal.empty()) {
        Warn(refusal, displayNameBox);
        return;
    }
    if (!ValidateEmailAddress(record.PrimaryEmailAddr)) {
        Warn("Invalid email address.", emailField);
        return;
    }
    if (!EmailLengthAllowed(record.PrimaryEmailAddr)) {
        Warn(kEmailTooLongMessage, emailField);
        return;
    }
    if (!ValidateWebAddress(record.WebAddr)) {
        Warn("Invalid web address.", websiteField);
        return;
    }
    record.DisplayName = displayName;
    record.Id = kNewCustomerMarker;
    if (editRecord)
        *editRecord = record;
    else
        refLists->newCustomers.push_back(record);
    refLists->SaveNewCustomers();
    customerId = kNewCustomerMarker;
    billAddrId = kNewCustomerMarker;
    billAddress = refLists->GetNewCustomerBillTo(displayName);
    event.Skip();
}

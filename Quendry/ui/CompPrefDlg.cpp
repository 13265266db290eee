/*
 * Builds a modal dialog whose controls are bound by validators to the public members, so the
 * caller's values reach the controls when the dialog initialises and come back when OK is pressed.
 * The address block and the GST radio pair have no validator: OnInitDialog fills them after the
 * transfer, showing the default block while the stored one is empty, and OnOK reads them back.
 * Both Browse buttons go through BrowseFor, which saves what was typed, lets the user pick a file
 * and then refreshes every bound field from the members.
 */
#include "Quendry/ui/CompPrefDlg.h"

#include "Common/InstallConfig.h"
#include "Common/twxFileCommon.h"
#include "Common/ui/DialogHelp.h"
#include "Common/ui/GroupCaptions.h"
#include "Common/ui/Resources.h"

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/statbox.h>
#include <wx/valgen.h>
#include <wx/valnum.h>
#include <wx/valtext.h>

#include <algorithm>

namespace {

// Taken in this order at start-up, in this file.
const wxWindowID ID_BROWSE_LOGO = wxNewId();
const wxWindowID ID_BROWSE_FORMAT = wxNewId();

// A captioned box sizer. Callers make its static box the parent of the group's controls.
wxStaticBoxSizer* Group(wxWindow* parent, int direction, const wxString& caption) {
    return new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, 0,
                                                "groupBox"),
                                direction);
}

}  // namespace

// Gathers each registered handler's main extension plus any alternative extension not already
// present (compared without case). Each extension appears once in lower case in the label, and in
// both cases in the patterns. For example, a handler of "png" adds "*.png" to the label and
// "*.png;*.PNG" to the patterns.
wxString ImageFilesWildcard() {
    wxString shown;
    wxString patterns;
    for (wxList::compatibility_iterator node = wxImage::GetHandlers().GetFirst(); node; node = node->GetNext()) {
        const auto* handler = static_cast<wxImageHandler*>(node->GetData());
        wxArrayString extensions;
        extensions.Add(handler->GetExtension());
        for (const wxString& alt : handler->GetAltExtensions())
            if (extensions.Index(alt, false) == wxNOT_FOUND) extensions.Add(alt);
        for (const wxString& extension : extensions) {
            // An empty extension would add a bare "*." pattern.
            if (extension.empty()) continue;
            // The label and the patterns grow together, so a separator worked out from the label
            // fits both.
            const wxString sep = shown.empty() ? "" : ";";
            shown += sep + "*." + extension.Lower();
            // GTK matches patterns with case: "LOGO.PNG" needs its own.
            patterns += sep + "*." + extension.Lower() + ";*." + extension.Upper();
        }
    }
    // A label and its patterns joined by a bar, one filter entry for the file dialog.
    return "Image Files (" + shown + ")|" + patterns;
}

CompPrefDlg::CompPrefDlg(wxWindow* parent, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog") {
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    // Commands this dialog does not handle (help among them) go on to the parent. Only
    // the blocking goes: the toolkit's dialog flag lets the close box work while modal.
    SetExtraStyle(GetExtraStyle() & ~wxWS_EX_BLOCK_EVENTS);

    // Both Browse buttons get this width: at least 60 pixels, or the caption with an X of margin
    // on each side.
    const int browseWidth = std::max(60, GetTextExtent("XBrowse...X").GetWidth());
    auto* inner = new wxBoxSizer(wxVERTICAL);

    wxStaticBoxSizer* companyGroup = Group(this, wxVERTICAL, "Company Name:");
    wxWindow* box = companyGroup->GetStaticBox();
    // Read-only, yet bound: the transfer on OK writes the shown name back unchanged.
    companyNameField = new wxTextCtrl(box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_READONLY,
                                      wxTextValidator(wxFILTER_NONE, &companyName), "text");
    companyNameField->SetMinSize(wxSize(300, wxDefaultCoord));
    companyGroup->Add(companyNameField, 0, wxEXPAND | wxALL, 5);
    useCompanyFolderBox = new wxCheckBox(box, wxID_ANY, "Use Company Database Folder for Invoice Print PDF files",
                                         wxDefaultPosition, wxDefaultSize, 0, wxGenericValidator(&useCompanyFolder),
                                         "check");
    companyGroup->Add(useCompanyFolderBox, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    inner->Add(companyGroup, 0, wxEXPAND | wxBOTTOM, 5);

    wxStaticBoxSizer* limitGroup = Group(this, wxHORIZONTAL, "Maximum Auto Invoice Number:");
    box = limitGroup->GetStaticBox();
    // The validator accepts only whole numbers that fit a uint32_t.
    limitField = new wxTextCtrl(box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                wxIntegerValidator<uint32_t>(&invoiceLimit, wxNUM_VAL_DEFAULT), "text");
    limitGroup->Add(limitField, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    limitText = new wxStaticText(box, wxID_ANY,
                                 "Ignore any invoice numbers higher than this\nwhen calculating a new invoice number.",
                                 wxDefaultPosition, wxDefaultSize, 0, "staticText");
    limitGroup->Add(limitText, 0, wxEXPAND | wxALL, 5);
    inner->Add(limitGroup, 0, wxEXPAND | wxBOTTOM, 5);

    wxStaticBoxSizer* gstGroup = Group(this, wxVERTICAL, "Default Invoice GST Entry Setting for New Invoices:");
    box = gstGroup->GetStaticBox();
    auto* pair = new wxBoxSizer(wxVERTICAL);
    // wxRB_GROUP starts a group, so choosing one button clears the other. The initial choice is
    // replaced in OnInitDialog from gstIncluded.
    includeGstButton = new wxRadioButton(box, wxID_ANY, "Invoice Line Amounts Include GST", wxDefaultPosition,
                                         wxDefaultSize, wxRB_GROUP, wxDefaultValidator, "radioButton");
    includeGstButton->SetValue(true);
    excludeGstButton = new wxRadioButton(box, wxID_ANY, "Invoice Line Amounts Exclude GST", wxDefaultPosition,
                                         wxDefaultSize, 0, wxDefaultValidator, "radioButton");
    pair->Add(includeGstButton, 0, wxALL, 5);
    pair->Add(excludeGstButton, 0, wxALL, 5);
    gstGroup->Add(pair, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP | wxBOTTOM, 5);
    inner->Add(gstGroup, 0, wxEXPAND | wxBOTTOM, 5);

    // Adds a captioned row to inner: a right-aligned path field bound to *file and a Browse button
    // with browseId. The field and browse references set the member pointers, and the group is
    // returned so its caption can be made bold.
    auto fileGroup = [&](const wxString& caption, wxString* file, wxWindowID browseId, wxTextCtrl*& field,
                         wxButton*& browse) {
        wxStaticBoxSizer* group = Group(this, wxHORIZONTAL, caption);
        wxWindow* parentBox = group->GetStaticBox();
        field = new wxTextCtrl(parentBox, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_RIGHT,
                               wxTextValidator(wxFILTER_NONE, file), "text");
        field->SetMinSize(wxSize(300, wxDefaultCoord));
        group->Add(field, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        browse = new wxButton(parentBox, browseId, "Browse...", wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button");
        browse->SetMinSize(wxSize(browseWidth, wxDefaultCoord));
        group->Add(browse, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM | wxRIGHT, 5);
        inner->Add(group, 0, wxEXPAND | wxTOP | wxBOTTOM, 5);
        return group;
    };
    wxStaticBoxSizer* logoGroup = fileGroup("Logo File:", &logoFile, ID_BROWSE_LOGO, logoField, logoBrowseButton);
    wxStaticBoxSizer* formatGroup =
        fileGroup("Invoice Format File:", &formatFile, ID_BROWSE_FORMAT, formatField, formatBrowseButton);

    wxStaticBoxSizer* addressGroup = Group(this, wxHORIZONTAL, "Invoice Address Block Text: (should include ABN)");
    // Unbound: OnInitDialog fills it and OnOK reads it, so the empty-means-default rule can apply.
    addressText = new wxTextCtrl(addressGroup->GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition,
                                 wxDefaultSize, wxTE_MULTILINE | wxTE_RICH2 | wxVSCROLL | wxHSCROLL, wxDefaultValidator,
                                 "text");
    addressText->SetMinSize(wxSize(300, 150));
    addressGroup->Add(addressText, 1, wxEXPAND | wxALL, 5);
    inner->Add(addressGroup, 0, wxEXPAND | wxTOP | wxBOTTOM, 5);

    SetBoldCaptions({companyGroup->GetStaticBox(), limitGroup->GetStaticBox(), gstGroup->GetStaticBox(),
                     logoGroup->GetStaticBox(), formatGroup->GetStaticBox(), addressGroup->GetStaticBox()});

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(inner, 0, wxEXPAND | wxALL, 10);
    buttonSizer = new wxStdDialogButtonSizer;
    okButton = new wxButton(this, wxID_OK, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                            "button");
    // Enter presses OK.
    okButton->SetDefault();
    cancelButton = new wxButton(this, wxID_CANCEL, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "button");
    buttonSizer->AddButton(okButton);
    buttonSizer->AddButton(cancelButton);
    // Places the buttons in the platform's order.
    buttonSizer->Realize();
    column->Add(buttonSizer, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    SetSizer(column);
    Layout();
    // Sizes the dialog to its content before centring it.
    column->Fit(this);
    Centre(wxBOTH);
    SetIcon(GetProgramIcon());

    // Initialisation runs when ShowModal starts, after the caller has set the members.
    // Transferring in the constructor would show only the defaults.
    Bind(wxEVT_INIT_DIALOG, &CompPrefDlg::OnInitDialog, this);
    // OnOK skips the event, so the library's own OK handling still runs: it validates, transfers
    // again and ends the dialog with wxID_OK.
    Bind(wxEVT_BUTTON, &CompPrefDlg::OnOK, this, wxID_OK);
    Bind(wxEVT_BUTTON, &CompPrefDlg::OnBrowseLogo, this, ID_BROWSE_LOGO);
    Bind(wxEVT_BUTTON, &CompPrefDlg::OnBrowseFormat, this, ID_BROWSE_FORMAT);
    // F1 is handled by the shared help hook.
    Bind(wxEVT_CHAR_HOOK, &OnDialogF1Key);
}

CompPrefDlg::~CompPrefDlg() = default;

void CompPrefDlg::OnInitDialog(wxInitDialogEvent&) {
    TransferDataToWindow();
    // ChangeValue sends no text event.
    addressText->ChangeValue(addressBlock.empty() ? defaultAddressBlock : addressBlock);
    (gstIncluded ? includeGstButton : excludeGstButton)->SetValue(true);
}

void CompPrefDlg::OnOK(wxCommandEvent& event) {
    // The outcome is not checked here; the library's OK handling validates afterwards.
    TransferDataFromWindow();
    addressBlock = addressText->GetValue();
    // An untouched (or restored) default block is not stored: the default applies.
    if (addressBlock == defaultAddressBlock) addressBlock.clear();
    // Read directly from the button: the pair has no validator.
    gstIncluded = includeGstButton->GetValue();
    event.Skip();
}

void CompPrefDlg::BrowseFor(wxString& file, const wxString& wildcard, const wxString& bareFolder,
                            const wxString& title) {
    // A path typed by hand counts, also while another field does not transfer (an
    // empty number would stop TransferDataFromWindow before the file fields).
    for (wxWindow* control : {static_cast<wxWindow*>(companyNameField), static_cast<wxWindow*>(useCompanyFolderBox),
                              static_cast<wxWindow*>(limitField), static_cast<wxWindow*>(logoField),
                              static_cast<wxWindow*>(formatField)})
        control->GetValidator()->TransferFromWindow();
    // The picker opens in the path's own folder, volume included. A bare name or an empty path
    // starts in bareFolder.
    const wxFileName name(file);
    wxString folder = name.GetPath(wxPATH_GET_VOLUME);
    if (folder.empty()) folder = bareFolder;
    wxString path = name.GetFullName();
    wxString extension;
    // On cancel, file and every field are left as they are.
    if (twFileCommon::SelectInputFile(this, wildcard, folder, path, extension, title) != wxID_OK) return;
    // SelectInputFile returns the chosen file in path, and that replaces the member.
    file = path;
    // Refreshes every bound field from the members. The values read from the window above go back
    // unchanged, so only the chosen file shows as new. The address block and the radio pair are
    // not touched.
    TransferDataToWindow();
}

void CompPrefDlg::OnBrowseLogo(wxCommandEvent&) {
    // An empty bareFolder leaves the start folder to the picker's own default.
    BrowseFor(logoFile, ImageFilesWildcard(), wxString(), "Select Logo Image File");
}

void CompPrefDlg::OnBrowseFormat(wxCommandEvent&) {
    // Only XML files are offered, and a bare format file name starts in the program's resources
    // folder.
    BrowseFor(formatFile, "Invoice Format Files (*.xml)|*.xml||", ResourcesFolder(), "Select Invoice Format File");
}

// Edits the preferences of the selected company that printing and new invoices use.
// Set every public member, ShowModal; after wxID_OK read addressBlock (empty: the
// default block applies), gstIncluded, logoFile, formatFile, invoiceLimit and
// useCompanyFolder. The dialog reads and writes no file or setting itself.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdint>

class CompPrefDlg : public wxDialog {
public:
    CompPrefDlg(wxWindow* parent, const wxString& title);
    ~CompPrefDlg() override;

    wxString companyName;          // shown read-only
    wxString logoFile;             // a bare file name or a full path
    wxString formatFile;           // the layout template, likewise
    wxString addressBlock;         // empty: the default block applies
    wxString defaultAddressBlock;  // shown while addressBlock is empty
    bool gstIncluded = true;       // line amounts of new invoices include GST
    uint32_t invoiceLimit = 999999;  // numbers at or above it are ignored by auto numbering
    bool useCompanyFolder = true;  // printed PDF files go to the company's folder

    wxTextCtrl* companyNameField;
    wxCheckBox* useCompanyFolderBox;
    wxTextCtrl* limitField;
    wxStaticText* limitText;
    wxRadioButton* includeGstButton;
    wxRadioButton* excludeGstButton;
    wxTextCtrl* logoField;
    wxButton* logoBrowseButton;
    wxTextCtrl* formatField;
    wxButton* formatBrowseButton;
    wxTextCtrl* addressText;
    wxStdDialogButtonSizer* buttonSizer;
    wxButton* okButton;
    wxButton* cancelButton;

    virtual void OnInitDialog(wxInitDialogEvent& event);
    virtual void OnOK(wxCommandEvent& event);
    virtual void OnBrowseLogo(wxCommandEvent& event);
    virtual void OnBrowseFormat(wxCommandEvent& event);

private:
    // Lets the user pick file in an open-file dialog; a bare name starts in bareFolder
    // (empty: the documents folder).
    void BrowseFor(wxString& file, const wxString& wildcard, const wxString& bareFolder, const wxString& title);
};

// The logo dialog's filter: every image type the program registered, in both cases.
wxString ImageFilesWildcard();

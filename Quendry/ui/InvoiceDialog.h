// The modal window in which an invoice is created, edited (editable) or looked at
// (view-only): header fields, the line grid with its tax totals, SAVE and its checks.
//
// Construct, set the public members, ShowModal, read dialogSize and colWidths (after
// every ending) and invoice and pdfFolder (after wxID_OK), destroy. ShowModal gives
// wxID_OK only after a SAVE that passed every check, else wxID_CANCEL.
#pragma once

#include <memory>

#include "Quendry/invoice/InvoiceFigures.h"
#include "Quendry/invoice/InvoiceRecord.h"

#include <wx/dialog.h>
#include <wx/intl.h>

#include <array>
#include <vector>

class InvoiceListCtrl;
class QBRefLists;
class FilterComboBox;
class wxButton;
class wxChoice;
class wxDatePickerCtrl;
class wxFileHistory;
class wxGrid;
class wxGridEvent;
class wxRichTextCtrl;
class wxStaticText;
class wxTextCtrl;

extern const int ID_TAX_MODE;
extern const int ID_TERMS;
extern const int ID_BILL_TO;
extern const int ID_NEW_CUSTOMER;
extern const int ID_ADD_LINE;
extern const int ID_DELETE_LINE;
extern const int ID_PRINT_INVOICE;
extern const int ID_LINE_GRID;

class InvoiceDialog : public wxDialog {
public:
    InvoiceDialog(wxWindow* parent, const wxString& title, bool editable);
    ~InvoiceDialog() override;

    virtual void OnInitDialog(wxInitDialogEvent& event);
    virtual void OnOK(wxCommandEvent& event);
    virtual void OnCancel(wxCommandEvent& event);

    // --- Set by the caller before ShowModal, read after it ---
    InvoiceRecord invoice;                 // in: the invoice; out after wxID_OK: edited, valid set
    QBRefLists* refLists = nullptr;        // the company's lists; their loaded flag decides look-ups
    wxString addressBlock;                 // company preferences for Print
    wxString logoFile;
    wxString formatFile;
    wxSize dialogSize{822, 632};           // in: applied when both parts > 0; out: after every ending
    std::array<int, 6> colWidths{{150, 300, 50, 75, 75, 90}};  // in: each applied when > 0; out: as dialogSize
    InvoiceListCtrl* invoiceList = nullptr;  // editable dialogs: enables the duplicate-number check
    bool isNewInvoice = false;
    wxFileHistory* fileHistory = nullptr;  // recently printed files
    wxString pdfFolder;                    // in: where Print starts; out: where it last printed

    // The largest amount the amount boxes are wide enough to show whole: the largest the
    // service takes. The grid's RATE and AMOUNT cells are wide enough for
    // commonShownAmount and grow, out of DESCRIPTION, for the invoice's larger figures.
    static constexpr double largestShownAmount = 9999999999.99;
    static constexpr double commonShownAmount = 9999999.99;

    // After a change of tax mode: in an editable dialog every line as its RATE typed again
    // in the new mode, and the totals summed afresh, under today's rule. An invoice opened
    // shows the figures it was saved with (ShowSavedFigures) and, after a change to a line,
    // that line under today's rule and the others as they were (RecalcLine), so that one
    // saved by an earlier version is neither shown nor saved differently for being opened.
    void RecalcTotals();
    void RecalcLine(int row);
    void ShowSavedFigures();
    void ShowTotals(const InvoiceTotals& totals);

    // The focus rules, decided from the window that holds the focus.
    // The grid, its cell area or a cell editor in it.
    bool GridHoldsFocus(const wxWindow* focused) const;
    // A cell editor is open (the focus is in a child of the cell area).
    bool CellEditorHoldsFocus(const wxWindow* focused) const;
    // Tab (Shift+Tab: backward), Enter, Esc and F1 as the char hook sees them; true when
    // the key was used up.
    bool HandleKey(int keyCode, const wxWindow* focused, bool backward = false);
    // gridHasFocus follows the focus; Delete Line leaves it alone.
    void TrackFocus(const wxWindow* focused);
    // Where the focus goes when the dialog opens, and after a refused SAVE (null: stays).
    wxWindow* InitialFocus() const;
    wxWindow* RefusalFocus(int code) const;

    // --- State ---
    const bool editable;
    int helpContext = 0;       // 1 while the customer dialog is open
    wxString originalNumber;   // InvoiceNum as the dialog opened
    bool gridHasFocus = false;
    double subtotal = 0;
    InvoiceFigures figures;  // what the line cells show
    bool cellChangeBusy = false;
    wxArrayString taxCodeLabels;
    wxArrayString itemNames;
    wxArrayString termNames;
    wxArrayString customerNames;
    // The size set at opening, the frame (outer size less drawing area) the toolkit
    // reckons, and the drawing areas of sizes from before the opening size was set.
    wxSize givenSize;
    wxSize placedFrame = wxDefaultSize;
    std::vector<wxSize> staleAreas;
    int sizeCorrections = 0;
    bool sizeCorrectionPending = false;
    // Made only when the user's language is installed.
    std::unique_ptr<wxLocale> locale;

    // --- Controls ---
    wxStaticText* customerLabel = nullptr;
    wxTextCtrl* customerField = nullptr;      // the combo, or a read-only box when view-only
    FilterComboBox* customerCombo = nullptr;  // editable only
    wxButton* newCustomerButton = nullptr;
    wxStaticText* dateLabel = nullptr;
    wxDatePickerCtrl* invoiceDatePicker = nullptr;
    wxStaticText* numberLabel = nullptr;
    wxTextCtrl* numberText = nullptr;
    wxRichTextCtrl* billToText = nullptr;
    wxStaticText* customFieldLabel = nullptr;
    wxTextCtrl* customFieldText = nullptr;
    wxDatePickerCtrl* dueDatePicker = nullptr;
    wxChoice* taxModeChoice = nullptr;
    wxChoice* termsChoice = nullptr;
    wxDatePickerCtrl* modifiedPicker = nullptr;
    wxGrid* lineGrid = nullptr;
    wxButton* addLineButton = nullptr;
    wxButton* deleteLineButton = nullptr;
    wxStaticText* messageLabel = nullptr;
    wxRichTextCtrl* messageText = nullptr;
    wxStaticText* gstLabel = nullptr;
    wxStaticText* totalLabel = nullptr;
    wxTextCtrl* subtotalText = nullptr;
    wxTextCtrl* gstText = nullptr;
    wxTextCtrl* totalText = nullptr;
    wxButton* printButton = nullptr;
    wxButton* saveButton = nullptr;
    wxButton* cancelButton = nullptr;
    wxButton* helpButton = nullptr;

private:
    void CreateControls(const wxString& title);
    // The least size that shows the content whole, and never below the dialog's own least.
    wxSize MinimumSize();
    void SetUpGrid();
    // The grid's column widths, each applied when above 0; RATE and AMOUNT never below
    // the least that shows their widest text whole.
    void ApplyGridColumnWidths(const std::array<int, 6>& widths);
    int LeastGridColumnWidth(int col) const;

    // Header (InvoiceDialog.cpp).
    void OnHelp(wxCommandEvent& event);
    void OnNewCustomer(wxCommandEvent& event);
    void OnUpdateSave(wxUpdateUIEvent& event);
    void OnTaxModeChoice(wxCommandEvent& event);
    void OnCustomerSelected(wxCommandEvent& event);
    void OnTermsChoice(wxCommandEvent& event);
    void OnBillToText(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnChildFocus(wxChildFocusEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnMoveStart(wxEvent& event);
    // The size given at opening taken again where the window manager mapped the dialog
    // at another one, or the toolkit grew it on learning the real frame.
    void OnFrameKnown(wxSizeEvent& event);
    void KeepGivenSize();
    void QueueHelp();
    void SelectTerm();
    // Opens the new-customer dialog; true when it saved one.
    bool RunCustomerDialog();

    // Grid (InvoiceDialogGrid.cpp).
    void InitGrid();
    void OnCellChanged(wxGridEvent& event);
    void OnAddLine(wxCommandEvent& event);
    void OnDeleteLine(wxCommandEvent& event);
    void OnUpdateDeleteLine(wxUpdateUIEvent& event);
    void OnLabelClick(wxGridEvent& event);
    void ShowLine(int row);
    void ShowLines();
    void SelectGridRow(int row);

    // SAVE and Cancel (InvoiceDialogSave.cpp).
    void OnClose(wxCloseEvent& event);
    void KeepSizes();
    // The header controls into the invoice, as SAVE takes them (its checks aside).
    void ReadHeader();

    // Print (InvoiceDialogPrint.cpp).
    void OnPrint(wxCommandEvent& event);
    void OnUpdatePrint(wxUpdateUIEvent& event);

    wxDECLARE_EVENT_TABLE();
};

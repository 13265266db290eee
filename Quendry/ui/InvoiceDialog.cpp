// The invoice dialog: construction, initialisation, the header fields, keys, help and focus.
#include "Quendry/ui/InvoiceDialog.h"

#include <wx/translation.h>

#include "Common/Numbers.h"
#include "Common/ui/DialogHelp.h"
#include "Common/ui/FilterComboBox.h"
#include "Common/ui/ProgramLanguage.h"
#include "Common/ui/Resources.h"
#include "Quendry/InvoiceHeader.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/invoice/InvoiceChecks.h"
#include "Quendry/ui/CustomerDialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/grid.h>
#include <wx/log.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/validate.h>
#include <wx/valtext.h>

#include <algorithm>
#include <functional>

const int ID_TAX_MODE = wxNewId();
const int ID_TERMS = wxNewId();
const int ID_BILL_TO = wxNewId();
const int ID_NEW_CUSTOMER = wxNewId();
const int ID_ADD_LINE = wxNewId();
const int ID_DELETE_LINE = wxNewId();
const int ID_PRINT_INVOICE = wxNewId();
const int ID_LINE_GRID = wxNewId();

// ID_CUSTOMER lives in another file, whose constant may not be set yet when this table
// is built: its handler is bound in the constructor.
wxBEGIN_EVENT_TABLE(InvoiceDialog, wxDialog)
    EVT_BUTTON(wxID_OK, InvoiceDialog::OnOK)
    EVT_BUTTON(wxID_CANCEL, InvoiceDialog::OnCancel)
    EVT_BUTTON(wxID_HELP, InvoiceDialog::OnHelp)
    EVT_BUTTON(ID_NEW_CUSTOMER, InvoiceDialog::OnNewCustomer)
    EVT_BUTTON(ID_ADD_LINE, InvoiceDialog::OnAddLine)
    EVT_BUTTON(ID_DELETE_LINE, InvoiceDialog::OnDeleteLine)
    EVT_BUTTON(ID_PRINT_INVOICE, InvoiceDialog::OnPrint)
    EVT_UPDATE_UI(wxID_OK, InvoiceDialog::OnUpdateSave)
    EVT_UPDATE_UI(ID_DELETE_LINE, InvoiceDialog::OnUpdateDeleteLine)
    EVT_UPDATE_UI(ID_PRINT_INVOICE, InvoiceDialog::OnUpdatePrint)
    EVT_CHOICE(ID_TAX_MODE, InvoiceDialog::OnTaxModeChoice)
    EVT_CHOICE(ID_TERMS, InvoiceDialog::OnTermsChoice)
    EVT_TEXT(ID_BILL_TO, InvoiceDialog::OnBillToText)
    EVT_GRID_CELL_CHANGED(InvoiceDialog::OnCellChanged)
    EVT_GRID_LABEL_LEFT_CLICK(InvoiceDialog::OnLabelClick)
    EVT_CLOSE(InvoiceDialog::OnClose)
    EVT_CHAR_HOOK(InvoiceDialog::OnCharHook)
    EVT_INIT_DIALOG(InvoiceDialog::OnInitDialog)
    EVT_MENU(wxID_HELP_CONTEXT, InvoiceDialog::OnHelp)
    EVT_CHILD_FOCUS(InvoiceDialog::OnChildFocus)
    EVT_IDLE(InvoiceDialog::OnIdle)
wxEND_EVENT_TABLE()

namespace {

// The room under the header and the heights of the two multi-line boxes are kept small:
// at the size the dialog opens with, the line grid gets the height for a screenful of
// lines.
constexpr int kHeaderGap = 5;
// The dialog is never smaller than this, nor than its content.
const wxSize kSmallestSize(822, 632);
constexpr int kTermsMinWidth = 120;
const wxSize kBillToMinSize(200, 80);
const wxSize kMessageMinSize(300, 50);

// A label in the header: centred at the bottom of its cell, no border below.
void AddHeaderLabel(wxSizer* sizer, wxStaticText* label) {
    sizer->Add(label, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_BOTTOM | wxLEFT | wxRIGHT | wxTOP, 5);
}

wxRichTextCtrl* MakeTextBox(wxWindow* parent, wxWindowID id, bool editable, const wxSize& minSize) {
    long style = wxRE_MULTILINE | wxHSCROLL | wxVSCROLL;
    // A frame like the other fields': a read-only box takes the dialog's colour and would
    // otherwise look like empty space.
    style |= wxBORDER_SIMPLE | (editable ? wxTE_PROCESS_ENTER : wxRE_READONLY);
    auto* box = new wxRichTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, style);
    box->SetMinSize(minSize);
    return box;
}

// A read-only amount box: it shows the amount as every other amount of the program is
// shown, whatever the locale, and gives back the two-decimal value it shows.
class AmountValidator : public wxValidator {
public:
    explicit AmountValidator(double* value) : value_(value) {}
    AmountValidator(const AmountValidator& other) : wxValidator(), value_(other.value_) { Copy(other); }
    wxObject* Clone() const override { return new AmountValidator(*this); }
    bool Validate(wxWindow*) override { return true; }
    bool TransferToWindow() override {
        Box()->ChangeValue(FormatAmount(*value_, 4));
        return true;
    }
    bool TransferFromWindow() override {
        wxString text = Box()->GetValue();
        text.Replace(",", "");
        double shown = 0;
        if (ParseCDouble(text, shown)) *value_ = shown;
        return true;
    }

private:
    wxTextCtrl* Box() const { return static_cast<wxTextCtrl*>(GetWindow()); }
    double* value_;
};

wxTextCtrl* MakeAmountBox(wxWindow* parent, double* value) {
    auto* box = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_READONLY | wxTE_CENTRE, AmountValidator(value));
    box->SetMinSize(wxSize(77, -1));
    return box;
}

// Wide enough for the largest amount an invoice shows, in the box's own font. A
// character to spare: before the box is on the screen the toolkit counts less than its
// full inner margins.
void FitAmountBox(wxTextCtrl* box) {
    const wxString widest = FormatAmount(InvoiceDialog::largestShownAmount, 4);
    wxSize least = box->GetSizeFromTextSize(box->GetTextExtent(widest).x + box->GetCharWidth());
    least.IncTo(wxSize(77, -1));
    box->SetMinSize(wxSize(least.x, -1));
}

// Wide enough for its longest term once it holds them, and never below its least width.
void FitTermsChoice(wxChoice* choice) {
    choice->SetMinSize(wxDefaultSize);
    choice->InvalidateBestSize();
    choice->SetMinSize(wxSize(std::max(kTermsMinWidth, choice->GetBestSize().x), -1));
}

// A date picker needs a valid date: an invoice without one shows today.
void ShowDate(wxDatePickerCtrl* picker, const wxDateTime& date) {
    picker->SetValue(date.IsValid() ? date : wxDateTime::Today());
}

bool SameDay(const wxDateTime& a, const wxDateTime& b) {
    return a.IsValid() && b.IsValid() && a.IsSameDate(b);
}

// Due dates count from the invoice date on the screen, also one the picker has not
// reported yet; the time of day stays when the day is the same.
void KeepShownDate(InvoiceRecord& invoice, const wxDatePickerCtrl* picker) {
    const wxDateTime shown = picker->GetValue();
    if (shown.IsValid() && !SameDay(shown, invoice.InvoiceDate)) invoice.InvoiceDate = shown;
}

// The grid's DESCRIPTION column.
constexpr int kDescriptionColumn = 1;

// Input beyond `most` characters dropped again, from just before the caret, as a
// single-line box drops what goes over its maximum length.
template <class Box>
void DropInputOverLimit(Box* box, size_t most) {
    const long length = static_cast<long>(box->GetValue().length());
    const long excess = length - static_cast<long>(most);
    if (excess <= 0) return;
    long end = box->GetInsertionPoint();
    if (end < excess || end > length) end = length;
    box->Remove(end - excess, end);
}

// Multi-line boxes take no maximum length from the toolkit here, so the box holds no
// more than `most` gives by dropping the excess after each change: later, because a
// native box must not be changed inside its own change notice. `most` is never below
// the text the box was filled with, so nothing stored is cut (SAVE refuses that).
template <class Box>
void LimitInput(Box* box, std::function<size_t()> most) {
    box->Bind(wxEVT_TEXT, [box, most](wxCommandEvent& event) {
        if (box->GetValue().length() > most()) box->CallAfter([box, most] { DropInputOverLimit(box, most()); });
        event.Skip();
    });
}

}  // namespace

InvoiceDialog::InvoiceDialog(wxWindow* parent, const wxString& title, bool editable)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialog"),
      editable(editable) {
    SetMinSize(kSmallestSize);
    // No event blocking, so that commands it does not handle reach the parent; the
    // validators are looked for at any depth. The toolkit's other extra styles stay: without
    // its dialog flag the close box of a modal dialog does nothing.
    SetExtraStyle((GetExtraStyle() & ~wxWS_EX_BLOCK_EVENTS) | wxWS_EX_VALIDATE_RECURSIVELY);
    // A language whose locale is not installed would warn at every opening.
    const int language = wxLocale::GetSystemLanguage();
    if (language != wxLANGUAGE_UNKNOWN && wxLocale::IsAvailable(language)) {
        // A locale installs its own translations object when the process has none and
        // leaves it dangling when its initialisation fails; with one already in place
        // it never does.
        if (!wxTranslations::Get())
            wxTranslations::Set(new wxTranslations);
        wxLogNull quiet;
        locale = std::make_unique<wxLocale>(language, wxLOCALE_DONT_LOAD_DEFAULT);
        SpeakTheProgramsLanguage();
    }
    CreateControls(title);
    Bind(wxEVT_COMBOBOX, &InvoiceDialog::OnCustomerSelected, this, ID_CUSTOMER);
    // Moving or sizing hides the customer list (the toolkit has no move-start event here).
    Bind(wxEVT_MOVE, &InvoiceDialog::OnMoveStart, this);
    Bind(wxEVT_SIZE, &InvoiceDialog::OnMoveStart, this);
    Bind(wxEVT_SIZE, &InvoiceDialog::OnFrameKnown, this);
    if (!editable) return;

    // A changed invoice date moves the due date with it. The picker's own setting at
    // opening repeats the invoice's date and changes nothing.
    invoiceDatePicker->Bind(wxEVT_DATE_CHANGED, [this](wxDateEvent& event) {
        const wxDateTime shown = invoiceDatePicker->GetValue();
        if (shown.IsValid() && !SameDay(shown, invoice.InvoiceDate) && TakeInvoiceDate(invoice, shown, LoadedLists(refLists)))
            ShowDate(dueDatePicker, invoice.DueDate);
        event.Skip();
    });
    // No more text than the online service keeps for the invoice's message and for a
    // line's description.
    LimitInput(messageText, [this] { return std::max(kMaxMessageLength, invoice.Message.length()); });
    Bind(wxEVT_GRID_EDITOR_CREATED, [this](wxGridEditorCreatedEvent& event) {
        if (auto* editor = dynamic_cast<wxTextCtrl*>(event.GetWindow()); editor && event.GetCol() == kDescriptionColumn) {
            LimitInput(editor, [this] {
                const wxString stored = lineGrid->GetCellValue(lineGrid->GetGridCursorRow(), kDescriptionColumn);
                return std::max(kMaxDescriptionLength, stored.length());
            });
        }
        event.Skip();
    });
}

InvoiceDialog::~InvoiceDialog() = default;

void InvoiceDialog::CreateControls(const wxString&) {
    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* column = new wxBoxSizer(wxVERTICAL);
    outer->Add(column, 1, wxEXPAND | wxALL, 10);
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, wxEmptyString);
    column->Add(group, 1, wxEXPAND);
    // The controls are the dialog's own and the group box only a frame drawn around them:
    // under GTK a grid whose parent is a static box may not draw its open cell editor, and
    // what is typed into a cell then stays invisible until the edit ends.
    wxWindow* const box = this;

    // Header.
    auto* header = new wxFlexGridSizer(5, 0, 0);
    header->AddGrowableCol(2);
    header->SetFlexibleDirection(wxBOTH);
    group->Add(header, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);

    customerLabel = new wxStaticText(box, wxID_ANY, "CUSTOMER");
    AddHeaderLabel(header, customerLabel);
    header->Add(0, 0, 0, wxLEFT | wxRIGHT, 10);
    header->AddSpacer(0);
    dateLabel = new wxStaticText(box, wxID_ANY, "DATE");
    AddHeaderLabel(header, dateLabel);
    numberLabel = new wxStaticText(box, wxID_ANY, "INVOICE NO.");
    AddHeaderLabel(header, numberLabel);

    if (editable) {
        customerCombo = new FilterComboBox(box, ID_CUSTOMER);
        customerField = customerCombo;
    } else {
        customerField = new wxTextCtrl(box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                       wxTE_READONLY | wxTE_CENTRE);
    }
    customerField->SetMinSize(wxSize(160, -1));
    header->Add(customerField, 0, wxEXPAND | wxALL, 5);
    newCustomerButton = new wxButton(box, ID_NEW_CUSTOMER, "New Customer");
    header->Add(newCustomerButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    header->AddSpacer(0);
    invoiceDatePicker = new wxDatePickerCtrl(box, wxID_ANY, wxDefaultDateTime, wxDefaultPosition,
                                             wxDefaultSize, wxDP_DROPDOWN);
    header->Add(invoiceDatePicker, 0, wxALIGN_CENTER | wxALL, 5);
    numberText = new wxTextCtrl(box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_CENTRE | (editable ? 0 : wxTE_READONLY),
                                wxTextValidator(wxFILTER_ALPHANUMERIC, &invoice.InvoiceNum));
    header->Add(numberText, 0, wxEXPAND | wxALL, 5);

    auto* billTo = new wxBoxSizer(wxVERTICAL);
    billTo->Add(new wxStaticText(box, wxID_ANY, "BILL TO:"), 0,
                wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxTOP, 5);
    billToText = MakeTextBox(box, ID_BILL_TO, editable, kBillToMinSize);
    billTo->Add(billToText, 1, wxEXPAND | wxALL, 5);
    header->Add(billTo, 1, wxEXPAND | wxBOTTOM, kHeaderGap);

    auto* custom = new wxBoxSizer(wxVERTICAL);
    customFieldLabel = new wxStaticText(box, wxID_ANY, "CUSTOM FIELD");
    custom->Add(customFieldLabel, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxTOP, 5);
    customFieldText = new wxTextCtrl(box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                     wxTE_CENTRE | (editable ? 0 : wxTE_READONLY),
                                     wxTextValidator(wxFILTER_NONE, &invoice.CustomField1));
    custom->Add(customFieldText, 0, wxALL, 5);
    header->Add(custom, 0, wxALIGN_BOTTOM | wxBOTTOM, kHeaderGap);

    header->Add(0, 0, 1, wxEXPAND);

    auto* due = new wxBoxSizer(wxVERTICAL);
    due->Add(new wxStaticText(box, wxID_ANY, "DUE-DATE"), 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 5);
    dueDatePicker = new wxDatePickerCtrl(box, wxID_ANY, wxDefaultDateTime, wxDefaultPosition, wxDefaultSize,
                                         wxDP_DROPDOWN);
    due->Add(dueDatePicker, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    due->AddStretchSpacer();
    due->Add(new wxStaticText(box, wxID_ANY, "Amounts are:"), 0, wxLEFT | wxRIGHT | wxTOP, 5);
    const wxString modes[] = {"Exclusive of Tax", "Inclusive of Tax", "Out of Scope of GST"};
    taxModeChoice = new wxChoice(box, ID_TAX_MODE, wxDefaultPosition, wxDefaultSize, 3, modes);
    taxModeChoice->SetSelection(0);
    due->Add(taxModeChoice, 0, wxALL, 5);
    header->Add(due, 1, wxEXPAND | wxBOTTOM, kHeaderGap);

    auto* terms = new wxBoxSizer(wxVERTICAL);
    terms->Add(new wxStaticText(box, wxID_ANY, "TERMS"), 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 5);
    termsChoice = new wxChoice(box, ID_TERMS);
    termsChoice->SetMinSize(wxSize(kTermsMinWidth, -1));
    terms->Add(termsChoice, 0, wxEXPAND | wxALL, 5);
    terms->AddStretchSpacer();
    terms->Add(new wxStaticText(box, wxID_ANY, "LAST MODIFIED"), 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxTOP, 5);
    modifiedPicker = new wxDatePickerCtrl(box, wxID_ANY, wxDefaultDateTime, wxDefaultPosition, wxDefaultSize,
                                          wxDP_DROPDOWN);
    modifiedPicker->Disable();
    terms->Add(modifiedPicker, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    header->Add(terms, 1, wxEXPAND | wxBOTTOM, kHeaderGap);

    // Lines.
    lineGrid = new wxGrid(box, ID_LINE_GRID, wxDefaultPosition, wxDefaultSize, wxSUNKEN_BORDER, "grid");
    SetUpGrid();
    group->Add(lineGrid, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);

    // Bottom: buttons, message and the amounts.
    auto* bottom = new wxFlexGridSizer(5, 0, 0);
    bottom->AddGrowableCol(1);
    bottom->SetFlexibleDirection(wxBOTH);
    group->Add(bottom, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    const auto gap = [bottom] { bottom->Add(0, 0, 0, wxLEFT, 96); };

    auto* lineButtons = new wxBoxSizer(wxHORIZONTAL);
    addLineButton = new wxButton(box, ID_ADD_LINE, "Add Line");
    deleteLineButton = new wxButton(box, ID_DELETE_LINE, "Delete Line");
    lineButtons->Add(addLineButton, 0, wxALL, 5);
    lineButtons->Add(deleteLineButton, 0, wxALL, 5);
    bottom->Add(lineButtons, 0, wxEXPAND);
    bottom->AddSpacer(0);
    bottom->Add(new wxStaticText(box, wxID_ANY, "Subtotal:"), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    subtotalText = MakeAmountBox(box, &subtotal);
    bottom->Add(subtotalText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    gap();

    messageLabel = new wxStaticText(box, wxID_ANY, "Message to Customer:");
    bottom->Add(messageLabel, 0, wxALIGN_BOTTOM | wxALL, 5);
    bottom->AddSpacer(0);
    gstLabel = new wxStaticText(box, wxID_ANY, "GST:");
    bottom->Add(gstLabel, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    gstText = MakeAmountBox(box, &invoice.GST);
    bottom->Add(gstText, 0, wxALL, 5);
    gap();

    bottom->AddSpacer(0);
    bottom->AddSpacer(0);
    bottom->AddSpacer(0);
    bottom->Add(new wxStaticLine(box), 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    gap();

    messageText = MakeTextBox(box, wxID_ANY, editable, kMessageMinSize);
    bottom->Add(messageText, 0, wxLEFT | wxRIGHT | wxBOTTOM, 5);
    bottom->AddSpacer(0);
    totalLabel = new wxStaticText(box, wxID_ANY, "TOTAL:");
    bottom->Add(totalLabel, 0, wxALIGN_RIGHT | wxTOP, 7);
    totalText = MakeAmountBox(box, &invoice.TotalAmount);
    bottom->Add(totalText, 0, wxALL, 5);
    printButton = new wxButton(box, ID_PRINT_INVOICE, "Print");
    bottom->Add(printButton, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);

    // The standard buttons belong to the dialog itself.
    auto* buttons = new wxStdDialogButtonSizer();
    saveButton = new wxButton(this, wxID_OK, "SAVE");
    cancelButton = new wxButton(this, wxID_CANCEL);
    helpButton = new wxButton(this, wxID_HELP);
    buttons->AddButton(saveButton);
    buttons->AddButton(cancelButton);
    buttons->AddButton(helpButton);
    buttons->Realize();
    column->Add(buttons, 0, wxEXPAND | wxALL, 5);

    wxFont bold = customerLabel->GetFont();
    bold.MakeBold();
    for (wxWindow* w : std::initializer_list<wxWindow*>{customerLabel, dateLabel, numberLabel, totalLabel, totalText})
        w->SetFont(bold);
    for (wxTextCtrl* amount : {subtotalText, gstText, totalText}) FitAmountBox(amount);

    SetSizer(outer);
    Layout();
    Fit();
    CentreOnParent(wxBOTH);
    SetIcon(GetProgramIcon());

    if (!editable) {
        addLineButton->Hide();
        newCustomerButton->Hide();
        deleteLineButton->Hide();
    }
}

void InvoiceDialog::OnInitDialog(wxInitDialogEvent&) {
    const QBRefLists* lists = LoadedLists(refLists);

    const HeaderLabels labels = MakeHeaderLabels(lists, editable);
    customerLabel->SetLabel(labels.customer);
    messageLabel->SetLabel(labels.message);
    customFieldLabel->SetLabel(labels.customField);
    customFieldLabel->Show(labels.customFieldShown);
    customFieldText->Show(labels.customFieldShown);

    if (editable && lists) {
        taxCodeLabels = lists->GetTaxCodeLabels();
        for (const auto& [key, item] : lists->items)
            if (item.Active) itemNames.Add(item.Name);
        itemNames.Sort();
        for (const auto& [key, term] : lists->terms)
            if (term.Active) termNames.Add(term.Name);
        for (const auto& [key, customer] : lists->customers)
            if (customer.Active) customerNames.Add(customer.DisplayName);
        for (const CustomerRecord& customer : lists->newCustomers) customerNames.Add(customer.DisplayName);
    } else if (!editable) {
        termsChoice->Disable();
        taxModeChoice->Disable();
        invoiceDatePicker->Disable();
        dueDatePicker->Disable();
        lineGrid->EnableEditing(false);
        const wxColour shade = customerLabel->GetBackgroundColour();
        billToText->SetBackgroundColour(shade);
        messageText->SetBackgroundColour(shade);
        Refresh();
    }

    originalNumber = invoice.InvoiceNum;
    gstLabel->SetLabel(GstLabel(invoice.taxCalcType));

    if (invoice.TermName.empty() && lists) invoice.TermName = lists->GetTermName(invoice.TermID);

    if (editable) {
        if (!termNames.empty()) {
            termsChoice->Append(termNames);
            SelectTerm();
        }
        SetOpeningDueDate(invoice, lists, isNewInvoice);
    } else {
        termsChoice->Append(invoice.TermName);
        termsChoice->SetSelection(0);
    }
    FitTermsChoice(termsChoice);

    if (customerCombo && !customerNames.empty()) {
        customerNames.Sort();
        customerCombo->allItems = customerNames;
        customerCombo->MeasureItems();
        customerCombo->shownItems = customerCombo->allItems;
        customerCombo->shownWidths = customerCombo->allWidths;
        customerCombo->shownMaxWidth = customerCombo->allMaxWidth;
        customerCombo->SizePopup();
    }

    InitGrid();

    subtotal = invoice.taxCalcType == TaxInclusive ? invoice.TotalAmount : invoice.TotalExGST;
    taxModeChoice->SetSelection(invoice.taxCalcType);

    ShowDate(invoiceDatePicker, invoice.InvoiceDate);
    ShowDate(dueDatePicker, invoice.DueDate);
    ShowDate(modifiedPicker, invoice.ModifiedDate);
    // The combo's own text handler would open its list.
    customerField->ChangeValue(invoice.CustomerName);
    billToText->SetValue(invoice.BillAddress);
    messageText->SetValue(invoice.Message);

    TransferDataToWindow();

    // The labels and the custom field set above change what the content needs: the
    // dialog is never smaller than that, whatever size it was asked to open with.
    SetMinSize(MinimumSize());
    wxSize opening = dialogSize.x > 0 && dialogSize.y > 0 ? dialogSize : GetSize();
    opening.IncTo(GetMinSize());
    // The area the window may still be mapped with: it is being shown already.
    staleAreas = {GetClientSize()};
    SetSize(opening);
    givenSize = GetSize();
    placedFrame = givenSize - GetClientSize();
    staleAreas.push_back(GetClientSize());
    sizeCorrections = 0;
    CentreOnParent(wxBOTH);
    ApplyGridColumnWidths(colWidths);

    InitialFocus()->SetFocus();
}

wxSize InvoiceDialog::MinimumSize() {
    SetMinSize(wxDefaultSize);
    Layout();
    wxSize size = GetSizer()->ComputeFittingWindowSize(this);
    size.IncTo(kSmallestSize);
    return size;
}

wxWindow* InvoiceDialog::InitialFocus() const {
    return editable ? static_cast<wxWindow*>(customerField) : cancelButton;
}

void InvoiceDialog::SelectTerm() {
    termsChoice->SetSelection(wxNOT_FOUND);
    if (invoice.TermName.empty()) return;
    for (unsigned i = 0; i < termsChoice->GetCount(); ++i) {
        if (termsChoice->GetString(i).CmpNoCase(invoice.TermName) == 0) {
            termsChoice->SetSelection(static_cast<int>(i));
            return;
        }
    }
}

void InvoiceDialog::OnCustomerSelected(wxCommandEvent&) {
    KeepShownDate(invoice, invoiceDatePicker);
    if (TakeCustomer(invoice, customerField->GetValue(), LoadedLists(refLists))) {
        dueDatePicker->SetValue(invoice.DueDate);
        // A term the choice lacks leaves its selection as it was.
        const int at = termsChoice->FindString(invoice.TermName);
        if (at != wxNOT_FOUND) termsChoice->SetSelection(at);
    }
    billToText->SetValue(invoice.BillAddress);
}

void InvoiceDialog::OnNewCustomer(wxCommandEvent&) {
    if (!editable) return;
    TransferDataFromWindow();
    if (!RunCustomerDialog()) return;
    customerField->ChangeValue(invoice.CustomerName);
    billToText->SetValue(invoice.BillAddress);
}

void InvoiceDialog::OnTermsChoice(wxCommandEvent& event) {
    KeepShownDate(invoice, invoiceDatePicker);
    if (TakeTerm(invoice, termsChoice->GetStringSelection(), LoadedLists(refLists)))
        ShowDate(dueDatePicker, invoice.DueDate);
    event.Skip();
}

void InvoiceDialog::OnBillToText(wxCommandEvent& event) {
    TakeBillToText(invoice, billToText->GetValue(), refLists);
    event.Skip();
}

void InvoiceDialog::OnTaxModeChoice(wxCommandEvent&) {
    const int selection = taxModeChoice->GetSelection();
    if (selection != wxNOT_FOUND) invoice.taxCalcType = static_cast<GlobalTaxCalculationEnum>(selection);
    gstLabel->SetLabel(GstLabel(invoice.taxCalcType));
    RecalcTotals();
    Layout();
}

// Not skipped: a skipped update event leaves the button as it was.
void InvoiceDialog::OnUpdateSave(wxUpdateUIEvent& event) {
    event.Enable(editable);
}

// --- Keys, help and focus ---

bool InvoiceDialog::GridHoldsFocus(const wxWindow* focused) const {
    if (!focused) return false;
    const wxWindow* cells = lineGrid->GetGridWindow();
    return focused == lineGrid || focused == cells || focused->GetParent() == cells;
}

bool InvoiceDialog::CellEditorHoldsFocus(const wxWindow* focused) const {
    return focused && focused->GetParent() == lineGrid->GetGridWindow();
}

bool InvoiceDialog::HandleKey(int keyCode, const wxWindow* focused, bool backward) {
    switch (keyCode) {
    case WXK_TAB:
        // The rich-text boxes would type a tab character: an address or a message
        // has no use for one, and the key moves on as it does in every other field.
        for (wxRichTextCtrl* box : {billToText, messageText}) {
            if (focused == box) {
                box->Navigate(backward ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
                return true;
            }
        }
        [[fallthrough]];
    case WXK_RETURN: {
        const bool inGrid = keyCode == WXK_TAB ? CellEditorHoldsFocus(focused) : GridHoldsFocus(focused);
        if (!inGrid) return false;
        const int row = lineGrid->GetGridCursorRow();
        const int col = lineGrid->GetGridCursorCol();
        if (col < lineGrid->GetNumberCols() - 1)
            lineGrid->MoveCursorRight(false);
        else if (row < lineGrid->GetNumberRows() - 1)
            lineGrid->SetGridCursor(row + 1, 0);
        return true;
    }
    case WXK_ESCAPE:
        return editable;
    case WXK_F1:
        QueueHelp();
        return true;
    default:
        return false;
    }
}

void InvoiceDialog::OnCharHook(wxKeyEvent& event) {
    if (!HandleKey(event.GetKeyCode(), wxWindow::FindFocus(), event.ShiftDown())) event.Skip();
}

void InvoiceDialog::QueueHelp() {
    QueueHelpContextToParent(this, helpContext);
}

void InvoiceDialog::OnHelp(wxCommandEvent&) {
    QueueHelp();
}

void InvoiceDialog::TrackFocus(const wxWindow* focused) {
    if (GridHoldsFocus(focused))
        gridHasFocus = true;
    else if (focused != deleteLineButton)
        gridHasFocus = false;
}

void InvoiceDialog::OnChildFocus(wxChildFocusEvent& event) {
    TrackFocus(wxWindow::FindFocus());
    event.Skip();
}

void InvoiceDialog::OnIdle(wxIdleEvent& event) {
    cellChangeBusy = false;
    // The toolkit may change the size without telling it when it learns the frame.
    KeepGivenSize();
    event.Skip();
}

void InvoiceDialog::OnFrameKnown(wxSizeEvent& event) {
    KeepGivenSize();
    event.Skip();
}

void InvoiceDialog::KeepGivenSize() {
    // The dialog is shown before it is given its size, so the window manager may map it
    // at the size it was made with and answer the later size with that one. And the
    // toolkit reckons a new window's frame from the last window shown that had a title
    // bar, where a dialog without a resize border may have a thinner frame than this
    // one: told the real frame once the window is mapped, the toolkit keeps the drawing
    // area and grows the window by the difference. Either way the dialog would not
    // show, nor hand back, the size it was given (and would grow at every opening), so
    // it takes that size again, but only from such an area and a few times at most:
    // every other size is the user's.
    const wxSize area = GetClientSize();
    if (!IsShown() || IsMaximized() || placedFrame == wxDefaultSize || area.x <= 0 || area.y <= 0) return;
    const wxSize frame = GetSize() - area;
    if (frame != placedFrame) {
        placedFrame = frame;
        // The least size holds the frame too.
        SetMinSize(MinimumSize());
        givenSize.IncTo(GetMinSize());
    }
    const bool stale = std::find(staleAreas.begin(), staleAreas.end(), area) != staleAreas.end();
    if (stale && GetSize() != givenSize && !sizeCorrectionPending && sizeCorrections < 6) {
        ++sizeCorrections;
        sizeCorrectionPending = true;
        // Not from within the toolkit's own sizing, whose pending work would undo it.
        CallAfter([this] {
            sizeCorrectionPending = false;
            SetSize(givenSize);
        });
    }
}

void InvoiceDialog::OnMoveStart(wxEvent& event) {
    if (customerCombo && customerCombo->popup) customerCombo->popup->Hide();
    event.Skip();
}

bool InvoiceDialog::RunCustomerDialog() {
    CustomerDialog dlg(this, "Customer Information");
    dlg.displayName = customerField->GetValue();
    dlg.refLists = refLists;
    // Help asked for in the customer dialog reaches the parent through OnHelp.
    helpContext = 1;
    const bool saved = dlg.ShowModal() == wxID_OK;
    helpContext = 0;
    if (!saved) return false;
    invoice.CustomerName = dlg.displayName;
    invoice.CustomerID = dlg.customerId;
    invoice.BillAddress = dlg.billAddress;
    invoice.BillAddrID = dlg.billAddrId;
    return true;
}

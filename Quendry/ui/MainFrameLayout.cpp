// The main window's controls, sizers, status bar and menus.
#include "Common/ui/toolkit/MapAtTheSizeSet.h"
#include "Quendry/ui/InvoiceListCtrl.h"
#include "Quendry/ui/MainFrame.h"

#include <wx/display.h>
#include <wx/settings.h>

#include <algorithm>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/fileconf.h>
#include <wx/menu.h>
#include <wx/statbox.h>
#include <wx/valtext.h>

namespace {

// GTK answers a box's best size with the room its children take where they stand, so
// the window's minimum would follow its current size and it could never be made
// smaller again. The box's sizer measures the children; the box itself needs only
// room for its label and frame.
class ContentBox : public wxStaticBox {
public:
    ContentBox(wxWindow* parent, const wxString& label)
        : wxStaticBox(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, "groupBox") {}

protected:
    wxSize DoGetBestSize() const override {
        int top = 0, other = 0;
        GetBordersForSizer(&top, &other);
        return wxSize(GetTextExtent(GetLabelText()).GetWidth() + 2 * other + 2 * GetCharWidth(), top + other);
    }
};

}  // namespace

bool MainFrame::Create() {
    if (!wxFrame::Create(nullptr, wxID_ANY, wxTheApp->GetAppName(), wxDefaultPosition, wxDefaultSize,
                         wxDEFAULT_FRAME_STYLE, "frame")) {
        return false;
    }
    SetMinSize(wxSize(500, 500));
    StatusBar = new wxStatusBar(this, ID_STATUSBAR, wxSTB_DEFAULT_STYLE, "statusBar");
    StatusBar->SetFieldsCount(1);
    SetStatusBar(StatusBar);
    CreateControls();
    // GTK windows have no system menu: About stays in the Help menu.
    return true;
}

void MainFrame::CreateControls() {
    SetMenuBar(CreateMenuBar());
    SetSizeHints(500, 500, -1, -1, -1, -1);

    wxFont bold = GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);

    wxBoxSizer* mainSizer = new wxBoxSizer(wxVERTICAL);
    Panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    wxBoxSizer* outer = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* inner = new wxBoxSizer(wxVERTICAL);
    outer->Add(inner, 1, wxEXPAND | wxALL, 10);

    wxStaticBox* companyBox = new ContentBox(Panel, "Company:");
    wxStaticBoxSizer* companySizer = new wxStaticBoxSizer(companyBox, wxHORIZONTAL);
    inner->Add(companySizer, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SelectCompanyButton = new wxButton(companyBox, ID_SELECT_COMPANY, "Select Company", wxDefaultPosition,
                                       wxDefaultSize, 0, wxDefaultValidator, "button");
    companySizer->Add(SelectCompanyButton, 0, wxALL, 5);
    companySizer->Add(0, 0, 0, wxLEFT | wxRIGHT, 15);
    CompanyNameLabel = new wxStaticText(companyBox, wxID_ANY, "Company Name :", wxDefaultPosition, wxDefaultSize,
                                        0, "staticText");
    CompanyNameLabel->Wrap(-1);
    companySizer->Add(CompanyNameLabel, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxTOP | wxBOTTOM, 5);
    CompanyNameText = new wxTextCtrl(companyBox, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                     wxTE_READONLY, wxTextValidator(wxFILTER_NONE, &SelectedCompany), "text");
    companySizer->Add(CompanyNameText, 1, wxALL, 5);

    wxStaticBox* invoicesBox = new ContentBox(Panel, "Invoices:");
    wxStaticBoxSizer* invoicesSizer = new wxStaticBoxSizer(invoicesBox, wxVERTICAL);
    inner->Add(invoicesSizer, 1, wxEXPAND | wxALL, 10);
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    invoicesSizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    auto addButton = [&](int id, const wxString& label) {
        wxButton* button =
            new wxButton(invoicesBox, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
        buttons->Add(button, 0, wxALL, 5);
        return button;
    };
    EditButton = addButton(ID_EDIT, "Edit");
    PrintButton = addButton(ID_PRINT, "Print");
    NewButton = addButton(ID_NEW, "New");
    DeleteButton = addButton(ID_DELETE, "Delete");
    buttons->Add(0, 0, 1, wxEXPAND, 5);

    // Two left-aligned lines, the first padded so that it stands centred over the second.
    wxSize lineSize, q, s, b;
    {
        wxClientDC dc(this);
        dc.SetFont(bold);
        lineSize = dc.GetTextExtent("XXQuickBooks OnlineXX");
        q = dc.GetTextExtent("QuickBooks Online");
        s = dc.GetTextExtent("Sync with");
        b = dc.GetTextExtent(" ");
    }
    int pad = b.GetWidth() > 0 ? (q.GetWidth() - s.GetWidth()) / b.GetWidth() / 2 : 0;
    wxString syncLabel;
    if (pad > 0) syncLabel.Pad(pad);
    syncLabel += "    Sync with\n    QuickBooks Online";
    SyncButton = new wxButton(invoicesBox, ID_SYNC, syncLabel, wxDefaultPosition, wxDefaultSize, wxBU_LEFT,
                              wxDefaultValidator, "button");
    SyncButton->SetFont(bold);
    // Only the height is fixed: the width is the label's own with its indent and the
    // button's margins, wider than the line (a fixed width left the text at the edge).
    SyncButton->SetMinSize(wxSize(-1, 3 * lineSize.GetHeight()));
    buttons->Add(SyncButton, 0, wxALL, 5);

    InvoiceList = new InvoiceListCtrl(invoicesBox);
    invoicesSizer->Add(InvoiceList, 1, wxEXPAND | wxALL, 5);

    ButtonSizer = new wxStdDialogButtonSizer;
    ExitButton = new wxButton(Panel, wxID_CANCEL, "EXIT", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                              "button");
    ButtonSizer->AddButton(ExitButton);
    ButtonSizer->Realize();
    inner->Add(ButtonSizer, 0, wxEXPAND | wxALL, 5);

    // The boxes pass their bold font on to children without a font of their own;
    // these keep the normal one.
    const wxFont normal = GetFont();
    for (wxWindow* w : std::initializer_list<wxWindow*>{CompanyNameLabel, CompanyNameText, InvoiceList}) {
        w->SetFont(normal);
    }
    for (wxWindow* w : std::initializer_list<wxWindow*>{SelectCompanyButton, EditButton, PrintButton, NewButton,
                                                        DeleteButton, ExitButton, companyBox, invoicesBox}) {
        w->SetFont(bold);
    }

    Panel->SetSizer(outer);
    Panel->Layout();
    outer->Fit(Panel);

    mainSizer->Add(Panel, 1, wxEXPAND, 0);
    SetSizer(mainSizer);
    Layout();
    // Not the sizer's Fit: on GTK that fits the window again once it is shown, over
    // the size it was given meanwhile (the stored one), and a window manager then maps
    // it at that fitted size.
    SetClientSize(mainSizer->ComputeFittingClientSize(this));
    Centre(wxBOTH);
}

wxSize MainFrame::ContentSize() {
    Layout();
    wxSize least = GetMinSize();
    if (GetSizer()) least.IncTo(GetSizer()->ComputeFittingWindowSize(this));
    return least;
}

void MainFrame::PlaceWindow(wxSize size) {
    // Before the first show, so that a window manager maps the window at this size: a
    // size set while it is being mapped loses against the manager's own configure.
    MapAtTheSizeSet(*this);
    const wxSize least = ContentSize();
    SetMinSize(least);
    size.IncTo(least);
    SetSize(size);
    Layout();
    if (!SizeStored && InvoiceList) {
        // First start: wide enough that every column shows and the customer names
        // can be read, as far as the screen allows.
        InvoiceList->SetupColumns();
        const int wanted = InvoiceList->otherColumnsWidth + kFirstCustomerWidth + 10 +
                           wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
        const int extra = wanted - InvoiceList->GetClientSize().GetWidth();
        const int screen = wxDisplay(this).GetClientArea().GetWidth();
        if (extra > 0) {
            size.SetWidth(std::min(size.GetWidth() + extra, std::max(screen - 40, size.GetWidth())));
            SetSize(size);
            Layout();
        }
    }
    Centre(wxBOTH);
    ChosenSize = GetSize();
    placedFrame = ChosenSize - GetClientSize();
}

void MainFrame::SettleWindow(bool maximise) {
    // GTK gives some controls (the bold buttons) their real sizes only once the window
    // is on screen: the window is never smaller than its content, so it grows only when
    // that is more than it was placed with. Maximising comes last, so that the size it
    // returns to is this one.
    const wxSize least = ContentSize();
    SetMinSize(least);
    wxSize size = ChosenSize;
    if (size.x < least.x || size.y < least.y) {
        size.IncTo(least);
        SetSize(size);
        Centre(wxBOTH);
        ChosenSize = size;
        placedFrame = ChosenSize - GetClientSize();
    }
    Layout();
    if (maximise) Maximize(true);
}

void MainFrame::OnSize(wxSizeEvent& event) {
    // Only a size that comes once the window has settled on screen is the user's: the
    // ones before are the window being placed. It is kept as the drawing area with the
    // frame the window was placed with, so the decorations a window manager adds once
    // the window is mapped never count as a change, and the next start, placing the
    // window the same way, shows the same area.
    if (windowSettled && IsShown() && !IsMaximized() && !IsIconized() && !IsFullScreen())
        ChosenSize = GetClientSize() + placedFrame;
    event.Skip();
}

wxMenuBar* MainFrame::CreateMenuBar() {
    wxMenuBar* bar = new wxMenuBar;
    bar->Append(CreateFileMenu(), wxGetTranslation("&File"));
    bar->Append(CreateEditMenu(), wxGetTranslation("&Edit"));
    bar->Append(CreateHelpMenu(), wxGetTranslation("&Help"));
    return bar;
}

wxMenu* MainFrame::CreateFileMenu() {
    wxMenu* menu = new wxMenu;
    wxMenu* recent = new wxMenu;
    FileHistory = new wxFileHistory(9, wxID_FILE1);
    if (std::unique_ptr<wxFileConfig> settings = OpenSettings()) {
        settings->SetPath("/Recent");
        FileHistory->Load(*settings);
    }
    FileHistory->UseMenu(recent);
    FileHistory->AddFilesToMenu(recent);

    const wxString appName = wxTheApp->GetAppName();
    menu->AppendSubMenu(recent, "&Recently Printed Invoices");
    menu->Append(ID_CLEAR_RECENT, wxGetTranslation("&Clear Recent History"),
                 wxGetTranslation("Delete list of recent files"));
    menu->AppendSeparator();
    menu->Append(ID_FOLDER, wxGetTranslation("Change Database &Storage Folder"),
                 wxGetTranslation("Select the base folder where all data files will be stored."));
    menu->AppendSeparator();
    menu->Append(ID_CLEAR_LOG, wxGetTranslation("Clear &Log File"), "Clear the " + appName + " log file.");
    menu->AppendSeparator();
    menu->Append(wxID_EXIT, wxGetTranslation("E&xit\tAlt+F4"));
    return menu;
}

wxMenu* MainFrame::CreateEditMenu() {
    wxMenu* menu = new wxMenu;
    menu->Append(ID_RESET_INVOICE_DLG, wxGetTranslation("&Reset Invoice Dialog Size"),
                 wxGetTranslation("Set Invoice Dialog size and column widths back to defaults."));
    menu->AppendSeparator();
    menu->Append(ID_EDIT_NEW_CUSTOMERS, wxGetTranslation("&Edit New Customers"),
                 wxGetTranslation("Edit existing New Customers not yet synced with QB."));
    menu->AppendSeparator();
    menu->Append(ID_PREFERENCES, wxGetTranslation("Company &Preferences"),
                 wxGetTranslation("Edit preference settings for the selected Company."));
    menu->AppendSeparator();
    menu->Append(ID_DEAUTHORISE, wxGetTranslation("&De-authorise QuickBooks Access"),
                 wxGetTranslation("Cancel Marrowbill Authorisation to access this Company."));
    return menu;
}

wxMenu* MainFrame::CreateHelpMenu() {
    wxMenu* menu = new wxMenu;
    menu->Append(wxID_HELP, wxGetTranslation("&View Help\tCtrl+F1"), wxGetTranslation("Open help file"));
    menu->AppendSeparator();
    menu->Append(ID_LICENCE, wxGetTranslation("&Licence"), wxGetTranslation("View software licence information"));
    menu->Append(ID_CHECK_UPDATE, wxGetTranslation("&Check for Updates..."),
                 wxGetTranslation("Check online for program updates"));
    menu->AppendSeparator();
    menu->Append(wxID_ABOUT, "&About " + wxTheApp->GetAppName() + "...");
    return menu;
}

/*
 * Builds the About box and its splash mode. The constructor lays out the controls on imagePanel,
 * sets icon and title, and makes a one-shot timer that does not start yet. When splash was set
 * before ShowModal, OnInitDialog hides OK, centres the dialog and starts the timer, and OnTimer
 * ends the modal loop with wxID_OK. The texts and bitmaps are children of imagePanel, so its
 * stretched background shows behind them.
 */
#include "Common/ui/AboutDialog.h"

#include "Common/ui/Resources.h"

#include <wx/app.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

// The include above declares this extern, which gives the const object external linkage; a
// namespace-scope const would otherwise be private to this file.
const char* const kMakerWebAddress = "www.tarnwick.example";

namespace {

// Made once at static initialisation; the event table matches the timer's events by this id.
const wxWindowID ID_SPLASH_TIMER = wxNewId();

TransparentStaticText* MakeText(wxWindow* parent, const wxString& label, const wxColour& colour,
                                int points, wxFontWeight weight) {
    // wxTRANSPARENT_WINDOW lets the panel's background picture show through; the control belongs
    // to parent, which destroys it.
    auto* text = new TransparentStaticText(parent, wxID_ANY, label, wxDefaultPosition,
                                           wxDefaultSize, wxTRANSPARENT_WINDOW, "staticText");
    text->SetForegroundColour(colour);
    // The Swiss family's default face: the look of a plain sans-serif dialog font.
    text->SetFont(wxFont(wxFontInfo(points).Family(wxFONTFAMILY_SWISS).Weight(weight)));
    return text;
}

}  // namespace

// Chosen entirely by preprocessor macros: a Linux GTK build for x86-64 gives "  Build:
// Linux-GTK-unicode-x64", and an unrecognised processor adds no suffix.
wxString AboutBuildText() {
    wxString platform;
#if defined(__linux__)
    platform = "Linux";
#elif defined(__APPLE__)
    platform = "macOS";
#else
    platform = "Unix";
#endif
#if defined(__WXGTK__)
    platform += "-GTK";
#endif
    wxString architecture;
#if defined(__x86_64__)
    architecture = "-x64";
#elif defined(__aarch64__)
    architecture = "-arm64";
#elif defined(__i386__)
    architecture = "-x86";
#endif
    return "  Build: " + platform + "-unicode" + architecture;
}

wxBEGIN_EVENT_TABLE(AboutDialog, wxDialog)
    EVT_INIT_DIALOG(AboutDialog::OnInitDialog)
    EVT_TIMER(ID_SPLASH_TIMER, AboutDialog::OnTimer)
wxEND_EVENT_TABLE()

AboutDialog::AboutDialog(wxWindow* parent, wxString productName, wxString aboutTitle_,
                         wxString noticeText_)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "dialog"),
      splash(false),
      titleText(nullptr),
      noticeTextCtrl(nullptr),
      buildTextCtrl(nullptr),
      imagePanel(nullptr),
      splashTimer(nullptr),
      okButton(nullptr),
      buildText(AboutBuildText()),
      aboutTitle(std::move(aboutTitle_)),
      noticeText(std::move(noticeText_)) {
    // The member list has already filled aboutTitle, noticeText and buildText, which
    // CreateControls puts on screen.
    CreateControls();
    SetIcon(GetProgramIcon());
    SetTitle("About " + productName + "...");
    // Owned by the dialog object, not a child window, so the destructor or OnTimer frees it; it
    // does not run until OnInitDialog starts it.
    splashTimer = new wxTimer(this, ID_SPLASH_TIMER);
}

AboutDialog::~AboutDialog() {
    delete splashTimer;
    splashTimer = nullptr;
    // The texts are children of the panel; deleting them here detaches them first.
    delete titleText;
    delete noticeTextCtrl;
    delete buildTextCtrl;
}

void AboutDialog::CreateControls() {
    auto* dialogSizer = new wxBoxSizer(wxHORIZONTAL);
    imagePanel = new wxImagePanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  wxTAB_TRAVERSAL, "ImagePanel");
    dialogSizer->Add(imagePanel, 1, wxEXPAND | wxALL, 0);

    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    // Two columns filled row by row: icon beside the title box, then logo beside the maker box.
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    grid->SetFlexibleDirection(wxBOTH);
    panelSizer->Add(grid, 0, wxALIGN_CENTER | wxTOP | wxRIGHT, 10);

    auto* icon = new wxStaticBitmap(imagePanel, wxID_ANY, GetProgramIconBitmap(), wxDefaultPosition,
                                    wxDefaultSize, 0, "staticBitmap");
    icon->SetMinSize(wxSize(32, 32));
    grid->Add(icon, 0, wxALIGN_CENTER | wxALL, 15);

    const wxColour blue(0, 128, 255);
    auto* titleBox = new wxBoxSizer(wxVERTICAL);
    titleText = MakeText(imagePanel, aboutTitle, wxColour(255, 255, 0), 10, wxFONTWEIGHT_BOLD);
    titleBox->Add(titleText, 0, wxTOP, 5);
    buildTextCtrl = MakeText(imagePanel, buildText, wxColour(200, 200, 0), 6, wxFONTWEIGHT_NORMAL);
    titleBox->Add(buildTextCtrl, 0, wxTOP, 4);
    grid->Add(titleBox, 0, wxALL, 10);

    auto* logo = new wxStaticBitmap(imagePanel, wxID_ANY, GetMakerLogo(), wxDefaultPosition,
                                    wxDefaultSize, 0, "staticBitmap");
    logo->SetMinSize(wxSize(60, 62));
    grid->Add(logo, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT, 20);

    auto* makerBox = new wxBoxSizer(wxVERTICAL);
    makerBox->Add(MakeText(imagePanel, "by TARNWICK SOFTWARE", blue, 8, wxFONTWEIGHT_NORMAL), 0,
                  wxBOTTOM, 5);
    makerBox->Add(MakeText(imagePanel, kMakerWebAddress, blue, 8, wxFONTWEIGHT_NORMAL), 0, wxBOTTOM,
                  5);
    noticeTextCtrl = MakeText(imagePanel, noticeText, blue, 8, wxFONTWEIGHT_NORMAL);
    makerBox->Add(noticeTextCtrl, 0, wxBOTTOM, 0);
    grid->Add(makerBox, 1, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, 15);

    auto* buttons = new wxStdDialogButtonSizer;
    okButton = new wxButton(imagePanel, wxID_OK, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "button");
    buttons->AddButton(okButton);
    buttons->Realize();
    panelSizer->Add(buttons, 1, wxALIGN_CENTER | wxALL, 10);

    imagePanel->SetBitmap(GetAboutBackground());
    imagePanel->SetStretch(true);

    // The panel is sized to its own contents first, so the dialog sizer can then fit the dialog
    // around the panel.
    imagePanel->SetSizer(panelSizer);
    imagePanel->Layout();
    panelSizer->Fit(imagePanel);
    SetSizer(dialogSizer);
    Layout();
    dialogSizer->Fit(this);
}

void AboutDialog::OnInitDialog(wxInitDialogEvent& event) {
    if (splash) {
        okButton->Hide();
        CentreOnScreen(wxBOTH);
        // One second, once; nothing starts it when splash is false.
        if (splashTimer) splashTimer->StartOnce(1000);
    }
    // Skip lets wxDialog's own initialisation, which moves validator data into the controls, still
    // run.
    event.Skip();
}

void AboutDialog::OnTimer(wxTimerEvent& event) {
    if (splashTimer) {
        splashTimer->Stop();
        // Deleted once its own notification has returned, not from inside it.
        wxTheApp->ScheduleForDestruction(splashTimer);
        // Cleared so the destructor does not delete it again.
        splashTimer = nullptr;
    }
    // Shown modelessly, the timer only removes itself; ending with wxID_OK makes the splash return
    // what the OK button would.
    if (IsModal()) EndModal(wxID_OK);
    event.Skip();
}

// The About box: the program icon, the maker's logo and coloured texts drawn over a
// stretched picture. With splash set before ShowModal it is the start-up splash: no
// OK button, centred on the screen, closing itself after one second. ShowModal gives
// wxID_OK either way. The caller supplies the product name, About title and notice.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include "Common/ui/TransparentStaticText.h"
#include "Common/ui/wxImagePanel.h"

class AboutDialog : public wxDialog {
public:
    AboutDialog(wxWindow* parent, wxString productName, wxString aboutTitle, wxString noticeText);
    ~AboutDialog() override;

    bool splash;

    TransparentStaticText* titleText;
    TransparentStaticText* noticeTextCtrl;
    TransparentStaticText* buildTextCtrl;
    wxImagePanel* imagePanel;
    wxTimer* splashTimer;
    wxButton* okButton;

    wxString buildText;
    wxString aboutTitle;
    wxString noticeText;

private:
    void CreateControls();
    void OnInitDialog(wxInitDialogEvent& event);
    void OnTimer(wxTimerEvent& event);

    wxDECLARE_EVENT_TABLE();
};

// The build text of this program: the platform it was built for.
wxString AboutBuildText();
// The maker's web address shown under the maker line.
extern const char* const kMakerWebAddress;

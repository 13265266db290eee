// A message box never narrower than its caption needs in the title bar. A native box is
// as wide as its text, and the window manager cut a short message's caption to
// "Marro… ation".
#pragma once

#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>

class WideCaptionMessageDialog : public wxGenericMessageDialog {
public:
    using wxGenericMessageDialog::wxGenericMessageDialog;

    // The width the caption takes in a title bar, with the bar's icon and buttons.
    int CaptionWidth() const;

protected:
    void AddMessageDialogDetails(wxSizer* sizer) override;
};

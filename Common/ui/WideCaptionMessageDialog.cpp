#include "Common/ui/WideCaptionMessageDialog.h"

#include <wx/sizer.h>

int WideCaptionMessageDialog::CaptionWidth() const {
    // The window manager's title font is not known here: title bars draw a bold font of
    // about the dialog's size, and keep about three line heights each side for the
    // window icon and the buttons.
    const wxFont bold = GetFont().Bold();
    int width = 0;
    GetTextExtent(GetTitle(), &width, nullptr, nullptr, nullptr, &bold);
    return width + 6 * GetCharHeight();
}

void WideCaptionMessageDialog::AddMessageDialogDetails(wxSizer* sizer) { sizer->Add(CaptionWidth(), 0); }

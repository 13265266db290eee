// A label that draws only its letters, so the picture of the window beneath shows
// around them. Derived from the generic label: a native GTK label never receives
// paint events.
#pragma once

#include <wx/generic/stattextg.h>

class TransparentStaticText : public wxGenericStaticText {
public:
    TransparentStaticText();
    TransparentStaticText(wxWindow* parent, wxWindowID id, const wxString& label,
                          const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                          long style = 0, const wxString& name = wxStaticTextNameStr);

    virtual void OnPaint(wxPaintEvent& event);

    // Draws the label into a context of the given size as OnPaint does: font, colour
    // and alignment bits of the style, no background.
    void DrawLabelOn(wxDC& dc, const wxSize& size) const;

private:
    void BindPainting();

    wxDECLARE_DYNAMIC_CLASS(TransparentStaticText);
    wxDECLARE_EVENT_TABLE();
};

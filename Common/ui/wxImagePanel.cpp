/*
 * A panel that repaints a held bitmap on each paint event, clearing to its background first.
 * Setters refresh.
 */
#include "Common/ui/wxImagePanel.h"

#include <wx/dcclient.h>

wxIMPLEMENT_ABSTRACT_CLASS(wxImagePanel, wxPanel);

wxImagePanel::wxImagePanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                           long style, const wxString& name)
    : wxPanel(parent, id, pos, size, style, name), stretch(false) {
    Bind(wxEVT_PAINT, &wxImagePanel::OnPaint, this);
}

wxImagePanel::~wxImagePanel() = default;

void wxImagePanel::SetBitmap(const wxBitmap& picture) {
    bitmap = picture;
    Refresh();
}

void wxImagePanel::SetStretch(bool on) {
    stretch = on;
    Refresh();
}

void wxImagePanel::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    PaintOn(dc, GetSize());
}

void wxImagePanel::PaintOn(wxDC& dc, const wxSize& size) const {
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    if (!bitmap.IsOk()) return;
    // Each axis is scaled on its own, so the aspect is not kept: a 200×100 bitmap in a 400×300
    // panel gets 2.0 and 3.0.
    if (stretch && bitmap.GetWidth() > 0 && bitmap.GetHeight() > 0) {
        dc.SetUserScale(static_cast<double>(size.x) / bitmap.GetWidth(),
                        static_cast<double>(size.y) / bitmap.GetHeight());
    }
    dc.DrawBitmap(bitmap, 0, 0, false);
    // The context may be the caller's, so its scale is put back.
    dc.SetUserScale(1.0, 1.0);
}

#include "Common/ui/TransparentStaticText.h"

#include <wx/dcclient.h>

wxIMPLEMENT_DYNAMIC_CLASS(TransparentStaticText, wxGenericStaticText);

wxBEGIN_EVENT_TABLE(TransparentStaticText, wxGenericStaticText)
    EVT_PAINT(TransparentStaticText::OnPaint)
wxEND_EVENT_TABLE()

TransparentStaticText::TransparentStaticText() = default;

TransparentStaticText::TransparentStaticText(wxWindow* parent, wxWindowID id, const wxString& label,
                                             const wxPoint& pos, const wxSize& size, long style,
                                             const wxString& name)
    : wxGenericStaticText(parent, id, label, pos, size, style, name) {
    BindPainting();
}

// The generic label binds its own painter at creation, and bound handlers run before
// the event table: bind ours after it, so ours runs and the generic one does not.
// Erasing is left undone, so nothing covers the parent's picture.
void TransparentStaticText::BindPainting() {
    Bind(wxEVT_PAINT, [this](wxPaintEvent& event) { OnPaint(event); });
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
}

void TransparentStaticText::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    DrawLabelOn(dc, dc.GetSize());
}

void TransparentStaticText::DrawLabelOn(wxDC& dc, const wxSize& size) const {
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    const int alignment = GetWindowStyleFlag() & 0x0F00;
    dc.DrawLabel(GetLabel(), wxNullBitmap, wxRect(0, 0, size.x, size.y), alignment, -1);
}

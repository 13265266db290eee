// A panel that paints a picture over its whole area, stretched when asked.
#pragma once

#include <wx/bitmap.h>
#include <wx/panel.h>

class wxImagePanel : public wxPanel {
public:
    explicit wxImagePanel(wxWindow* parent, wxWindowID id = wxID_ANY,
                          const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                          long style = wxTAB_TRAVERSAL, const wxString& name = wxPanelNameStr);
    ~wxImagePanel() override;

    void SetBitmap(const wxBitmap& picture);
    void SetStretch(bool on);

    // Paints as OnPaint does into a context of the panel's size: cleared, then the
    // picture at the origin, scaled to size when stretching.
    void PaintOn(wxDC& dc, const wxSize& size) const;

    wxBitmap bitmap;
    bool stretch;

private:
    void OnPaint(wxPaintEvent& event);

    wxDECLARE_ABSTRACT_CLASS(wxImagePanel);
};

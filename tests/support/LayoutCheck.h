// What a person would see as a broken layout in a shown window: a control that reaches
// outside its parent's client area (cut off) and visible sibling controls that overlap
// (one hides part of the other). Each fault names the windows by class, label and name
// with their rectangles, so a failing check says which.
#pragma once

#include <wx/bookctrl.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/splitter.h>
#include <wx/statbox.h>
#include <wx/statusbr.h>
#include <wx/textentry.h>
#include <wx/toolbar.h>
#include <wx/window.h>

#include <string>
#include <vector>

namespace layoutcheck {

inline wxString Short(wxString text) {
    text.Replace("\n", " ");
    return text.length() > 30 ? text.Left(27) + "..." : text;
}

// Class, label (for a text field its value), name and rectangle in the parent.
inline std::string Describe(const wxWindow* w) {
    wxString text = "\"" + Short(w->GetLabel()) + "\"";
    if (const auto* entry = dynamic_cast<const wxTextEntry*>(w); entry && w->GetLabel().empty())
        text = "holding \"" + Short(entry->GetValue()) + "\"";
    const wxRect r = w->GetRect();
    return wxString::Format("%s %s (name \"%s\") at %d,%d size %dx%d", w->GetClassInfo()->GetClassName(), text,
                            w->GetName(), r.x, r.y, r.width, r.height)
        .utf8_string();
}

// Windows whose children our code lays out. The parts of a composite control (a grid's
// label windows, a date picker's button) are the control's own business.
inline bool LaysOutChildren(const wxWindow* w) {
    return w->IsTopLevel() || dynamic_cast<const wxPanel*>(w) || dynamic_cast<const wxStaticBox*>(w) ||
           dynamic_cast<const wxBookCtrlBase*>(w) || dynamic_cast<const wxSplitterWindow*>(w);
}

// A frame places its menu, tool and status bars around its client area itself.
inline bool IsFrameBar(const wxWindow* parent, const wxWindow* child) {
    const auto* frame = dynamic_cast<const wxFrame*>(parent);
    return frame && (child == frame->GetMenuBar() || child == frame->GetToolBar() || child == frame->GetStatusBar());
}

inline bool Overlap(const wxRect& a, const wxRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

inline bool Inside(const wxRect& inner, const wxRect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// A static box drawn around controls that are its siblings rather than its children.
inline bool Frames(const wxWindow* box, const wxWindow* other) {
    return dynamic_cast<const wxStaticBox*>(box) && Inside(other->GetRect(), box->GetRect());
}

// Where the parent's sizers place its children: its client area; inside a static box
// the part within its frame, below the label (wxGTK counts the children from there).
inline wxSize ChildArea(const wxWindow* parent) {
    wxSize area = parent->GetClientSize();
#ifdef __WXGTK__
    if (const auto* box = dynamic_cast<const wxStaticBox*>(parent)) {
        int top = 0, other = 0;
        box->GetBordersForSizer(&top, &other);
        area.DecBy(2 * other, top + other);
    }
#endif
    return area;
}

inline void Collect(const wxWindow* parent, std::vector<std::string>& faults) {
    const wxSize client = ChildArea(parent);
    const wxRect area(client);
    std::vector<const wxWindow*> shown;
    for (const wxWindow* child : parent->GetChildren()) {
        if (!child->IsShown() || child->IsTopLevel() || IsFrameBar(parent, child)) continue;
        shown.push_back(child);
        if (!Inside(child->GetRect(), area))
            faults.push_back(Describe(child) + " reaches outside the " + std::to_string(client.x) + "x" +
                             std::to_string(client.y) + " client area of " + Describe(parent));
        if (LaysOutChildren(child)) Collect(child, faults);
    }
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const wxWindow* a = shown[i];
            const wxWindow* b = shown[j];
            if (Overlap(a->GetRect(), b->GetRect()) && !Frames(a, b) && !Frames(b, a))
                faults.push_back(Describe(a) + " overlaps " + Describe(b) + " in " + Describe(parent));
        }
}

}  // namespace layoutcheck

// Every control of the shown window, at any depth, that is cut off by its parent's
// client area, and every pair of visible siblings that overlap; empty when none is.
inline std::vector<std::string> LayoutFaults(const wxWindow* window) {
    std::vector<std::string> faults;
    layoutcheck::Collect(window, faults);
    return faults;
}

/*
 * Shows a grid cell editor in its cell's colours and font. With the workaround, it changes only
 * the values that differ and records the window's own in the base class, so that the base's
 * Show(false) puts them back. Without it, the base class sets all three.
 */
#include "Common/ui/toolkit/CellEditorLook.h"

#include <wx/grid.h>

#if MB_TOOLKIT_WORKAROUNDS
namespace {

// The base class's record, reached as a class derived from it may.
struct Record : wxGridCellEditor {
    // A pointer to a protected member formed through the derived class may be applied to a base
    // object, which lets these functions reach the editor's protected record.
    static wxColour& Text(wxGridCellEditor& editor) { return editor.*(&Record::m_colFgOld); }
    static wxColour& Background(wxGridCellEditor& editor) { return editor.*(&Record::m_colBgOld); }
    static wxFont& Font(wxGridCellEditor& editor) { return editor.*(&Record::m_fontOld); }
};

}  // namespace

void ShowInCellLook(wxGridCellEditor& editor, const wxGridCellAttr& attr) {
    // With no attribute, the base class sets no colour or font; those are handled below.
    editor.wxGridCellEditor::Show(true, nullptr);
    wxWindow* window = editor.GetWindow();
    const wxColour text = attr.GetTextColour();
    if (text != window->GetForegroundColour()) {
        // The original is recorded only when it is changed, so Show(false) restores just what this
        // call altered.
        Record::Text(editor) = window->GetForegroundColour();
        window->SetForegroundColour(text);
    }
    const wxColour background = attr.GetBackgroundColour();
    if (background != window->GetBackgroundColour()) {
        Record::Background(editor) = window->GetBackgroundColour();
        window->SetBackgroundColour(background);
    }
    const wxFont font = attr.GetFont();
    if (font != window->GetFont()) {
        Record::Font(editor) = window->GetFont();
        window->SetFont(font);
    }
}
#else
void ShowInCellLook(wxGridCellEditor& editor, const wxGridCellAttr& attr) {
    // The base class takes a non-const attribute pointer.
    editor.wxGridCellEditor::Show(true, const_cast<wxGridCellAttr*>(&attr));
}
#endif

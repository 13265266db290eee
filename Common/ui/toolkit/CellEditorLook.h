// Shows a grid cell editor's window in its cell's colours and font, setting each only
// where it differs from the window's own.
//
// Workaround: the library's wxGridCellEditor::Show sets all three at every showing,
// and a font set anew, even the same one, makes every window around the editor lay out
// again up to the dialog (wxWindow::SetFont restyles the GTK widget, which queues a
// resize of every parent), which then draws itself whole. This writes the base class's
// protected record of the window's own colours and font (m_colFgOld, m_colBgOld,
// m_fontOld), which its Show(false) puts back, for the ones it changes.
//
// Without MB_TOOLKIT_WORKAROUNDS (a configure option, on by default, which stops the
// configure outside wxWidgets 3.2) the plain path: the base class's Show(true, attr),
// which sets all three.
//
// Made and tested for wxWidgets 3.2.2 (wxGTK) on GTK 3.24.38; no release is known to
// change the behaviour.
// Pinned by PickListEditorTest.TheFieldTakesTheCellsColoursAndFont; its speed by
// bench/ProductListBench.
#pragma once

class wxGridCellAttr;
class wxGridCellEditor;

// For an editor's Show(true, attr); hiding stays the base class's Show(false).
void ShowInCellLook(wxGridCellEditor& editor, const wxGridCellAttr& attr);

/*
 * Sizes wrapped cells: the best size is the column's width by the character height times the line
 * count, which TextWrapCounter's constructor gathers as it wraps the text at that width.
 */
#include "Quendry/ui/GridWrapRenderer.h"

#include <wx/app.h>
#include <wx/dc.h>

TextWrapCounter::TextWrapCounter(wxWindow* win, const wxString& text, int width) {
    Wrap(win, text, width);
}

void TextWrapCounter::OnOutputLine(const wxString&) {
    ++count;
}

wxSize GridWrapRenderer::GetBestSize(wxGrid& grid, wxGridCellAttr&, wxDC& dc, int row, int col) {
    const int width = grid.GetColSize(col);
    const wxString text = grid.GetCellValue(row, col);
    // An empty cell asks for no height at all, not one line.
    if (text.empty()) return wxSize(width, 0);
    // Measured as the rest of the program's windows measure text.
    wxWindow* measure = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    // Without a top window, the grid itself measures.
    TextWrapCounter counter(measure ? measure : &grid, text, width);
    return wxSize(width, dc.GetCharHeight() * counter.count);
}

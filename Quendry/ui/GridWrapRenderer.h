// The DESCRIPTION column's renderer: the library's word-wrapping renderer whose best
// size is the column's width and as many character heights as the wrapped text has lines.
#pragma once

#include <wx/grid.h>
#include <wx/textwrapper.h>

// Counts the lines that the library's word wrapping makes of a text.
class TextWrapCounter : public wxTextWrapper {
public:
    // Wraps text to width, measured with win's font.
    TextWrapCounter(wxWindow* win, const wxString& text, int width);

    int count = 0;

protected:
    void OnOutputLine(const wxString& line) override;
};

class GridWrapRenderer : public wxGridCellAutoWrapStringRenderer {
public:
    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) override;
};

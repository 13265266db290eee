// Starting the edit of a grid cell whose editor is a pick list, as a click or F2 starts it.
#pragma once

#include "Common/ui/PickListEditor.h"

#include <wx/grid.h>

// The editor's field, or nullptr when the cell has another editor.
inline PickListField* StartPickEdit(wxGrid* grid, int row, int col = 0) {
    grid->SetGridCursor(row, col);
    grid->EnableCellEditControl();
    wxGridCellEditor* editor = grid->GetCellEditor(row, col);
    auto* pick = dynamic_cast<PickListEditor*>(editor);
    editor->DecRef();
    return pick ? pick->Field() : nullptr;
}

/*
 * Reads each box's font before making it bold, so each child gets the unbolded copy back.
 */
#include "Common/ui/GroupCaptions.h"

#include <wx/font.h>
#include <wx/statbox.h>

void SetBoldCaptions(std::initializer_list<wxStaticBox*> boxes) {
    for (wxStaticBox* box : boxes) {
        const wxFont normal = box->GetFont();
        box->SetFont(normal.Bold());
        for (wxWindow* child : box->GetChildren()) child->SetFont(normal);
    }
}

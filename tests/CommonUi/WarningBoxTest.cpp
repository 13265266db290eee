#include "Common/ui/WarningBox.h"

#include "Common/ui/Resources.h"
#include "tests/support/DialogDriver.h"

#include <wx/iconbndl.h>
#include <wx/utils.h>

namespace {

// What the box looked like while it waited.
struct Shown {
    wxString caption, message;
    long style = 0;
    bool programIcon = false;
};

class WarningLook : public wxExpectModalBase<wxMessageDialog, WarningLook> {
public:
    explicit WarningLook(Shown& shown) : shown_(&shown) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        const wxIconBundle& icons = dlg->GetIcons();
        const bool programIcon = icons.GetIconCount() == 1 &&
                                 icons.GetIconByIndex(0).GetWidth() == GetProgramIcon().GetWidth();
        *shown_ = {dlg->GetTitle(), dlg->GetMessage(), dlg->GetMessageDialogStyle(), programIcon};
        return wxID_OK;
    }

private:
    Shown* shown_;
};

}  // namespace

// A refused entry: "Warning", the exclamation icon and OK alone, and the program icon;
// a busy cursor is still in force afterwards.
TEST(WarningBox, ShowsTheWarningWithTheProgramIcon) {
    Shown shown;
    wxBeginBusyCursor();
    wxTEST_DIALOG(ShowWarning(nullptr, "The Customer Display Name can not be empty!"), WarningLook(shown));
    EXPECT_TRUE(wxIsBusy());
    wxEndBusyCursor();
    EXPECT_EQ("Warning", shown.caption);
    EXPECT_EQ("The Customer Display Name can not be empty!", shown.message);
    EXPECT_EQ(wxOK | wxICON_EXCLAMATION, shown.style & (wxOK | wxCANCEL | wxYES_NO | wxICON_MASK));
    EXPECT_TRUE(shown.programIcon);
}

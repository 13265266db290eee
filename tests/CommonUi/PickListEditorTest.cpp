#include "Common/ui/PickListEditor.h"

#include "tests/support/DialogDriver.h"
#include "tests/support/GuiWait.h"
#include "tests/support/PickListEdit.h"
#include "tests/support/ScreenPixels.h"

#include <wx/frame.h>
#include <wx/grid.h>

#include <memory>
#include <vector>

namespace {

void Idle() {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

// Sorted as the invoice dialog sorts its products: capitals first.
const wxString kEntries[] = {"Bolts", "Hinges", "Hours", "Nails", "Timber", "hours, weekend"};

// A one-column grid whose cells are picked from kEntries, recording the cell changes
// the grid reports.
class PickListEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "Pick");
        grid = new wxGrid(frame, wxID_ANY);
        grid->CreateGrid(3, 1);
        grid->SetColSize(0, 150);
        auto* attr = new wxGridCellAttr;
        attr->SetEditor(new PickListEditor(wxArrayString(std::size(kEntries), kEntries)));
        grid->SetColAttr(0, attr);
        grid->SetCellValue(0, 0, "Hours");
        grid->Bind(wxEVT_GRID_CELL_CHANGED, [this](wxGridEvent& e) {
            changes.push_back(grid->GetCellValue(e.GetRow(), e.GetCol()));
            e.Skip();
        });
        frame->SetClientSize(400, 300);
        frame->Show();
        ASSERT_TRUE(WaitUntilShown(frame));
    }
    void TearDown() override {
        frame->Destroy();
        Idle();
    }

    // Editing of the row's cell starts, as a click or F2 starts it.
    PickListField* Start(int row) { return StartPickEdit(grid, row); }

    std::vector<wxString> Shown(const PickListField& field) const {
        std::vector<wxString> names;
        for (size_t i : field.ShownEntries()) names.push_back(field.Entries()[i]);
        return names;
    }
    wxString Highlighted(const PickListField& field) const {
        const int row = field.HighlightedRow();
        return row < 0 ? wxString("(none)") : field.Entries()[field.ShownEntries()[row]];
    }

    wxFrame* frame = nullptr;
    wxGrid* grid = nullptr;
    std::vector<wxString> changes;
};

TEST_F(PickListEditorTest, OpensOnTheCellsEntryAndFiltersAsTheUserTypes) {
    PickListField* field = Start(0);
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->IsListShown());
    EXPECT_EQ(std::vector<wxString>(std::begin(kEntries), std::end(kEntries)), Shown(*field));
    EXPECT_EQ("Hours", Highlighted(*field));
    EXPECT_EQ("Hours", field->GetValue());

    struct Case {
        const char* typed;
        std::vector<wxString> shown;
        const char* highlighted;
    };
    const Case cases[] = {
        {"ho", {"Hours", "hours, weekend"}, "Hours"},  // the first match
        {"HOURS", {"Hours", "hours, weekend"}, "Hours"},
        {"hours, weekend", {"hours, weekend"}, "hours, weekend"},
        {"t", {"Bolts", "Timber"}, "Bolts"},
        {"", std::vector<wxString>(std::begin(kEntries), std::end(kEntries)), "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        field->SetValue(c.typed);
        EXPECT_TRUE(field->IsListShown());
        EXPECT_EQ(c.shown, Shown(*field));
        EXPECT_EQ(c.highlighted, Highlighted(*field));
    }
    // No empty strip when nothing matches; Down brings the list back once text does.
    field->SetValue("zz");
    EXPECT_FALSE(field->IsListShown());
    field->SetValue("na");
    EXPECT_TRUE(field->IsListShown());
    EXPECT_EQ(std::vector<wxString>{"Nails"}, Shown(*field));
    field->HideList();
    EXPECT_TRUE(PressKey(field, WXK_DOWN));
    EXPECT_TRUE(field->IsListShown());
    EXPECT_TRUE(changes.empty());
}

// Arrows and pages stop at the ends; Enter takes the highlighted entry and ends the edit
// with it in the cell, reported once.
TEST_F(PickListEditorTest, KeysMoveTheHighlightAndEnterTakesIt) {
    PickListField* field = Start(1);
    ASSERT_TRUE(field);
    EXPECT_EQ("(none)", Highlighted(*field));
    const struct {
        int key;
        const char* highlighted;
    } keys[] = {
        {WXK_DOWN, "Bolts"}, {WXK_UP, "Bolts"},        {WXK_NUMPAD_DOWN, "Hinges"},       {WXK_PAGEDOWN, "hours, weekend"},
        {WXK_DOWN, "hours, weekend"}, {WXK_PAGEUP, "Bolts"}, {WXK_DOWN, "Hinges"}, {WXK_DOWN, "Hours"}, {WXK_UP, "Hinges"},
    };
    for (const auto& k : keys) {
        EXPECT_TRUE(PressKey(field, k.key)) << k.key;
        EXPECT_EQ(k.highlighted, Highlighted(*field)) << k.key;
    }
    EXPECT_FALSE(PressKey(field, 'x'));  // typing is the field's
    EXPECT_TRUE(PressKey(field, WXK_RETURN));
    EXPECT_FALSE(field->IsListShown());
    Idle();
    EXPECT_FALSE(grid->IsCellEditControlEnabled());
    EXPECT_EQ("Hinges", grid->GetCellValue(1, 0));
    EXPECT_EQ(std::vector<wxString>{"Hinges"}, changes);
}

// Esc closes the list and ends the edit as it began; without the list, Esc and Enter
// are left to the window.
TEST_F(PickListEditorTest, EscLeavesTheCellAsItWas) {
    PickListField* field = Start(0);
    ASSERT_TRUE(field);
    field->SetValue("tim");
    ASSERT_EQ("Timber", Highlighted(*field));
    EXPECT_TRUE(PressKey(field, WXK_ESCAPE));
    EXPECT_FALSE(field->IsListShown());
    Idle();
    EXPECT_FALSE(grid->IsCellEditControlEnabled());
    EXPECT_EQ("Hours", grid->GetCellValue(0, 0));

    field = Start(0);
    field->HideList();
    EXPECT_FALSE(PressKey(field, WXK_ESCAPE));
    EXPECT_FALSE(PressKey(field, WXK_RETURN));
    // Enter with the list shown but nothing highlighted has nothing to take either.
    field->SetValue("");
    ASSERT_TRUE(field->IsListShown());
    EXPECT_FALSE(PressKey(field, WXK_RETURN));
    EXPECT_FALSE(field->IsListShown());
    Idle();
    EXPECT_TRUE(changes.empty());
}

// An edit that ends without a pick (Tab, Enter without the list, a click elsewhere)
// keeps the text only when it names an entry, in the entry's own spelling.
TEST_F(PickListEditorTest, AnEditEndedWithoutAPickKeepsOnlyAnEntry) {
    const struct {
        const char* typed;
        const char* cell;
    } cases[] = {
        {"Nails", "Nails"}, {"nails", "Nails"}, {"hours, WEEKEND", "hours, weekend"},
        {"Nai", "Hours"},   {"Screws", "Hours"}, {"", "Hours"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        grid->SetCellValue(0, 0, "Hours");
        changes.clear();
        PickListField* field = Start(0);
        ASSERT_TRUE(field);
        field->SetValue(c.typed);
        grid->DisableCellEditControl();
        EXPECT_EQ(c.cell, grid->GetCellValue(0, 0));
        EXPECT_EQ(wxString(c.cell) == "Hours" ? 0u : 1u, changes.size());
        EXPECT_FALSE(field->IsListShown());
    }
}

// A click takes the row under the pointer; a release without a press in the list (the
// end of the click that started the edit) takes nothing.
TEST_F(PickListEditorTest, AClickTakesTheRowUnderThePointer) {
    PickListField* field = Start(2);
    ASSERT_TRUE(field);
    PickListRows* list = field->GetList();
    const auto mouse = [list](wxEventType type, int row) {
        wxMouseEvent event(type);
        event.m_x = 10;
        event.m_y = row * list->rowHeight + list->rowHeight / 2;
        event.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(event);
    };
    mouse(wxEVT_LEFT_UP, 1);
    EXPECT_TRUE(field->IsListShown());
    mouse(wxEVT_MOTION, 4);
    EXPECT_EQ("Timber", Highlighted(*field));
    mouse(wxEVT_LEFT_DOWN, 3);
    mouse(wxEVT_LEFT_UP, 3);
    EXPECT_FALSE(field->IsListShown());
    Idle();
    EXPECT_FALSE(grid->IsCellEditControlEnabled());
    EXPECT_EQ("Nails", grid->GetCellValue(2, 0));
    EXPECT_EQ(std::vector<wxString>{"Nails"}, changes);
}

// The field shows the edited cell's colours and font; a cell without its own has the
// grid's again.
TEST_F(PickListEditorTest, TheFieldTakesTheCellsColoursAndFont) {
    const wxFont larger = grid->GetDefaultCellFont().Bold().Larger();
    grid->SetCellBackgroundColour(1, 0, *wxYELLOW);
    grid->SetCellTextColour(1, 0, *wxBLUE);
    grid->SetCellFont(1, 0, larger);
    const struct {
        int row;
        wxColour background, text;
        wxFont font;
    } cases[] = {
        {1, *wxYELLOW, *wxBLUE, larger},
        {0, grid->GetDefaultCellBackgroundColour(), grid->GetDefaultCellTextColour(), grid->GetDefaultCellFont()},
        {1, *wxYELLOW, *wxBLUE, larger},
    };
    const auto html = [](const wxColour& colour) { return colour.GetAsString(wxC2S_HTML_SYNTAX); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        PickListField* field = Start(c.row);
        ASSERT_TRUE(field);
        EXPECT_EQ(html(c.background), html(field->GetBackgroundColour()));
        EXPECT_EQ(html(c.text), html(field->GetForegroundColour()));
        EXPECT_TRUE(c.font == field->GetFont())
            << c.font.GetNativeFontInfoDesc() << " vs " << field->GetFont().GetNativeFontInfoDesc();
        grid->DisableCellEditControl();
    }
}

// Open, the list hangs below the field; closed, the screen shows again what lay beneath
// it, whether its rows were made at the first edit or with the window beforehand.
TEST_F(PickListEditorTest, AClosedListCoversNothing) {
    const wxRect client(frame->ClientToScreen(wxPoint(0, 0)), frame->GetClientSize());
    // The part of the window's client area that a child, at any depth, covers.
    const auto onWindow = [this](const wxWindow* window) {
        const wxPoint at = frame->ScreenToClient(window->GetParent()->ClientToScreen(window->GetPosition()));
        return wxRect(at, window->GetSize()).Intersect(wxRect(frame->GetClientSize()));
    };
    const auto drawn = [this] {
        guiwait::SyncDisplay();
        return WaitUntilDrawn(frame, {grid->GetGridWindow()});
    };
    for (const bool madeWithTheWindow : {false, true}) {
        SCOPED_TRACE(madeWithTheWindow ? "made with the window" : "made at the first edit");
        auto* attr = new wxGridCellAttr;
        const wxArrayString entries(std::size(kEntries), kEntries);
        attr->SetEditor(new PickListEditor(entries, madeWithTheWindow ? frame : nullptr));
        grid->SetColAttr(0, attr);
        for (int edit = 0; edit < 2; ++edit) {
            SCOPED_TRACE(edit);
            // The cursor on the cell first: the picture beneath shows it there, as after the edit.
            grid->SetGridCursor(edit, 0);
            grid->SetFocus();
            ASSERT_TRUE(drawn());
            const wxImage before = ScreenPixels(client);
            PickListField* field = Start(edit);
            ASSERT_TRUE(field);
            ASSERT_TRUE(field->IsListShown());
            const wxRect list = onWindow(field->GetListFrame());
            EXPECT_FALSE(list.IsEmpty());
            EXPECT_EQ(onWindow(field).GetBottom() + 1, list.GetTop());
            EXPECT_EQ(onWindow(field).GetLeft(), list.GetLeft());
            grid->DisableCellEditControl();
            EXPECT_FALSE(field->IsListShown());
            grid->SetFocus();
            ASSERT_TRUE(drawn());
            const wxImage after = ScreenPixels(client);
            ASSERT_TRUE(before.IsOk() && after.IsOk());
            int changed = 0;
            for (int y = list.GetTop(); y <= list.GetBottom(); ++y) {
                for (int x = list.GetLeft(); x <= list.GetRight(); ++x) {
                    if (before.GetRed(x, y) != after.GetRed(x, y) || before.GetGreen(x, y) != after.GetGreen(x, y) ||
                        before.GetBlue(x, y) != after.GetBlue(x, y))
                        ++changed;
                }
            }
            EXPECT_EQ(0, changed) << "pixels of the list's place that still differ from what lay beneath";
        }
    }
}

// A key typed on the cell starts the edit with that key as the whole text.
TEST_F(PickListEditorTest, TheKeyThatStartsTheEditReplacesTheText) {
    PickListField* field = Start(0);
    ASSERT_TRUE(field);
    wxGridCellEditor* editor = grid->GetCellEditor(0, 0);
    const auto key = [editor](int code) {
        wxKeyEvent event(wxEVT_CHAR);
        event.m_keyCode = code;
        event.m_uniChar = code;
        editor->StartingKey(event);
    };
    key('n');
    EXPECT_EQ("n", field->GetValue());
    EXPECT_EQ((std::vector<wxString>{"Hinges", "Nails", "hours, weekend"}), Shown(*field));
    EXPECT_EQ("Hinges", Highlighted(*field));
    key(WXK_BACK);
    EXPECT_EQ("", field->GetValue());
    EXPECT_EQ(std::size(kEntries), field->ShownEntries().size());
    editor->DecRef();
}

}  // namespace

#include "Common/ui/FilterComboBox.h"

#include "tests/support/DialogDriver.h"

#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>

namespace {

// The invoice dialog's arrangement: the control and a default OK button, with the
// dialog recording the combo-box commands it receives.
class ComboDialog : public wxDialog {
public:
    explicit ComboDialog(const std::vector<wxString>& entries)
        : wxDialog(nullptr, wxID_ANY, "Invoice") {
        combo = new FilterComboBox(this, 4242, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                   nullptr, 0, wxDefaultValidator, "comboBox");
        combo->SetMinSize(wxSize(200, wxDefaultCoord));
        auto* ok = new wxButton(this, wxID_OK);
        ok->SetDefault();
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(combo, 0, wxALL, 10);
        sizer->Add(ok, 0, wxALL, 10);
        SetSizerAndFit(sizer);
        for (const auto& e : entries) combo->allItems.Add(e);
        combo->MeasureItems();
        combo->shownItems = combo->allItems;
        combo->shownWidths = combo->allWidths;
        combo->shownMaxWidth = combo->allMaxWidth;
        combo->SizePopup();
        Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) {
            commands.push_back({e.GetId(), e.GetInt(), combo->GetValue()});
        });
    }

    struct Command {
        int id;
        int value;
        wxString text;
    };
    FilterComboBox* combo;
    std::vector<Command> commands;
};

std::vector<wxString> Shown(const FilterComboBox& combo) {
    return std::vector<wxString>(combo.shownItems.begin(), combo.shownItems.end());
}

int Selected(const FilterComboBox& combo) {
    return combo.GetListBox()->GetSelection();
}

void Wheel(wxWindow* target, int rotation, wxMouseWheelAxis axis = wxMOUSE_WHEEL_VERTICAL) {
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = rotation;
    wheel.m_wheelDelta = 120;
    wheel.m_linesPerAction = 3;
    wheel.m_wheelAxis = axis;
    wheel.SetEventObject(target);
    target->GetEventHandler()->ProcessEvent(wheel);
}

}  // namespace

TEST(FilterComboBoxRules, ListHeight) {
    struct Case {
        int count, rowHeight, height;
    } const cases[] = {
        {3, 16, 53}, {100, 16, 242}, {0, 16, 18}, {15, 16, 245}, {16, 16, 242}, {1, 20, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " rows of " << c.rowHeight);
        EXPECT_EQ(c.height, PopupListHeight(c.count, c.rowHeight));
    }
}

TEST(FilterComboBoxRules, ListWidthAndBackground) {
    EXPECT_EQ(198, PopupListWidth(200, 150, 17));
    EXPECT_EQ(267, PopupListWidth(200, 250, 17));
    EXPECT_EQ(wxColour(251, 233, 198), PopupListBackground(*wxWHITE));
    EXPECT_EQ(wxColour(57, 39, 4), PopupListBackground(*wxBLACK));
    // 128 still counts as dark, 129 as light.
    EXPECT_EQ(wxColour(185, 107, 72), PopupListBackground(wxColour(128, 129, 129)));
}

TEST(FilterComboBox, AlwaysTakesTheCustomerIdentifier) {
    ComboDialog dlg({});
    EXPECT_EQ(ID_CUSTOMER, dlg.combo->GetId());
    EXPECT_NE(4242, ID_CUSTOMER);
}

// A case-insensitive substring test, in the owner's order; an empty text shows all.
TEST(FilterComboBox, FiltersByCaseInsensitiveSubstring) {
    ComboDialog dlg({"Cab", "Zed", "Axb", "ABC"});
    RunModal(dlg, {[&] {
        dlg.combo->SetValue("a");
        dlg.combo->SetValue("ab");
        EXPECT_EQ((std::vector<wxString>{"Cab", "ABC"}), Shown(*dlg.combo));
        EXPECT_EQ(2u, dlg.combo->GetListBox()->GetItemCount());
        EXPECT_EQ(dlg.combo->shownWidths, (std::vector<int>{dlg.combo->allWidths[0], dlg.combo->allWidths[3]}));
        EXPECT_TRUE(dlg.combo->popup->IsShown());
        dlg.combo->SetValue("AB");  // same text in other letters: same list
        EXPECT_EQ((std::vector<wxString>{"Cab", "ABC"}), Shown(*dlg.combo));
        dlg.combo->SetValue("");
        EXPECT_EQ((std::vector<wxString>{"Cab", "Zed", "Axb", "ABC"}), Shown(*dlg.combo));
        EXPECT_EQ(dlg.combo->allMaxWidth, dlg.combo->shownMaxWidth);
        dlg.combo->SetValue("q");
        EXPECT_TRUE(Shown(*dlg.combo).empty());
        EXPECT_EQ(0, dlg.combo->shownMaxWidth);
        // No empty strip over what lies below; it comes back with the first match.
        EXPECT_FALSE(dlg.combo->popup->IsShown());
        dlg.combo->SetValue("z");
        EXPECT_TRUE(dlg.combo->popup->IsShown());
    }});
}

// Up and Down move one row within the list and stop at its ends; all four arrow keys
// are consumed, other keys pass on.
TEST(FilterComboBox, ArrowKeysMoveWithinTheList) {
    ComboDialog dlg({"Ann", "Bob", "Cy"});
    RunModal(dlg, {[&] {
        FilterComboBox* c = dlg.combo;
        c->SetValue("");
        ASSERT_EQ(-1, Selected(*c));
        EXPECT_TRUE(PressKey(c, WXK_UP));
        EXPECT_EQ(-1, Selected(*c));
        EXPECT_TRUE(PressKey(c, WXK_DOWN));
        EXPECT_EQ(0, Selected(*c));
        EXPECT_TRUE(PressKey(c, WXK_UP));  // at row 0
        EXPECT_EQ(0, Selected(*c));
        EXPECT_TRUE(PressKey(c, WXK_NUMPAD_DOWN));
        EXPECT_TRUE(PressKey(c, WXK_DOWN));
        EXPECT_EQ(2, Selected(*c));
        EXPECT_TRUE(PressKey(c, WXK_DOWN));  // at the last row
        EXPECT_EQ(2, Selected(*c));
        EXPECT_TRUE(PressKey(c, WXK_NUMPAD_UP));
        EXPECT_EQ(1, Selected(*c));
        EXPECT_FALSE(PressKey(c, 'x'));
        EXPECT_FALSE(PressKey(c, WXK_TAB));
    }});
    EXPECT_TRUE(dlg.commands.empty());
}

// Enter with no row does nothing and does not reach the default button; Esc hides the
// list without closing the dialog.
TEST(FilterComboBox, EnterWithoutRowAndEscStayInTheControl) {
    ComboDialog dlg({"Ann", "Bob"});
    const int result = RunModal(dlg, {
        [&] {
            dlg.combo->SetValue("b");
            EXPECT_TRUE(PressKey(dlg.combo, WXK_RETURN));
            EXPECT_TRUE(PressKey(dlg.combo, WXK_NUMPAD_ENTER));
            EXPECT_EQ("b", dlg.combo->GetValue());
            EXPECT_TRUE(dlg.combo->popup->IsShown());
            EXPECT_TRUE(PressKey(dlg.combo, WXK_ESCAPE));
            EXPECT_FALSE(dlg.combo->popup->IsShown());
        },
        [&] { EXPECT_TRUE(dlg.IsModal()); },
    });
    EXPECT_EQ(kStillOpen, result);
    EXPECT_TRUE(dlg.commands.empty());
}

// Taking an entry: the text becomes it, the caret goes to the end, the list closes (its
// entries those containing the name, for the next look), and the parent gets exactly
// one command (ID_CUSTOMER, -1).
TEST(FilterComboBox, EnterTakesTheSelectedEntry) {
    ComboDialog dlg({"Bob", "Ann", "Joanna", "Annabel"});
    RunModal(dlg, {
        [&] {
            dlg.combo->SetValue("ann");
            ASSERT_EQ((std::vector<wxString>{"Ann", "Joanna", "Annabel"}), Shown(*dlg.combo));
            PressKey(dlg.combo, WXK_DOWN);
            EXPECT_TRUE(PressKey(dlg.combo, WXK_RETURN));
            EXPECT_EQ("Ann", dlg.combo->GetValue());
            EXPECT_EQ(3, dlg.combo->GetInsertionPoint());
            EXPECT_EQ((std::vector<wxString>{"Ann", "Joanna", "Annabel"}), Shown(*dlg.combo));
            EXPECT_EQ(-1, Selected(*dlg.combo));
            EXPECT_FALSE(dlg.combo->popup->IsShown());
            EXPECT_TRUE(dlg.commands.empty());  // queued, not sent at once
        },
        [&] {},
    });
    ASSERT_EQ(1u, dlg.commands.size());
    EXPECT_EQ(ID_CUSTOMER, dlg.commands[0].id);
    EXPECT_EQ(-1, dlg.commands[0].value);
    EXPECT_EQ("Ann", dlg.commands[0].text);
}

// A click releases on the list: the row under the pointer (selected by hovering) is
// taken through the queued report.
TEST(FilterComboBox, HoverAndClickTakeTheRow) {
    ComboDialog dlg({"Ann", "Bob", "Cy"});
    RunModal(dlg, {
        [&] {
            dlg.combo->SetValue("");
            myListBox* list = dlg.combo->GetListBox();
            wxMouseEvent motion(wxEVT_MOTION);
            motion.m_x = 5;
            motion.m_y = list->itemHeight + list->itemHeight / 2;
            motion.SetEventObject(list);
            list->GetEventHandler()->ProcessEvent(motion);
            EXPECT_EQ(1, Selected(*dlg.combo));
            wxMouseEvent up(wxEVT_LEFT_UP);
            up.SetEventObject(list);
            list->GetEventHandler()->ProcessEvent(up);
        },
        [&] {
            EXPECT_EQ("Bob", dlg.combo->GetValue());
            EXPECT_FALSE(dlg.combo->popup->IsShown());
        },
    });
    ASSERT_EQ(1u, dlg.commands.size());
    EXPECT_EQ("Bob", dlg.commands[0].text);
}

// Hovering over a row cut off by the list's bottom edge selects nothing.
TEST(FilterComboBox, HoverIgnoresARowCutOffAtTheBottom) {
    std::vector<wxString> many;
    for (int i = 0; i < 100; ++i) many.push_back(wxString::Format("Customer %02d", i));
    ComboDialog dlg(many);
    RunModal(dlg, {[&] {
        dlg.combo->SetValue("");
        myListBox* list = dlg.combo->GetListBox();
        const int rows = list->GetClientSize().y / list->itemHeight;
        const int cutTop = rows * list->itemHeight;
        ASSERT_LT(cutTop, list->GetClientSize().y) << "no partly visible row";
        wxMouseEvent motion(wxEVT_MOTION);
        motion.m_y = cutTop + 1;
        motion.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(motion);
        EXPECT_EQ(-1, Selected(*dlg.combo));
        motion.m_y = cutTop - 1;
        list->GetEventHandler()->ProcessEvent(motion);
        EXPECT_EQ(rows - 1, Selected(*dlg.combo));
    }});
}

// The wheel over the text field moves the list's selection one row a notch: towards
// the user is down, away is up. A horizontal turn does nothing.
TEST(FilterComboBox, WheelMovesTheSelection) {
    ComboDialog dlg({"Ann", "Bob", "Cy"});
    RunModal(dlg, {
        [&] {
            dlg.combo->SetValue("");
            Wheel(dlg.combo, -120);
        },
        [&] {
            EXPECT_EQ(0, Selected(*dlg.combo));
            Wheel(dlg.combo, -120);
        },
        [&] {
            EXPECT_EQ(1, Selected(*dlg.combo));
            Wheel(dlg.combo, 120, wxMOUSE_WHEEL_HORIZONTAL);
        },
        [&] {
            EXPECT_EQ(1, Selected(*dlg.combo));
            Wheel(dlg.combo, 120);
        },
        [&] { EXPECT_EQ(0, Selected(*dlg.combo)); },
    });
}

// Exact measuring for the first 1024 entries, the estimate after; the widest entry is
// the last of equally wide ones; the list is sized by the rules above.
TEST(FilterComboBox, MeasuresAndSizesTheList) {
    std::vector<wxString> entries;
    for (int i = 0; i < 2000; ++i) entries.push_back(i == 7 ? wxString("A much longer customer name") : wxString::Format("Name %d", i));
    ComboDialog dlg(entries);
    FilterComboBox* c = dlg.combo;
    wxClientDC dc(c);
    dc.SetFont(c->GetFont());
    ASSERT_EQ(2000u, c->allWidths.size());
    EXPECT_EQ(dc.GetTextExtent(entries[0]).x + 4, c->allWidths[0]);
    EXPECT_EQ(dc.GetTextExtent(entries[1023]).x + 4, c->allWidths[1023]);
    for (int i : {1024, 1500, 1999})
        EXPECT_EQ((dc.GetCharWidth() + 1) * static_cast<int>(entries[i].length()), c->allWidths[i]);
    EXPECT_EQ(*std::max_element(c->allWidths.begin(), c->allWidths.end()), c->allMaxWidth);
    EXPECT_EQ(7, c->widestIndex);

    myListBox* list = c->GetListBox();
    const int scrollBar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, c);
    EXPECT_EQ(wxSize(PopupListWidth(c->GetSize().x, c->allMaxWidth, scrollBar),
                     PopupListHeight(2000, list->itemHeight)),
              list->GetSize());
    EXPECT_EQ(list->GetSize(), c->popup->GetClientSize());
    EXPECT_EQ(PopupListBackground(c->GetBackgroundColour()), list->GetBackgroundColour());
}

TEST(FilterComboBox, WidestIsTheLastOfEquallyWideEntries) {
    ComboDialog ties({"abc", "abc", "ab"});
    EXPECT_EQ(1, ties.combo->widestIndex);
    EXPECT_EQ(ties.combo->allWidths[0], ties.combo->allMaxWidth);
}

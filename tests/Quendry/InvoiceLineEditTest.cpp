#include "Quendry/InvoiceLineEdit.h"

#include "Quendry/QBRefLists.h"
#include "tests/Quendry/RefListsTestHelpers.h"

#include <gtest/gtest.h>

// The cell rules the dialog tests do not reach: prices without lists, an item priced 0,
// an unknown item, and typing into lines that are not sales lines.
TEST(InvoiceLineEdit, RulesAtTheEdges) {
    TempDir dir;
    CopyCompany(dir);
    QBRefLists lists;
    ASSERT_TRUE(lists.LoadRefFiles(dir.Path()));
    ItemRecord glue;
    glue.Id = "3";
    glue.Name = "Glue";
    glue.Active = true;
    lists.items["3"] = glue;

    InvoiceLine line;
    line.UnitPrice = 7;
    line.Qty = 2;
    TakeItem(line, "glue", 4, lists);
    EXPECT_EQ("3", line.ItemID);
    EXPECT_EQ(4, line.LineNum);
    EXPECT_DOUBLE_EQ(7, line.UnitPrice);  // an item priced 0 keeps the line's price
    EXPECT_DOUBLE_EQ(2, line.Qty);
    EXPECT_EQ("10", line.TaxCodeID);      // no code of its own: the one named "GST"
    EXPECT_DOUBLE_EQ(14, line.Amount);

    InvoiceLine unknown;
    TakeItem(unknown, "Nothing", 0, lists);
    EXPECT_EQ("", unknown.ItemID);
    EXPECT_EQ("Nothing", unknown.ItemName);
    EXPECT_DOUBLE_EQ(1, unknown.Qty);

    // Without lists an inclusive price comes off at the rate the line was saved with.
    InvoiceLine saved;
    saved.LineType = SalesItemLine;
    saved.TaxCodeID = "10";
    saved.percentGST = 10;
    saved.Qty = 1;
    EXPECT_TRUE(TakeRate(saved, "55", 0, TaxInclusive, nullptr));
    EXPECT_DOUBLE_EQ(50, saved.UnitPrice);
    saved.TaxCodeID.clear();
    EXPECT_TRUE(TakeRate(saved, "55", 0, TaxInclusive, &lists));
    EXPECT_DOUBLE_EQ(55, saved.UnitPrice);

    // An empty text changes nothing on a line that is not a sales line.
    InvoiceLine group;
    group.LineType = GroupLine;
    group.Amount = 9;
    EXPECT_FALSE(TakeQuantity(group, "", 1));
    EXPECT_FALSE(TakeRate(group, "", 1, TaxExcluded, &lists));
    EXPECT_EQ(GroupLine, group.LineType);
    EXPECT_TRUE(TakeQuantity(group, "3", 1));
    EXPECT_EQ(SalesItemLine, group.LineType);

    EXPECT_EQ(" 12.50", FormatAmountCell(12.5));
    EXPECT_EQ("-1234.57", FormatAmountCell(-1234.565));
}

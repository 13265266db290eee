// The invoice renderer: the template fill as text, and the printed default layout as
// poppler reads it back.
#include "Quendry/InvoiceRenderer.h"

#include "Common/InstallConfig.h"
#include "Common/SafeSave.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/invoice/LineTax.h"
#include "tests/Quendry/RefListsTestHelpers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PdfProbe.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <regex>
#include <sstream>

// Readable failures for the system's strings.
void PrintTo(const wxString& s, std::ostream* os) { *os << '"' << s.utf8_str() << '"'; }

namespace {

// Builds a line of the given type at tax code "10" with a stored rate of 10 %. The amount is qty ×
// unit unless a non-zero amount is passed: Line(SalesItemLine, "Part", 2, 10) stores 20, and
// Line(SubTotalDetailLine, "", 0, 0, 5) stores 5.
InvoiceLine Line(LineDetailTypeEnum type, const char* description, double qty = 0, double unit = 0,
                 double amount = 0) {
    InvoiceLine l;
    l.LineType = type;
    l.Description = wxString::FromUTF8(description);
    l.Qty = qty;
    l.UnitPrice = unit;
    // A zero amount and a computed one cannot be told apart here, so a line cannot be given an
    // amount of exactly 0 when qty × unit is not 0.
    l.Amount = amount != 0 ? amount : qty * unit;
    l.TaxCodeID = "10";
    l.percentGST = 10;
    return l;
}

// The invoice every renderer test starts from: number 1042, customer "7", both dates set, and the
// lines given, moved in.
InvoiceRecord Invoice(std::vector<InvoiceLine> lines = {}) {
    InvoiceRecord inv;
    inv.InvoiceNum = "1042";
    inv.CustomerID = "7";
    inv.CustomerName = "Harbour Cafe";
    inv.InvoiceDate = wxDateTime(1, wxDateTime::Jul, 2024);
    inv.DueDate = wxDateTime(31, wxDateTime::Jul, 2024);
    inv.lines = std::move(lines);
    // An invoice whose valid flag is false is refused by MakePdf with "No invoice data to print.",
    // so every sample starts valid.
    inv.valid = true;
    return inv;
}

// For n sales lines named "Item1" … "Itemn", each at quantity 1 and unit price i, so line i
// amounts to i. For example, SalesLines(3) stores 1, 2 and 3.
std::vector<InvoiceLine> SalesLines(int n) {
    std::vector<InvoiceLine> lines;
    for (int i = 1; i <= n; ++i)
        lines.push_back(Line(SalesItemLine, wxString::Format("Item%d", i).utf8_str(), 1, i));
    return lines;
}

// A renderer without reference lists or logo; the block is given.
InvoiceRenderer Renderer(const QBRefLists* lists = nullptr, const wxString& logo = "/nonexistent/logo.png") {
    // FillTemplate is handed the template text itself, so "/tmp/t.xml" never has to exist and only
    // shows up in error messages. The logo path names no file, so "~1" fills empty.
    return InvoiceRenderer(lists, logo, "/tmp/t.xml", "Block");
}

// "H", the invoice number (~4), then "[" and one item row, then "]T". The row's cells are L (line
// number), A (description), B (quantity), C (unit price), D (amount) and E (GST), separated by "|"
// so that Rows can split them.
const char kRowTemplate[] = "H~4[<tr>~L|~A|~B|~C|~D|~E</tr>]T";

// The filled item rows of kRowTemplate, each as "L|A|B|C|D|E".
std::vector<std::string> Rows(const wxString& filled) {
    // The lazy ".*?" stops each match at the first "</tr>", so consecutive rows come out one by
    // one. In ECMAScript, "." does not match a line break, so a row holding one would be skipped.
    std::vector<std::string> rows;
    const std::string s(filled.utf8_str());
    // Static, so the pattern is compiled only once over the many calls.
    static const std::regex row("<tr>(.*?)</tr>");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), row); it != std::sregex_iterator(); ++it)
        rows.push_back(it->str(1));
    return rows;
}

// A padding row: a non-breaking space entity in each of its six cells, line number included.
const std::string kBlankRow = "&#160;|&#160;|&#160;|&#160;|&#160;|&#160;";

// Reference lists with the code "10" at 10 % and "4" at 0 %, loaded from the fixture.
struct LoadedLists {
    // Declared before lists, so the folder is built first and the lists are destroyed before it is
    // removed.
    TempDir dir;
    QBRefLists lists;
    LoadedLists() {
        CopyCompany(dir);
        // EXPECT rather than ASSERT, because a fatal assertion's early return is not available in
        // a constructor.
        EXPECT_TRUE(lists.LoadRefFiles(dir.Path()));
    }
};

}  // namespace

// ---- construction --------------------------------------------------------------------

TEST(InvoiceRenderer, ResolvesTemplateLogoAndAddressBlock) {
    // Relative template names resolve under this folder's "resources". It is reset at the end of
    // the block, so later tests see no program folder.
    SetProgramFolderForTests("/opt/mb");
    const wxString cwd = wxFileName::GetCwd();
    {
        // The template and the logo resolve differently: the relative template goes into the
        // resources folder, and the relative logo stays as given.
        InvoiceRenderer bare(nullptr, "mylogo.png", "layout.xml", "Own block");
        EXPECT_EQ(bare.format.GetFullPath(), "/opt/mb/resources/layout.xml");
        EXPECT_EQ(bare.logo.GetFullPath(), "mylogo.png");  // stays relative to the working folder
        EXPECT_EQ(bare.addressBlock, "Own block");
        // Empty names fall back to "format1.xml" among the resources and "logo.png" in the working
        // folder. An empty block stays empty when there are no lists.
        InvoiceRenderer defaults(nullptr, "", "", "");
        EXPECT_EQ(defaults.format.GetFullPath(), "/opt/mb/resources/format1.xml");
        EXPECT_EQ(defaults.logo.GetFullPath(), cwd + "/logo.png");
        EXPECT_EQ(defaults.addressBlock, "");
        // Absolute paths are taken as they are.
        InvoiceRenderer given(nullptr, "/a/b.png", "/c/d.xml", "");
        EXPECT_EQ(given.format.GetFullPath(), "/c/d.xml");
        EXPECT_EQ(given.logo.GetFullPath(), "/a/b.png");
    }
    SetProgramFolderForTests(wxString());

    // Each FillTemplate below is given a template without an item row, which logs the "no valid
    // format information" error. The capture keeps those errors out of the run.
    LogCapture log;  // the small templates below have no item row
    QBRefLists lists;
    lists.companyInfo.CompanyName = "Fernbrook & Co";
    lists.companyInfo.PrimaryPhone = "02 5550 1234";
    lists.companyInfo.CompanyAddr = "12 Mill Road\nBathurst";
    // With no communication address, the block is name, company address lines and "Phone: " plus
    // the number, joined by line breaks.
    EXPECT_EQ(InvoiceRenderer(&lists, "", "", "").addressBlock, "Fernbrook & Co\n12 Mill Road\nBathurst\nPhone: 02 5550 1234");
    // A communication address, when set, replaces the company address in the block.
    lists.companyInfo.CustomerCommunicationAddr = "PO Box 7";
    const InvoiceRenderer r(&lists, "", "", "");
    EXPECT_EQ(r.addressBlock, "Fernbrook & Co\nPO Box 7\nPhone: 02 5550 1234");
    // A block built from what the service sent is text like every invoice field; the
    // block the user typed is markup of its own, with only its ampersands escaped.
    EXPECT_EQ(r.FillTemplate("~2", Invoice(), ""), "Fernbrook &amp; Co\nPO Box 7\nPhone: 02 5550 1234");
    // "<", ">" and "&" from the service are all escaped. The user's own block at 603 keeps its
    // tags, and only its "&" becomes "&amp;".
    lists.companyInfo.CompanyName = "Fernbrook <Joinery> & Co";
    lists.companyInfo.CustomerCommunicationAddr = "<b>PO Box 7</b>";
    EXPECT_EQ(InvoiceRenderer(&lists, "", "", "").FillTemplate("~2", Invoice(), ""),
              "Fernbrook &lt;Joinery&gt; &amp; Co\n&lt;b&gt;PO Box 7&lt;/b&gt;\nPhone: 02 5550 1234");
    EXPECT_EQ(InvoiceRenderer(&lists, "", "", "<b>Mine</b> & more").FillTemplate("~2", Invoice(), ""),
              "<b>Mine</b> &amp; more");
}

// ---- item rows -----------------------------------------------------------------------

TEST(InvoiceRenderer, PadsTheItemTableToFifteenPrintedRows) {
    // numbered is how many rows carry a line number. Every row after them must be a blank row.
    struct Case {
        const char* what;
        std::vector<InvoiceLine> lines;
        int numbered;
    };
    // A sales line followed by a subtotal-detail line with amount 1. Only the sales line prints,
    // so one row is numbered.
    std::vector<InvoiceLine> fromService = SalesLines(1);
    fromService.push_back(Line(SubTotalDetailLine, "", 0, 0, 1));
    // Ten sales lines, five empty lines, and two subtotal-detail lines inserted after the third
    // sales line: 17 lines, of which only the ten sales lines are numbered 1 to 10.
    std::vector<InvoiceLine> withSkipped = SalesLines(10);
    for (int i = 0; i < 5; ++i) withSkipped.push_back(Line(EmptyLine, ""));
    withSkipped.insert(withSkipped.begin() + 3, 2, Line(SubTotalDetailLine, "", 0, 0, 5));
    const Case cases[] = {
        {"three sales lines", SalesLines(3), 3},
        {"twenty lines", SalesLines(20), 20},
        {"a sales line and its subtotal detail", fromService, 1},
        {"seventeen lines, seven not printed", withSkipped, 10},
        {"no lines", {}, 0},
    };
    // Each case fills a fresh invoice. The row count must be 15 or the number of printed lines,
    // whichever is larger: three lines give 3 numbered rows and 12 blank ones, twenty lines give
    // 20 and none blank.
    for (const Case& c : cases) {
        const std::vector<std::string> rows =
            Rows(Renderer().FillTemplate(kRowTemplate, Invoice(c.lines), ""));
        ASSERT_EQ(rows.size(), static_cast<size_t>(std::max(15, c.numbered))) << c.what;
        for (int i = 0; i < c.numbered; ++i)
            EXPECT_EQ(rows[i].substr(0, rows[i].find('|')), std::to_string(i + 1)) << c.what;
        for (size_t i = c.numbered; i < rows.size(); ++i) EXPECT_EQ(rows[i], kBlankRow) << c.what;
    }
    // The rows stand where the item row stood.
    const wxString filled = Renderer().FillTemplate(kRowTemplate, Invoice(SalesLines(1)), "");
    // The template text around the row survives: "H", the number 1042 for ~4, then "[", before the
    // first row.
    EXPECT_TRUE(filled.StartsWith("H1042[<tr>1|Item1|")) << filled;
    EXPECT_TRUE(filled.EndsWith("</tr>]T")) << filled;
}

// Each case prints one line and compares cells A to E of the first row. Inclusive mode shows gross
// unit prices and amounts, while the GST column is the same in every mode.
TEST(InvoiceRenderer, ValuesOfEachKindOfLineInEachTaxMode) {
    LoadedLists loaded;
    struct Case {
        const char* what;
        InvoiceLine line;
        GlobalTaxCalculationEnum mode;
        const QBRefLists* lists;
        const char* row;  // A|B|C|D|E
    };
    // A percent-based discount shows its percent in the quantity column and "DISCOUNT" when it has
    // no description. Its stored 5 prints as -5.00, with a GST of -0.50.
    InvoiceLine percentOff = Line(DiscountLine, "", 0, 0, 5);
    percentOff.PercentBased = true;
    percentOff.DiscountPercent = 12.5;
    // No tax code and no stored rate: the GST prints 0.00 even with no lists.
    InvoiceLine noRate = Line(SalesItemLine, "Part", 2, 10);
    noRate.TaxCodeID = "";
    noRate.percentGST = 0;
    // A code the lists do not know falls back to the stored 10 %, so inclusive mode still shows
    // 11.00 and 22.00.
    InvoiceLine storedRate = Line(SalesItemLine, "Part", 2, 10);
    storedRate.TaxCodeID = "unknown";
    // With quantity and price both 0, those cells print blank. The amount 12.50 and its GST 1.25
    // come from the stored amount.
    InvoiceLine fromService = Line(SalesItemLine, "Service", 0, 0, 12.5);
    const Case cases[] = {
        {"sales, inclusive", Line(SalesItemLine, "Part", 2, 10), TaxInclusive, &loaded.lists,
         "Part|2|11.00|22.00|2.00"},
        {"sales, exclusive", Line(SalesItemLine, "Part", 2, 10), TaxExcluded, &loaded.lists,
         "Part|2|10.00|20.00|2.00"},
        {"sales, not applicable", Line(SalesItemLine, "Part", 2, 10), NotApplicable, &loaded.lists,
         "Part|2|10.00|20.00|0.00"},
        {"sales at a code of 0 %", [] { InvoiceLine l = Line(SalesItemLine, "Free", 3, 1.5); l.TaxCodeID = "4"; l.percentGST = 0; return l; }(),
         TaxExcluded, &loaded.lists, "Free|3|1.50|4.50|0.00"},
        {"no lists: the stored rate", Line(SalesItemLine, "Part", 2, 10), TaxExcluded, nullptr,
         "Part|2|10.00|20.00|2.00"},
        {"code unknown to the lists: the stored rate", storedRate, TaxInclusive, &loaded.lists,
         "Part|2|11.00|22.00|2.00"},
        {"no rate at all", noRate, TaxExcluded, nullptr, "Part|2|10.00|20.00|0.00"},
        {"no quantity or price: the stored amount", fromService, TaxExcluded, &loaded.lists,
         "Service|&#160;|&#160;|12.50|1.25"},
        {"group", Line(GroupLine, "", 2, 0, 40), TaxExcluded, &loaded.lists,
         "GROUP LINE|2|&#160;|40.00|4.00"},
        {"group, inclusive", Line(GroupLine, "Kit", 1, 0, 40), TaxInclusive, &loaded.lists,
         "Kit|1|&#160;|44.00|4.00"},
        {"percent discount", percentOff, TaxExcluded, &loaded.lists, "DISCOUNT|12.5%|&#160;|-5.00|-0.50"},
        {"discount, not applicable", Line(DiscountLine, "Loyalty", 0, 0, -5), NotApplicable, &loaded.lists,
         "Loyalty|&#160;|&#160;|-5.00|0.00"},
        {"description", Line(DescriptionLine, "Note"), TaxExcluded, &loaded.lists,
         "Note|&#160;|&#160;|&#160;|&#160;"},
        {"subtotal text", Line(SubtotalTextLine, "Subtotal", 0, 0, 30), TaxExcluded, &loaded.lists,
         "<p align=\"right\">Subtotal</p>|&#160;|&#160;|30.00|&#160;"},
        {"subtotal text without amount", Line(SubtotalTextLine, "Sub"), TaxExcluded, &loaded.lists,
         "<p align=\"right\">Sub</p>|&#160;|&#160;|&#160;|&#160;"},
    };
    // The line is wrapped in an invoice in the case's tax mode and filled through kRowTemplate.
    for (const Case& c : cases) {
        InvoiceRecord inv = Invoice({c.line});
        inv.taxCalcType = c.mode;
        // Saved with the GST its line shows (its other totals, 0, fit no rule: the
        // line's figures are read from its stored amount).
        const std::string row = c.row;
        // The expected GST is the row's last cell. A blank cell (a description line, a subtotal
        // text) leaves the invoice GST at 0.
        const std::string gst = row.substr(row.rfind('|') + 1);
        // Setting the invoice GST to the line's GST makes the two agree, which is what lets the
        // GST column print at all (see 703).
        if (gst != "&#160;") inv.GST = std::stod(gst);
        const std::vector<std::string> rows =
            Rows(InvoiceRenderer(c.lists, "", "/tmp/t.xml", "B").FillTemplate(kRowTemplate, inv, ""));
        ASSERT_FALSE(rows.empty()) << c.what;
        EXPECT_EQ(rows[0], std::string("1|") + c.row) << c.what;
    }
    // Line GSTs that do not add up to the invoice's GST are not printed beside it.
    InvoiceRecord inv = Invoice({Line(SalesItemLine, "Part", 2, 10)});
    // The line's GST is 2.00, but the invoice says 1.99. Because they disagree, cell E prints
    // blank while the other cells keep their values.
    inv.GST = 1.99;
    const std::vector<std::string> rows = Rows(InvoiceRenderer(&loaded.lists, "", "/tmp/t.xml", "B").FillTemplate(kRowTemplate, inv, ""));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "1|Part|2|10.00|20.00|&#160;");
}

// Quantities print as the invoice file writes them, never in exponent form: below
// 0.001, beyond the service's limit and beside them.
TEST(InvoiceRenderer, QuantitiesPrintInFull) {
    // Exponent forms would appear for very small or very large doubles. Each case expects the
    // plain decimal form, with no trailing zeros.
    const struct {
        LineDetailTypeEnum type;
        double qty;
        const char* printed;
    } cases[] = {{SalesItemLine, 0.0001, "0.0001"},         {SalesItemLine, -0.0005, "-0.0005"},
                 {SalesItemLine, 20000000000, "20000000000"}, {SalesItemLine, 12345678.5, "12345678.5"},
                 {SalesItemLine, 2.5, "2.5"},                 {GroupLine, 0.0002, "0.0002"},
                 {GroupLine, 30000000000, "30000000000"}};
    // Each quantity is put on a line at unit price 1, of a sales or group type.
    for (const auto& c : cases) {
        const std::vector<std::string> rows =
            Rows(Renderer().FillTemplate(kRowTemplate, Invoice({Line(c.type, "Q", c.qty, 1)}), ""));
        ASSERT_FALSE(rows.empty()) << c.printed;
        // The row starts "1|Q|", so the "|" found from offset 4 ends the quantity cell. The
        // compared prefix is "1|Q|" plus the quantity as printed.
        EXPECT_EQ(std::string("1|Q|") + c.printed, rows[0].substr(0, rows[0].find('|', 4))) << rows[0];
    }
}

TEST(InvoiceRenderer, HeaderCodesAndTheirForms) {
    InvoiceRecord inv = Invoice(SalesLines(2));
    inv.TotalExGST = 1122334.5;
    inv.GST = -0.001;
    inv.TotalAmount = 1234567.5;
    inv.taxCalcType = TaxInclusive;
    // 3 and 8 are the invoice and due dates in the list's short-date form. 9 is the message, which
    // prints as a non-breaking space when empty.
    InvoiceRenderer::CodeValues v = Renderer().HeaderValues(inv, "");
    EXPECT_EQ(v['F'] + " " + v['G'] + " " + v['H'] + " " + v['I'], "1,122,334.50 -0.00 1,234,567.50 (inc.GST)");
    EXPECT_EQ(v['3'], ListDateLocale::ShortDate(inv.InvoiceDate));
    EXPECT_EQ(v['8'], ListDateLocale::ShortDate(inv.DueDate));
    EXPECT_EQ(v['9'], "&#160;");
    // Not-applicable mode prints the exclusive label, like exclusive mode.
    inv.taxCalcType = NotApplicable;
    EXPECT_EQ(Renderer().HeaderValues(inv, "")['I'], "(ex.GST)");

    // Every occurrence is replaced; a header code inside the item row repeats in every
    // row; an item code outside the row stays.
    const wxString filled = Renderer().FillTemplate("~4~4[<tr>~A~4:~L:~I</tr>]~A~L", Invoice(SalesLines(2)), "");
    EXPECT_TRUE(filled.StartsWith("10421042[<tr>Item11042:1:(ex.GST)</tr>")) << filled;
    EXPECT_TRUE(filled.EndsWith("<tr>&#160;1042:&#160;:(ex.GST)</tr>]~A~L")) << filled;
    // Two lines still pad to fifteen rows, each repeating 1042 from ~4.
    EXPECT_EQ(Rows(filled).size(), 15u);
}

// Code 7 is the custom-field label and 6 its value. Case by case, an empty value blanks only the
// value, and an empty label blanks both, even when a value is set.
TEST(InvoiceRenderer, CustomFieldAndItsLabel) {
    struct Case {
        const char* value;
        const char* label;
        const char* filled;  // "~7=~6"
    };
    const Case cases[] = {
        {"PO-77", "Order No", "Order No=PO-77"},
        {"", "Order No", "Order No=&#160;"},
        {"PO-77", "", "&#160;=&#160;"},
        {"", "", "&#160;=&#160;"},
        {"A&B <1>", "Ref & Co", "Ref &amp; Co=A&amp;B &lt;1&gt;"},
    };
    for (const Case& c : cases) {
        InvoiceRecord inv = Invoice();
        inv.CustomField1 = c.value;
        const InvoiceRenderer::CodeValues v = Renderer().HeaderValues(inv, c.label);
        // at() rather than [] so that a missing code throws instead of being inserted empty.
        EXPECT_EQ(v.at('7') + "=" + v.at('6'), c.filled) << c.value << "/" << c.label;
    }
}

// Every text field is escaped for "&", "<" and ">". An existing "&amp;" is not escaped twice,
// quotes stay, and "~" codes inside the text are not expanded.
TEST(InvoiceRenderer, InvoiceTextBecomesTextNotMarkup) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    const Case cases[] = {
        {"Tiles & grout", "Tiles &amp; grout"},
        {"Tiles &amp; grout", "Tiles &amp; grout"},
        {"5 < 7 > 3", "5 &lt; 7 &gt; 3"},
        {"<img src=\"/etc/passwd\"/>", "&lt;img src=\"/etc/passwd\"/&gt;"},
        {"</td></tr></tbody></table>", "&lt;/td&gt;&lt;/tr&gt;&lt;/tbody&gt;&lt;/table&gt;"},
        {"Codes ~A ~5 ~L stay", "Codes ~A ~5 ~L stay"},
    };
    for (const Case& c : cases) {
        const wxString text = wxString::FromUTF8(c.text);
        const wxString escaped = wxString::FromUTF8(c.escaped);
        InvoiceRecord inv = Invoice({Line(SalesItemLine, c.text, 1, 1)});
        // The same text goes into the number, address, message, custom field, label and
        // description, so one case checks every field's escaping.
        inv.InvoiceNum = text;
        inv.BillAddress = text + "\nLine 2";
        inv.Message = text;
        inv.CustomField1 = text;
        InvoiceRenderer::CodeValues v = Renderer().HeaderValues(inv, text);
        // The codes are 4 (number), 6 (custom value), 7 (label) and 9 (message). Code 5, the
        // address, keeps its line break after the escaped text.
        for (const char code : {'4', '6', '7', '9'}) EXPECT_EQ(v[code], escaped) << c.text << " ~" << code;
        EXPECT_EQ(v['5'], escaped + "\nLine 2") << c.text;
        // The item description reaches the row's ~A escaped as well.
        EXPECT_EQ(Rows(Renderer().FillTemplate("<tr>~A</tr>", inv, text))[0], std::string(c.escaped)) << c.text;
    }
}

// When the logo file reads, code 1 is an img tag with its full path, escaped for attribute use:
// "&", quotes, "<" and ">" all become entities.
TEST(InvoiceRenderer, LogoImageOnlyWhenReadable) {
    TempDir dir;
    const wxString logo = dir.File("Tom & \"Jo\" <logo>.png");
    WriteBytes(logo, ReadBytes(DataFile("pdf/logo.png")));
    EXPECT_EQ(Renderer(nullptr, logo).HeaderValues(Invoice(), "")['1'],
              "<img src =\"" + dir.Path() + "/Tom &amp; &quot;Jo&quot; &lt;logo&gt;.png\" /><br/>");

    // A bare name is looked up in the working folder and printed with its full path.
    const wxString cwd = wxFileName::GetCwd();
    // A bare or empty logo name resolves against the working folder. The working folder is changed
    // to the temporary one and restored at 813, so later tests keep their own.
    wxFileName::SetCwd(dir.Path());
    WriteBytes(dir.File("logo.png"), ReadBytes(DataFile("pdf/logo.png")));
    EXPECT_EQ(InvoiceRenderer(nullptr, "", "", "B").HeaderValues(Invoice(), "")['1'],
              "<img src =\"" + dir.Path() + "/logo.png\" /><br/>");
    wxFileName::SetCwd(cwd);

    // An unreadable logo leaves ~1 empty. BeforeFirst('<') keeps only the text before the first
    // row, "[]".
    LogCapture log;
    EXPECT_EQ(Renderer(nullptr, dir.File("missing.png")).FillTemplate("[~1]<tr>~A</tr>", Invoice(), "").BeforeFirst('<'),
              "[]");
    // A missing logo raises no error message: it only writes "No readable logo file" to the log
    // file.
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_NE(LogFileText().find("No readable logo file"), std::string::npos);
}

// The item row is found only when a plain "<tr>" comes before ~A and a "</tr>" follows. Without
// them, header codes are still filled, ~A and ~L stay as written, and exactly one error names the
// template.
TEST(InvoiceRenderer, TemplatesWithoutAnItemRow) {
    struct Case {
        const char* what;
        const char* text;
        const char* filled;
    };
    const Case cases[] = {
        {"no ~A", "<tr>~4 ~L</tr>", "<tr>1042 ~L</tr>"},
        {"no <tr> before ~A", "~A<tr>~L</tr>", "~A<tr>~L</tr>"},
        {"only a row with attributes", "<tr class=\"x\">~A</tr>", "<tr class=\"x\">~A</tr>"},
        {"no </tr> after the row", "<tr>~A ~4", "<tr>~A 1042"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(Renderer().FillTemplate(c.text, Invoice(SalesLines(1)), ""), c.filled) << c.what;
        // The message ends with the template path, "/tmp/t.xml" from Renderer().
        EXPECT_EQ(log.Errors(), std::vector<wxString>{"Found no valid format information for invoice items list.\n/tmp/t.xml"})
            << c.what;
    }
    // A row tag with attributes is not the row: the nearest plain one before "~A" is.
    const wxString filled =
        Renderer().FillTemplate("<tr>~L</tr><tr bgcolor=\"#eee\">~A</tr>", Invoice(SalesLines(1)), "");
    // The repeated row runs from the plain "<tr>" to its own "</tr>", so "<tr>~L</tr>" is the row:
    // it is numbered, then padded with blanks. The attributed row holding ~A is left as written.
    EXPECT_TRUE(filled.StartsWith("<tr>1</tr><tr>&#160;</tr>")) << filled;
    EXPECT_TRUE(filled.EndsWith("<tr bgcolor=\"#eee\">~A</tr>")) << filled;
}

// ---- the printed file ----------------------------------------------------------------

namespace {

// A company of the fixture, printing through the default template.
class PrintedInvoice : public ::testing::Test {
protected:
    // The program's resources are those of the source tree.
    void SetUp() override { SetProgramFolderForTests(DataFile("../..")); }
    // Clears the program folder so the next test does not resolve templates against the source
    // tree.
    void TearDown() override { SetProgramFolderForTests(wxString()); }

    // Empty template and block names select format1.xml from the resources and a block built from
    // the loaded company information.
    InvoiceRenderer DefaultRenderer(const wxString& logo) { return InvoiceRenderer(&lists_.lists, logo, "", ""); }

    // The first three lines are always present, so Sample(2) and Sample(3) both hold three. Each
    // visit from 4 up adds 20.00 net and 2.00 GST: Sample(40) has 37 visits, giving 1017.73,
    // 101.77 and 1119.50.
    static InvoiceRecord Sample(int lines) {
        InvoiceRecord inv = Invoice();
        inv.BillAddress = "Harbour Cafe & Bar\n1 Wharf Road\nBalmain NSW 2041";
        inv.Message = "Thank you for your business.";
        inv.CustomField1 = "PO-7781";
        inv.lines.push_back(Line(SalesItemLine, "Espresso machine service", 2, 100));
        inv.lines.push_back(Line(SalesItemLine, "Grinder burrs (set)", 1, 77.73));
        inv.lines.push_back(Line(SubtotalTextLine, "Subtotal", 0, 0, 277.73));
        for (int i = 4; i <= lines; ++i)
            inv.lines.push_back(Line(SalesItemLine, wxString::Format("Cleaning visit %d", i).utf8_str(), 1, 20));
        // 200.00 and 77.73 with GSTs of 20.00 and 7.77, and 20.00 with 2.00 for each visit.
        const int visits = std::max(0, lines - 3);
        inv.TotalExGST = 277.73 + 20 * visits;
        inv.GST = 27.77 + 2 * visits;
        inv.TotalAmount = 305.50 + 22 * visits;
        return inv;
    }

    // Declared before out_, so the company files exist before any output folder is made.
    LoadedLists lists_;
    TempDir out_;
};

}  // namespace

// One A4 page with one logo image of 278 × 139 pixels. Every font is embedded and subset, and the
// values appear in order.
TEST_F(PrintedInvoice, DefaultTemplateGivesOneA4TaxInvoice) {
    const wxString pdf = out_.File("Invoice#1042.pdf");
    LogCapture log;
    ASSERT_TRUE(DefaultRenderer(DataFile("pdf/logo.png")).MakePdf(Sample(3), pdf, "Order No"));
    EXPECT_TRUE(log.Errors().empty());

    const std::string info = PdfInfo(pdf);
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    // pdfimages lists page, image number, type, width and height in that order. This line is page
    // 1, image 0.
    EXPECT_NE(Shell("pdfimages -list " + Quote(pdf)).find("\n   1     0 image     278   139"), std::string::npos);
    const std::vector<std::string> fonts = Lines(Shell("pdffonts " + Quote(pdf)));
    ASSERT_GT(fonts.size(), 2u);
    // pdffonts prints two header lines. Every later line must say yes for embedded and subset, in
    // either form of Unicode mapping.
    for (size_t i = 2; i < fonts.size(); ++i)
        EXPECT_TRUE(std::regex_search(fonts[i], std::regex(" yes +yes +(yes|no) +\\d+ +\\d+$"))) << fonts[i];

    // The values in order on their lines.
    const std::string text = Shell("pdftotext -layout " + Quote(pdf) + " -");
    const std::string invoiceDate(ListDateLocale::ShortDate(Sample(3).InvoiceDate).utf8_str());
    const std::string dueDate(ListDateLocale::ShortDate(Sample(3).DueDate).utf8_str());
    const std::string expected[] = {
        R"(TAX INVOICE)",
        R"(Fernbrook Joinery\s+Invoice No:\s+1042)",
        R"(PO Box 7)",
        R"(Invoice Date:\s+)" + invoiceDate,
        R"(Due Date:\s+)" + dueDate,
        R"(Phone: 02 5550 1234\s+Order No\s+PO-7781)",
        R"(BILL TO)",
        R"(Harbour Cafe & Bar)",
        R"(1 Wharf Road)",
        R"(#\s+Description\s+Qty\s+Unit Price\s+GST\s+Amount\s+\(ex.GST\))",
        R"(1\s+Espresso machine service\s+2\s+100.00\s+20.00\s+200.00)",
        R"(2\s+Grinder burrs \(set\)\s+1\s+77.73\s+7.77\s+77.73)",
        R"(3\s+Subtotal\s+277.73)",
        R"(Thank you for your business.\s+Total ex GST\s+277.73)",
        R"(GST\s+27.77)",
        R"(Total inc GST\s+305.50)",
        R"(Please quote invoice number 1042 with your payment.)",
    };
    // Each pattern is searched only after the end of the previous match, so the expected lines
    // must appear in this order.
    size_t from = 0;
    for (const std::string& e : expected) {
        std::smatch m;
        const std::string rest = text.substr(from);
        ASSERT_TRUE(std::regex_search(rest, m, std::regex(e))) << e << "\n" << text;
        from += m.position(0) + m.length(0);
    }

    // The totals line up with the amount column.
    const std::vector<Word> words = Words(pdf);
    // FindWord returns null when the word is absent, hence the check before the positions are
    // read.
    const Word* rowAmount = FindWord(words, "200.00");
    const Word* total = FindWord(words, "305.50");
    ASSERT_TRUE(rowAmount && total);
    // The right edges of the row amount and the total may differ by at most one point.
    EXPECT_NEAR(total->xMax, rowAmount->xMax, 1.0);
}

// Forty lines overflow the first page. The last visit line, the repeated column heads and the
// totals are all on page 2, and the totals sit below the last line and above the bottom 20 mm of
// the 297 mm page.
TEST_F(PrintedInvoice, LongInvoiceContinuesOnASecondPage) {
    const wxString pdf = out_.File("long.pdf");
    ASSERT_TRUE(DefaultRenderer("").MakePdf(Sample(40), pdf, ""));
    EXPECT_EQ(Pages(pdf), 2);
    const std::vector<Word> words = Words(pdf);
    const Word* last = FindWord(words, "40");
    const Word* totalLabel = FindWord(words, "Total");
    // Index 1 picks the second "Description" in the file, the heading repeated on the second page.
    const Word* heading = FindWord(words, "Description", 1);
    ASSERT_TRUE(last && totalLabel && heading);
    EXPECT_EQ(last->page, 2);
    EXPECT_EQ(heading->page, 2);  // the column heads repeat
    EXPECT_EQ(totalLabel->page, 2);
    EXPECT_GT(totalLabel->yMin, last->yMax);
    EXPECT_LT(totalLabel->yMax, 297 * kPtPerMm - 20 * kPtPerMm);
}

// A description with the control characters 0x01 and 0x1B still prints. It reads back as "Espresso
// machine service", so those characters leave nothing in the text.
TEST_F(PrintedInvoice, ControlCharactersFromTheServiceDoNotStopThePrint) {
    InvoiceRecord inv = Sample(3);
    inv.lines[0].Description = wxString("Espresso\x01 machine\x1b service");
    const wxString pdf = out_.File("control.pdf");
    LogCapture log;
    ASSERT_TRUE(DefaultRenderer("").MakePdf(inv, pdf, ""));
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_NE(Shell("pdftotext -layout " + Quote(pdf) + " -").find("Espresso machine service"), std::string::npos);
}

// Each failure must log exactly one error, with the reason and the path, and leave no PDF behind.
TEST_F(PrintedInvoice, FailuresAreReportedOnceAndWriteNothing) {
    const wxString pdf = out_.File("out.pdf");
    const wxString badTemplate = out_.File("bad.xml");
    WriteBytes(badTemplate, "<table><tbody>\n<tr><td>~A</td></tr>\n<b>~4</tbody></table>");
    InvoiceRecord invalid = Sample(3);
    invalid.valid = false;
    struct Case {
        const char* what;
        InvoiceRenderer renderer;
        InvoiceRecord invoice;
        wxFileName output;
        wxString message;
    };
    // "/proc/self/mem" exists and is not a folder, but reading it as a file fails, which gives the
    // opening error rather than "not found".
    const Case cases[] = {
        {"invalid invoice", DefaultRenderer(""), invalid, pdf, "No invoice data to print."},
        {"missing template", InvoiceRenderer(nullptr, "", out_.File("none.xml"), "B"), Sample(3), pdf,
         "Invoice format file not found.\n" + out_.File("none.xml")},
        {"template is a folder", InvoiceRenderer(nullptr, "", out_.Path() + "/", "B"), Sample(3), pdf,
         "Invoice format file not found.\n" + out_.Path() + "/"},
        {"template that cannot be read", InvoiceRenderer(nullptr, "", "/proc/self/mem", "B"), Sample(3), pdf,
         "Error opening invoice format file.\n/proc/self/mem"},
        {"no output name", DefaultRenderer(""), Sample(3), wxFileName(out_.Path() + "/"),
         "Error creating invoice PDF file.\n" + out_.Path() + "/"},
        {"markup the layer refuses", InvoiceRenderer(nullptr, "", badTemplate, "B"), Sample(3), pdf,
         "Error creating invoice PDF file.\n" + pdf + "\nError in the layout markup at line 3, column 10:\n"
                                                      "mismatched tag"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        InvoiceRenderer renderer = c.renderer;
        EXPECT_FALSE(renderer.MakePdf(c.invoice, c.output, "")) << c.what;
        const std::vector<wxString> errors = log.Errors();
        EXPECT_EQ(errors.size(), 1u) << c.what;
        EXPECT_EQ(std::string((errors.empty() ? wxString() : errors[0]).utf8_str()), std::string(c.message.utf8_str()))
            << c.what;
        // Checks the ordinary output name after each case. The "no output name" case writes
        // nowhere else, so the same check covers it.
        EXPECT_FALSE(Exists(pdf)) << c.what;
    }
}

// The save fails at the rename step, so the error names the PDF twice (creating, then writing) and
// the earlier file keeps its bytes.
TEST_F(PrintedInvoice, FailedSaveKeepsTheOldFile) {
    const wxString pdf = out_.File("Invoice#1042.pdf");
    WriteBytes(pdf, "old invoice");
    LogCapture log;
    // Arms the failure for the next save only.
    SafeSave::FailNextSaveAt(SafeSave::Step::Rename);
    EXPECT_FALSE(DefaultRenderer("").MakePdf(Sample(3), pdf, ""));
    const std::vector<wxString> errors = log.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].StartsWith("Error creating invoice PDF file.\n" + pdf + "\nError writing PDF file.\n" + pdf))
        << errors[0];
    EXPECT_EQ(ReadBytes(pdf), "old invoice");

    // A folder the user may not write to, as another user sees it.
    TempDir locked;
    const wxString target = locked.File("Invoice#1042.pdf");
    WriteBytes(target, "old invoice");
    // The folder is made read-only. A user with full rights could still write there, so the print
    // runs in a child process that drops to the "nobody" user first.
    ASSERT_EQ(::chmod(locked.Path().utf8_str(), 0555), 0);
    // The child returns 2 if it cannot drop its rights, 3 if the print succeeds, 4 if the expected
    // error is missing or repeated, and 0 otherwise.
    const int code = RunInChild([&] {
        if (!DropToNobody()) return 2;
        LogCapture childLog;
        if (DefaultRenderer("").MakePdf(Sample(3), target, "")) return 3;
        const std::vector<wxString> e = childLog.Errors();
        // The child cannot write the log file either; that is reported apart.
        const wxString expected = "Error creating invoice PDF file.\n" + target + "\nError writing PDF file.\n" + target;
        return std::count_if(e.begin(), e.end(), [&](const wxString& m) { return m.StartsWith(expected); }) == 1 ? 0 : 4;
    });
    EXPECT_EQ(code, 0);
    ::chmod(locked.Path().utf8_str(), 0755);
    EXPECT_EQ(ReadBytes(target), "old invoice");
}

// A portrait logo keeps to the height of its cell: a short invoice stays on one page.
TEST_F(PrintedInvoice, APortraitLogoKeepsToItsCell) {
    const wxString pdf = out_.File("Invoice#1042.pdf");
    ASSERT_TRUE(DefaultRenderer(DataFile("pdf/tall-logo.png")).MakePdf(Sample(2), pdf, "Order No"));
    const std::string info = PdfInfo(pdf);
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    const std::string text = Shell("pdftotext -layout " + Quote(pdf) + " -");
    EXPECT_NE(text.find("Total inc GST"), std::string::npos) << text;
}

// An unreadable image logs one error naming the file, but MakePdf still succeeds and prints the
// invoice without the logo.
TEST_F(PrintedInvoice, LogoThatIsNoImageIsReportedAndTheInvoicePrinted) {
    const wxString logo = out_.File("logo.png");
    WriteBytes(logo, "not a picture");
    const wxString pdf = out_.File("out.pdf");
    LogCapture log;
    EXPECT_TRUE(DefaultRenderer(logo).MakePdf(Sample(3), pdf, ""));
    EXPECT_EQ(log.Errors(), std::vector<wxString>{"Error reading image file.\n" + logo});
    EXPECT_NE(Shell("pdftotext " + Quote(pdf) + " -").find("TAX INVOICE"), std::string::npos);
}

// The same text is given in UTF-8, UTF-8 with a byte-order mark, and Windows-1252. Each must print
// "Café 1042", which pdftotext writes back in UTF-8.
TEST_F(PrintedInvoice, TemplateTextIsDecodedAsTheProgramReadsTextFiles) {
    // A minimal template: one column and an item row with ~A, so the three sample lines print
    // after the text being decoded.
    const std::string items = "<table><colgroup><col width=\"50\"/></colgroup><tbody><tr><td>~A</td></tr></tbody></table>";
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"UTF-8", "<p>Caf\xC3\xA9 ~4</p>" + items},
        {"UTF-8 with BOM", "\xEF\xBB\xBF<p>Caf\xC3\xA9 ~4</p>" + items},
        {"Windows-1252", "<p>Caf\xE9 ~4</p>" + items},
    };
    for (const auto& c : cases) {
        const wxString layout = out_.File("layout.xml"), pdf = out_.File("out.pdf");
        WriteBytes(layout, c.bytes);
        LogCapture log;
        EXPECT_TRUE(InvoiceRenderer(nullptr, "", layout, "B").MakePdf(Sample(3), pdf, "")) << c.what;
        EXPECT_TRUE(log.Errors().empty()) << c.what;
        const std::string text = Shell("pdftotext " + Quote(pdf) + " -");
        EXPECT_NE(text.find("Caf\xC3\xA9 1042"), std::string::npos) << c.what << "\n" << text;
        EXPECT_NE(text.find("Espresso machine service"), std::string::npos) << c.what;
    }
}

// The company name goes into the block escaped, so its "<" and ">" print as characters rather than
// being read as tags.
TEST_F(PrintedInvoice, CompanyNameWithMarkupCharactersPrints) {
    // The address block is built from the company information when the user gave none.
    lists_.lists.companyInfo.CompanyName = "Fernbrook <Joinery> & Sons";
    const wxString pdf = out_.File("out.pdf");
    LogCapture log;
    ASSERT_TRUE(DefaultRenderer("").MakePdf(Sample(3), pdf, ""));
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_NE(Shell("pdftotext " + Quote(pdf) + " -").find("Fernbrook <Joinery> & Sons"), std::string::npos);
}

namespace {

// Numbered words "d0001" ... "d<count>": a description whose every word can be found in
// the file, in order.
constexpr int kTallRowWords = 110;

// Words "d0001" to "d<count>", each padded to four digits. Up to 9999 they all match the pattern
// "d[0-9]{4}", and they sort in the order written.
wxString NumberedWords(int count) {
    wxString text;
    for (int i = 1; i <= count; ++i) text += wxString::Format(i > 1 ? " d%04d" : "d%04d", i);
    return text;
}

// The numbered words of the file in pdftotext's order, with the page each is on.
std::vector<std::pair<std::string, int>> NumberedWordsIn(const wxString& pdf) {
    std::vector<std::pair<std::string, int>> found;
    for (const Word& w : Words(pdf))
        if (std::regex_match(w.text, std::regex("d[0-9]{4}"))) found.emplace_back(w.text, w.page);
    return found;
}

}  // namespace

// A 1500-word description must print every word once, in order, over three or more pages. The
// lines after it and the totals must follow on the last page.
TEST_F(PrintedInvoice, LongDescriptionContinuesOverPagesWithEveryWord) {
    InvoiceRecord inv = Sample(3);
    inv.lines[1].Description = NumberedWords(1500);
    const wxString pdf = out_.File("long.pdf");
    LogCapture log;
    ASSERT_TRUE(DefaultRenderer("").MakePdf(inv, pdf, ""));
    EXPECT_TRUE(log.Errors().empty());
    const int pages = Pages(pdf);
    EXPECT_GE(pages, 3);
    std::vector<std::string> printed;
    std::istringstream text(Shell("pdftotext " + Quote(pdf) + " -"));
    // Only the numbered words are kept, so the printed sequence can be compared directly with the
    // description's own words.
    for (std::string word; text >> word;)
        if (std::regex_match(word, std::regex("d[0-9]{4}"))) printed.push_back(word);
    std::vector<std::string> expected;
    std::istringstream words(std::string(inv.lines[1].Description.utf8_str()));
    for (std::string word; words >> word;) expected.push_back(word);
    EXPECT_EQ(printed, expected);
    // The rows after it and the totals follow on the last page, which holds the end of
    // the description too: no page of blank rows and totals alone.
    const std::vector<Word> all = Words(pdf);
    const Word* subtotal = FindWord(all, "Subtotal");
    const Word* total = FindWord(all, "Total");
    ASSERT_TRUE(subtotal && total);
    EXPECT_EQ(subtotal->page, pages);
    EXPECT_EQ(total->page, pages);
    const auto numbered = NumberedWordsIn(pdf);
    ASSERT_FALSE(numbered.empty());
    EXPECT_EQ(numbered.back().second, pages);
    // No word may reach into the bottom 20 mm of the page, on any page.
    double lowest = 0;
    for (const Word& w : all) lowest = std::max(lowest, w.yMax);
    EXPECT_LT(lowest, 297 * kPtPerMm - 20 * kPtPerMm);
}

// A 2000-pixel-wide logo must shrink to fit its cell and leave the invoice number clear to its
// right.
TEST_F(PrintedInvoice, LargeLogoStaysInItsCell) {
    const wxString pdf = out_.File("logo.pdf");
    LogCapture log;
    ASSERT_TRUE(DefaultRenderer(DataFile("pdf/wide-logo.png")).MakePdf(Sample(2), pdf, ""));
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_EQ(Pages(pdf), 1);
    // 2000 pixels across the address cell of 115 mm less 1 mm of padding each side.
    const std::vector<std::string> lines = Lines(Shell("pdfimages -list " + Quote(pdf)));
    ASSERT_EQ(lines.size(), 3u);
    // The third line of pdfimages output is the image; the two before it are headers. Twelve
    // columns are skipped, and the thirteenth is the horizontal pixels per inch.
    std::istringstream fields(lines[2]);
    std::string skip;
    double xppi = 0;
    for (int i = 0; i < 12; ++i) fields >> skip;
    fields >> xppi;
    ASSERT_GT(xppi, 0);
    // The width in millimetres is 2000 / xppi × 25.4. For example, xppi 450 gives 112.9 mm. The
    // limit is 113 mm of room plus half a millimetre.
    EXPECT_LE(2000 / xppi * 25.4, 113.5);
    // The invoice number and dates keep their column, clear of the logo.
    const std::vector<Word> words = Words(pdf);
    const Word* number = FindWord(words, "1042");
    ASSERT_NE(number, nullptr);
    // The number must start right of the 10 mm margin plus the 115 mm address cell.
    EXPECT_GT(number->xMin, (10 + 115) * kPtPerMm);
}

// Four lines pad to fifteen rows with eleven blanks. The blanks must not push the totals onto a
// second page.
TEST_F(PrintedInvoice, BlankRowsAddNoPage) {
    // Four lines, one of them tall: they and the totals fill most of the page, leaving
    // less room than the eleven blank rows would take.
    InvoiceRecord inv = Sample(4);
    inv.lines[1].Description = NumberedWords(kTallRowWords);
    const wxString pdf = out_.File("tall.pdf");
    ASSERT_TRUE(DefaultRenderer(DataFile("pdf/logo.png")).MakePdf(inv, pdf, ""));
    EXPECT_EQ(Pages(pdf), 1);
    const std::vector<Word> words = Words(pdf);
    const Word* total = FindWord(words, "Total");
    ASSERT_NE(total, nullptr);
    EXPECT_LT(total->yMax, 297 * kPtPerMm - 20 * kPtPerMm);
    // All 110 words of the tall description must still print.
    EXPECT_EQ(NumberedWordsIn(pdf).size(), static_cast<size_t>(kTallRowWords));
}

// Amounts up to the service's ten integer digits, and a small quantity written in full,
// print on one line in every column, the totals among them, and the invoice keeps to
// one page.
TEST_F(PrintedInvoice, AmountsOfTenIntegerDigitsPrintOnOneLine) {
    struct Case {
        double qty, unit;
        std::vector<std::string> lines;  // in order on the page
        double exTax, tax, total;        // as saved: the net, its GST (a half cent up) and both
    } cases[] = {
        {1000, 12345.67, {R"(1\s+Wide\s+1000\s+12,345.67\s+1,234,567.00\s+12,345,670.00)",
                          R"(Total ex GST\s+12,345,670.00)", R"(GST\s+1,234,567.00)",
                          R"(Total inc GST\s+13,580,237.00)"},
         12345670.00, 1234567.00, 13580237.00},
        // The tax's last cent is a tie: the layout is the point here.
        {12345, 99999.99, {R"(1\s+Wide\s+12345\s+99,999.99\s+123,449,987.6\d\s+1,234,499,876.55)",
                           R"(Total ex GST\s+1,234,499,876.55)", R"(GST\s+123,449,987.6\d)",
                           R"(Total inc GST\s+1,357,949,864.2\d)"},
         1234499876.55, 123449987.66, 1357949864.21},
        {1, 9090909090.90, {R"(1\s+Wide\s+1\s+9,090,909,090.90\s+909,090,909.09\s+9,090,909,090.90)",
                            R"(Total inc GST\s+9,999,999,999.99)"},
         9090909090.90, 909090909.09, 9999999999.99},
        {-1, 9090909090.90, {R"(1\s+Wide\s+-1\s+9,090,909,090.90\s+-909,090,909.09\s+-9,090,909,090.90)",
                             R"(Total ex GST\s+-9,090,909,090.90)", R"(GST\s+-909,090,909.09)",
                             R"(Total inc GST\s+-9,999,999,999.99)"},
         -9090909090.90, -909090909.09, -9999999999.99},
        // A small quantity in full, not in an exponent form that wrapped in its column.
        {0.0001, 100, {R"(1\s+Wide\s+0\.0001\s+100\.00\s+0\.00\s+0\.01)"}, 0.01, 0.00, 0.01},
    };
    // Each case saves its own totals, then checks the page count and the ordered patterns in the
    // text of the page.
    for (const Case& c : cases) {
        InvoiceRecord inv = Invoice({Line(SalesItemLine, "Wide", c.qty, c.unit)});
        inv.TotalExGST = c.exTax;
        inv.GST = c.tax;
        inv.TotalAmount = c.total;
        const wxString pdf = out_.File("wide.pdf");
        ASSERT_TRUE(DefaultRenderer("").MakePdf(inv, pdf, ""));
        EXPECT_EQ(Pages(pdf), 1) << c.unit;
        const std::string text = Shell("pdftotext -layout " + Quote(pdf) + " -");
        // As at 922, each pattern is searched after the previous match, so the columns must come
        // out in this order.
        size_t from = 0;
        for (const std::string& e : c.lines) {
            std::smatch m;
            const std::string rest = text.substr(from);
            ASSERT_TRUE(std::regex_search(rest, m, std::regex(e))) << e << "\n" << text;
            from += m.position(0) + m.length(0);
        }
    }
}

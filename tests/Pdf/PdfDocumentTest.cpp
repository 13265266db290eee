// The PDF layer, checked through what poppler reads back out of the files.
#include "Pdf/PdfDocument.h"

#include "Common/SafeSave.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PdfProbe.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <regex>
#include <sstream>

// Readable failures for the system's strings.
void PrintTo(const wxString& s, std::ostream* os) { *os << '"' << s.utf8_str() << '"'; }

namespace {

// A fresh A4 document set up as the invoice printer sets it up.
struct Doc {
    // Sizes are given in millimetres, which every position check below turns into points with
    // kPtPerMm; A4 then reads back as 595.276 × 841.89 points, which is 210 × 297 mm at 72/25.4
    // points per millimetre.
    PdfDocument pdf{wxPORTRAIT, "mm", wxPAPER_A4};
    // Several tests rely on these settings. 12 pt text gives the 15 pt line (1.25 × 12) that the
    // row and paragraph spacing checks measure. The 2.78 image scale turns the 278-pixel invoice
    // logo into 100 points.
    Doc() {
        pdf.AddPage();
        // The catalog test reads these two settings back as /OpenAction [page /Fit] and
        // /PageLayout /OneColumn.
        pdf.SetDisplayMode(PdfZoom::FullPage, PdfLayout::Continuous, 100);
        // At 2.78 image pixels per point an image is placed at 72 × 2.78 ≈ 200 pixels per inch
        // unless markup gives it a width, as the pdfimages checks expect.
        pdf.SetImageScale(2.78);
        // The font test expects LiberationSans to be what is embedded for this face.
        pdf.SetFont("Arial", "", 12);
    }
};

// Builds a fresh document, writes the markup into it and saves it in dir. A failed save is only a
// non-fatal expectation, so the path is returned either way and the caller goes on to probe it.
// Calls that keep the default name in one TempDir overwrite the same out.pdf, as the
// unreadable-image loop does.
wxString WriteOne(const TempDir& dir, const wxString& markup, const char* name = "out.pdf") {
    // A new Doc per call, so no state of an earlier document reaches this one.
    Doc doc;
    doc.pdf.WriteXml(markup);
    const wxString path = dir.File(name);
    EXPECT_TRUE(doc.pdf.SaveAsFile(path));
    return path;
}

// Reads the invoice layout as UTF-8 and puts the data file's full path in place of every @LOGO@,
// so the img source resolves whatever the working directory is.
wxString InvoiceMarkup() {
    wxString text = wxString::FromUTF8(ReadBytes(DataFile("pdf/invoice.xml")));
    text.Replace("@LOGO@", DataFile("pdf/logo.png"));
    return text;
}

// Rows of a six-column item table, as the invoice printer fills them.
wxString ItemTable(int rows) {
    // Each row's amount is "<i>.00", a word found once in the file, so a test can find each row
    // and see it was printed exactly once; the thead is what must repeat at the top of a continued
    // page.
    wxString t =
        "<table border=\"1\" cellpadding=\"1\"><colgroup><col width=\"10\"/><col width=\"100\"/>"
        "<col width=\"20\"/><col width=\"20\"/><col width=\"40\"/></colgroup>"
        "<thead><tr><td>#</td><td>Description</td><td>Qty</td><td>Price</td><td>Amount</td></tr></thead><tbody>";
    // Rows are numbered from 1; rows ≤ 0 leaves a table with the header alone.
    for (int i = 1; i <= rows; ++i)
        t += wxString::Format("<tr><td>%d</td><td>Item %d</td><td align=\"right\">1</td><td align=\"right\">9.95"
                              "</td><td align=\"right\">%d.00</td></tr>",
                              i, i, i);
    return t + "</tbody></table>";
}

// ---- the invoice page ----------------------------------------------------------------

class InvoicePage : public ::testing::Test {
protected:
    // The invoice is written and its words extracted once for the whole suite. Every InvoicePage
    // test reads the same file and word list, so none of them may change it.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        path_ = new wxString(WriteOne(*dir_, InvoiceMarkup()));
        words_ = new std::vector<Word>(Words(*path_));
    }
    // Deleted in the reverse order of creation, after the suite's last test.
    static void TearDownTestSuite() {
        delete words_;
        delete path_;
        delete dir_;
    }
    // Held by pointer, so they are built only in SetUpTestSuite and exist only between it and
    // TearDownTestSuite.
    static TempDir* dir_;
    static wxString* path_;
    static std::vector<Word>* words_;
};
// Definitions of the static members; as statics they are null until the suite is set up.
TempDir* InvoicePage::dir_;
wxString* InvoicePage::path_;
std::vector<Word>* InvoicePage::words_;

TEST_F(InvoicePage, IsOneA4Page) {
    // pdfinfo's "Page size" line holds the A4 size in points. Searching for "rror" catches both
    // "Error" and "error" in its report.
    const std::string info = PdfInfo(*path_);
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(Page size:\s+595.276 x 841.89 pts \(A4\))"))) << info;
    EXPECT_EQ(Pages(*path_), 1);
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;
}

TEST_F(InvoicePage, FontsAreEmbeddedLiberation) {
    const std::vector<std::string> lines = Lines(Shell("pdffonts " + Quote(*path_)));
    ASSERT_GT(lines.size(), 2u);
    bool regular = false, bold = false;
    for (size_t i = 2; i < lines.size(); ++i) {
        std::istringstream fields(lines[i]);
        std::string name;
        fields >> name;
        // find rather than equality lets a prefix before the font name pass; "regular" counts only
        // a LiberationSans name without Bold.
        regular |= name.find("LiberationSans") != std::string::npos && name.find("Bold") == std::string::npos;
        bold |= name.find("LiberationSans-Bold") != std::string::npos;
        // " yes " in a font's line is taken to be its embedded column.
        EXPECT_NE(lines[i].find(" yes "), std::string::npos) << "not embedded: " << lines[i];
    }
    EXPECT_TRUE(regular);
    EXPECT_TRUE(bold);
}

TEST_F(InvoicePage, CellsStandInTheirColumns) {
    // The words were extracted once in SetUpTestSuite; each lookup here reads that shared list.
    const std::vector<Word>& w = *words_;
    // Columns of the item table: left edge at 10 mm, then 10, 85, 20, 25, 20, 30 mm.
    const double left = 10 * kPtPerMm;
    // Cumulative column edges from the page's left side: 10, 20, 105, 125, 150, 170 and 200 mm.
    // Column c lies between edges[c] and edges[c + 1].
    const double edges[] = {left, left + 10 * kPtPerMm, left + 95 * kPtPerMm, left + 115 * kPtPerMm,
                            left + 140 * kPtPerMm, left + 160 * kPtPerMm, left + 190 * kPtPerMm};
    struct Case {
        const char* text;
        int column;
        bool right;
    };
    const Case cases[] = {
        {"Description", 1, false}, {"Espresso", 1, false}, {"Qty", 2, true},   {"2", 2, true},
        {"110.00", 3, true},       {"85.50", 3, true},     {"20.00", 4, true}, {"220.00", 5, true},
        {"305.50", 5, true},       {"Amount", 5, true},
    };
    // Each word must lie wholly inside its column and sit against the side its alignment names.
    for (const Case& c : cases) {
        const Word* word = FindWord(w, c.text);
        ASSERT_NE(word, nullptr) << c.text;
        EXPECT_GT(word->xMin, edges[c.column]) << c.text;
        EXPECT_LT(word->xMax, edges[c.column + 1]) << c.text;
        // Right-aligned cells end at the cell's right padding of 1 mm.
        if (c.right) {
            // A right-aligned word ends 1 mm of padding inside the column's right edge, within 1
            // pt. A left-aligned word starts 1 mm inside the left edge, within 1.5 pt.
            EXPECT_NEAR(word->xMax, edges[c.column + 1] - kPtPerMm, 1.0) << c.text;
        } else {
            EXPECT_NEAR(word->xMin, edges[c.column] + kPtPerMm, 1.5) << c.text;
        }
    }
    // A right-aligned paragraph inside a cell.
    const Word* subtotal = FindWord(w, "Subtotal");
    ASSERT_NE(subtotal, nullptr);
    // edges[2] is the right edge of the Description column, at 105 mm, so the subtotal ends
    // against that column's right padding.
    EXPECT_NEAR(subtotal->xMax, edges[2] - kPtPerMm, 1.0);
}

TEST_F(InvoicePage, LinesOfTheBillToAndTheAddressStayApart) {
    // -layout keeps the page's lines as lines. lineOf returns the index of the first line that
    // contains the text, or -1.
    const std::vector<std::string> lines = Lines(Shell("pdftotext -layout " + Quote(*path_) + " -"));
    auto lineOf = [&](const std::string& text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
        return -1;
    };
    const char* billTo[] = {"Harbour Cafe & Bar", "1 Wharf Road", "Balmain NSW 2041"};
    const char* company[] = {"Demo Company Pty Ltd", "12 Example Street", "Sydney NSW 2000", "Phone: 02 9999 0000"};
    // Each group is checked on its own, with previous reset: within a group every part must stand
    // on a later line than the one before, though the two groups may share lines.
    for (const auto& group : {std::vector<const char*>(std::begin(billTo), std::end(billTo)),
                              std::vector<const char*>(std::begin(company), std::end(company))}) {
        int previous = -1;
        for (const char* text : group) {
            const int at = lineOf(text);
            ASSERT_GE(at, 0) << text;
            EXPECT_GT(at, previous) << text;
            previous = at;
        }
    }
    // The non-breaking space of an empty field reads as a space.
    EXPECT_GE(lineOf("Grinder burrs (set)"), 0);
    EXPECT_GT(lineOf("TAX INVOICE"), -1);
    // The invoice number stands on a line below the title.
    EXPECT_GT(lineOf("Invoice No: 1042"), lineOf("TAX INVOICE"));
}

// One 12 pt line is 15 pt and the padding adds 2 mm (about 5.67 pt), so consecutive one-line rows
// start about 20.67 pt apart.
TEST_F(InvoicePage, RowsHaveTheLineHeightOfTheirFont) {
    // 1.25 × 12 pt per line plus 1 mm of padding above and below.
    const Word* first = FindWord(*words_, "Espresso");
    const Word* second = FindWord(*words_, "Grinder");
    ASSERT_TRUE(first && second);
    EXPECT_NEAR(second->yMin - first->yMin, 15 + 2 * kPtPerMm, 0.2);
}

TEST_F(InvoicePage, LogoIsDrawnAtTheImageScale) {
    // 278 × 139 pixels at 72 × 2.78 pixels per inch: 100 × 50 points, 200 ppi.
    const std::vector<std::string> lines = Lines(Shell("pdfimages -list " + Quote(*path_)));
    // pdfimages -list prints two header lines, so three lines means exactly one image. Its line is
    // split into fourteen fields, the last two being the x and y resolution.
    ASSERT_EQ(lines.size(), 3u) << Shell("pdfimages -list " + Quote(*path_));
    std::istringstream fields(lines[2]);
    std::string page, num, type, width, height, color, comp, bpc, enc, interp, object, id, xppi, yppi;
    fields >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >> object >> id >>
        xppi >> yppi;
    EXPECT_EQ(width, "278");
    EXPECT_EQ(height, "139");
    EXPECT_EQ(xppi, "200");
    EXPECT_EQ(yppi, "200");
    // The company's address starts below the logo, which starts at the top margin.
    const Word* company = FindWord(*words_, "Demo");
    ASSERT_NE(company, nullptr);
    // The logo's 50 points start at the 10 mm top margin, so the company's first word must start
    // below them and within 8 points more.
    EXPECT_GT(company->yMin, 10 * kPtPerMm + 50);
    EXPECT_LT(company->yMin, 10 * kPtPerMm + 50 + 8);
}

TEST_F(InvoicePage, CatalogOpensFullPageInOneColumn) {
    // The catalog is checked through the incremental update appended to the file.
    const std::string pdf = ReadBytes(*path_);
    // The update is the file's last revision: its trailer points back to cairo's.
    std::smatch m;
    // The last startxref before %%EOF, with only whitespace after it, gives the offset of the
    // final cross-reference section.
    ASSERT_TRUE(std::regex_search(pdf, m, std::regex(R"(startxref\s+(\d+)\s+%%EOF\s*$)")));
    const size_t xref = std::stoul(m.str(1));
    const std::string update = pdf.substr(xref);
    // That section must hold exactly one entry, object N at a 10-digit offset. The same regex
    // captures the trailer's /Root so the next line can check it is that same object N.
    ASSERT_TRUE(std::regex_search(update, m,
                                  std::regex(R"(^xref\n(\d+) 1\n(\d{10}) 00000 n \ntrailer\n<<[^>]*/Root (\d+) 0 R)")))
        << update;
    EXPECT_EQ(m.str(1), m.str(3));
    const std::string catalogNumber = m.str(1);
    // The offset from the single entry is where the replacing catalog object starts.
    const std::string catalog = pdf.substr(std::stoul(m.str(2)));
    // rfind(…, 0) == 0 is a starts-with test: the object at that offset must open as a catalog
    // with the expected number.
    ASSERT_EQ(catalog.rfind(catalogNumber + " 0 obj\n<< /Type /Catalog", 0), 0u) << catalog.substr(0, 80);
    ASSERT_TRUE(std::regex_search(catalog, m, std::regex(R"(/OpenAction \[(\d+) 0 R /Fit\] /PageLayout /OneColumn >>)")))
        << catalog.substr(0, 200);
    // The leading newline stops "2 0 obj" from matching inside "12 0 obj"; the object /OpenAction
    // names must be a page.
    EXPECT_NE(pdf.find("\n" + m.str(1) + " 0 obj\n<< /Type /Page "), std::string::npos);
    // /Prev in the update's trailer must point at an earlier section that starts with the "xref"
    // keyword, so the earlier revision stays reachable.
    ASSERT_TRUE(std::regex_search(update, m, std::regex(R"(/Prev (\d+))")));
    EXPECT_EQ(pdf.compare(std::stoul(m.str(1)), 4, "xref"), 0);
}

TEST(PdfPages, EveryAddedPageIsInTheFileWithItsOrientation) {
    TempDir dir;
    Doc doc;
    // Text goes on the first page. A landscape page and an empty page follow, so the file is
    // expected to keep even a page with nothing written on it.
    doc.pdf.WriteXml("one");
    doc.pdf.AddPage(wxLANDSCAPE);
    doc.pdf.AddPage();  // left empty, and last
    EXPECT_EQ(doc.pdf.PageCount(), 3);
    const wxString path = dir.File("pages.pdf");
    ASSERT_TRUE(doc.pdf.SaveAsFile(path));
    // -f 1 -l 3 makes pdfinfo print each page's own size. The regexes below match its padded page
    // numbers and expect the landscape page with its sides swapped.
    const std::string info = Shell("pdfinfo -f 1 -l 3 " + Quote(path));
    EXPECT_EQ(Pages(path), 3);
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(Page    1 size:\s+595.276 x 841.89)"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(Page    2 size:\s+841.89 x 595.276)"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(Page    3 size:\s+595.276 x 841.89)"))) << info;
}

// ---- tables ----------------------------------------------------------------------------

TEST(PdfTable, LongTableContinuesOnTheNextPageWithItsHeader) {
    TempDir dir;
    // 60 rows of about 20.67 pt each cannot fit on one page; the test expects exactly two pages.
    const wxString path = WriteOne(dir, ItemTable(60));
    EXPECT_EQ(Pages(path), 2);
    const std::vector<Word> words = Words(path);
    // Index 1 is used here for a second occurrence of the header word, and it must stand at the
    // top of page 2 as the first header stands on page 1.
    const Word* header2 = FindWord(words, "Description", 1);
    ASSERT_NE(header2, nullptr);
    EXPECT_EQ(header2->page, 2);
    EXPECT_NEAR(header2->yMin, FindWord(words, "Description")->yMin, 0.5);
    // Every row is printed once, whole, and none below the break line 20 mm above the bottom.
    for (int i = 1; i <= 60; ++i) {
        const std::string amount = std::to_string(i) + ".00";
        const Word* w = FindWord(words, amount);
        ASSERT_NE(w, nullptr) << amount;
        EXPECT_EQ(FindWord(words, amount, 1), nullptr) << amount;
        EXPECT_LT(w->yMax, 841.89 - 20 * kPtPerMm) << amount;
    }
    // The loop keeps the last amount met on page 1. The row numbered one more must be on page 2,
    // so no row is lost at the break.
    const Word* last1 = nullptr;
    for (const Word& w : words)
        if (w.page == 1 && std::regex_match(w.text, std::regex(R"(\d+\.00)"))) last1 = &w;
    ASSERT_NE(last1, nullptr);
    // std::stoi stops at the '.', so "37.00" gives 37 and the next row's amount is "38.00".
    const Word* next = FindWord(words, std::to_string(std::stoi(last1->text) + 1) + ".00");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->page, 2);
}

// Numbered words "<prefix>0001" ... separated by spaces: text whose every word can be
// looked for in the file, in order.
std::string NumberedWords(const char* prefix, int count) {
    // %04d pads the numbers to four digits, so w0001 … w3000 all have the same length and no word
    // is the start of another.
    std::string text;
    char word[32];
    for (int i = 1; i <= count; ++i) {
        std::snprintf(word, sizeof word, "%s%04d", prefix, i);
        // The separator goes before every word but the first, leaving no leading or trailing
        // space.
        text += (i > 1 ? " " : "") + std::string(word);
    }
    return text;
}

// The words of the file that start with prefix, in pdftotext's order.
std::vector<std::string> WordsStartingWith(const wxString& pdf, const std::string& prefix) {
    // Plain pdftotext without -layout, split on whitespace. rfind(prefix, 0) == 0 keeps only the
    // words that start with the prefix.
    std::vector<std::string> found;
    std::istringstream text(Shell("pdftotext " + Quote(pdf) + " -"));
    for (std::string word; text >> word;)
        if (word.rfind(prefix, 0) == 0) found.push_back(word);
    return found;
}

// Splits the source text the same way, giving the order the words were written in.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

TEST(PdfTable, RowTallerThanAPageContinuesBetweenItsLines) {
    // Two tall cells of different line heights beside a short one, between short rows.
    const std::string small = NumberedWords("w", 3000), large = NumberedWords("v", 900);
    TempDir dir;
    const wxString path = WriteOne(
        dir, wxString::FromUTF8("<table border=\"1\" cellpadding=\"1\"><colgroup><col width=\"10\"/><col width=\"100\"/>"
                                "<col width=\"80\"/></colgroup><thead><tr><td>#</td><td>Description</td><td>Notes</td>"
                                "</tr></thead><tbody><tr><td>1</td><td>before</td><td>x</td></tr>"
                                "<tr><td>2</td><td><font size=\"10\">" +
                                small + "</font></td><td><font size=\"14\">" + large +
                                "</font></td></tr><tr><td>3</td><td>after</td><td>y</td></tr></tbody></table>"));
    // The test expects the row to run over at least four pages.
    EXPECT_GE(Pages(path), 4);
    // Every word once and in order: nothing drawn past a page, nothing twice.
    EXPECT_EQ(WordsStartingWith(path, "w"), Split(small));
    EXPECT_EQ(WordsStartingWith(path, "v"), Split(large));
    const std::vector<Word> words = Words(path);
    std::vector<const Word*> heads;
    for (const Word& w : words)
        if (w.text == "Description") heads.push_back(&w);
    // One header per page: the header repeats on every page the long row runs onto.
    ASSERT_EQ(static_cast<int>(heads.size()), Pages(path)) << "the header starts every page";
    std::vector<std::string> low, high;  // below the break line, over the header
    for (const Word& w : words) {
        if (w.text[0] != 'w' && w.text[0] != 'v') continue;
        if (w.yMax >= 841.89 - 20 * kPtPerMm) low.push_back(w.text);
        // heads is in page order, so heads[page − 1] is the header on the word's own page; no
        // numbered word may reach up to its bottom.
        if (w.yMin <= heads[static_cast<size_t>(w.page - 1)]->yMax) high.push_back(w.text);
    }
    EXPECT_EQ(low, std::vector<std::string>());
    EXPECT_EQ(high, std::vector<std::string>());
    // The row starts right below the one before it, and the next row follows its end.
    const Word* after = FindWord(words, "after");
    ASSERT_NE(after, nullptr);
    const Word* first = FindWord(words, "w0001");
    const Word* one = FindWord(words, "1");
    const Word* two = FindWord(words, "2");
    ASSERT_TRUE(first && one && two);
    EXPECT_EQ(first->page, 1);
    EXPECT_EQ(two->page, 1);
    // Row 2 starts one one-line row pitch (15 pt + 2 mm) below row 1, so the tall row does not
    // move to a fresh page first.
    EXPECT_NEAR(two->yMin - one->yMin, 15 + 2 * kPtPerMm, 0.5);
    EXPECT_EQ(after->page, Pages(path));
    std::vector<std::string> later;
    for (const Word& w : words)
        if ((w.text[0] == 'w' || w.text[0] == 'v') && w.page == after->page && w.yMax >= after->yMin)
            later.push_back(w.text);
    // On the last page no numbered word may sit at or below the top of "after"; the row after the
    // tall one follows its end.
    EXPECT_EQ(later, std::vector<std::string>());
}

TEST(PdfTable, ARowsBlankHeightEndsWithItsPage) {
    // A template's row height or padding far beyond a page: the blank rest of the row
    // never carries onto another page, so the document ends. Content under a padding
    // taller than the page has no room to show; content beside a tall height shows.
    const struct {
        const char* table;
        const char* row;
        int mostPages;
        bool shown;
    } cases[] = {
        {"<table cellpadding=\"1e30\">", "<tr>", 12, false},
        {"<table cellpadding=\"5555555555555555555555555555555555555555\">", "<tr>", 12, false},
        {"<table>", "<tr height=\"1e30\">", 4, true},
        {"<table>", "<tr height=\"2000\">", 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + c.row);
        TempDir dir;
        // A cell padding of 1e30, a 40-digit padding, a row height of 1e30 and one of 2000 mm. The
        // document must still end, in at most 12 or 4 pages.
        const wxString path = WriteOne(dir, wxString::FromUTF8(std::string(c.table) + c.row +
                                                               "<td>first</td></tr><tr><td>second</td></tr></table>"
                                                               "<p>after</p>"));
        EXPECT_GE(Pages(path), 1);
        EXPECT_LE(Pages(path), c.mostPages);
        if (c.shown)
            for (const char* word : {"first", "second", "after"}) EXPECT_NE(FindWord(Words(path), word), nullptr) << word;
    }
}

// Dark pixels of a page rendered in grey at 4 pixels per point.
class Raster {
public:
    explicit Raster(const wxString& pdf) {
        TempDir dir;
        // 288 dpi is 4 pixels per point (288 / 72). pdftoppm adds the page number to the output
        // name, hence p-1.pgm.
        Shell("pdftoppm -r 288 -gray -f 1 -l 1 -x 0 -y 0 -W 1200 -H 800 " + Quote(pdf) + " " + Quote(dir.File("p")));
        const std::string bytes = ReadBytes(dir.File("p-1.pgm"));
        std::istringstream in(bytes);
        std::string magic;
        int maxval = 0;
        in >> magic >> w_ >> h_ >> maxval;
        // The PGM header ends with one whitespace byte after maxval. It must be consumed, or every
        // pixel would be read one byte late.
        in.get();
        // The pixel bytes are read as one byte each, row by row.
        pixels_ = bytes.substr(static_cast<size_t>(in.tellg()));
    }
    // True only when a width was read and there are enough bytes for width × height pixels.
    bool Ok() const { return w_ > 0 && pixels_.size() >= static_cast<size_t>(w_ * h_); }
    // The darkest pixel within 3 pixels of the point (x, y) given in points.
    int Darkest(double x, double y) const {
        int darkest = 255;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const int px = static_cast<int>(x * 4) + dx, py = static_cast<int>(y * 4) + dy;
                if (px >= 0 && py >= 0 && px < w_ && py < h_)
                    darkest = std::min(darkest, static_cast<int>(static_cast<unsigned char>(pixels_[py * w_ + px])));
            }
        return darkest;
    }

private:
    int w_ = 0, h_ = 0;
    std::string pixels_;
};

TEST(PdfTable, CellShowsOnlyTheBordersAskedFor) {
    TempDir dir;
    // The first cell asks for its left and right borders only, the second for top and bottom only.
    const wxString path = WriteOne(dir,
                                   "<table><colgroup><col width=\"50\"/><col width=\"30\"/></colgroup><tbody>"
                                   "<tr height=\"20\"><td border=\"LR\">x</td><td border=\"TB\">y</td></tr>"
                                   "</tbody></table>");
    const Raster r(path);
    ASSERT_TRUE(r.Ok());
    // Edges in points: x0 = 10 mm, x1 = 60 mm, x2 = 90 mm, y0 = 10 mm, y1 = 30 mm. All lie inside
    // the rendered 300 × 200 point crop.
    const double x0 = 10 * kPtPerMm, y0 = 10 * kPtPerMm, x1 = x0 + 50 * kPtPerMm, x2 = x1 + 30 * kPtPerMm,
                 y1 = y0 + 20 * kPtPerMm, ym = (y0 + y1) / 2;
    const double mid1 = (x0 + x1) / 2, mid2 = (x1 + x2) / 2;
    struct Case {
        const char* edge;
        double x, y;
        bool drawn;
    };
    // The line at x1 is the first cell's right border; the second cell's left edge shares it, so
    // it is not tested for that cell.
    const Case cases[] = {
        {"first left", x0, ym, true},         {"first right", x1, ym, true},
        {"first top", mid1, y0, false},       {"first bottom", mid1, y1, false},
        {"second top", mid2, y0, true},       {"second bottom", mid2, y1, true},
        {"second right", x2, ym, false},
    };
    for (const Case& c : cases) {
        // A drawn edge must be darker than mid-grey within the window; an undrawn one must stay
        // near white.
        if (c.drawn)
            EXPECT_LT(r.Darkest(c.x, c.y), 128) << c.edge;
        else
            EXPECT_GT(r.Darkest(c.x, c.y), 230) << c.edge;
    }
}

TEST(PdfTable, SpansAlignmentAndColours) {
    TempDir dir;
    // Columns 30, 30 and 40 mm wide start at 10, 40 and 70 mm, with no padding. The rows are 30
    // and 10 mm high.
    const wxString path = WriteOne(
        dir,
        "<table cellpadding=\"0\" valign=\"middle\"><colgroup><col width=\"30\" span=\"2\"/><col width=\"40\"/>"
        "</colgroup><tbody odd=\"#ff0000\" even=\"#0000ff\">"
        "<tr height=\"30\"><td rowspan=\"2\" valign=\"bottom\">Tall</td><td colspan=\"2\" align=\"center\">Wide</td></tr>"
        "<tr height=\"10\"><td>B</td><td align=\"right\" bgcolor=\"#00ff00\">C</td></tr>"
        "</tbody></table>");
    const std::vector<Word> words = Words(path);
    const double x0 = 10 * kPtPerMm, y0 = 10 * kPtPerMm;
    const Word* tall = FindWord(words, "Tall");
    const Word* wide = FindWord(words, "Wide");
    const Word* b = FindWord(words, "B");
    const Word* c = FindWord(words, "C");
    ASSERT_TRUE(tall && wide && b && c);
    // The spanned cell ends at the bottom of the second row; the wide one is centred
    // over two columns and in the middle of its 30 mm row.
    EXPECT_NEAR(tall->yMax, y0 + 40 * kPtPerMm, 4);
    EXPECT_NEAR((wide->xMin + wide->xMax) / 2, x0 + 65 * kPtPerMm, 1);
    EXPECT_NEAR((wide->yMin + wide->yMax) / 2, y0 + 15 * kPtPerMm, 3);
    // With no padding, B starts at its column's edge and the right-aligned C ends at the table's
    // right edge, 100 mm from x0.
    EXPECT_NEAR(b->xMin, x0 + 30 * kPtPerMm, 1);
    EXPECT_NEAR(c->xMax, x0 + 100 * kPtPerMm, 1);
    EXPECT_GT(b->yMin, y0 + 30 * kPtPerMm);
    // Colours: the odd row's colour behind the first row, the cell's own over the even row's.
    TempDir render;
    // At 72 dpi one pixel is one point, so points index pixels directly. The PPM holds three bytes
    // per pixel.
    Shell("pdftoppm -r 72 -f 1 -l 1 " + Quote(path) + " " + Quote(render.File("c")));
    const std::string ppm = ReadBytes(render.File("c-1.ppm"));
    std::istringstream in(ppm);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    in.get();
    const size_t start = static_cast<size_t>(in.tellg());
    auto pixel = [&](double x, double y) {
        const size_t at = start + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
        return std::string(ppm, at, 3);
    };
    // The first point lies in row 1 (red, the odd rows' colour). The second is in B's cell in row
    // 2 (blue, the even rows' colour). The third is in C's cell, whose own green covers the even
    // rows' colour.
    EXPECT_EQ(pixel(x0 + 5, y0 + 5), std::string("\xff\x00\x00", 3));
    EXPECT_EQ(pixel(x0 + 45 * kPtPerMm, y0 + 35 * kPtPerMm), std::string("\x00\x00\xff", 3));
    EXPECT_EQ(pixel(x0 + 95 * kPtPerMm, y0 + 32 * kPtPerMm), std::string("\x00\xff\x00", 3));
}

// ---- text ----------------------------------------------------------------------------

TEST(PdfText, LineBreaksNewlinesAndDroppedTags) {
    TempDir dir;
    // \r\n counts as one break. The expected text keeps <msg>'s content but not the content of
    // <unknown>.
    const wxString path = WriteOne(dir,
                                   "first\r\nsecond<br/>third<unknown>hidden <b>words</b></unknown>\n"
                                   "<p>para one</p><p align=\"right\">right side</p>"
                                   "<ul><li>apple</li><li>pear</li></ul><ol><li>one</li><li>two</li></ol>"
                                   "<font size=\"20\" color=\"red\" face=\"Times\">big</font>"
                                   "<hr width=\"50%\"/><msg>kept</msg>" +
                                       wxString::FromUTF8("<p>Café – 10 €</p>"));
    const std::vector<std::string> lines = Lines(Shell("pdftotext -layout " + Quote(path) + " -"));
    std::vector<std::string> texts;
    for (std::string line : lines) {
        // -layout indents lines. Leading spaces are stripped, and blank lines and the page's
        // form-feed line are dropped before comparing.
        line.erase(0, line.find_first_not_of(' '));
        if (!line.empty() && line != "\f") texts.push_back(line);
    }
    const std::vector<std::string> expected = {"first", "second", "third", "para one", "right side",
                                               "• apple", "• pear",  "1. one", "2. two", "big", "kept",
                                               "Café – 10 €"};
    EXPECT_EQ(texts, expected);
    const std::vector<Word> words = Words(path);
    const Word* right = FindWord(words, "side");
    ASSERT_NE(right, nullptr);
    // Right-aligned text ends at 200 mm, the 210 mm page less its 10 mm right margin.
    EXPECT_NEAR(right->xMax, 200 * kPtPerMm, 1);
    // A blank line after each paragraph; no blank line after a plain line break.
    const double line = 15;
    EXPECT_NEAR(FindWord(words, "second")->yMin - FindWord(words, "first")->yMin, line, 0.2);
    EXPECT_NEAR(FindWord(words, "right")->yMin - FindWord(words, "para")->yMin, 2 * line, 0.2);
    // The Times face is expected to come out as LiberationSerif.
    EXPECT_NE(Shell("pdffonts " + Quote(path)).find("LiberationSerif"), std::string::npos);
}

TEST(PdfText, ByteOrderMarkAndDeclarationAreAccepted) {
    TempDir dir;
    const wxString path =
        WriteOne(dir, wxString::FromUTF8("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<b>bold</b>"));
    EXPECT_EQ(Shell("pdftotext " + Quote(path) + " -").rfind("bold\n", 0), 0u);
}

TEST(PdfText, AttributeNumbersIgnoreTheProcessLocale) {
    // While an invoice is printed the user's locale is in force, with its decimal comma.
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    // Skipped rather than failed where the locale is not installed.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 missing";
    TempDir dir;
    const wxString path = WriteOne(dir,
                                   "<table><colgroup><col width=\"25.5\"/><col width=\"30\"/></colgroup>"
                                   "<tbody><tr><td>a</td><td>b</td></tr></tbody></table>");
    // Restored before any assertion, so neither a failing check nor the probes below run under the
    // changed locale.
    std::setlocale(LC_ALL, saved.c_str());
    // Kept in a named variable because FindWord returns a pointer into it.
    const auto words = Words(path);  // FindWord points into the list
    const Word* b = FindWord(words, "b");
    ASSERT_NE(b, nullptr);
    // If "25.5" were cut at the '.', the column would be 25 mm wide. b would then start 0.5 mm
    // (about 1.4 pt) early, outside the 0.5 pt allowed.
    EXPECT_NEAR(b->xMin, (10 + 25.5) * kPtPerMm, 0.5);
    EXPECT_NE(PdfInfo(path).find("595.276 x 841.89"), std::string::npos);
}

// ---- images ----------------------------------------------------------------------------

TEST(PdfImage, JpegIsEmbeddedAsItIsAndSizedByWidth) {
    TempDir dir;
    // The photo has no width, so the image scale decides its size. The logo's width of 556 is
    // twice its 278 pixels.
    const wxString path = WriteOne(dir, "<img src=\"" + DataFile("pdf/photo.jpg") + "\"/>"
                                        "<img src=\"" + DataFile("pdf/logo.png") + "\" width=\"556\" align=\"right\"/>");
    const std::vector<std::string> lines = Lines(Shell("pdfimages -list " + Quote(path)));
    // Two header lines and one line per image.
    ASSERT_EQ(lines.size(), 4u);
    // The JPEG is listed with jpeg encoding and the image scale's 200 ppi. The logo, drawn twice
    // as wide, comes out at 100 ppi, and its height follows the width.
    EXPECT_NE(lines[2].find(" jpeg "), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("  200   200"), std::string::npos) << lines[2];
    // Twice the pixel width given: half the resolution, the height following.
    EXPECT_NE(lines[3].find("  100   100"), std::string::npos) << lines[3];
}

TEST(PdfImage, ImageWiderThanItsPlaceIsScaledDownToIt) {
    // 2000 × 600 pixels: 719 × 216 points at the image scale, wider than a page.
    const wxString wide = DataFile("pdf/wide-logo.png");
    struct Case {
        const char* where;
        wxString markup;
        double widthMm;  // of the place it is drawn in
    };
    // The cell's place is its 60 mm column less 2 × 1 mm of padding. The page's place is 190 mm,
    // the page width less both margins.
    const Case cases[] = {
        {"a table cell", "<table cellpadding=\"1\"><colgroup><col width=\"60\"/><col width=\"40\"/></colgroup><tbody>"
                         "<tr><td><img src=\"" + wide + "\"/>below</td><td>beside</td></tr></tbody></table>",
         58},
        {"the page", "<img src=\"" + wide + "\"/>below", 190},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const wxString path = WriteOne(dir, c.markup);
        EXPECT_EQ(Pages(path), 1) << c.where;
        const std::vector<std::string> lines = Lines(Shell("pdfimages -list " + Quote(path)));
        ASSERT_EQ(lines.size(), 3u) << c.where;
        std::istringstream fields(lines[2]);
        std::string skip;
        double xppi = 0, yppi = 0;
        // The first twelve fields of pdfimages' line are skipped to reach x-ppi and y-ppi.
        for (int i = 0; i < 12; ++i) fields >> skip;
        fields >> xppi >> yppi;
        // Drawn across the place's width, in proportion.
        EXPECT_NEAR(2000 / xppi * 25.4, c.widthMm, 0.5) << c.where;
        EXPECT_NEAR(xppi, yppi, 1) << c.where;
        // The text after it starts below it.
        const std::vector<Word> words = Words(path);
        const Word* below = FindWord(words, "below");
        ASSERT_NE(below, nullptr) << c.where;
        // The image is 600/2000 = 0.3 as high as it is wide. "below" starts at the top margin plus
        // that height, plus 1 mm of padding in the cell. In the cell that is 10 + 17.4 + 1 = 28.4
        // mm; on the page, 10 + 57 = 67 mm.
        EXPECT_NEAR(below->yMin, (10 + (c.widthMm * 0.3) + (c.widthMm < 100 ? 1 : 0)) * kPtPerMm, 3) << c.where;
    }
}

// A portrait image in a cell whose row has a height keeps within that height too, so a
// tall logo does not push what follows down the page.
TEST(PdfImage, ImageTallerThanItsCellIsScaledDownToItsHeight) {
    // 600 × 2000 pixels: 216 × 719 points at the image scale, taller than a page.
    const wxString tall = DataFile("pdf/tall-logo.png");
    struct Case {
        const char* where;
        const char* row;
        double heightMm;  // drawn
    };
    // A 40 mm row less 2 × 1 mm of padding leaves 38 mm. The case data gives 254 mm for a row with
    // no height set.
    const Case cases[] = {
        {"a cell of a set height", "<tr height=\"40\">", 38},
        {"a cell of no set height: the page's writable band", "<tr>", 254},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const wxString path = WriteOne(dir, "<table cellpadding=\"1\"><colgroup><col width=\"115\"/><col width=\"75\"/>"
                                            "</colgroup><tbody>" + wxString(c.row) + "<td><img src=\"" + tall +
                                            "\"/>below</td><td>beside</td></tr></tbody></table>after");
        const std::vector<std::string> lines = Lines(Shell("pdfimages -list " + Quote(path)));
        ASSERT_EQ(lines.size(), 3u) << c.where;
        std::istringstream fields(lines[2]);
        std::string skip;
        double xppi = 0, yppi = 0;
        for (int i = 0; i < 12; ++i) fields >> skip;
        fields >> xppi >> yppi;
        // The drawn height is 2000 pixels / y-ppi × 25.4 mm, and the equal x and y resolution
        // shows the width scaled with it.
        EXPECT_NEAR(2000 / yppi * 25.4, c.heightMm, 0.5) << c.where;
        EXPECT_NEAR(xppi, yppi, 1) << c.where;
    }
}

TEST(PdfImage, UnreadableImageIsReportedAndSkipped) {
    TempDir dir;
    LogCapture log;
    // A truncated PNG, a file that does not exist and a file that is not an image. Each loop
    // writes the same out.pdf again.
    for (const wxString& src : {DataFile("pdf/truncated.png"), dir.File("missing.png"), DataFile("pdf/invoice.xml")}) {
        log.Clear();
        const wxString path = WriteOne(dir, "<img src=\"" + src + "\"/>after");
        // Each must log exactly one error naming the source. The save still succeeds, as WriteOne
        // checks, and the text after the image is still drawn.
        EXPECT_EQ(log.Errors(), std::vector<wxString>{"Error reading image file.\n" + src});
        EXPECT_NE(Shell("pdftotext " + Quote(path) + " -").find("after"), std::string::npos);
    }
}

// ---- failures ----------------------------------------------------------------------------

TEST(PdfErrors, InvalidMarkupFailsWithItsPositionAndLeavesTheFileAlone) {
    TempDir dir;
    const wxString path = dir.File("old.pdf");
    // The file must hold this content after every failing case.
    WriteBytes(path, "old content");
    struct Case {
        const char* markup;
        const char* message;
    };
    // Each message gives the line and column the markup parser stopped at, then its reason. &nbsp;
    // is undefined because plain XML declares no such entity.
    const Case cases[] = {
        {"<p>one</p>\n<b>two</i>", "Error in the layout markup at line 2, column 9:\nmismatched tag"},
        {"<td>x &nbsp; y</td>", "Error in the layout markup at line 1, column 7:\nundefined entity"},
        {"<p align=left>x</p>", "Error in the layout markup at line 1, column 10:\nnot well-formed (invalid token)"},
        {"<table>\n<tr><td>x</td></tr>\n", "Error in the layout markup at line 3, column 1:\nno end tag for <table>"},
    };
    for (const Case& c : cases) {
        // A fresh capture per case, so errors from one case are not counted in the next.
        LogCapture log;
        Doc doc;
        doc.pdf.WriteXml(c.markup);
        // Writing the markup does not fail; saving does, and it reports the parse error.
        EXPECT_FALSE(doc.pdf.SaveAsFile(path)) << c.markup;
        EXPECT_EQ(log.Errors(), std::vector<wxString>{c.message}) << c.markup;
        EXPECT_EQ(ReadBytes(path), "old content");
    }
}

TEST(PdfErrors, FailedSaveKeepsTheExistingFile) {
    TempDir dir;
    const wxString path = dir.File("invoice.pdf");
    WriteBytes(path, "old content");
    // A save is made to fail at each of its four steps in turn.
    for (SafeSave::Step step : {SafeSave::Step::Open, SafeSave::Step::Write, SafeSave::Step::Fsync,
                                SafeSave::Step::Rename}) {
        LogCapture log;
        Doc doc;
        doc.pdf.WriteXml("<p>new</p>");
        // Only the next save fails, so the second save in this iteration can succeed.
        SafeSave::FailNextSaveAt(step);
        EXPECT_FALSE(doc.pdf.SaveAsFile(path));
        EXPECT_EQ(ReadBytes(path), "old content");
        ASSERT_EQ(log.Errors().size(), 1u);
        // The message starts with the target path; the text after it is not checked.
        EXPECT_TRUE(log.Errors()[0].StartsWith("Error writing PDF file.\n" + path + "\n")) << log.Errors()[0];
        // A failed save leaves no backup copy behind.
        EXPECT_FALSE(Exists(path + ".bak"));
        // The finished document can still be saved once the failure is gone.
        const wxString again = dir.File("again.pdf");
        // The same document saves to another path once the injected failure is spent, so a failed
        // save does not spoil it.
        ASSERT_TRUE(doc.pdf.SaveAsFile(again));
        EXPECT_NE(Shell("pdftotext " + Quote(again) + " -").find("new"), std::string::npos);
    }
    std::vector<std::string> left;
    // ls -a also lists "." and "..", which are dropped. ls sorts the rest by name, and only the
    // two expected files may remain: the failed saves left no temporary files.
    for (const std::string& line : Lines(Shell("ls -a " + Quote(dir.Path()))))
        if (line != "." && line != "..") left.push_back(line);
    EXPECT_EQ(left, (std::vector<std::string>{"again.pdf", "invoice.pdf"}));
}

}  // namespace

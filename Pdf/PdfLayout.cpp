// Laying the markup out: text paragraphs through Pango, images, rules, lists and
// tables, drawn on the cairo surface with page breaks between lines and table rows.
#include "Pdf/PdfLayout.h"

#include <wx/log.h>
#include <wx/string.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

namespace pdfdoc {

namespace {

// For example, a 12 pt font gives 15 pt lines. This covers Pango line heights, empty paragraphs,
// spacers, rules and list lines.
constexpr double kLineFactor = 1.25;   // line height per font size
// In points: 0.2 × 72 / 25.4 ≈ 0.567 pt.
constexpr double kBorderWidth = 0.2 * 72.0 / 25.4;  // table borders and rules: 0.2 mm
// Tolerance for comparing positions, so that rounding neither forces an extra page break nor
// misses a fit.
constexpr double kEpsilon = 1e-6;

double LineHeight(double size) { return kLineFactor * size; }

// ---- text ----------------------------------------------------------------------

struct Span {
    // Half-open range [start, end).
    size_t start, end;  // bytes of the paragraph's text
    TextStyle style;
};

// One paragraph. Builder feeds it styled runs through Append and then calls Close. Draw lays it
// out lazily with Pango and places it line by line, so page breaks can fall between lines.
class TextBlock : public Block {
public:
    // emptySize_ gives the height of a paragraph with no text. Append keeps it at the last style's
    // size.
    TextBlock(Align align, double size) : align_(align), emptySize_(size) {}
    ~TextBlock() override {
        if (layout_) g_object_unref(layout_);
    }

    void Append(const std::string& text, const TextStyle& style) {
        if (text.empty()) return;
        const size_t start = text_.size();
        text_ += text;
        // Neighbouring runs with equal style merge. For example, bold "a" and then bold "b" become
        // one span [0, 2).
        if (!spans_.empty() && spans_.back().end == start && SameStyle(spans_.back().style, style))
            spans_.back().end = text_.size();
        else
            spans_.push_back({start, text_.size(), style});
        // If Close later strips the only text, a lone line break, the empty line takes this size.
        emptySize_ = style.size;
    }

    // The paragraph is complete: a line break that ends it makes no empty line.
    void Close() {
        // For example, "ab\n" with spans [0,2) and [2,3) becomes "ab" with [0,2). A lone "\n"
        // leaves no text and no spans, so Draw uses emptySize_.
        if (!text_.empty() && text_.back() == '\n') {
            text_.pop_back();
            while (!spans_.empty() && spans_.back().start >= text_.size()) spans_.pop_back();
            if (!spans_.empty()) spans_.back().end = std::min(spans_.back().end, text_.size());
        }
    }

    void Draw(Canvas& canvas, double x, double width, Cursor& cursor) override {
        // An empty paragraph still takes one line of height.
        if (text_.empty()) {
            const double h = LineHeight(emptySize_);
            cursor.Fit(canvas, h);
            cursor.y += h;
            return;
        }
        // cursor.y advances for every line, drawn or not. A non-drawing cursor therefore measures
        // the paragraph, as Block::Height and FlowHeight rely on.
        PangoLayout* layout = Layout(canvas, width);
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            const double h = static_cast<double>(logical.height) / PANGO_SCALE;
            // Fit per line lets a page break fall between the lines of a paragraph.
            cursor.Fit(canvas, h);
            if (cursor.Drawn()) {
                PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
                // The baseline offset from the line's top is the iterator's baseline minus the
                // line's logical y. Both are measured from the layout's top, and show_layout_line
                // draws from the current point on the baseline.
                const double baseline =
                    static_cast<double>(pango_layout_iter_get_baseline(it) - logical.y) / PANGO_SCALE;
                cairo_move_to(canvas.cr, x + static_cast<double>(logical.x) / PANGO_SCALE,
                              cursor.y + baseline);
                pango_cairo_show_layout_line(canvas.cr, line);
                // Link areas are added only for lines actually drawn.
                AddLinks(canvas, line, x, cursor.y, h);
            }
            cursor.y += h;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
    }

private:
    static bool SameStyle(const TextStyle& a, const TextStyle& b) {
        // Every field counts, the link too, so text linking to different targets never shares a
        // span.
        return a.family == b.family && a.bold == b.bold && a.italic == b.italic &&
               a.underline == b.underline && a.overline == b.overline && a.strike == b.strike &&
               a.size == b.size && a.rise == b.rise && a.colour.r == b.colour.r &&
               a.colour.g == b.colour.g && a.colour.b == b.colour.b && a.link == b.link;
    }

    static guint16 Channel(double v) {
        // Maps 0..1 to Pango's 16-bit channels. For example, 1.0 gives 65535 and 0.5 gives
        // lround(32767.5) = 32768. Values outside the range are clamped.
        return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
    }

    static void Insert(PangoAttrList* list, PangoAttribute* attr, const Span& span) {
        // The attribute covers the span's byte range; the list takes ownership of it.
        attr->start_index = static_cast<guint>(span.start);
        attr->end_index = static_cast<guint>(span.end);
        pango_attr_list_insert(list, attr);
    }

    // Built once; a later call with another width only re-wraps. The font of the first span is the
    // base, and each span overrides it with its own attributes. spans_ is non-empty whenever text_
    // is, which Draw checks before calling.
    PangoLayout* Layout(Canvas& canvas, double width) {
        if (layout_ && width == layoutWidth_) return layout_;
        if (!layout_) {
            layout_ = pango_layout_new(canvas.pango);
            pango_layout_set_text(layout_, text_.data(), static_cast<int>(text_.size()));
            PangoFontDescription* desc = pango_font_description_new();
            pango_font_description_set_family(desc, spans_.front().style.family.c_str());
            pango_font_description_set_absolute_size(desc, spans_.front().style.size * PANGO_SCALE);
            pango_layout_set_font_description(layout_, desc);
            pango_font_description_free(desc);
            PangoAttrList* list = pango_attr_list_new();
            for (const Span& span : spans_) {
                const TextStyle& s = span.style;
                Insert(list, pango_attr_family_new(s.family.c_str()), span);
                Insert(list, pango_attr_size_new_absolute(static_cast<int>(s.size * PANGO_SCALE)), span);
                // Line height is set per span, so lines in mixed sizes each get 1.25 × their own
                // size.
                Insert(list, pango_attr_line_height_new_absolute(static_cast<int>(LineHeight(s.size) * PANGO_SCALE)),
                       span);
                Insert(list, pango_attr_foreground_new(Channel(s.colour.r), Channel(s.colour.g), Channel(s.colour.b)),
                       span);
                if (s.bold) Insert(list, pango_attr_weight_new(PANGO_WEIGHT_BOLD), span);
                if (s.italic) Insert(list, pango_attr_style_new(PANGO_STYLE_ITALIC), span);
                if (s.underline) Insert(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), span);
                if (s.overline) Insert(list, pango_attr_overline_new(PANGO_OVERLINE_SINGLE), span);
                if (s.strike) Insert(list, pango_attr_strikethrough_new(TRUE), span);
                if (s.rise != 0) Insert(list, pango_attr_rise_new(static_cast<int>(s.rise * PANGO_SCALE)), span);
            }
            // The layout holds its own reference to the list.
            pango_layout_set_attributes(layout_, list);
            pango_attr_list_unref(list);
            // A word longer than the width breaks between characters instead of running past it.
            pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
            pango_layout_set_alignment(layout_, align_ == Align::Center  ? PANGO_ALIGN_CENTER
                                                : align_ == Align::Right ? PANGO_ALIGN_RIGHT
                                                                         : PANGO_ALIGN_LEFT);
            pango_layout_set_justify(layout_, align_ == Align::Justify);
        }
        // Clamped so that an absurd column width still fits Pango's integer units.
        pango_layout_set_width(layout_, static_cast<int>(std::clamp(width, 0.0, 1e6) * PANGO_SCALE));
        // Remembered, so that a measuring pass and the drawing pass at one width share the wrap.
        layoutWidth_ = width;
        return layout_;
    }

    // A link annotation over each stretch of linked text on this line.
    void AddLinks(Canvas& canvas, PangoLayoutLine* line, double x, double top, double h) {
        // Byte range [lineStart, lineEnd) of this line in text_.
        const size_t lineStart = static_cast<size_t>(line->start_index);
        const size_t lineEnd = lineStart + static_cast<size_t>(line->length);
        for (const Span& span : spans_) {
            if (span.style.link.empty() || span.end <= lineStart || span.start >= lineEnd) continue;
            int* ranges = nullptr;
            int count = 0;
            // Pairs of start and end x relative to the layout's left edge, in Pango units.
            // Bidirectional text can give several pairs for one span.
            pango_layout_line_get_x_ranges(line, static_cast<int>(std::max(span.start, lineStart)),
                                           static_cast<int>(std::min(span.end, lineEnd)), &ranges, &count);
            std::string uri;
            for (char c : span.style.link) {
                // The URI sits in single quotes in cairo's tag attribute string, so quotes and
                // backslashes are escaped. For example, it's becomes it\'s.
                if (c == '\'' || c == '\\') uri += '\\';
                uri += c;
            }
            for (int i = 0; i < count; ++i) {
                const double x0 = x + static_cast<double>(ranges[2 * i]) / PANGO_SCALE;
                const double x1 = x + static_cast<double>(ranges[2 * i + 1]) / PANGO_SCALE;
                const std::string attributes =
                    "uri='" + uri + "' rect=[" + Num(x0) + " " + Num(top) + " " + Num(x1 - x0) + " " + Num(h) + "]";
                cairo_tag_begin(canvas.cr, CAIRO_TAG_LINK, attributes.c_str());
                cairo_tag_end(canvas.cr, CAIRO_TAG_LINK);
            }
            // Frees the array returned by pango_layout_line_get_x_ranges.
            g_free(ranges);
        }
    }

    static std::string Num(double v) {
        // Integral hundredths keep the text free of the locale's decimal separator.
        const long long hundredths = std::llround(v * 100);
        const long long whole = hundredths / 100, frac = std::llabs(hundredths % 100);
        // For example, 12.345 gives 1235 and so "12.35". -3.07 gives "-3.07". For -0.5, whole is 0
        // and loses its sign, so the "-" is added by hand: "-0.50".
        std::string s = (hundredths < 0 && whole == 0 ? "-" : "") + std::to_string(whole) + ".";
        if (frac < 10) s += '0';
        return s + std::to_string(frac);
    }

    Align align_;
    double emptySize_;
    std::string text_;
    std::vector<Span> spans_;
    PangoLayout* layout_ = nullptr;
    // -1 matches no width, so the first call always lays out.
    double layoutWidth_ = -1;
};

// Vertical space: the blank line after a paragraph.
class Spacer : public Block {
public:
    explicit Spacer(double h) : h_(h) {}
    // No Fit: a spacer may end below the page bottom, and the next block's Fit then breaks the
    // page.
    void Draw(Canvas&, double, double, Cursor& cursor) override { cursor.y += h_; }
    // Lets Section drop the trailing spacers of a cell.
    bool IsSpacer() const override { return true; }

private:
    double h_;
};

// ---- images and rules ------------------------------------------------------------

double AlignedX(Align align, double x, double width, double used) {
    // For example, x 10, width 100 and used 40 give 40 centred and 70 right-aligned. Left and
    // Justify keep x.
    if (align == Align::Center) return x + (width - used) / 2;
    if (align == Align::Right) return x + width - used;
    return x;
}

// Owns the surface and destroys it with the block. w_ and h_ are in points.
class ImageBlock : public Block {
public:
    ImageBlock(cairo_surface_t* image, double w, double h, Align align)
        : image_(image), w_(w), h_(h), align_(align) {}
    ~ImageBlock() override { cairo_surface_destroy(image_); }

    void Draw(Canvas& canvas, double x, double width, Cursor& cursor) override {
        // Scaled down, in proportion, to the width it is placed in and to a page, or to
        // the height of its cell when that is set, so that a large logo neither covers
        // its neighbours, nor runs off the paper, nor pushes what follows down a page.
        double w = w_, h = h_;
        // For example, a 400 × 300 image in a width of 200 becomes 200 × 150. With tallest 100 it
        // then becomes about 133 × 100.
        const double widest = std::max(0.0, width), tallest = std::min(canvas.bottom - canvas.top, limit_);
        if (w > widest) {
            h *= widest / w;
            w = widest;
        }
        // A tallest of 0 skips the vertical limit entirely. This happens when a cell limit of 0
        // was set, and then not even the page height applies.
        if (tallest > 0 && h > tallest) {
            w *= tallest / h;
            h = tallest;
        }
        cursor.Fit(canvas, h);
        if (cursor.Drawn() && w > 0 && h > 0) {
            cairo_t* cr = canvas.cr;
            cairo_save(cr);
            cairo_translate(cr, AlignedX(align_, x, width, w), cursor.y);
            // Maps the image's pixel size onto w × h.
            cairo_scale(cr, w / cairo_image_surface_get_width(image_), h / cairo_image_surface_get_height(image_));
            cairo_set_source_surface(cr, image_, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        cursor.y += h;
    }

    // Negative limits become 0, which turns the vertical limit off, as above.
    void LimitHeight(double h) override { limit_ = std::max(0.0, h); }

private:
    cairo_surface_t* image_;
    double w_, h_;
    Align align_;
    double limit_ = kUnbounded;
};

// A black line, fraction × width long, centred across the width and across a band h tall.
class RuleBlock : public Block {
public:
    RuleBlock(double fraction, double lineWidth, double h) : fraction_(fraction), lineWidth_(lineWidth), h_(h) {}

    void Draw(Canvas& canvas, double x, double width, Cursor& cursor) override {
        cursor.Fit(canvas, h_);
        if (cursor.Drawn()) {
            const double w = width * fraction_;
            const double left = x + (width - w) / 2;
            cairo_t* cr = canvas.cr;
            cairo_save(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_set_line_width(cr, lineWidth_);
            cairo_move_to(cr, left, cursor.y + h_ / 2);
            cairo_line_to(cr, left + w, cursor.y + h_ / 2);
            cairo_stroke(cr);
            cairo_restore(cr);
        }
        cursor.y += h_;
    }

private:
    double fraction_, lineWidth_, h_;
};

// ---- lists -------------------------------------------------------------------------

class ListItemBlock : public Block {
public:
    // The marker sits right-aligned in the first 80% of the indent. The content is shifted right
    // by the whole indent.
    ListItemBlock(std::unique_ptr<TextBlock> marker, double indent, double lineHeight, Flow content)
        : marker_(std::move(marker)), indent_(indent), lineHeight_(lineHeight), content_(std::move(content)) {}

    void Draw(Canvas& canvas, double x, double width, Cursor& cursor) override {
        // The marker stays on the page of the item's first line.
        cursor.Fit(canvas, lineHeight_);
        if (marker_) {
            // The marker gets a non-paginating copy of the cursor at the same y. It never moves
            // the item's cursor or breaks a page itself.
            Cursor markerCursor{cursor.y, false, cursor.Drawn()};
            marker_->Draw(canvas, x, indent_ * 0.8, markerCursor);
        }
        // An item without content still takes one line.
        if (content_.empty())
            cursor.y += lineHeight_;
        else
            DrawFlow(canvas, content_, x + indent_, width - indent_, cursor);
    }

private:
    std::unique_ptr<TextBlock> marker_;
    double indent_, lineHeight_;
    Flow content_;
};

// ---- tables ------------------------------------------------------------------------

constexpr unsigned kLeft = 1, kTop = 2, kBottom = 4, kRight = 8, kAll = 15;

unsigned ParseBorder(const std::string& text) {
    double n = 0;
    // When the text parses as a number, nonzero gives all four sides and zero gives none.
    if (ParseNumber(text, n)) return n != 0 ? kAll : 0;
    unsigned b = 0;
    // Otherwise letters in any case pick sides, and other characters are ignored. For example,
    // "lb" gives kLeft | kBottom = 5.
    for (char c : text) {
        switch (std::toupper(static_cast<unsigned char>(c))) {
            case 'L': b |= kLeft; break;
            case 'T': b |= kTop; break;
            case 'B': b |= kBottom; break;
            case 'R': b |= kRight; break;
            default: break;
        }
    }
    return b;
}

struct TableCell {
    // row is the index within the whole section, not within one thead or tbody element.
    int row = 0, col = 0, colspan = 1, rowspan = 1;
    Flow flow;
    VAlign valign = VAlign::Top;
    bool hasBackground = false;
    Rgb background;
    unsigned borders = 0;
    double contentHeight = 0;  // of the last layout
};

struct TableSection {
    std::vector<double> minHeights;  // points, one per row
    std::vector<TableCell> cells;
    std::vector<double> heights;     // of the last layout
    // Half-open row ranges [first, second) that Layout fills. Draw keeps each one on a single page
    // unless it is one row that splits.
    std::vector<std::pair<int, int>> groups;  // rows that rowspans keep together

    int Rows() const { return static_cast<int>(minHeights.size()); }
};

// Layout sizes columns and rows for a given width. Draw puts the header and then the body groups,
// breaking pages between groups and repeating the header. A single-row group too tall for the rest
// of the page goes through DrawSplitRow.
class TableBlock : public Block {
public:
    std::vector<double> columns;  // points; empty when the markup gave none
    int columnCount = 0;
    Align align = Align::Left;
    double padding = 0;
    TableSection head, body;

    void Draw(Canvas& canvas, double x, double width, Cursor& cursor) override {
        // Nothing to draw, and the cursor is left as it is.
        if (columnCount == 0 || (head.Rows() == 0 && body.Rows() == 0)) return;
        Layout(canvas, width);
        const double left = AlignedX(align, x, width, totalWidth_);
        const double headHeight = Sum(head.heights, 0, head.Rows());
        // A row of the page-level flow that does not fit the rest of the page goes on
        // over the next one, split between lines; a row that a rowspan holds together
        // moves to the next page whole.
        const bool paginated = cursor.paginate && canvas.pages;
        // Only single-row groups split, and only when paginating and the row would cross the page
        // bottom from y.
        const auto splits = [&](const std::pair<int, int>& group, double y) {
            return paginated && group.second - group.first == 1 &&
                   y + body.heights[static_cast<size_t>(group.first)] > canvas.bottom + kEpsilon;
        };
        // The header is fitted together with the first group, so it never stands alone at a page's
        // foot. For a row that will split, only its first pieces count.
        double firstGroup = 0;
        if (!body.groups.empty()) {
            const auto& group = body.groups[0];
            firstGroup = splits(group, cursor.y + headHeight) ? SplitStart(canvas, group.first)
                                                              : Sum(body.heights, group.first, group.second);
        }
        cursor.Fit(canvas, headHeight + firstGroup);
        DrawRows(canvas, head, 0, head.Rows(), left, cursor);
        for (const auto& group : body.groups) {
            if (splits(group, cursor.y)) {
                DrawSplitRow(canvas, group.first, left, cursor);
                continue;
            }
            // A page break falls between rows, and the header starts the new page.
            if (cursor.Fit(canvas, Sum(body.heights, group.first, group.second)))
                DrawRows(canvas, head, 0, head.Rows(), left, cursor);
            DrawRows(canvas, body, group.first, group.second, left, cursor);
        }
    }

private:
    struct Box {
        double x, y, w, h;
    };
    struct Placed {
        TableCell* cell;
        Box box;
        Cursor content;  // where the cell's flow starts, and what of it is shown
    };

    // Sums the half-open range [from, to).
    static double Sum(const std::vector<double>& v, int from, int to) {
        double s = 0;
        for (int i = from; i < to; ++i) s += v[static_cast<size_t>(i)];
        return s;
    }

    double CellWidth(const TableCell& cell) const { return Sum(widths_, cell.col, cell.col + cell.colspan); }
    // For example, a 50 pt cell with padding 3 leaves 44.
    double ContentWidth(const TableCell& cell) const { return std::max(0.0, CellWidth(cell) - 2 * padding); }

    void Layout(Canvas& canvas, double width) {
        // Cached per width. Column widths from the markup are used as given, whatever the width.
        if (width == layoutWidth_) return;
        layoutWidth_ = width;
        widths_ = columns.empty() ? std::vector<double>(static_cast<size_t>(columnCount), width / columnCount) : columns;
        totalWidth_ = Sum(widths_, 0, columnCount);
        for (TableSection* section : {&head, &body}) {
            // Rows start at their set heights. Single-row cells raise their own row to content
            // plus padding.
            section->heights = section->minHeights;
            std::vector<TableCell*> spanning;
            for (TableCell& cell : section->cells) {
                cell.contentHeight = FlowHeight(canvas, cell.flow, ContentWidth(cell));
                if (cell.rowspan == 1) {
                    double& h = section->heights[static_cast<size_t>(cell.row)];
                    h = std::max(h, cell.contentHeight + 2 * padding);
                } else {
                    spanning.push_back(&cell);
                }
            }
            // Shorter spans claim first, and equal spans keep markup order. Each spanning cell
            // puts its shortfall on its last row. For example, rows 20 and 20 with a two-row cell
            // needing 55 become 20 and 35.
            std::stable_sort(spanning.begin(), spanning.end(),
                             [](const TableCell* a, const TableCell* b) { return a->rowspan < b->rowspan; });
            for (TableCell* cell : spanning) {
                const double have = Sum(section->heights, cell->row, cell->row + cell->rowspan);
                const double need = cell->contentHeight + 2 * padding;
                if (need > have) section->heights[static_cast<size_t>(cell->row + cell->rowspan - 1)] += need - have;
            }
            section->groups.clear();
            for (int r = 0; r < section->Rows();) {
                int end = r + 1;
                // The group grows until no cell starting inside it reaches past its end. For
                // example, a rowspan 2 at row 0 and a rowspan 3 at row 1 give the group [0, 4).
                for (bool grew = true; grew;) {
                    grew = false;
                    for (const TableCell& cell : section->cells)
                        if (cell.row >= r && cell.row < end && cell.row + cell.rowspan > end) {
                            end = cell.row + cell.rowspan;
                            grew = true;
                        }
                }
                section->groups.emplace_back(r, end);
                r = end;
            }
        }
    }

    void DrawRows(Canvas& canvas, TableSection& section, int from, int to, double left, Cursor& cursor) {
        if (from >= to) return;
        const double top = cursor.y;
        // The height is counted before the early return, so measuring passes get it as well.
        cursor.y += Sum(section.heights, from, to);
        if (!cursor.Drawn()) return;
        std::vector<Placed> placed;
        for (TableCell& cell : section.cells) {
            if (cell.row < from || cell.row >= to) continue;
            const Box box{left + Sum(widths_, 0, cell.col), top + Sum(section.heights, from, cell.row), CellWidth(cell),
                          Sum(section.heights, cell.row, cell.row + cell.rowspan)};
            // room is negative when the content overflows. The offset is then clamped to 0, so the
            // content starts at the top.
            const double room = box.h - 2 * padding - cell.contentHeight;
            const double offset = cell.valign == VAlign::Middle   ? room / 2
                                  : cell.valign == VAlign::Bottom ? room
                                                                  : 0;
            // The cell's cursor neither paginates nor breaks pages; only the table does.
            placed.push_back({&cell, box, Cursor{box.y + padding + std::max(0.0, offset), false, true}});
        }
        Paint(canvas, placed);
    }

    // The height that a split row needs on the page it starts on: the first line (or
    // other piece) of each of its cells.
    double SplitStart(Canvas& canvas, int row) {
        // With room 0, BreakOf returns the end of each cell's first piece, and an empty cell gives
        // 0.
        double need = 0;
        for (TableCell& cell : body.cells)
            if (cell.row == row) need = std::max(need, BreakOf(canvas, cell, 0, 0));  // no room: the first piece
        return need + 2 * padding;
    }

    // Where a slice of the cell's content that starts at from and has room for its
    // height must end: before the first piece that would cross the room's end, so that
    // nothing is cut. A piece taller than the room is kept whole.
    double BreakOf(Canvas& canvas, TableCell& cell, double from, double room) {
        // The plan pass draws nothing. Its shownTop and limit make Fit record breakAt for the
        // first piece after from that crosses the limit, or forcedEnd when the piece at from
        // crosses it. For example, with 15 pt lines, from 0 and room 40, the line at 30 crosses,
        // so the result is 30. With room 10 the result is forcedEnd 15.
        room = std::max(0.0, room);
        if (cell.contentHeight - from <= room + kEpsilon) return cell.contentHeight;
        Cursor plan{0, false, false};
        plan.shownTop = from;
        plan.limit = from + room;
        DrawFlow(canvas, cell.flow, 0, ContentWidth(cell), plan);
        if (plan.breakAt < kUnbounded) return plan.breakAt;
        if (plan.forcedEnd > from + kEpsilon) return plan.forcedEnd;
        // Neither recorded: the slice ends at the room's end.
        return from + room;
    }

    // A body row that does not fit the rest of the page: it starts here when the first
    // line of each cell fits, and continues on the next pages below the header, each
    // cell split between its own lines.
    void DrawSplitRow(Canvas& canvas, int row, double left, Cursor& cursor) {
        std::vector<TableCell*> cells;
        for (TableCell& cell : body.cells)
            if (cell.row == row) cells.push_back(&cell);
        // A header that would leave the row little room on each page is not repeated for it.
        const bool repeatHead = Sum(head.heights, 0, head.Rows()) <= (canvas.bottom - canvas.top) / 2;
        if (cursor.Fit(canvas, SplitStart(canvas, row)) && repeatHead)
            DrawRows(canvas, head, 0, head.Rows(), left, cursor);
        std::vector<double> from(cells.size(), 0.0), to(cells.size(), 0.0);
        // Each page subtracts its slice from rest, which is the row's own height still unused.
        double rest = body.heights[static_cast<size_t>(row)];  // of the row's own height
        for (;;) {
            const double room = canvas.bottom - cursor.y;
            const bool pageTop = cursor.y <= canvas.top + kEpsilon;
            bool done = true, moved = false;
            double used = 0;
            for (size_t i = 0; i < cells.size(); ++i) {
                to[i] = BreakOf(canvas, *cells[i], from[i], room - 2 * padding);
                done = done && to[i] >= cells[i]->contentHeight - kEpsilon;
                moved = moved || to[i] > from[i] + kEpsilon;
                used = std::max(used, to[i] - from[i]);
            }
            // No cell could advance even at a page's top, so no later page would help. Drawing the
            // rest whole ends the loop.
            if (!moved && !done && pageTop) {
                // Padding that leaves no room at all: the rest is drawn as it comes.
                for (size_t i = 0; i < cells.size(); ++i) to[i] = cells[i]->contentHeight;
                done = true;
                used = 0;
                for (size_t i = 0; i < cells.size(); ++i) used = std::max(used, to[i] - from[i]);
            }
            // Once the content is placed, what is left of the row's own height is blank:
            // it fills this page at most and never carries onto another, so that a huge
            // height or padding cannot run the document on for ever.
            const bool last = done;
            // A slice that the row continues after runs down to the page's break line.
            double h = room;
            if (last) {
                // A final slice normally takes the larger of its content and the rest of the row's
                // height. If that rest would overrun the page, it stops at the page. For example,
                // rest 500, room 200, used 50 and padding 2 give 200.
                h = std::max(used + 2 * padding, rest);
                if (rest > room + kEpsilon && room > kEpsilon) h = std::max(room, used + 2 * padding);
            }
            if (cursor.draw) {
                std::vector<Placed> placed;
                for (size_t i = 0; i < cells.size(); ++i) {
                    const TableCell& cell = *cells[i];
                    const Box box{left + Sum(widths_, 0, cell.col), cursor.y, CellWidth(cell), h};
                    // Content starts from[i] above the box, so the slice's first piece meets the
                    // box's top. The shown window limits drawing to the pieces in [from, to).
                    Cursor content{box.y + padding - from[i], false, true};
                    content.shownTop = box.y + padding;
                    content.shownBottom = box.y + padding + (to[i] - from[i]);
                    placed.push_back({cells[i], box, content});
                }
                Paint(canvas, placed);
            }
            cursor.y += h;
            rest -= h;
            if (last) return;
            from = to;
            // canvas.pages is set here, because this path is reached only when splits held, which
            // requires it.
            canvas.pages->NewPage();
            cursor.y = canvas.top;
            if (repeatHead) DrawRows(canvas, head, 0, head.Rows(), left, cursor);
        }
    }

    // Backgrounds first, then the content, then the borders, so that no cell covers the
    // border of its neighbour.
    void Paint(Canvas& canvas, std::vector<Placed>& placed) {
        cairo_t* cr = canvas.cr;
        for (const Placed& p : placed) {
            if (!p.cell->hasBackground) continue;
            const Rgb& c = p.cell->background;
            cairo_set_source_rgb(cr, c.r, c.g, c.b);
            cairo_rectangle(cr, p.box.x, p.box.y, p.box.w, p.box.h);
            cairo_fill(cr);
        }
        // The background colour is not carried into the cell content that follows.
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (Placed& p : placed)
            DrawFlow(canvas, p.cell->flow, p.box.x + padding, std::max(0.0, p.box.w - 2 * padding), p.content);
        cairo_save(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, kBorderWidth);
        // Square caps close the corners where a vertical and a horizontal border meet.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
        for (const Placed& p : placed) {
            const unsigned borders = p.cell->borders;
            if (!borders) continue;
            const Box& b = p.box;
            auto line = [&](double x0, double y0, double x1, double y1) {
                cairo_move_to(cr, x0, y0);
                cairo_line_to(cr, x1, y1);
            };
            if (borders & kLeft) line(b.x, b.y, b.x, b.y + b.h);
            if (borders & kRight) line(b.x + b.w, b.y, b.x + b.w, b.y + b.h);
            if (borders & kTop) line(b.x, b.y, b.x + b.w, b.y);
            if (borders & kBottom) line(b.x, b.y + b.h, b.x + b.w, b.y + b.h);
        }
        cairo_stroke(cr);
        cairo_restore(cr);
    }

    std::vector<double> widths_;
    double totalWidth_ = 0;
    double layoutWidth_ = -1;
};

// ---- building ------------------------------------------------------------------------

bool WhitespaceOnly(const std::string& text) {
    // Empty text counts as whitespace too.
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Carriage returns go; a newline that ends the node goes with the indentation after it.
std::string NodeText(const std::string& raw) {
    // For example, "Hello\n    " becomes "Hello", while "a\nb" stays as it is.
    std::string text;
    text.reserve(raw.size());
    for (char c : raw)
        if (c != '\r') text += c;
    const size_t last = text.rfind('\n');
    if (last != std::string::npos && text.find_first_not_of(" \t", last + 1) == std::string::npos)
        text.erase(last);
    return text;
}

Align AlignOf(const XmlElement& e, Align fallback) {
    // A missing or unknown value gives the fallback.
    const std::string* a = e.Attribute("align");
    if (!a) return fallback;
    if (*a == "left") return Align::Left;
    if (*a == "right") return Align::Right;
    if (*a == "center" || *a == "centre") return Align::Center;
    if (*a == "justify") return Align::Justify;
    return fallback;
}

VAlign VAlignOf(const XmlElement& e, VAlign fallback) {
    const std::string* a = e.Attribute("valign");
    if (!a) return fallback;
    if (*a == "top") return VAlign::Top;
    if (*a == "middle" || *a == "center" || *a == "centre") return VAlign::Middle;
    if (*a == "bottom") return VAlign::Bottom;
    return fallback;
}

double NumberOf(const XmlElement& e, const char* key, double fallback) {
    const std::string* a = e.Attribute(key);
    double v = 0;
    // A missing or unparsable attribute gives the fallback.
    return a && ParseNumber(*a, v) ? v : fallback;
}

// A count attribute (span, colspan, rowspan) as an int within its bounds; clamped
// before the conversion, since a huge or NaN number would not fit an int at all.
int CountOf(const XmlElement& e, const char* key) {
    const double v = NumberOf(e, key, 1);
    // The negated test also catches NaN. For example, "3.7" gives 3, "0" or "-2" give 1, and "1e9"
    // gives 1000.
    if (!(v >= 1)) return 1;
    return v >= 1000 ? 1000 : static_cast<int>(v);
}

bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream out;
    out << in.rdbuf();
    // bad() flags only a hard read failure, not the end of the file.
    if (in.bad()) return false;
    bytes = out.str();
    return true;
}

// Walks the element tree, gathering inline text into paragraph_ until a block element flushes it
// into out_. Styles are passed by value, so a tag changes only its own subtree.
class Builder {
public:
    Builder(const BuildSettings& settings, Flow& out) : settings_(settings), out_(out) {}

    void Children(const XmlElement& parent, const TextStyle& style, Align align) {
        // Whitespace-only text between tags adds nothing.
        for (const XmlItem& item : parent.children) {
            if (item.element)
                Element(*item.element, style, align);
            else if (!WhitespaceOnly(item.text))
                Text(NodeText(item.text), style, align);
        }
    }

    void Finish() { Flush(); }

private:
    void Text(const std::string& text, const TextStyle& style, Align align) {
        if (text.empty()) return;
        imageLine_ = false;
        Paragraph(style, align).Append(text, style);
    }

    // The alignment and empty size are fixed by whatever opens the paragraph; later alignments are
    // ignored until Flush.
    TextBlock& Paragraph(const TextStyle& style, Align align) {
        if (!paragraph_) paragraph_ = std::make_unique<TextBlock>(align, style.size);
        return *paragraph_;
    }

    void LineBreak(const TextStyle& style, Align align) {
        // A break right after an image ends the image's line.
        if (!paragraph_ && imageLine_) {
            imageLine_ = false;
            return;
        }
        Paragraph(style, align).Append("\n", style);
    }

    void Flush() {
        if (!paragraph_) return;
        paragraph_->Close();
        // Leaves paragraph_ empty for the next text.
        out_.push_back(std::move(paragraph_));
    }

    void AddBlock(std::unique_ptr<pdfdoc::Block> block) {
        Flush();
        imageLine_ = false;
        out_.push_back(std::move(block));
    }

    // Inline tags adjust the style and fall through to Children at the end. Block tags return
    // early.
    void Element(const XmlElement& e, TextStyle style, Align align) {
        const std::string& n = e.name;
        if (n == "b" || n == "strong") {
            style.bold = true;
        } else if (n == "i" || n == "em") {
            style.italic = true;
        } else if (n == "u") {
            style.underline = true;
        } else if (n == "o") {
            style.overline = true;
        } else if (n == "s") {
            style.strike = true;
        } else if (n == "small") {
            style.size *= 0.8;
        } else if (n == "sup" || n == "sub") {
            // For example, sup at 10 pt rises 3.5 and is set at 7 pt; sub drops 1.5.
            style.rise += n == "sup" ? 0.35 * style.size : -0.15 * style.size;
            style.size *= 0.7;
        } else if (n == "font") {
            if (const std::string* face = e.Attribute("face")) style.family = FontFamily(*face);
            const double size = NumberOf(e, "size", 0);
            // Beyond any page anyway; the cap keeps the size in Pango's integer units.
            if (size > 0) style.size = std::min(size, 1000.0);
            Rgb colour;
            if (const std::string* c = e.Attribute("color"); c && ParseColour(*c, colour)) style.colour = colour;
        } else if (n == "a") {
            // Without href the text is still blue and underlined, but carries no link.
            if (const std::string* href = e.Attribute("href")) style.link = *href;
            style.colour = {0, 0, 1};
            style.underline = true;
        } else if (n == "msg") {
            // Text as it stands.
        } else if (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6') {
            // For example, h1 at 10 pt becomes 20 pt. Headings add no spacer, unlike p.
            static const double factors[] = {2.0, 1.5, 1.17, 1.0, 0.83, 0.67};
            style.bold = true;
            style.size *= factors[n[1] - '1'];
            Flush();
            imageLine_ = false;
            Children(e, style, AlignOf(e, align));
            Flush();
            return;
        } else if (n == "p") {
            Flush();
            imageLine_ = false;
            Children(e, style, AlignOf(e, align));
            Flush();
            // The spacer follows the paragraph's own size.
            out_.push_back(std::make_unique<Spacer>(LineHeight(style.size)));
            return;
        } else if (n == "br") {
            LineBreak(style, align);
            return;
        } else if (n == "hr") {
            double fraction = 1;
            // For example, "50%" gives 0.5 and 150 gives 1. Unparsable or non-positive values keep
            // the full width.
            if (const std::string* w = e.Attribute("width")) {
                std::string t = *w;
                t.erase(std::remove(t.begin(), t.end(), '%'), t.end());
                double v = 0;
                if (ParseNumber(t, v) && v > 0) fraction = std::min(v, 100.0) / 100;
            }
            // linewidth is in the document unit. The default converts back to exactly kBorderWidth
            // points.
            const double lineWidth = NumberOf(e, "linewidth", kBorderWidth / settings_.unitPt) * settings_.unitPt;
            AddBlock(std::make_unique<RuleBlock>(fraction, lineWidth, LineHeight(style.size)));
            return;
        } else if (n == "ul" || n == "ol") {
            Flush();
            imageLine_ = false;
            List(e, style, align, n == "ol");
            return;
        } else if (n == "li") {
            Flush();
            imageLine_ = false;
            Children(e, style, align);
            Flush();
            return;
        } else if (n == "img") {
            Image(e, align);
            return;
        } else if (n == "table") {
            Table(e, style);
            return;
        } else {
            // Unknown tags are dropped with their content.
            return;
        }
        Children(e, style, align);
    }

    // Each child element becomes one ListItemBlock, built by its own Builder. Only li elements get
    // a marker and advance the numbering. The indent is twice the size, for example 20 for 10 pt.
    void List(const XmlElement& list, const TextStyle& style, Align align, bool ordered) {
        int number = 0;
        const double indent = 2 * style.size;
        for (const XmlItem& item : list.children) {
            if (!item.element) continue;
            const XmlElement& e = *item.element;
            Flow content;
            Builder inner(settings_, content);
            std::unique_ptr<TextBlock> marker;
            if (e.name == "li") {
                marker = std::make_unique<TextBlock>(Align::Right, style.size);
                marker->Append(ordered ? std::to_string(++number) + "." : "\xE2\x80\xA2", style);
                inner.Children(e, style, align);
            } else {
                // A list nested without an item of its own.
                inner.Element(e, style, align);
            }
            inner.Finish();
            out_.push_back(std::make_unique<ListItemBlock>(std::move(marker), indent, LineHeight(style.size),
                                                           std::move(content)));
        }
    }

    // An unreadable or undecodable image is logged and adds nothing.
    void Image(const XmlElement& e, Align align) {
        Flush();
        imageLine_ = false;
        const std::string* src = e.Attribute("src");
        const std::string path = src ? *src : std::string();
        std::string bytes;
        cairo_surface_t* image = nullptr;
        if (!path.empty() && ReadFile(path, bytes)) image = DecodeImage(bytes);
        if (!image) {
            wxLogError("%s", "Error reading image file.\n" + wxString::FromUTF8(path));
            return;
        }
        const double pw = cairo_image_surface_get_width(image), ph = cairo_image_surface_get_height(image);
        // Sizes are pixels, drawn at 72 × the image scale per inch.
        double w = NumberOf(e, "width", 0), h = NumberOf(e, "height", 0);
        // A missing side follows the aspect ratio. For example, width 200 for a 400 × 300 image
        // gives height 150.
        if (w <= 0 && h <= 0) {
            w = pw;
            h = ph;
        } else if (w <= 0) {
            w = h * pw / ph;
        } else if (h <= 0) {
            h = w * ph / pw;
        }
        // A non-positive scale counts as 1. For example, scale 2 draws 400 pixels as 200 pt.
        const double scale = settings_.imageScale > 0 ? settings_.imageScale : 1;
        out_.push_back(std::make_unique<ImageBlock>(image, w / scale, h / scale, AlignOf(e, Align::Left)));
        imageLine_ = true;
    }

    // The column group gives widths, and thead and tbody give sections. Bare tr rows are read once
    // as one body section, since Section then walks every tr of the table.
    void Table(const XmlElement& e, const TextStyle& style) {
        auto table = std::make_unique<TableBlock>();
        table->align = AlignOf(e, Align::Left);
        table->padding = std::max(0.0, NumberOf(e, "cellpadding", 0)) * settings_.unitPt;
        const std::string* border = e.Attribute("border");
        // The table's border applies to every cell without one of its own.
        const unsigned tableBorders = border ? ParseBorder(*border) : 0;
        const VAlign tableVAlign = VAlignOf(e, VAlign::Top);
        bool haveColumns = false, rowsSeen = false;
        int widest = 0;
        for (const XmlItem& item : e.children) {
            if (!item.element) continue;
            const XmlElement& part = *item.element;
            if (part.name == "colgroup") {
                haveColumns = true;
                for (const XmlItem& c : part.children) {
                    if (!c.element || c.element->name != "col") continue;
                    const double w = std::max(0.0, NumberOf(*c.element, "width", 0)) * settings_.unitPt;
                    const int span = CountOf(*c.element, "span");
                    // span repeats the width. For example, span 3 gives three equal columns.
                    table->columns.insert(table->columns.end(), static_cast<size_t>(span), w);
                }
            } else if (part.name == "thead" || part.name == "tbody") {
                Section(part, part.name == "thead" ? table->head : table->body, style, tableBorders, tableVAlign,
                        widest);
            } else if (part.name == "tr" && !rowsSeen) {
                // Rows without a tbody around them.
                rowsSeen = true;
                Section(e, table->body, style, tableBorders, tableVAlign, widest, true);
            }
        }
        // Without a column group the columns share the width equally.
        table->columnCount = haveColumns ? static_cast<int>(table->columns.size()) : widest;
        if (!haveColumns) table->columns.clear();
        for (TableSection* section : {&table->head, &table->body}) {
            auto& cells = section->cells;
            // Cells starting beyond the last column are dropped, and colspans are cut at the
            // table's edge.
            cells.erase(std::remove_if(cells.begin(), cells.end(),
                                       [&](const TableCell& c) { return c.col >= table->columnCount; }),
                        cells.end());
            for (TableCell& c : cells) {
                c.colspan = std::min(c.colspan, table->columnCount - c.col);
                double set = 0;
                // Set heights of the spanned rows, less padding, cap the images in the cell.
                for (int r = c.row; r < std::min(c.row + c.rowspan, section->Rows()); ++r)
                    set += section->minHeights[static_cast<size_t>(r)];
                if (set > 0)
                    for (auto& block : c.flow) block->LimitHeight(set - 2 * table->padding);
            }
        }
        AddBlock(std::move(table));
    }

    // The rows of one table section. rowsOnly: the table holds its rows directly.
    void Section(const XmlElement& part, TableSection& section, const TextStyle& style, unsigned tableBorders,
                 VAlign tableVAlign, int& widest, bool rowsOnly = false) {
        Rgb odd, even;
        const std::string* oddText = part.Attribute("odd");
        const std::string* evenText = part.Attribute("even");
        // Odd and even colours come only from thead or tbody elements, never from the table
        // itself.
        const bool hasOdd = !rowsOnly && oddText && ParseColour(*oddText, odd);
        const bool hasEven = !rowsOnly && evenText && ParseColour(*evenText, even);
        std::vector<std::vector<bool>> taken;  // by rowspans from rows above
        // Rows follow those already in the section, so a second tbody continues the first.
        const int first = section.Rows();
        int index = 0;
        for (const XmlItem& item : part.children) {
            if (!item.element || item.element->name != "tr") continue;
            const XmlElement& tr = *item.element;
            const int row = first + index++;
            section.minHeights.push_back(std::max(0.0, NumberOf(tr, "height", 0)) * settings_.unitPt);
            Rgb rowColour;
            bool rowHasColour = false;
            if (const std::string* c = tr.Attribute("bgcolor"))
                rowHasColour = ParseColour(*c, rowColour);
            // index counts from 1 within this part, so its first row is odd. A row's own bgcolor
            // wins.
            if (!rowHasColour && (index % 2 == 1 ? hasOdd : hasEven)) {
                rowColour = index % 2 == 1 ? odd : even;
                rowHasColour = true;
            }
            if (taken.size() <= static_cast<size_t>(index - 1)) taken.resize(static_cast<size_t>(index));
            int col = 0;
            for (const XmlItem& c : tr.children) {
                if (!c.element || c.element->name != "td") continue;
                const XmlElement& td = *c.element;
                auto& here = taken[static_cast<size_t>(index - 1)];
                while (static_cast<size_t>(col) < here.size() && here[static_cast<size_t>(col)]) ++col;
                TableCell cell;
                cell.row = row;
                cell.col = col;
                cell.colspan = CountOf(td, "colspan");
                cell.rowspan = CountOf(td, "rowspan");
                cell.valign = VAlignOf(td, tableVAlign);
                const std::string* border = td.Attribute("border");
                cell.borders = border ? ParseBorder(*border) : tableBorders;
                if (const std::string* bg = td.Attribute("bgcolor")) cell.hasBackground = ParseColour(*bg, cell.background);
                if (!cell.hasBackground && rowHasColour) {
                    cell.hasBackground = true;
                    cell.background = rowColour;
                }
                // For example, a cell at column 1 with colspan 2 and rowspan 2 marks columns 1 and
                // 2 in this row and the next.
                for (int r = 0; r < cell.rowspan; ++r) {
                    const size_t ri = static_cast<size_t>(index - 1 + r);
                    if (taken.size() <= ri) taken.resize(ri + 1);
                    auto& cols = taken[ri];
                    if (cols.size() < static_cast<size_t>(col + cell.colspan))
                        cols.resize(static_cast<size_t>(col + cell.colspan), false);
                    for (int k = 0; k < cell.colspan; ++k) cols[static_cast<size_t>(col + k)] = true;
                }
                Builder inner(settings_, cell.flow);
                // Cells start left-aligned, whatever the table's alignment.
                inner.Children(td, style, AlignOf(td, Align::Left));
                inner.Finish();
                // The blank line after a cell's last paragraph would only stretch the row.
                while (!cell.flow.empty() && cell.flow.back()->IsSpacer()) cell.flow.pop_back();
                col += cell.colspan;
                widest = std::max(widest, col);
                section.cells.push_back(std::move(cell));
            }
        }
        // Row spans end with their section.
        for (TableCell& cell : section.cells)
            if (cell.row >= first) cell.rowspan = std::min(cell.rowspan, section.Rows() - cell.row);
    }

    const BuildSettings& settings_;
    Flow& out_;
    std::unique_ptr<TextBlock> paragraph_;
    bool imageLine_ = false;  // an image ended the flow and no text follows yet
};

}  // namespace

bool Cursor::Fit(Canvas& canvas, double h) {
    // Marks whether this piece starts inside the shown window.
    shown = y >= shownTop - kEpsilon && y < shownBottom - kEpsilon;
    // For BreakOf's plan pass: a piece crossing the limit either gives the break point or, when it
    // starts at shownTop, is kept whole.
    if (y < limit + kEpsilon && y + h > limit + kEpsilon) {
        if (y > shownTop + kEpsilon)
            breakAt = std::min(breakAt, y);
        else if (y >= shownTop - kEpsilon)
            forcedEnd = std::max(forcedEnd, y + h);
    }
    if (!paginate || !canvas.pages) return false;
    // No break when the piece fits or already starts at the page top. A piece taller than a page
    // is drawn anyway, rather than starting page after page.
    if (y + h <= canvas.bottom + kEpsilon || y <= canvas.top + kEpsilon) return false;
    canvas.pages->NewPage();
    y = canvas.top;
    return true;
}

// Measures by drawing with a cursor that neither draws nor paginates.
double Block::Height(Canvas& canvas, double width) {
    Cursor cursor{0, false, false};
    Draw(canvas, 0, width, cursor);
    return cursor.y;
}

void DrawFlow(Canvas& canvas, Flow& flow, double x, double width, Cursor& cursor) {
    for (auto& block : flow) block->Draw(canvas, x, width, cursor);
}

double FlowHeight(Canvas& canvas, Flow& flow, double width) {
    Cursor cursor{0, false, false};
    DrawFlow(canvas, flow, 0, width, cursor);
    return cursor.y;
}

// Turns the markup tree into a flow of blocks, starting from the base style and left alignment.
Flow BuildFlow(const XmlElement& root, const BuildSettings& settings) {
    Flow flow;
    Builder builder(settings, flow);
    builder.Children(root, settings.base, Align::Left);
    builder.Finish();
    return flow;
}

}  // namespace pdfdoc

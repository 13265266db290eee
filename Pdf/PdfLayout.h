// Internals of PdfDocument: the markup tree, the blocks it is laid out as, and the
// catalog update. Every length here is in points, the unit of the cairo surface.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pdfdoc {

// ---- markup tree -------------------------------------------------------------

struct XmlElement;

struct XmlItem {
    std::unique_ptr<XmlElement> element;  // null for a text node
    std::string text;                     // UTF-8
};

struct XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::vector<XmlItem> children;

    const std::string* Attribute(const char* key) const;
};

// Parses a markup fragment (any number of top-level elements and texts) under an
// anonymous root. On failure gives the parser's message with a 1-based line and column
// of the fragment.
bool ParseMarkup(const std::string& utf8, XmlElement& root, std::string& error, long& line,
                 long& column);

// ---- values ------------------------------------------------------------------

struct Rgb {
    double r = 0, g = 0, b = 0;
};

bool ParseNumber(const std::string& text, double& value);  // C locale, surrounding blanks allowed
bool ParseColour(const std::string& text, Rgb& colour);     // "#rrggbb", "#rgb" or a name

enum class Align { Left, Center, Right, Justify };
enum class VAlign { Top, Middle, Bottom };

struct TextStyle {
    std::string family = "Liberation Sans";
    bool bold = false, italic = false, underline = false, overline = false, strike = false;
    double size = 12;  // points
    double rise = 0;   // points, up for sup
    Rgb colour;
    std::string link;
};

// Maps the classic PDF and Windows font names to their metric twins.
std::string FontFamily(const std::string& name);

// ---- drawing -----------------------------------------------------------------

class PageBreaker {
public:
    virtual ~PageBreaker() = default;
    virtual void NewPage() = 0;
};

struct Canvas {
    cairo_t* cr = nullptr;
    PangoContext* pango = nullptr;
    double top = 0, bottom = 0;  // writable band of a page
    PageBreaker* pages = nullptr;
};

inline constexpr double kUnbounded = 1e300;

// The vertical position while a flow is drawn or measured. Only the page-level flow
// breaks pages; cells are laid out on one page, except that a table row too tall for
// a page is split over pages: each page then shows the pieces of a cell (a line of
// text, an image, a rule, a row of a nested table) that start in [shownTop, shownBottom).
struct Cursor {
    double y = 0;
    bool paginate = false;
    bool draw = false;
    double shownTop = -kUnbounded, shownBottom = kUnbounded;
    // While a split is planned: the top of the first piece that would cross limit, and
    // the end of a piece that starts at shownTop and crosses it all the same.
    double limit = kUnbounded;
    double breakAt = kUnbounded, forcedEnd = -kUnbounded;
    bool shown = true;  // the piece of the last Fit lies in the shown band

    // Makes room for an unbreakable piece of height h; true when a page was started.
    bool Fit(Canvas& canvas, double h);
    // Whether the piece that the last Fit made room for is drawn.
    bool Drawn() const { return draw && shown; }
};

class Block {
public:
    virtual ~Block() = default;
    virtual void Draw(Canvas& canvas, double x, double width, Cursor& cursor) = 0;
    virtual bool IsSpacer() const { return false; }
    // The height of the cell the block stands in, when its row has one set: an image
    // keeps within it.
    virtual void LimitHeight(double) {}
    double Height(Canvas& canvas, double width);
};

using Flow = std::vector<std::unique_ptr<Block>>;

void DrawFlow(Canvas& canvas, Flow& flow, double x, double width, Cursor& cursor);
double FlowHeight(Canvas& canvas, Flow& flow, double width);

// Lengths in the markup: document units become points with unitPt, pixels with
// 1 / imageScale.
struct BuildSettings {
    TextStyle base;
    double unitPt = 72.0 / 25.4;
    double imageScale = 1.0;
};

// Lays the tree out as blocks. Images that cannot be read are reported and skipped.
Flow BuildFlow(const XmlElement& root, const BuildSettings& settings);

// Decodes PNG (through cairo) or JPEG (through libjpeg) bytes; null when it cannot.
cairo_surface_t* DecodeImage(const std::string& bytes);

// ---- catalog -----------------------------------------------------------------

// Appends an incremental update to a finished PDF file that rewrites its catalog with
// the opening action (an explicit destination such as "/Fit" on the first page) and
// the page layout name, each left out when empty. False when the file's structure is
// not understood; the bytes are then unchanged.
bool AppendCatalogUpdate(std::string& pdf, const std::string& openDestination,
                         const std::string& pageLayout);

}  // namespace pdfdoc

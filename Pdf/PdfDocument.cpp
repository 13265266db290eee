/*
 * Renders layout markup into a PDF built in memory with cairo and pango, then saves it. The
 * constructor creates a cairo PDF surface writing into Impl::bytes, a drawing context and a pango
 * context set for unhinted point measurement. WriteXml parses markup, builds a flow and draws it
 * from the current vertical position, with Impl acting as the page breaker that starts new pages.
 * SaveAsFile calls Finish, which ends the last page, completes the file and appends a catalog
 * update when a zoom or page layout was chosen. After Finish no page or drawing is added, and
 * after a failure nothing is saved.
 */
#include "Pdf/PdfDocument.h"

#include "Common/Numbers.h"
#include "Common/SafeSave.h"
#include "Pdf/PdfLayout.h"

#include <cairo-pdf.h>
#include <wx/log.h>

#include <new>

namespace {

// 72 points an inch over 25.4 mm an inch, about 2.835 points a millimetre, so the 10 mm margin is
// about 28.35 points.
constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kMargin = 10 * kPointsPerMm;       // left, top and right
constexpr double kBreakMargin = 20 * kPointsPerMm;  // automatic page break above the bottom edge

struct PaperSize {
    wxPaperSize id;
    double widthMm, heightMm;
};

// The first entry, A4, is used for a paper size not listed here.
const PaperSize kPapers[] = {
    {wxPAPER_A4, 210, 297},        {wxPAPER_A3, 297, 420},        {wxPAPER_A5, 148, 210},
    {wxPAPER_LETTER, 215.9, 279.4}, {wxPAPER_LEGAL, 215.9, 355.6},
};

// Case-insensitive; "mm" and any unknown unit both give millimetres, and "CM" gives 28.35 points.
double UnitPoints(const wxString& unit) {
    const wxString u = unit.Lower();
    if (u == "pt") return 1;
    if (u == "cm") return 10 * kPointsPerMm;
    if (u == "in") return 72;
    return kPointsPerMm;
}

// cairo's write callback: closure is the bytes string, and an allocation failure becomes a cairo
// write error, so no exception leaves cairo's code and CheckCairo sees the failure.
cairo_status_t WriteToString(void* closure, const unsigned char* data, unsigned int length) {
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    } catch (const std::bad_alloc&) {
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

}  // namespace

// Impl is itself the page breaker: DrawFlow reaches NewPage through canvas.pages.
struct PdfDocument::Impl : pdfdoc::PageBreaker {
    // Stored portrait; PageWidth and PageHeight swap them for a landscape page.
    double paperWidth = 0, paperHeight = 0;  // portrait, points
    int orientation = wxPORTRAIT;
    double unitPt = kPointsPerMm;
    double imageScale = 1;
    pdfdoc::TextStyle font;
    PdfZoom zoom = PdfZoom::Default;
    PdfLayout layout = PdfLayout::Default;
    double zoomFactor = 100;

    std::string bytes;  // the file as cairo writes it
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoContext* pango = nullptr;
    int pages = 0;
    int pageOrientation = wxPORTRAIT;
    // Vertical position in points where the next flow starts, carried from one WriteXml call to
    // the next.
    double y = 0;
    bool failed = false;    // reported already; nothing may be saved
    bool finished = false;  // the file is complete in bytes

    ~Impl() override {
        if (pango) g_object_unref(pango);
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }

    double PageWidth() const { return pageOrientation == wxLANDSCAPE ? paperHeight : paperWidth; }
    double PageHeight() const { return pageOrientation == wxLANDSCAPE ? paperWidth : paperHeight; }

    // The previous page is ended before the size is set, so the new size applies to the page now
    // starting. Nothing happens once finished, since the context has been destroyed by then.
    void StartPage(int pageOrientationWanted) {
        if (finished) return;
        if (pages > 0) cairo_show_page(cr);
        pageOrientation = pageOrientationWanted == wxLANDSCAPE ? wxLANDSCAPE : wxPORTRAIT;
        cairo_pdf_surface_set_size(surface, PageWidth(), PageHeight());
        ++pages;
        y = kMargin;
    }

    void NewPage() override { StartPage(pageOrientation); }

    // After Finish destroys the context, the surface's status is read instead. Only the first
    // error is logged, and failed then blocks saving.
    bool CheckCairo() {
        const cairo_status_t status = cr ? cairo_status(cr) : cairo_surface_status(surface);
        if (status == CAIRO_STATUS_SUCCESS) return true;
        if (!failed) wxLogError("%s", "Error creating PDF document:\n" + wxString::FromUTF8(cairo_status_to_string(status)));
        failed = true;
        return false;
    }

    std::string OpenDestination() const {
        switch (zoom) {
            case PdfZoom::FullPage: return "/Fit";
            case PdfZoom::FullWidth: return "/FitH null";
            case PdfZoom::Real: return "/XYZ null null 1";
            // zoomFactor is a percentage, so 150 asks for a magnification of 1.5.
            case PdfZoom::Factor:
                return "/XYZ null null " + std::string(FormatFixedTrimmed(zoomFactor / 100, 4).utf8_str());
            case PdfZoom::Default: break;
        }
        return {};
    }

    std::string PageLayoutName() const {
        switch (layout) {
            case PdfLayout::Single: return "/SinglePage";
            case PdfLayout::Continuous: return "/OneColumn";
            case PdfLayout::TwoPages: return "/TwoColumnLeft";
            case PdfLayout::Default: break;
        }
        return {};
    }

    // A second call returns the first outcome without touching cairo again.
    bool Finish() {
        if (finished) return !failed;
        // A document with no page gets one blank page in its default orientation.
        if (pages == 0) StartPage(orientation);
        // Ending the last page here keeps it even when empty; cairo would drop it.
        cairo_show_page(cr);
        CheckCairo();
        // The context is released before the surface is finished, and the next CheckCairo reads
        // the surface's status.
        cairo_destroy(cr);
        cr = nullptr;
        cairo_surface_finish(surface);
        finished = true;
        if (!CheckCairo()) return false;
        const std::string destination = OpenDestination(), pageLayout = PageLayoutName();
        // Failing to add the opening display only warns; the file is still saved without it.
        if ((!destination.empty() || !pageLayout.empty()) &&
            !pdfdoc::AppendCatalogUpdate(bytes, destination, pageLayout))
            wxLogWarning("The PDF viewer's opening display could not be set.");
        return true;
    }
};

PdfDocument::PdfDocument(int orientation, const wxString& unit, wxPaperSize paper) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    const PaperSize* size = &kPapers[0];
    for (const PaperSize& p : kPapers)
        if (p.id == paper) size = &p;
    d.paperWidth = size->widthMm * kPointsPerMm;
    d.paperHeight = size->heightMm * kPointsPerMm;
    d.orientation = d.pageOrientation = orientation == wxLANDSCAPE ? wxLANDSCAPE : wxPORTRAIT;
    d.unitPt = UnitPoints(unit);
    // The surface is created at the first page's size; StartPage sets it again for each page.
    d.surface = cairo_pdf_surface_create_for_stream(WriteToString, &d.bytes, d.PageWidth(), d.PageHeight());
    d.cr = cairo_create(d.surface);
    d.pango = pango_font_map_create_context(pango_cairo_font_map_get_default());
    // Text is measured in points, unhinted, so that the file's glyph positions are exact.
    pango_cairo_context_set_resolution(d.pango, 72);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(d.pango, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(d.pango, FALSE);
    // A failure here sets failed, so WriteXml draws nothing and SaveAsFile saves nothing.
    d.CheckCairo();
}

PdfDocument::~PdfDocument() = default;

// -1 means the orientation given to the constructor.
void PdfDocument::AddPage(int orientation) { impl_->StartPage(orientation == -1 ? impl_->orientation : orientation); }

void PdfDocument::SetDisplayMode(PdfZoom zoom, PdfLayout layout, double zoomFactor) {
    impl_->zoom = zoom;
    impl_->layout = layout;
    // A factor of zero or less falls back to 100 percent.
    impl_->zoomFactor = zoomFactor > 0 ? zoomFactor : 100;
}

void PdfDocument::SetImageScale(double scale) {
    if (scale > 0) impl_->imageScale = scale;
}

double PdfDocument::GetImageScale() const { return impl_->imageScale; }

// Style letters are case-insensitive, so "bi" gives bold italic, and a letter left out clears its
// flag; an empty family or a size of zero or less keeps the current one.
bool PdfDocument::SetFont(const wxString& family, const wxString& style, double size) {
    pdfdoc::TextStyle& f = impl_->font;
    if (!family.empty()) f.family = pdfdoc::FontFamily(std::string(family.utf8_str()));
    const wxString s = style.Upper();
    f.bold = s.Contains("B");
    f.italic = s.Contains("I");
    f.underline = s.Contains("U");
    if (size > 0) f.size = size;
    return true;
}

void PdfDocument::WriteXml(const wxString& markup) {
    Impl& d = *impl_;
    if (d.finished || d.failed) return;
    pdfdoc::XmlElement root;
    std::string error;
    long line = 0, column = 0;
    // The whole markup: a NUL in it is an error in the markup, not its end.
    if (!pdfdoc::ParseMarkup(markup.utf8_string(), root, error, line, column)) {
        wxLogError("%s", wxString::Format("Error in the layout markup at line %ld, column %ld:\n", line, column) +
                             wxString::FromUTF8(error));
        d.failed = true;
        return;
    }
    // The first page starts only when something is drawn or when Finish runs.
    if (d.pages == 0) d.StartPage(d.orientation);
    pdfdoc::BuildSettings settings;
    // The settings are copied now, so a later SetFont changes only later markup.
    settings.base = d.font;
    settings.unitPt = d.unitPt;
    settings.imageScale = d.imageScale;
    pdfdoc::Flow flow = pdfdoc::BuildFlow(root, settings);
    pdfdoc::Canvas canvas;
    canvas.cr = d.cr;
    canvas.pango = d.pango;
    canvas.top = kMargin;
    // Flow breaks to a new page 20 mm above the bottom edge, while the top margin is 10 mm.
    canvas.bottom = d.PageHeight() - kBreakMargin;
    canvas.pages = &d;
    pdfdoc::Cursor cursor{d.y, true, true};
    cairo_set_source_rgb(d.cr, 0, 0, 0);
    pdfdoc::DrawFlow(canvas, flow, kMargin, d.PageWidth() - 2 * kMargin, cursor);
    // The next WriteXml continues below what this one drew.
    d.y = cursor.y;
    d.CheckCairo();
}

bool PdfDocument::SaveAsFile(const wxString& path) {
    Impl& d = *impl_;
    // Finish runs before the path is checked, so even a failed save leaves the document closed to
    // further pages and drawing.
    if (d.failed || !d.Finish()) return false;
    if (path.empty()) {
        wxLogError("No name given for the PDF file.");
        return false;
    }
    SafeSave::Options options;
    options.keepBackup = false;
    const SafeSave::Result result = SafeSave::SaveFile(path, d.bytes, options);
    if (!result.ok) {
        wxLogError("%s", "Error writing PDF file.\n" + path + "\n" + wxSysErrorMsgStr(result.error));
        return false;
    }
    return true;
}

// Counts the pages started, including a blank one Finish may add.
int PdfDocument::PageCount() const { return impl_->pages; }

// A PDF document written from layout markup: pages of text, tables and images laid
// out with Pango on a cairo PDF surface (fonts embedded, text selectable).
//
// The markup is strict XML, a small HTML subset (text styles, paragraphs, lists,
// images, rules and tables with a column group); unknown tags are dropped with their
// content. Invalid markup is reported through the error log and makes SaveAsFile fail.
#pragma once

#include <wx/defs.h>
#include <wx/string.h>

#include <memory>

// How a viewer opens the document.
enum class PdfZoom { Default, FullPage, FullWidth, Real, Factor };
enum class PdfLayout { Default, Single, Continuous, TwoPages };

class PdfDocument {
public:
    // Orientation wxPORTRAIT or wxLANDSCAPE; unit "mm", "cm", "in" or "pt" (for the
    // sizes that the markup gives in the document unit).
    explicit PdfDocument(int orientation = wxPORTRAIT, const wxString& unit = "mm",
                         wxPaperSize paper = wxPAPER_A4);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // Starts a new page; orientation -1 keeps the document's.
    void AddPage(int orientation = -1);
    // Written into the catalog when the file is saved. zoomFactor is a percentage and
    // counts only with PdfZoom::Factor.
    void SetDisplayMode(PdfZoom zoom, PdfLayout layout = PdfLayout::Default,
                        double zoomFactor = 100.0);
    // An image without a size in the markup is drawn at 72 × scale pixels per inch.
    void SetImageScale(double scale);
    double GetImageScale() const;
    // Family ("Arial", "Helvetica", "Times", "Courier" map to the Liberation fonts),
    // style letters B, I, U, size in points (0 keeps the size). The font of the
    // markup's text outside font tags.
    bool SetFont(const wxString& family, const wxString& style = "", double size = 0);
    // Lays the markup out from the current position, breaking pages as needed.
    void WriteXml(const wxString& markup);
    // True only when the whole file has been written. An existing file of that name is
    // replaced only by a complete new file.
    bool SaveAsFile(const wxString& path);

    int PageCount() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Turns one invoice into a PDF file through the company's layout template: the header
// codes take the invoice's data, the template's item row is repeated once per printed
// line, and the PDF layer sets the result on A4 pages. Made for one print command.
#pragma once

#include "Quendry/invoice/InvoiceRecord.h"

#include <wx/filename.h>
#include <wx/string.h>

#include <map>

class QBRefLists;

// The print save dialog's texts, shared by the invoice dialog and the main window.
inline constexpr const char* PdfFileWildcard = "PDF File (*.pdf)|*.pdf||";
inline constexpr const char* PdfFileExtension = "pdf";
inline constexpr const char* PdfFileDialogTitle = "Invoice PDF File Name...";

// The custom-field label of a printed invoice: the preferences' name of custom field 1
// when the company uses that field, else empty (the field is then not printed).
wxString PrintedCustomLabel(const QBRefLists* refLists);

class InvoiceRenderer {
public:
    // What each code of a template stands for: the character after the tilde.
    using CodeValues = std::map<wxUniChar, wxString>;

    // An empty logo path means "logo.png" in the working folder (the company folder); a
    // template path without a folder lies in the resources folder, an empty one is
    // "format1.xml" there. An empty block is built from the company information.
    InvoiceRenderer(const QBRefLists* refLists, wxString logoPath, wxString formatPath, wxString block);

    // Fills the template with the invoice and writes the PDF. True only when the whole
    // file was saved; every failure is reported in one message. Blank rows pad the item
    // table only as far as they add no page of their own.
    bool MakePdf(InvoiceRecord invoice, wxFileName output, wxString customLabel);
    // Lays filled markup out on A4 pages as MakePdf does and saves the file; the PDF
    // layer's messages are left to the caller.
    static bool WritePdf(const wxString& markup, const wxString& path);

    // Where the blank rows that pad the item table stand in a filled template.
    struct Padding {
        size_t position = 0;   // of the first blank row
        size_t rowLength = 0;  // of one blank row
        int rows = 0;
    };

    // The template text with every code filled (no PDF is made). A template without an
    // item row is reported and keeps its item codes.
    wxString FillTemplate(const wxString& text, const InvoiceRecord& invoice, const wxString& customLabel,
                          Padding* padding = nullptr) const;
    // The filled text with only the first rows of its padding.
    static wxString WithBlankRows(const wxString& filled, const Padding& padding, int rows);

    // The values of the header codes for this invoice.
    CodeValues HeaderValues(const InvoiceRecord& invoice, const wxString& customLabel) const;

    // Inserts at position one filled copy of the item row per printed line, then blank
    // copies up to fifteen rows; the header codes in the row take their values too.
    Padding FillItemRows(const InvoiceRecord& invoice, wxString& text, const wxString& itemRow, size_t position,
                         const CodeValues& header) const;

    // Replaces every code of the values in one pass: a value is never searched again,
    // so text from the invoice cannot add codes of its own.
    static wxString ReplaceCodes(const wxString& text, const CodeValues& values);

    wxFileName logo;
    wxFileName format;
    const QBRefLists* refLists = nullptr;
    wxString addressBlock;
    // The block was built from the company information that the service sent: it is
    // text, escaped for the markup like every invoice field. A block the user typed is
    // markup of its own.
    bool addressBlockIsText = false;
};

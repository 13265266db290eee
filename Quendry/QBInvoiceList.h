// The company's invoices as the online service holds them: the JSON objects of the
// downloaded query pages, kept in "INVOICES-fromQB.json", with their list rows and
// the conversions to and from InvoiceRecord.
#pragma once

#include "Common/wxJSONFile.h"
#include "Quendry/invoice/InvoiceRecord.h"

#include <wx/arrstr.h>
#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/string.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QBRefLists;
class SentPriceFile;

class QBInvoiceList {
public:
    // What the list row shows of an invoice, read out of it once.
    struct ListFields {
        wxDateTime date, due;  // invalid when missing or not a date
        std::string docNumber, customerName;  // UTF-8
        std::string id;  // "Id" as text, as the file of typed prices keys it
        double balance = 0, total = 0, tax = 0;
    };

    // An object with "Id", "SyncToken", a "CustomerRef" that has a "value", and a
    // "Line" array of at least one element.
    static bool IsUsableInvoice(const JsonValue& invoice);
    static ListFields FieldsOf(const JsonValue& invoice);
    // The eleven texts of the invoice list, in the columns of InvoiceRecord::MakeListRow.
    static void MakeListRow(const ListFields& fields, wxArrayString& row, const wxString& sourceLabel);
    static void MakeListRow(const JsonValue& invoice, wxArrayString& row, const wxString& sourceLabel) {
        MakeListRow(FieldsOf(invoice), row, sourceLabel);
    }
    // The invoice as the dialog shows it and the renderer prints it: its lines hold the
    // service's figures (DeliveredFigures), with the RATE typed where sentPrices holds
    // the invoice as this program sent it; the lists give each line's rate.
    static InvoiceRecord InvoiceFromJson(const JsonValue& invoice, const QBRefLists* lists = nullptr,
                                         const SentPriceFile* sentPrices = nullptr);

    void Clear();
    // Pages "QuickBooks-Invoice-%i.json" of the folder, from 1 until one is missing.
    bool LoadDownloadedPages(const wxString& folder);
    // What was wrong with a page that added nothing: no JSON (reported as every parse
    // reports it), no "QueryResponse" object, or an "Invoice" that is no array.
    enum class PageFault { none, json, notQueryResponse, notArray };
    // One downloaded page's invoices appended, after those already held; on a fault the
    // list is as it was before the page. With bytes, the page's text is read whole into
    // it, for a caller that keeps it too. outline: the page without its invoices.
    PageFault AddPage(const wxFileName& page, JsonDocument& outline, std::string* bytes = nullptr);
    bool LoadFile(const wxFileName& file);
    bool SaveFile(const wxFileName& file);
    // Position of the first invoice whose "DocNumber" equals number without regard to
    // case, or -1.
    int FindByDocNumber(const wxString& number) const;

    // The invoices in list order; only the loaders change them, so the number index
    // stays true. Each is kept as its compact text and built again when asked for: a
    // large company's tree would take several times the memory of its file, and most
    // invoices are only ever listed.
    size_t Count() const { return held.size(); }
    JsonDocument Invoice(size_t k) const;
    const ListFields& Fields(size_t k) const { return held[k].fields; }
    // The invoice's "Id" as text, read without building the invoice; empty without one.
    const std::string& IdOf(size_t k) const { return held[k].fields.id; }

private:
    struct Held {
        uint32_t chunk, offset, length;  // of the compact text
        ListFields fields;
    };
    // The reading of an array of invoices at path onto the list's end: a second array of
    // the same name replaces what the first added.
    JsonArrayStream InvoiceStream(std::vector<std::string> path);
    // The block the next invoice's text is written onto the end of.
    std::string& NextChunk();
    // Keeps a usable invoice, whose compact text was just written onto the last block,
    // with its list fields read from the invoice's upper levels; another invoice's text
    // is cut off again.
    void Append(std::string_view compact, const JsonValue& invoice);
    // Back to the first count invoices: what a page that failed, or a repeated array,
    // had added goes again.
    void Truncate(size_t count);
    std::string_view CompactText(size_t k) const;

    // The compact texts, in blocks that never move once written, so that the list grows
    // without copying what it holds.
    std::vector<std::string> chunks;
    std::vector<Held> held;
    // Lower-cased "DocNumber" (UTF-8) to the first position that carries it.
    std::unordered_map<std::string, int> docNumberIndex;
};

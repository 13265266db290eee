// The company's invoices as the online service holds them: the JSON objects of the
// downloaded query pages, kept in "INVOICES-fromQB.json", with their list rows and
// the conversions to and from InvoiceRecord.
#pragma once

#include "Quendry/InvoiceRecord.h"

#include <nlohmann/json.hpp>
#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/string.h>

#include <string>
#include <unordered_map>
#include <vector>

class QBInvoiceList {
public:
    // An object with "Id", "SyncToken", a "CustomerRef" that has a "value", and a
    // "Line" array of at least one element.
    static bool IsUsableInvoice(const nlohmann::json& invoice);
    // The eleven texts of the invoice list, in the columns of InvoiceRecord::MakeListRow.
    static void MakeListRow(const nlohmann::json& invoice, wxArrayString& row, const wxString& sourceLabel);
    static InvoiceRecord InvoiceFromJson(const nlohmann::json& invoice);
    // The body that creates the invoice in the service, or null for an invoice that
    // must not be uploaded. Works on its own copy of the invoice.
    static void InvoiceToJson(nlohmann::json& body, InvoiceRecord invoice);

    void Clear();
    // Pages "QuickBooks-Invoice-%i.json" of the folder, from 1 until one is missing.
    bool LoadDownloadedPages(const wxString& folder);
    bool LoadFile(const wxFileName& file);
    bool SaveFile(const wxFileName& file);
    // Position of the first invoice whose "DocNumber" equals number without regard to
    // case, or -1.
    int FindByDocNumber(const wxString& number) const;

    // The invoices in list order; only the loaders change them, so the number index
    // stays true.
    const std::vector<nlohmann::json>& Invoices() const { return invoices; }

private:
    void Append(nlohmann::json&& invoice);

    std::vector<nlohmann::json> invoices;
    // Lower-cased "DocNumber" (UTF-8) to the first position that carries it.
    std::unordered_map<std::string, int> docNumberIndex;
};

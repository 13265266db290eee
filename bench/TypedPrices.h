// The typed-prices file of a bench company whose every online invoice this program sent:
// one entry per invoice of the list, with its SyncToken and each sales line's RATE (its
// UnitPrice: the bench's invoices are tax exclusive), as the upload runs leave it.
// Header-only: each bench is one file.
#pragma once

#include "Quendry/CompanyFiles.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/SentPriceFile.h"

#include <wx/filename.h>

#include <cstdio>
#include <string>

namespace benchcompany {

inline bool WriteTypedPrices(const std::string& folder, const QBInvoiceList& list, const std::string& companyId) {
    SentPriceFile prices;
    prices.companyId = companyId;
    for (size_t k = 0; k < list.Count(); ++k) {
        const JsonDocument invoice = list.Invoice(k);
        SentPriceFile::Entry entry;
        if (const JsonValue* token = JsonMember(invoice, "SyncToken")) entry.syncToken = JsonAsString(*token).utf8_string();
        const JsonValue* lines = JsonMember(invoice, "Line");
        if (!lines || !lines->IsArray()) continue;
        for (const JsonValue& line : lines->GetArray()) {
            const JsonValue* kind = JsonMember(line, "DetailType");
            const JsonValue* id = JsonMember(line, "Id");
            const JsonValue* detail = JsonMember(line, "SalesItemLineDetail");
            if (!kind || !kind->IsString() || JsonStringView(*kind) != "SalesItemLineDetail" || !id || !detail) continue;
            double price = 0;
            ReadJsonDouble(*detail, "UnitPrice", price);
            entry.rates[JsonAsString(*id).utf8_string()] = price;
        }
        prices.entries[list.IdOf(k)] = std::move(entry);
    }
    const bool saved = prices.Save(wxFileName(wxString::FromUTF8(folder), kSentPricesFileName));
    if (!saved) std::fprintf(stderr, "the typed prices of %s could not be written\n", folder.c_str());
    return saved;
}

}  // namespace benchcompany

// The unit prices typed for the invoices this program sent, kept in the company folder
// ("INVOICES-sentPrices.json") by the service's invoice Id and line Id. The service keeps
// no gross price, and at small quantities many gross prices give one line gross, so only
// this file knows the RATE the user typed. An entry holds the SyncToken the invoice had
// after the program's last post to it, and speaks for the invoice only while it is
// unchanged online.
#pragma once

#include "Common/wxJSONFile.h"
#include "Quendry/invoice/InvoiceRecord.h"

#include <wx/filename.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

class QBInvoiceList;

class SentPriceFile {
public:
    struct Entry {
        std::string syncToken;
        std::map<std::string, double> rates;  // line Id -> the RATE typed (gross in inclusive mode)
    };

    // The file's entries. A missing file gives none; so does a damaged one (logged): it
    // only ever costs the typed prices, never the company.
    void Load(const wxFileName& file);
    // Through the safe save, keeping a ".bak"; reports its own failure.
    bool Save(const wxFileName& file) const;
    // The file's text and its reading: false, and no entries, when it is not the form
    // Text writes (an entry of the wrong shape spoils the whole file).
    std::string Text() const;
    bool Parse(std::string_view bytes);

    // The entry of a downloaded invoice while it still has the recorded SyncToken.
    const Entry* For(const JsonValue& invoice) const;
    // What the create reply of sent says: its Id, SyncToken and line Ids, beside the
    // RATE of each sales line in the order the upload body sends them. False, and
    // nothing recorded, when the reply's sales lines are not the ones sent.
    bool Record(const JsonValue& created, const InvoiceRecord& sent);
    // A later post to the invoice (the correction) moved its SyncToken.
    void SetSyncToken(const std::string& id, const std::string& token);
    // Drops the entries of invoices the list no longer holds; true when any went.
    bool KeepOnly(const QBInvoiceList& online);

    // The RATE of each sales line that the upload body sends, in its order.
    static std::vector<double> TypedRates(const InvoiceRecord& invoice);

    std::map<std::string, Entry> entries;  // by invoice Id
};

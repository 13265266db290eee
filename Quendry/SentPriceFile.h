// The unit prices typed for the invoices this program sent, kept in the company folder
// ("INVOICES-sentPrices.json") by the service's invoice Id and line Id. The service keeps
// no gross price, and at small quantities many gross prices give one line gross, so only
// this file knows the RATE the user typed. An entry holds the SyncToken the invoice had
// after the program's last post to it, and speaks for the invoice only while it is
// unchanged online. The service's Ids are small and repeat between companies, so the
// file names the company it was written for and speaks for no other.
#pragma once

#include "Common/wxJSONFile.h"
#include "Quendry/invoice/InvoiceRecord.h"

#include <wx/filename.h>

#include <map>
#include <set>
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

    // The file's entries, where they are the entries of ownCompanyId: a file that names
    // another company, or names one where ownCompanyId is empty (unknown), gives none; a
    // file of the previous version, which names none, gives its entries (each RATE is
    // used only where it gives the line's amount back). A missing file gives none; so
    // does a damaged one, whose bytes are kept beside it as a ".damaged" copy (logged):
    // it only ever costs the typed prices, never the company.
    void Load(const wxFileName& file, const std::string& ownCompanyId);
    // Load left until an entry is first asked for (For): a company opens without reading
    // the file, which only a shown or printed invoice needs. An empty signedInCompanyId
    // takes the company id of the folder's company information when the file is read.
    void LoadWhenNeeded(const wxFileName& file, const std::string& signedInCompanyId);
    // Through the safe save, keeping a ".bak"; reports its own failure.
    bool Save(const wxFileName& file) const;
    // The file's text and its reading: false, and no entries, when it is not the form
    // Text writes (an entry of the wrong shape spoils the whole file). Parse takes the
    // company the text names, whoever it is.
    std::string Text() const;
    bool Parse(std::string_view bytes);

    // The entry of a downloaded invoice while it still has the recorded SyncToken.
    const Entry* For(const JsonValue& invoice) const;
    // What the create reply of sent says: its Id, SyncToken and line Ids, beside the
    // RATE of each sales line in the order the upload body sends them. False, and
    // nothing recorded, when the reply's sales lines are not the ones sent.
    bool Record(const JsonValue& created, const InvoiceRecord& sent);
    // A later post to the invoice (the correction) moved its SyncToken; true when the
    // entry changed.
    bool SetSyncToken(const std::string& id, const std::string& token);
    // Drops the entries of invoices a whole download of the list no longer holds, but
    // never one recorded since the load (the list may have been read before the service
    // listed it); an empty list drops nothing. True when any went.
    bool KeepOnly(const QBInvoiceList& online);

    // The RATE of each sales line that the upload body sends, in its order.
    static std::vector<double> TypedRates(const InvoiceRecord& invoice);
    // Whether a RATE, at the line's quantity, gives back the amount the line shows (its
    // TaxInclusiveAmt in inclusive mode, its Amount otherwise) to the cent.
    static bool GivesAmountBack(double rate, double qty, double shownAmount);

    // The company id the entries were written for; empty in a file of the previous version.
    std::string companyId;
    std::map<std::string, Entry> entries;  // by invoice Id

    // Set by Load: the file could not be read, and the ".damaged" copy of it (empty when
    // the copy failed); the file names another company than the one it was loaded for.
    bool damaged = false;
    wxString damagedCopy;
    bool otherCompany = false;

private:
    void LoadDeferred() const;

    std::set<std::string> recorded;  // Ids recorded since the load
    // LoadWhenNeeded's file, read at the first For.
    mutable bool deferred = false;
    wxFileName deferredFile;
    std::string deferredCompanyId;
};

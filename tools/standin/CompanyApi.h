// The company half of the stand-in: company information, paged queries, invoice
// create and update with totals computed here, and customer create, over a data store
// seeded with the demo company or loaded from fixtures.
#pragma once

#include "tools/standin/Json.h"

#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace standin {

class Server;
struct Options;

class CompanyApi {
public:
    // The entities a query may name, in the order the program downloads them.
    static const std::vector<std::string>& Entities();

    explicit CompanyApi(Server& server);

    // Registers the company routes with the server (before it starts).
    void Register();
    // Back to the seed data, with no skew and empty counters.
    void Reset();
    // Replaces the seed: DIR/<Entity>.json arrays, DIR/Preferences.json and
    // DIR/CompanyInfo.json objects. False, with a reason, when a file is unreadable.
    bool LoadFixtures(const std::string& dir, std::string& error);

    // Added to every computed invoice total (the sum is rounded to cents), to provoke
    // the client's correction line.
    void SetTotalSkew(double skew);
    // On: an inclusive line is taxed on its net Amount, as an exclusive one is, instead
    // of from the TaxInclusiveAmt it carries. Which of the two the service does is not
    // published; this lets the program be tried against the other answer.
    void SetInclusiveTaxFromNet(bool fromNet);
    // Created records per DocNumber and per DisplayName (as sent).
    int InvoicesCreated(const std::string& docNumber) const;
    int CustomersCreated(const std::string& displayName) const;
    std::map<std::string, int> InvoicesCreated() const;
    std::map<std::string, int> CustomersCreated() const;
    // A copy of the stored records of an entity: an array, or an object for Preferences
    // and CompanyInfo; null for an unknown entity.
    rapidjson::Document Records(const std::string& entity) const;

private:
    void CompanyInfo(const httplib::Request& request, httplib::Response& response, const std::string& realm1,
                     const std::string& realm2);
    void Query(const httplib::Request& request, httplib::Response& response, const std::string& realm);
    void PostInvoice(const httplib::Request& request, httplib::Response& response, const std::string& realm);
    void PostCustomer(const httplib::Request& request, httplib::Response& response, const std::string& realm);

    // Checks the bearer token and the realm; answers the fault itself when they fail.
    bool Authorised(const httplib::Request& request, httplib::Response& response, const std::string& realm,
                    bool jsonReply);
    // keptTax: the tax the invoice keeps instead of the one its lines give.
    void ComputeTotals(rapidjson::Value& invoice, JsonAllocator& allocator,
                       const double* keptTax = nullptr) const;  // under lock_
    void Seed();                              // under lock_
    void IndexLists();                        // under lock_
    void CountNumber(const rapidjson::Value& invoice, int change);  // under lock_
    std::string NewId();                      // under lock_

    Server& server_;
    mutable std::mutex lock_;
    rapidjson::Document seed_;  // {"Customer":[...], ..., "Preferences":{...}, "CompanyInfo":{...}}
    rapidjson::Document data_;
    double skew_ = 0;
    bool inclusiveTaxFromNet_ = false;
    long long nextId_ = 1;  // above every numeric Id of the seed
    std::map<std::string, int> invoicesCreated_;
    std::map<std::string, int> customersCreated_;
    // Lookups kept beside the lists wherever they change, so that a post costs the
    // same in a large company as in a small one.
    std::unordered_set<std::string> customerIds_;
    std::unordered_set<std::string> customerNames_;         // lower-cased DisplayName
    std::unordered_map<std::string, int> invoiceNumbers_;   // lower-cased DocNumber -> stored invoices with it
    std::unordered_map<std::string, size_t> invoiceAt_;     // Id -> position of the first invoice with it
};

// Fault bodies as the service words them.
std::string JsonFault(const std::string& type, const std::string& code, const std::string& message,
                      const std::string& detail);
std::string XmlFault(const std::string& type, const std::string& code, const std::string& message,
                     const std::string& detail);
// The service's time stamp of now, "YYYY-MM-DDTHH:MM:SS.mmm-07:00".
std::string ServiceTime();

}  // namespace standin

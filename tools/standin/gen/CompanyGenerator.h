// A large generated company for benchmarks and load tests: customers and invoices in
// the shapes the online service sends. Every record depends only on the seed and its
// own index, so any page can be made on its own and the output is the same on every
// machine. Header-only: it needs nothing but the JSON library.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace gencompany {

struct Options {
    int customers = 2000;
    int items = 200;
    int invoices = 50000;
    uint64_t seed = 1;
};

// splitmix64: small, fast and the same everywhere.
class Random {
public:
    Random(uint64_t seed, uint64_t stream) : state_(seed * 0x9E3779B97F4A7C15ULL + stream * 0xD1B54A32D192ED03ULL) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int Between(int low, int high) { return low + static_cast<int>(Next() % static_cast<uint64_t>(high - low + 1)); }
    bool Chance(int percent) { return Between(1, 100) <= percent; }

private:
    uint64_t state_;
};

inline double Cents(double x) { return std::round(x * 100) / 100; }

inline std::string Date(int dayNumber) {
    // Days from 2018-01-01 onwards, as a civil date.
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int year = 2018, month = 0, day = dayNumber;
    for (;;) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        const int length = monthDays[month] + (month == 1 && leap ? 1 : 0);
        if (day < length) break;
        day -= length;
        if (++month == 12) {
            month = 0;
            ++year;
        }
    }
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month + 1, day + 1);
    return text;
}

inline const char* Pick(Random& random, const char* const* list, int count) { return list[random.Between(0, count - 1)]; }

inline std::string CustomerName(const Options& options, int index) {
    static const char* const first[] = {"Harbour", "Northside", "Blue Gum", "Redfern", "Coastal", "Granite",
                                        "Wattle", "Ironbark", "Southern", "Bayview", "Summit", "Riverbend"};
    static const char* const second[] = {"Joinery", "Electrical", "Plumbing", "Cafe", "Landscapes", "Logistics",
                                         "Dental", "Motors", "Printing", "Roofing", "Bakery", "Fitness"};
    Random random(options.seed, 1000000 + static_cast<uint64_t>(index));
    return std::string(Pick(random, first, 12)) + " " + Pick(random, second, 12) + " " + std::to_string(index + 1);
}

inline nlohmann::json Address(Random& random, int id, const std::string& name) {
    static const char* const streets[] = {"Wharf Rd", "George St", "Pacific Hwy", "Station St", "King St", "Bay Rd"};
    static const char* const towns[] = {"Balmain", "Parramatta", "Newcastle", "Wollongong", "Penrith", "Gosford"};
    return {{"Id", std::to_string(id)},
            {"Line1", name},
            {"Line2", std::to_string(random.Between(1, 400)) + " " + Pick(random, streets, 6)},
            {"City", Pick(random, towns, 6)},
            {"CountrySubDivisionCode", "NSW"},
            {"PostalCode", std::to_string(random.Between(2000, 2999))}};
}

inline nlohmann::json Customer(const Options& options, int index) {
    Random random(options.seed, 2000000 + static_cast<uint64_t>(index));
    const std::string name = CustomerName(options, index);
    return {{"Id", std::to_string(index + 1)},
            {"SyncToken", std::to_string(random.Between(0, 5))},
            {"domain", "QBO"},
            {"sparse", false},
            {"DisplayName", name},
            {"CompanyName", name},
            {"PrintOnCheckName", name},
            {"Active", true},
            {"Taxable", true},
            {"Job", false},
            {"BillWithParent", false},
            {"Balance", 0},
            {"CurrencyRef", {{"value", "AUD"}, {"name", "Australian Dollar"}}},
            {"PreferredDeliveryMethod", "Print"},
            {"BillAddr", Address(random, 10000 + index, name)},
            {"PrimaryEmailAddr", {{"Address", "accounts" + std::to_string(index + 1) + "@example.com"}}},
            {"SalesTermRef", {{"value", "3"}}},
            {"MetaData",
             {{"CreateTime", "2018-01-02T09:00:00.000+10:00"}, {"LastUpdatedTime", "2020-06-30T17:45:12.000+10:00"}}}};
}

inline std::string ItemName(int index) {
    static const char* const kinds[] = {"Labour", "Call-out fee", "Materials", "Consulting", "Freight", "Hire"};
    return std::string(kinds[index % 6]) + " " + std::to_string(index + 1);
}

// Every fifth item is GST free (the demo company's code "4"), the rest carry GST ("10").
inline bool ItemHasGst(int index) { return index % 5 != 4; }

inline nlohmann::json Item(const Options& options, int index) {
    Random random(options.seed, 3000000 + static_cast<uint64_t>(index));
    const bool service = index % 6 != 2;
    return {{"Id", std::to_string(index + 1)},
            {"SyncToken", "0"},
            {"domain", "QBO"},
            {"sparse", false},
            {"Name", ItemName(index)},
            {"Description", ItemName(index) + ", standard rate"},
            {"Active", true},
            {"FullyQualifiedName", ItemName(index)},
            {"Taxable", ItemHasGst(index)},
            {"SalesTaxIncluded", false},
            {"UnitPrice", random.Between(500, 50000) / 100.0},
            {"Type", service ? "Service" : "NonInventory"},
            {"IncomeAccountRef", {{"value", "79"}, {"name", "Sales"}}},
            {"SalesTaxCodeRef", {{"value", ItemHasGst(index) ? "10" : "4"}}},
            {"MetaData",
             {{"CreateTime", "2018-01-02T09:00:00.000+10:00"}, {"LastUpdatedTime", "2019-03-11T11:20:05.000+10:00"}}}};
}

inline nlohmann::json Invoice(const Options& options, int index) {
    Random random(options.seed, static_cast<uint64_t>(index));
    const int customer = random.Between(0, options.customers > 0 ? options.customers - 1 : 0);
    const int day = index * 1000 / (options.invoices > 0 ? options.invoices : 1) + random.Between(0, 30);
    const bool inclusive = random.Chance(20);

    nlohmann::json lines = nlohmann::json::array();
    double net = 0, tax = 0;
    const int count = random.Between(1, 6);
    for (int k = 0; k < count; ++k) {
        const int item = random.Between(0, options.items > 0 ? options.items - 1 : 0);
        const double qty = random.Between(1, 12);
        const double price = random.Between(500, 250000) / 100.0;
        const double amount = Cents(qty * price);
        const bool gst = ItemHasGst(item);
        net += amount;
        tax += gst ? Cents(amount * 0.1) : 0;
        lines.push_back({{"Id", std::to_string(k + 1)},
                         {"LineNum", k + 1},
                         {"Description", ItemName(item) + " for job " + std::to_string(index + 1)},
                         {"Amount", amount},
                         {"DetailType", "SalesItemLineDetail"},
                         {"SalesItemLineDetail",
                          {{"ItemRef", {{"value", std::to_string(item + 1)}, {"name", ItemName(item)}}},
                           {"UnitPrice", price},
                           {"Qty", qty},
                           {"ItemAccountRef", {{"value", "79"}, {"name", "Sales"}}},
                           {"TaxCodeRef", {{"value", gst ? "10" : "4"}}}}}});
    }
    net = Cents(net);
    tax = Cents(tax);
    lines.push_back({{"Amount", net}, {"DetailType", "SubTotalLineDetail"}, {"SubTotalLineDetail", nlohmann::json::object()}});
    const double total = Cents(net + tax);
    const std::string name = CustomerName(options, customer);

    return {{"AllowIPNPayment", false},
            {"AllowOnlinePayment", false},
            {"AllowOnlineCreditCardPayment", false},
            {"AllowOnlineACHPayment", false},
            {"domain", "QBO"},
            {"sparse", false},
            {"Id", std::to_string(index + 1)},
            {"SyncToken", std::to_string(random.Between(0, 3))},
            {"MetaData",
             {{"CreateTime", Date(day) + "T09:12:44-07:00"}, {"LastUpdatedTime", Date(day + 2) + "T16:03:27.5-07:00"}}},
            {"CustomField",
             {{{"DefinitionId", "1"}, {"Name", "Order No"}, {"Type", "StringType"},
               {"StringValue", "PO-" + std::to_string(random.Between(1000, 99999))}}}},
            {"DocNumber", std::to_string(100001 + index)},
            {"TxnDate", Date(day)},
            {"DueDate", Date(day + 30)},
            {"CurrencyRef", {{"value", "AUD"}, {"name", "Australian Dollar"}}},
            {"LinkedTxn", nlohmann::json::array()},
            {"Line", lines},
            {"TxnTaxDetail",
             {{"TxnTaxCodeRef", {{"value", "10"}}},
              {"TotalTax", tax},
              {"TaxLine",
               {{{"Amount", tax},
                 {"DetailType", "TaxLineDetail"},
                 {"TaxLineDetail",
                  {{"TaxRateRef", {{"value", "20"}}}, {"PercentBased", true}, {"TaxPercent", 10}, {"NetAmountTaxable", net}}}}}}}},
            {"CustomerRef", {{"value", std::to_string(customer + 1)}, {"name", name}}},
            {"CustomerMemo", {{"value", "Thank you for your business."}}},
            {"BillAddr", Address(random, 10000 + customer, name)},
            {"SalesTermRef", {{"value", "3"}, {"name", "Net 30"}}},
            {"GlobalTaxCalculation", inclusive ? "TaxInclusive" : "TaxExcluded"},
            {"TotalAmt", total},
            {"PrintStatus", "NotSet"},
            {"EmailStatus", "NotSet"},
            {"BillEmail", {{"Address", "accounts" + std::to_string(customer + 1) + "@example.com"}}},
            {"Balance", random.Chance(80) ? 0.0 : total},
            {"ApplyTaxAfterDiscount", false}};
}

// A file as the program saves its JSON: byte-order mark, three-space indent.
inline bool WriteJson(const std::string& path, const nlohmann::json& value) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "\xEF\xBB\xBF" << value.dump(3) << "\n";
    out.close();
    return static_cast<bool>(out);
}

// The invoice query pages as the download stores them in a company folder:
// "QuickBooks-Invoice-%i.json" of pageSize invoices each, and after a full last page
// the empty reply the service gives past the end. Returns the number of pages.
inline int WriteInvoicePages(const std::string& folder, const Options& options, int pageSize = 1000) {
    int page = 0;
    for (int start = 0;; start += pageSize) {
        nlohmann::json response = nlohmann::json::object();
        const int end = std::min(start + pageSize, options.invoices);
        if (start < end) {
            nlohmann::json invoices = nlohmann::json::array();
            for (int i = start; i < end; ++i) invoices.push_back(Invoice(options, i));
            response = {{"Invoice", std::move(invoices)}, {"startPosition", start + 1}, {"maxResults", end - start}};
        }
        char name[64];
        std::snprintf(name, sizeof name, "/QuickBooks-Invoice-%d.json", ++page);
        if (!WriteJson(folder + name, {{"QueryResponse", std::move(response)}, {"time", "2020-09-05T10:15:30.123-07:00"}}))
            return -1;
        if (end - start < pageSize) return page;
    }
}

// The stand-in's fixture arrays, one per entity.
inline bool WriteFixtures(const std::string& folder, const Options& options) {
    nlohmann::json customers = nlohmann::json::array();
    for (int i = 0; i < options.customers; ++i) customers.push_back(Customer(options, i));
    if (!WriteJson(folder + "/Customer.json", customers)) return false;
    customers = nullptr;
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < options.items; ++i) items.push_back(Item(options, i));
    if (!WriteJson(folder + "/Item.json", items)) return false;
    items = nullptr;
    nlohmann::json invoices = nlohmann::json::array();
    for (int i = 0; i < options.invoices; ++i) invoices.push_back(Invoice(options, i));
    return WriteJson(folder + "/Invoice.json", invoices);
}

}  // namespace gencompany

#include "tools/standin/CompanyApi.h"

#include "tools/standin/DemoCompany.h"
#include "tools/standin/Standin.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

namespace standin {

namespace {

using json = CompanyApi::json;

std::string Text(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::string();
    return it->is_string() ? it->get<std::string>() : it->dump();
}

std::string RefValue(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? Text(*it, "value") : std::string();
}

double Number(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

double Cents(double x) { return std::round(x * 100.0) / 100.0; }

// A line's tax. The service's public reference states no rounding rule for it, so the
// stand-in follows the program's own, the one rule the program, its printed invoice and
// this service share: a net line is taxed as its gross at the rate, to the cent, less
// the net; a line of an inclusive invoice that carries its gross (TaxInclusiveAmt, the
// reference's "total amount of line item including tax") is taxed as gross × rate /
// (100 + rate) to the cent; a half cent goes to the even cent. The arithmetic is done in
// whole decimal units, since a binary product puts 99.95 × 10 % on the wrong side of the
// half.
using Wide = __int128;

// x in units of 10^-places when it is a whole number of them, to the double's precision.
bool Units(double x, int places, long long& units) {
    double v = x;
    for (int k = 0; k < places; ++k) v *= 10;
    if (!std::isfinite(v) || std::fabs(v) >= 9007199254740992.0) return false;
    const double r = std::nearbyint(v);
    if (std::fabs(v - r) > 1e-6 + std::fabs(v) * 1e-13) return false;
    units = static_cast<long long>(r);
    return true;
}

// num / den to a whole number, a half to the even one; den > 0.
Wide HalfEven(Wide num, Wide den) {
    Wide f = num / den, rem = num % den;
    if (rem < 0) {
        f -= 1;
        rem += den;
    }
    if (2 * rem > den || (2 * rem == den && f % 2 != 0)) f += 1;
    return f;
}

// The tax of a net amount at a percentage rate, in cents.
double TaxOfNetCents(double amount, double rate) {
    long long cents = 0, r = 0;
    if (!Units(amount, 2, cents) || !Units(rate, 4, r) || r <= -1000000)
        return std::round(amount * rate);  // beyond exact decimals
    return static_cast<double>(static_cast<long long>(HalfEven(static_cast<Wide>(cents) * (1000000 + r), 1000000) - cents));
}

// The tax within a gross amount at a percentage rate, in cents.
double TaxOfGrossCents(double gross, double rate) {
    long long cents = 0, r = 0;
    if (!Units(gross, 2, cents) || !Units(rate, 4, r) || r <= -1000000)
        return std::round(gross * rate / (100 + rate) * 100);
    return static_cast<double>(static_cast<long long>(HalfEven(static_cast<Wide>(cents) * r, 1000000 + r)));
}

bool WantsJson(const httplib::Request& request) {
    return request.get_header_value("Accept").find("application/json") != std::string::npos;
}

void Reply(httplib::Response& response, int status, const std::string& body, bool asJson) {
    response.status = status;
    response.set_content(body, asJson ? "application/json" : "application/xml");
}

void ValidationFault(httplib::Response& response, const std::string& code, const std::string& message,
                     const std::string& detail, bool asJson) {
    Reply(response, 400,
          asJson ? JsonFault("ValidationFault", code, message, detail)
                 : XmlFault("ValidationFault", code, message, detail),
          asJson);
}

void XmlElements(std::ostringstream& out, const json& object) {
    for (const auto& [key, value] : object.items()) {
        if (value.is_object()) {
            out << "<" << key << ">";
            XmlElements(out, value);
            out << "</" << key << ">";
        } else if (!value.is_array()) {
            out << "<" << key << ">" << XmlEscape(value.is_string() ? value.get<std::string>() : value.dump()) << "</"
                << key << ">";
        }
    }
}

}  // namespace

std::string ServiceTime() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const int millis =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff / 60;
    char tail[48];
    std::snprintf(tail, sizeof tail, ".%03d%c%02ld:%02ld", millis, offset < 0 ? '-' : '+', std::labs(offset) / 60,
                  std::labs(offset) % 60);
    return std::string(stamp) + tail;
}

std::string JsonFault(const std::string& type, const std::string& code, const std::string& message,
                      const std::string& detail) {
    json error;
    error["Message"] = message;
    error["Detail"] = detail;
    error["code"] = code;
    json fault;
    fault["Fault"]["Error"] = json::array({error});
    fault["Fault"]["type"] = type;
    fault["time"] = ServiceTime();
    return fault.dump();
}

std::string XmlFault(const std::string& type, const std::string& code, const std::string& message,
                     const std::string& detail) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<IntuitResponse xmlns=\"http://schema.intuit.com/finance/v3\" time=\"" +
           ServiceTime() + "\"><Fault type=\"" + XmlEscape(type) + "\"><Error code=\"" + XmlEscape(code) +
           "\"><Message>" + XmlEscape(message) + "</Message><Detail>" + XmlEscape(detail) +
           "</Detail></Error></Fault></IntuitResponse>";
}

const std::vector<std::string>& CompanyApi::Entities() {
    static const std::vector<std::string> entities = {
        "Customer", "Invoice", "CreditMemo", "Payment", "SalesReceipt", "Item",     "TaxAgency",
        "TaxCode",  "TaxRate", "Term",       "Preferences", "Vendor",   "Employee"};
    return entities;
}

CompanyApi::CompanyApi(Server& server) : server_(server) {
    seed_ = DemoCompany(server.GetOptions().companyName);
    Reset();
}

void CompanyApi::Register() {
    server_.AddRoute("GET", "/v3/company/[^/]+/companyinfo/[^/]+", Endpoint::CompanyInfo,
                     [this](const httplib::Request& q, httplib::Response& r) {
                         static const std::regex path("/v3/company/([^/]+)/companyinfo/([^/]+)");
                         std::smatch m;
                         std::regex_match(q.path, m, path);
                         CompanyInfo(q, r, m[1], m[2]);
                     });
    server_.AddRoute("GET", "/v3/company/[^/]+/query", Endpoint::Query,
                     [this](const httplib::Request& q, httplib::Response& r) {
                         Query(q, r, q.path.substr(12, q.path.size() - 12 - 6));
                     });
    server_.AddRoute("POST", "/v3/company/[^/]+/invoice", Endpoint::Invoice,
                     [this](const httplib::Request& q, httplib::Response& r) {
                         PostInvoice(q, r, q.path.substr(12, q.path.size() - 12 - 8));
                     });
    server_.AddRoute("POST", "/v3/company/[^/]+/customer", Endpoint::Customer,
                     [this](const httplib::Request& q, httplib::Response& r) {
                         PostCustomer(q, r, q.path.substr(12, q.path.size() - 12 - 9));
                     });
}

void CompanyApi::Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    skew_ = 0;
    invoicesCreated_.clear();
    customersCreated_.clear();
    Seed();
}

void CompanyApi::Seed() {
    data_ = json::object();
    for (const auto& entity : Entities()) data_[entity] = json::array();
    for (const auto& [key, value] : seed_.items()) data_[key] = value;
    if (!data_["Preferences"].is_object()) data_["Preferences"] = json::object();
    if (!data_["CompanyInfo"].is_object()) data_["CompanyInfo"] = json::object();
    // New records must not take the Id of a seeded one, or an update would hit both.
    nextId_ = 1000;
    for (const auto& entity : Entities()) {
        if (!data_[entity].is_array()) continue;
        for (const auto& record : data_[entity]) {
            const std::string id = Text(record, "Id");
            char* end = nullptr;
            const long long number = std::strtoll(id.c_str(), &end, 10);
            if (!id.empty() && *end == '\0' && number >= nextId_) nextId_ = number + 1;
        }
    }
    for (auto& invoice : data_["Invoice"]) {
        if (!invoice.contains("TotalAmt")) ComputeTotals(invoice);
    }
    IndexLists();
}

void CompanyApi::IndexLists() {
    customerIds_.clear();
    customerNames_.clear();
    invoiceNumbers_.clear();
    invoiceAt_.clear();
    for (const auto& customer : data_["Customer"]) {
        customerIds_.insert(Text(customer, "Id"));
        customerNames_.insert(Lower(Text(customer, "DisplayName")));
    }
    const json& invoices = data_["Invoice"];
    for (size_t i = 0; i < invoices.size(); ++i) {
        invoiceAt_.emplace(Text(invoices[i], "Id"), i);  // an update hits the first one
        CountNumber(invoices[i], +1);
    }
}

void CompanyApi::CountNumber(const json& invoice, int change) {
    const std::string number = Text(invoice, "DocNumber");
    if (number.empty()) return;  // an empty number is never a duplicate
    const auto it = invoiceNumbers_.emplace(Lower(number), 0).first;
    it->second += change;
    if (it->second <= 0) invoiceNumbers_.erase(it);
}

std::string CompanyApi::NewId() { return std::to_string(nextId_++); }

bool CompanyApi::LoadFixtures(const std::string& dir, std::string& error) {
    // An entity without a file keeps the demo company's records, so a fixture of
    // customers and invoices alone still has terms and tax codes to work with.
    json seed = DemoCompany(server_.GetOptions().companyName);
    auto read = [&](const std::string& name, bool object, json& into) {
        const std::string path = dir + "/" + name + ".json";
        std::ifstream in(path);
        if (!in) return true;
        json value = json::parse(in, nullptr, false);
        if (value.is_discarded() || (object ? !value.is_object() : !value.is_array())) {
            error = path + (object ? ": not a JSON object" : ": not a JSON array");
            return false;
        }
        into = std::move(value);
        return true;
    };
    for (const auto& entity : Entities()) {
        if (entity == "Preferences") continue;
        if (!read(entity, false, seed[entity])) return false;
    }
    if (!read("Preferences", true, seed["Preferences"]) || !read("CompanyInfo", true, seed["CompanyInfo"])) return false;
    std::lock_guard<std::mutex> guard(lock_);
    seed_ = std::move(seed);
    Seed();
    return true;
}

void CompanyApi::SetTotalSkew(double skew) {
    std::lock_guard<std::mutex> guard(lock_);
    skew_ = skew;
}

int CompanyApi::InvoicesCreated(const std::string& docNumber) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = invoicesCreated_.find(docNumber);
    return it == invoicesCreated_.end() ? 0 : it->second;
}

std::map<std::string, int> CompanyApi::InvoicesCreated() const {
    std::lock_guard<std::mutex> guard(lock_);
    return invoicesCreated_;
}

std::map<std::string, int> CompanyApi::CustomersCreated() const {
    std::lock_guard<std::mutex> guard(lock_);
    return customersCreated_;
}

int CompanyApi::CustomersCreated(const std::string& displayName) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = customersCreated_.find(displayName);
    return it == customersCreated_.end() ? 0 : it->second;
}

CompanyApi::json CompanyApi::Records(const std::string& entity) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = data_.find(entity);
    return it == data_.end() ? json() : *it;
}

bool CompanyApi::Authorised(const httplib::Request& request, httplib::Response& response, const std::string& realm,
                            bool jsonReply) {
    const std::string auth = request.get_header_value("Authorization");
    const std::string token = auth.rfind("Bearer ", 0) == 0 ? auth.substr(7) : std::string();
    // A token of another company is as unknown here as a made-up one.
    if (!token.empty() && server_.AccessTokenValid(token, realm)) return true;
    const std::string message = "message=AuthenticationFailed; errorCode=003200; statusCode=401";
    const std::string detail = "Token expired or invalid";
    if (!jsonReply) {
        Reply(response, 401, XmlFault("AUTHENTICATION", "3200", message, detail), false);
        return false;
    }
    // The service's authentication fault: lower-case members, nulls for what it
    // does not fill, and the time as milliseconds since 1970.
    json error;
    error["message"] = message;
    error["detail"] = detail;
    error["code"] = "3200";
    error["element"] = nullptr;
    json body;
    body["warnings"] = nullptr;
    body["intuitObject"] = nullptr;
    body["fault"]["error"] = json::array({error});
    body["fault"]["type"] = "AUTHENTICATION";
    body["report"] = nullptr;
    body["queryResponse"] = nullptr;
    body["batchItemResponse"] = json::array();
    body["attachableResponse"] = json::array();
    body["syncErrorResponse"] = nullptr;
    body["requestId"] = nullptr;
    body["time"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    body["cdcresponse"] = json::array();
    Reply(response, 401, body.dump(), true);
    return false;
}

void CompanyApi::CompanyInfo(const httplib::Request& request, httplib::Response& response, const std::string& realm1,
                             const std::string& realm2) {
    const bool asJson = WantsJson(request);
    if (realm1 != realm2) {
        ValidationFault(response, "2030", "Invalid company", "The two company identifiers differ", asJson);
        return;
    }
    if (!Authorised(request, response, realm1, asJson)) return;
    std::lock_guard<std::mutex> guard(lock_);
    const json& info = data_["CompanyInfo"];
    if (asJson) {
        json body;
        body["CompanyInfo"] = info;
        body["time"] = ServiceTime();
        Reply(response, 200, body.dump(), true);
        return;
    }
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        << "<IntuitResponse xmlns=\"http://schema.intuit.com/finance/v3\" time=\"" << ServiceTime() << "\">"
        << "<CompanyInfo domain=\"QBO\" sparse=\"false\">";
    XmlElements(out, info);
    out << "</CompanyInfo></IntuitResponse>";
    Reply(response, 200, out.str(), false);
}

void CompanyApi::Query(const httplib::Request& request, httplib::Response& response, const std::string& realm) {
    const bool asJson = WantsJson(request);
    if (!Authorised(request, response, realm, asJson)) return;
    // Queries are answered in JSON only; a client that did not ask for it gets the
    // service's XML fault.
    if (!asJson) {
        ValidationFault(response, "4001", "Invalid query", "QueryValidationError: the reply is served as JSON only",
                        false);
        return;
    }
    static const std::regex grammar(
        R"(^\s*select\s+\*\s+from\s+(\w+)\s+startposition\s+(\d{1,9})\s+maxresults\s+(\d{1,9})\s*$)",
        std::regex::icase);
    const std::string text = request.get_param_value("query");
    std::smatch m;
    std::string entity;
    if (std::regex_match(text, m, grammar)) {
        for (const auto& known : Entities())
            if (SameText(known, m[1])) entity = known;
    }
    const long start = entity.empty() ? 0 : std::stol(m[2]);
    const long max = entity.empty() ? 0 : std::stol(m[3]);
    if (entity.empty() || start < 1 || max < 1 || max > 1000) {
        ValidationFault(response, "4000", "Error parsing query", "QueryParserError: " + text, true);
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // The page is written straight from the stored array, without copying records:
    // a large company is downloaded a thousand records at a time.
    const json preferences = entity == "Preferences" ? json::array({data_["Preferences"]}) : json();
    const json& records = entity == "Preferences" ? preferences : data_[entity];
    const size_t first = static_cast<size_t>(start - 1);
    const size_t end = std::min(records.size(), first + static_cast<size_t>(max));
    std::string body = "{\"QueryResponse\":{";
    if (first < end) {
        body += "\"" + entity + "\":[";
        for (size_t i = first; i < end; ++i) {
            if (i > first) body += ',';
            body += records[i].dump();
        }
        body += "],\"startPosition\":" + std::to_string(start) + ",\"maxResults\":" + std::to_string(end - first);
    }
    body += "},\"time\":" + json(ServiceTime()).dump() + "}";
    Reply(response, 200, body, true);
}

void CompanyApi::ComputeTotals(json& invoice) const {
    const std::string mode = invoice.contains("GlobalTaxCalculation") && invoice["GlobalTaxCalculation"].is_string()
                                 ? invoice["GlobalTaxCalculation"].get<std::string>()
                                 : std::string("TaxExcluded");
    double net = 0, tax = 0;
    if (invoice.contains("Line") && invoice["Line"].is_array()) {
        for (const auto& line : invoice["Line"]) {
            if (Text(line, "DetailType") != "SalesItemLineDetail") continue;
            const double amount = Number(line, "Amount");
            net += amount;
            if (mode == "NotApplicable" || !line.contains("SalesItemLineDetail")) continue;
            const std::string code = RefValue(line["SalesItemLineDetail"], "TaxCodeRef");
            double rate = 0;
            for (const auto& taxCode : data_["TaxCode"]) {
                if (Text(taxCode, "Id") != code || !taxCode.contains("SalesTaxRateList")) continue;
                for (const auto& detail : taxCode["SalesTaxRateList"].value("TaxRateDetail", json::array())) {
                    const std::string rateId = RefValue(detail, "TaxRateRef");
                    for (const auto& taxRate : data_["TaxRate"])
                        if (Text(taxRate, "Id") == rateId) rate += Number(taxRate, "RateValue");
                }
            }
            const json& detail = line["SalesItemLineDetail"];
            const auto gross = detail.find("TaxInclusiveAmt");
            tax += (mode == "TaxInclusive" && gross != detail.end() && gross->is_number()
                        ? TaxOfGrossCents(gross->get<double>(), rate)
                        : TaxOfNetCents(amount, rate)) /
                   100.0;
        }
    }
    invoice["TxnTaxDetail"] = json{{"TotalTax", Cents(tax)}};
    invoice["TotalAmt"] = Cents(Cents(net + tax) + skew_);
}

void CompanyApi::PostInvoice(const httplib::Request& request, httplib::Response& response, const std::string& realm) {
    if (!Authorised(request, response, realm, true)) return;
    json invoice = json::parse(request.body, nullptr, false);
    if (invoice.is_discarded() || !invoice.is_object()) {
        ValidationFault(response, "2010", "Request has invalid or unsupported property", "Invalid JSON body", true);
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    json& invoices = data_["Invoice"];
    const std::string now = ServiceTime();
    if (invoice.contains("Id")) {
        const std::string id = Text(invoice, "Id");
        const auto at = invoiceAt_.find(id);
        if (at != invoiceAt_.end()) {
            json& stored = invoices[at->second];
            if (Text(invoice, "SyncToken") != Text(stored, "SyncToken")) {
                ValidationFault(response, "5010", "Stale Object Error",
                                "You and another user were working on the same thing.", true);
                return;
            }
            const int sync = std::stoi(Text(stored, "SyncToken").empty() ? "0" : Text(stored, "SyncToken"));
            invoice["SyncToken"] = std::to_string(sync + 1);
            invoice["MetaData"] = stored.value("MetaData", json::object());
            invoice["MetaData"]["LastUpdatedTime"] = now;
            ComputeTotals(invoice);
            // An update may change the number: the old one becomes free.
            CountNumber(stored, -1);
            CountNumber(invoice, +1);
            stored = invoice;
            Reply(response, 200, json{{"Invoice", invoice}, {"time", now}}.dump(), true);
            return;
        }
        ValidationFault(response, "610", "Object Not Found", "Object Not Found : Something you're trying to use has "
                        "been made inactive. Check the fields with accounts, customers, items, vendors or employees.", true);
        return;
    }
    const std::string customer = invoice.contains("CustomerRef") ? RefValue(invoice, "CustomerRef") : std::string();
    if (customerIds_.count(customer) == 0) {
        ValidationFault(response, "2500", "Invalid Reference Id", "Invalid Reference Id : Something you're trying to "
                        "use has been made inactive. Check the fields with accounts, customers, items, vendors or "
                        "employees.", true);
        return;
    }
    const std::string docNumber = Text(invoice, "DocNumber");
    if (!docNumber.empty() && invoiceNumbers_.count(Lower(docNumber)) != 0) {
        ValidationFault(response, "6140", "Duplicate Document Number Error",
                        "Duplicate Document Number Error : You must specify a different number. This number has "
                        "already been used. DocNumber=" + docNumber, true);
        return;
    }
    invoice["Id"] = NewId();
    invoice["SyncToken"] = "0";
    int lineId = 1;
    if (invoice.contains("Line") && invoice["Line"].is_array()) {
        for (auto& line : invoice["Line"]) {
            line["Id"] = std::to_string(lineId);
            line["LineNum"] = lineId++;
        }
    }
    ComputeTotals(invoice);
    invoice["Balance"] = invoice["TotalAmt"];
    invoice["MetaData"] = json{{"CreateTime", now}, {"LastUpdatedTime", now}};
    invoiceAt_.emplace(Text(invoice, "Id"), invoices.size());
    CountNumber(invoice, +1);
    invoices.push_back(invoice);
    ++invoicesCreated_[docNumber];
    Reply(response, 200, json{{"Invoice", invoice}, {"time", now}}.dump(), true);
}

void CompanyApi::PostCustomer(const httplib::Request& request, httplib::Response& response, const std::string& realm) {
    if (!Authorised(request, response, realm, true)) return;
    json customer = json::parse(request.body, nullptr, false);
    if (customer.is_discarded() || !customer.is_object()) {
        ValidationFault(response, "2010", "Request has invalid or unsupported property", "Invalid JSON body", true);
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    const std::string name = Text(customer, "DisplayName");
    if (name.empty() || customerNames_.count(Lower(name)) != 0) {
        ValidationFault(response, "6240", "Duplicate Name Exists Error",
                        "The name supplied already exists. : " + name, true);
        return;
    }
    const std::string now = ServiceTime();
    customer["Id"] = NewId();
    customer["SyncToken"] = "0";
    if (!customer.contains("Active")) customer["Active"] = true;
    if (customer.contains("BillAddr") && customer["BillAddr"].is_object())
        customer["BillAddr"]["Id"] = NewId();
    customer["MetaData"] = json{{"CreateTime", now}, {"LastUpdatedTime", now}};
    customerIds_.insert(Text(customer, "Id"));
    customerNames_.insert(Lower(name));
    data_["Customer"].push_back(customer);
    ++customersCreated_[name];
    Reply(response, 200, json{{"Customer", customer}, {"time", now}}.dump(), true);
}

}  // namespace standin

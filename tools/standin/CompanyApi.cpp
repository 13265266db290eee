#include "tools/standin/CompanyApi.h"

#include "tools/standin/DemoCompany.h"
#include "tools/standin/Standin.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/filereadstream.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>

namespace standin {

namespace {

using rapidjson::Value;

// A member as text: a string as it is, other values in their compact form; "" when the
// member is missing or null.
std::string Text(const Value& object, const char* key) {
    const Value* value = JsonMember(object, key);
    if (!value || value->IsNull()) return std::string();
    return value->IsString() ? std::string(JsonStringView(*value)) : JsonCompact(*value);
}

std::string RefValue(const Value& object, const char* key) {
    const Value* ref = JsonMember(object, key);
    return ref && ref->IsObject() ? Text(*ref, "value") : std::string();
}

double Number(const Value& object, const char* key) {
    const Value* value = JsonMember(object, key);
    return value && value->IsNumber() ? value->GetDouble() : 0.0;
}

// The reply to a post: {"<entity>":record,"time":time}.
std::string RecordReply(const char* entity, const Value& record, const std::string& time) {
    std::string body;
    JsonOut out(body);
    JsonWriter writer(out);
    writer.StartObject();
    JsonKey(writer, entity);
    record.Accept(writer);
    JsonKey(writer, "time");
    JsonString(writer, time);
    writer.EndObject();
    return body;
}

Value Stamps(const std::string& now, JsonAllocator& allocator) {
    Value meta(rapidjson::kObjectType);
    meta.AddMember("CreateTime", JsonString(now, allocator), allocator);
    meta.AddMember("LastUpdatedTime", JsonString(now, allocator), allocator);
    return meta;
}

double Cents(double x) { return std::round(x * 100.0) / 100.0; }

// A line's tax. The service's public reference states no rounding rule for it; the GST
// Act says how the GST on a tax invoice is rounded (A New Tax System (Goods and Services
// Tax) Act 1999, s 9-90: to the nearest cent, rounding 0.5 cents upwards, each supply's
// GST rounded to the cents the accounting system keeps), so the stand-in rounds as the
// Act does, the best-supported model of the service: a net line is taxed as its gross
// at the rate, to the cent, less the net; a line of an inclusive invoice that carries
// its gross (TaxInclusiveAmt, the reference's "total amount of line item including tax")
// is taxed as gross × rate / (100 + rate) to the cent; a half cent goes away from zero,
// so a credit mirrors its charge. The arithmetic is done in whole decimal units, since
// a binary product puts 99.95 × 10 % on the wrong side of the half.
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

// num / den to a whole number, a half away from zero (the Act's "0.5 cents upwards");
// den > 0.
Wide HalfAwayFromZero(Wide num, Wide den) {
    const Wide magnitude = num < 0 ? -num : num;
    const Wide q = (2 * magnitude + den) / (2 * den);
    return num < 0 ? -q : q;
}

// The tax of a net amount at a percentage rate, in cents.
double TaxOfNetCents(double amount, double rate) {
    long long cents = 0, r = 0;
    if (!Units(amount, 2, cents) || !Units(rate, 4, r) || r <= -1000000)
        return std::round(amount * rate);  // beyond exact decimals
    return static_cast<double>(static_cast<long long>(HalfAwayFromZero(static_cast<Wide>(cents) * (1000000 + r), 1000000) - cents));
}

// The tax within a gross amount at a percentage rate, in cents.
double TaxOfGrossCents(double gross, double rate) {
    long long cents = 0, r = 0;
    if (!Units(gross, 2, cents) || !Units(rate, 4, r) || r <= -1000000)
        return std::round(gross * rate / (100 + rate) * 100);
    return static_cast<double>(static_cast<long long>(HalfAwayFromZero(static_cast<Wide>(cents) * r, 1000000 + r)));
}

// x as a whole number of units of 10^-places, with the fewest places up to 10 that hold it.
bool DecimalUnits(double x, long long& units, int& places) {
    for (places = 0; places <= 10; ++places)
        if (Units(x, places, units)) return true;
    return false;
}

// 10^n for the small n of decimal places.
Wide Power10(int n) {
    Wide p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// The fault of a line amount that is not its price times its quantity. The service's
// business validation fault; its code and words for this case are not published, so
// these are the stand-in's own choice in the service's form.
const char* const kAmountFaultCode = "6000";
const char* const kAmountFaultMessage = "A business validation error has occurred while processing your request";

// True when a line's Amount lies more than half a cent from UnitPrice × Qty, in exact
// decimals. The service checks that a sales line's amount is its price times its
// quantity; how near it must be is not published, so half a cent is taken here: an
// amount rounded to the cent from the product always passes.
bool AmountOffPrice(double amount, double price, double qty) {
    long long a = 0, p = 0, q = 0;
    int pa = 0, pp = 0, pq = 0;
    if (std::fabs(price * qty) >= 1e15 || std::fabs(amount) >= 1e15 || !DecimalUnits(amount, a, pa) ||
        !DecimalUnits(price, p, pp) || !DecimalUnits(qty, q, pq))
        return !(std::fabs(price * qty - amount) <= 0.005 + 1e-9);
    const int scale = std::max(pp + pq, pa);
    const Wide product = static_cast<Wide>(p) * q * Power10(scale - pp - pq);
    Wide off = product - static_cast<Wide>(a) * Power10(scale - pa);
    if (off < 0) off = -off;
    // Half a cent is 10^scale / 200 units.
    return 200 * off > Power10(scale);
}

// The first sales line whose Amount is not its UnitPrice × Qty, as the fault's detail;
// empty when every line agrees. A line without a price or a quantity is not checked.
std::string LineAmountFault(const Value& invoice) {
    const Value* lines = JsonMember(invoice, "Line");
    if (!lines || !lines->IsArray()) return std::string();
    for (const auto& line : lines->GetArray()) {
        if (!line.IsObject() || Text(line, "DetailType") != "SalesItemLineDetail") continue;
        const Value* detail = JsonMember(line, "SalesItemLineDetail");
        const Value* amount = JsonMember(line, "Amount");
        const Value* price = detail && detail->IsObject() ? JsonMember(*detail, "UnitPrice") : nullptr;
        const Value* qty = detail && detail->IsObject() ? JsonMember(*detail, "Qty") : nullptr;
        if (!amount || !price || !qty || !amount->IsNumber() || !price->IsNumber() || !qty->IsNumber()) continue;
        if (AmountOffPrice(amount->GetDouble(), price->GetDouble(), qty->GetDouble()))
            return "Business Validation Error: Amount is not equal to UnitPrice * Qty. Supplied value:" +
                   JsonCompact(*amount) + " UnitPrice:" + JsonCompact(*price) + " Qty:" + JsonCompact(*qty);
    }
    return std::string();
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

void XmlElements(std::ostringstream& out, const Value& object) {
    if (!object.IsObject()) return;
    for (const auto& member : object.GetObject()) {
        const std::string_view key = JsonStringView(member.name);
        const Value& value = member.value;
        if (value.IsObject()) {
            out << "<" << key << ">";
            XmlElements(out, value);
            out << "</" << key << ">";
        } else if (!value.IsArray()) {
            out << "<" << key << ">"
                << XmlEscape(value.IsString() ? std::string(JsonStringView(value)) : JsonCompact(value)) << "</" << key
                << ">";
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
    std::string body;
    JsonOut out(body);
    JsonWriter writer(out);
    writer.StartObject();
    JsonKey(writer, "Fault");
    writer.StartObject();
    JsonKey(writer, "Error");
    writer.StartArray();
    writer.StartObject();
    JsonKey(writer, "Message");
    JsonString(writer, message);
    JsonKey(writer, "Detail");
    JsonString(writer, detail);
    JsonKey(writer, "code");
    JsonString(writer, code);
    writer.EndObject();
    writer.EndArray();
    JsonKey(writer, "type");
    JsonString(writer, type);
    writer.EndObject();
    JsonKey(writer, "time");
    JsonString(writer, ServiceTime());
    writer.EndObject();
    return body;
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
    inclusiveTaxFromNet_ = false;
    invoicesCreated_.clear();
    customersCreated_.clear();
    Seed();
}

void CompanyApi::Seed() {
    rapidjson::Document data(rapidjson::kObjectType);
    JsonAllocator& allocator = data.GetAllocator();
    for (const auto& entity : Entities()) SetJsonMember(data, entity, Value(rapidjson::kArrayType), allocator);
    if (seed_.IsObject())
        for (const auto& member : seed_.GetObject())
            SetJsonMember(data, JsonStringView(member.name), Value(member.value, allocator), allocator);
    for (const char* single : {"Preferences", "CompanyInfo"}) {
        const Value* value = JsonMember(data, single);
        if (!value || !value->IsObject()) SetJsonMember(data, single, Value(rapidjson::kObjectType), allocator);
    }
    data_ = std::move(data);
    // New records must not take the Id of a seeded one, or an update would hit both.
    nextId_ = 1000;
    for (const auto& entity : Entities()) {
        const Value& records = *JsonMember(data_, entity);
        if (!records.IsArray()) continue;
        for (const auto& record : records.GetArray()) {
            const std::string id = Text(record, "Id");
            char* end = nullptr;
            const long long number = std::strtoll(id.c_str(), &end, 10);
            if (!id.empty() && *end == '\0' && number >= nextId_) nextId_ = number + 1;
        }
    }
    for (auto& invoice : JsonMember(data_, "Invoice")->GetArray()) {
        if (!JsonMember(invoice, "TotalAmt")) ComputeTotals(invoice, data_.GetAllocator());
    }
    IndexLists();
}

void CompanyApi::IndexLists() {
    customerIds_.clear();
    customerNames_.clear();
    invoiceNumbers_.clear();
    invoiceAt_.clear();
    for (const auto& customer : JsonMember(data_, "Customer")->GetArray()) {
        customerIds_.insert(Text(customer, "Id"));
        customerNames_.insert(Lower(Text(customer, "DisplayName")));
    }
    const Value& invoices = *JsonMember(data_, "Invoice");
    for (rapidjson::SizeType i = 0; i < invoices.Size(); ++i) {
        invoiceAt_.emplace(Text(invoices[i], "Id"), i);  // an update hits the first one
        CountNumber(invoices[i], +1);
    }
}

void CompanyApi::CountNumber(const Value& invoice, int change) {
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
    rapidjson::Document seed = DemoCompany(server_.GetOptions().companyName);
    auto read = [&](const std::string& name, bool object) {
        const std::string path = dir + "/" + name + ".json";
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) return true;
        // Read in blocks into the seed's own memory: a large company's file is never
        // held as text beside its tree.
        char buffer[65536];
        rapidjson::FileReadStream blocks(file, buffer, sizeof buffer);
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::FileReadStream> in(blocks);  // skips a BOM
        rapidjson::Document value(&seed.GetAllocator());
        constexpr unsigned flags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag |
                                   rapidjson::kParseIterativeFlag;
        value.ParseStream<flags>(in);
        std::fclose(file);
        if (value.HasParseError() || (object ? !value.IsObject() : !value.IsArray())) {
            error = path + (object ? ": not a JSON object" : ": not a JSON array");
            return false;
        }
        MergeRepeatedMembers(value);
        SetJsonMember(seed, name, std::move(static_cast<Value&>(value)), seed.GetAllocator());
        return true;
    };
    for (const auto& entity : Entities()) {
        if (entity == "Preferences") continue;
        if (!read(entity, false)) return false;
    }
    if (!read("Preferences", true) || !read("CompanyInfo", true)) return false;
    std::lock_guard<std::mutex> guard(lock_);
    seed_ = std::move(seed);
    Seed();
    return true;
}

void CompanyApi::SetTotalSkew(double skew) {
    std::lock_guard<std::mutex> guard(lock_);
    skew_ = skew;
}

void CompanyApi::SetInclusiveTaxFromNet(bool fromNet) {
    std::lock_guard<std::mutex> guard(lock_);
    inclusiveTaxFromNet_ = fromNet;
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

rapidjson::Document CompanyApi::Records(const std::string& entity) const {
    rapidjson::Document records;
    std::lock_guard<std::mutex> guard(lock_);
    if (const Value* stored = JsonMember(data_, entity)) records.CopyFrom(*stored, records.GetAllocator());
    return records;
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
    std::string body;
    JsonOut out(body);
    JsonWriter writer(out);
    writer.StartObject();
    for (const char* empty : {"warnings", "intuitObject"}) {
        JsonKey(writer, empty);
        writer.Null();
    }
    JsonKey(writer, "fault");
    writer.StartObject();
    JsonKey(writer, "error");
    writer.StartArray();
    writer.StartObject();
    JsonKey(writer, "message");
    JsonString(writer, message);
    JsonKey(writer, "detail");
    JsonString(writer, detail);
    JsonKey(writer, "code");
    JsonString(writer, "3200");
    JsonKey(writer, "element");
    writer.Null();
    writer.EndObject();
    writer.EndArray();
    JsonKey(writer, "type");
    JsonString(writer, "AUTHENTICATION");
    writer.EndObject();
    for (const char* empty : {"report", "queryResponse"}) {
        JsonKey(writer, empty);
        writer.Null();
    }
    for (const char* list : {"batchItemResponse", "attachableResponse"}) {
        JsonKey(writer, list);
        writer.StartArray();
        writer.EndArray();
    }
    for (const char* empty : {"syncErrorResponse", "requestId"}) {
        JsonKey(writer, empty);
        writer.Null();
    }
    JsonKey(writer, "time");
    writer.Int64(std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count());
    JsonKey(writer, "cdcresponse");
    writer.StartArray();
    writer.EndArray();
    writer.EndObject();
    Reply(response, 401, body, true);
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
    const Value& info = *JsonMember(data_, "CompanyInfo");
    if (asJson) {
        Reply(response, 200, RecordReply("CompanyInfo", info, ServiceTime()), true);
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
    // Preferences is one object, served as a list of one.
    const Value& stored = *JsonMember(data_, entity);
    const bool single = entity == "Preferences";
    const size_t count = single ? 1 : stored.Size();
    const size_t first = static_cast<size_t>(start - 1);
    const size_t end = std::min(count, first + static_cast<size_t>(max));
    std::string body;
    JsonOut out(body);
    JsonWriter writer(out);
    writer.StartObject();
    JsonKey(writer, "QueryResponse");
    writer.StartObject();
    if (first < end) {
        JsonKey(writer, entity);
        writer.StartArray();
        for (size_t i = first; i < end; ++i) (single ? stored : stored[static_cast<rapidjson::SizeType>(i)]).Accept(writer);
        writer.EndArray();
        JsonKey(writer, "startPosition");
        writer.Int64(start);
        JsonKey(writer, "maxResults");
        writer.Uint64(end - first);
    }
    writer.EndObject();
    JsonKey(writer, "time");
    JsonString(writer, ServiceTime());
    writer.EndObject();
    Reply(response, 200, body, true);
}

void CompanyApi::ComputeTotals(Value& invoice, JsonAllocator& allocator, const double* keptTax) const {
    if (invoice.IsNull()) invoice.SetObject();
    if (!invoice.IsObject()) return;
    const Value* calculation = JsonMember(invoice, "GlobalTaxCalculation");
    const std::string mode = calculation && calculation->IsString() ? std::string(JsonStringView(*calculation))
                                                                     : std::string("TaxExcluded");
    const Value& taxCodes = *JsonMember(data_, "TaxCode");
    const Value& taxRates = *JsonMember(data_, "TaxRate");
    double net = 0, tax = 0;
    const Value* lines = JsonMember(invoice, "Line");
    if (lines && lines->IsArray()) {
        for (const auto& line : lines->GetArray()) {
            if (Text(line, "DetailType") != "SalesItemLineDetail") continue;
            const double amount = Number(line, "Amount");
            net += amount;
            const Value* detail = JsonMember(line, "SalesItemLineDetail");
            if (mode == "NotApplicable" || !detail) continue;
            const std::string code = RefValue(*detail, "TaxCodeRef");
            double rate = 0;
            for (const auto& taxCode : taxCodes.GetArray()) {
                const Value* rateList = JsonMember(taxCode, "SalesTaxRateList");
                if (Text(taxCode, "Id") != code || !rateList) continue;
                const Value* rateDetails = JsonMember(*rateList, "TaxRateDetail");
                if (!rateDetails || !rateDetails->IsArray()) continue;
                for (const auto& rateDetail : rateDetails->GetArray()) {
                    const std::string rateId = RefValue(rateDetail, "TaxRateRef");
                    for (const auto& taxRate : taxRates.GetArray())
                        if (Text(taxRate, "Id") == rateId) rate += Number(taxRate, "RateValue");
                }
            }
            const Value* gross = JsonMember(*detail, "TaxInclusiveAmt");
            const bool fromGross = mode == "TaxInclusive" && gross && gross->IsNumber() && !inclusiveTaxFromNet_;
            tax += (fromGross ? TaxOfGrossCents(gross->GetDouble(), rate) : TaxOfNetCents(amount, rate)) / 100.0;
        }
    }
    if (keptTax) tax = *keptTax;
    Value taxDetail(rapidjson::kObjectType);
    taxDetail.AddMember("TotalTax", Value(Cents(tax)), allocator);
    SetJsonMember(invoice, "TxnTaxDetail", std::move(taxDetail), allocator);
    SetJsonMember(invoice, "TotalAmt", Value(Cents(Cents(net + tax) + skew_)), allocator);
}

void CompanyApi::PostInvoice(const httplib::Request& request, httplib::Response& response, const std::string& realm) {
    if (!Authorised(request, response, realm, true)) return;
    rapidjson::Document invoice;
    if (!ParseJson(request.body, invoice) || !invoice.IsObject()) {
        ValidationFault(response, "2010", "Request has invalid or unsupported property", "Invalid JSON body", true);
        return;
    }
    JsonAllocator& allocator = invoice.GetAllocator();
    std::lock_guard<std::mutex> guard(lock_);
    Value& invoices = *JsonMember(data_, "Invoice");
    const std::string now = ServiceTime();
    if (JsonMember(invoice, "Id")) {
        const std::string id = Text(invoice, "Id");
        const auto at = invoiceAt_.find(id);
        if (at != invoiceAt_.end()) {
            Value& stored = invoices[static_cast<rapidjson::SizeType>(at->second)];
            if (Text(invoice, "SyncToken") != Text(stored, "SyncToken")) {
                ValidationFault(response, "5010", "Stale Object Error",
                                "You and another user were working on the same thing.", true);
                return;
            }
            const std::string amountFault = LineAmountFault(invoice);
            if (!amountFault.empty()) {
                ValidationFault(response, kAmountFaultCode, kAmountFaultMessage, amountFault, true);
                return;
            }
            const int sync = std::stoi(Text(stored, "SyncToken").empty() ? "0" : Text(stored, "SyncToken"));
            SetJsonMember(invoice, "SyncToken", JsonString(std::to_string(sync + 1), allocator), allocator);
            const Value* storedMeta = JsonMember(stored, "MetaData");
            Value meta = storedMeta && storedMeta->IsObject() ? Value(*storedMeta, allocator)
                                                              : Value(rapidjson::kObjectType);
            SetJsonMember(meta, "LastUpdatedTime", JsonString(now, allocator), allocator);
            SetJsonMember(invoice, "MetaData", std::move(meta), allocator);
            // An update that carries a tax keeps it while the total follows the lines:
            // the service's reference tells a client that changes a line's Amount to
            // leave TxnTaxDetail out so that the tax is computed afresh, and clients
            // that sent it back found the old tax kept.
            const Value* sentDetail = JsonMember(invoice, "TxnTaxDetail");
            const Value* sentTax = sentDetail && sentDetail->IsObject() ? JsonMember(*sentDetail, "TotalTax") : nullptr;
            const double keptTax = sentTax && sentTax->IsNumber() ? sentTax->GetDouble() : 0;
            ComputeTotals(invoice, allocator, sentTax && sentTax->IsNumber() ? &keptTax : nullptr);
            // The Accounting API reference, Invoice: Balance is the service's own (read
            // only), the total less the payments made against it, so an unpaid
            // invoice's balance follows its total; a Balance the update sends is not taken.
            const double paid = JsonMember(stored, "Balance") ? Number(stored, "TotalAmt") - Number(stored, "Balance") : 0;
            SetJsonMember(invoice, "Balance", Value(Cents(Number(invoice, "TotalAmt") - paid)), allocator);
            // An update may change the number: the old one becomes free.
            CountNumber(stored, -1);
            CountNumber(invoice, +1);
            stored = Value(invoice, data_.GetAllocator());
            Reply(response, 200, RecordReply("Invoice", invoice, now), true);
            return;
        }
        ValidationFault(response, "610", "Object Not Found", "Object Not Found : Something you're trying to use has "
                        "been made inactive. Check the fields with accounts, customers, items, vendors or employees.", true);
        return;
    }
    const std::string customer = RefValue(invoice, "CustomerRef");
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
    Value* lines = JsonMember(invoice, "Line");
    if (lines && lines->IsArray()) {
        for (const auto& line : lines->GetArray()) {
            if (!line.IsObject() && !line.IsNull()) {
                ValidationFault(response, "2010", "Request has invalid or unsupported property",
                                "Invalid line: a line is an object", true);
                return;
            }
        }
    }
    const std::string amountFault = LineAmountFault(invoice);
    if (!amountFault.empty()) {
        ValidationFault(response, kAmountFaultCode, kAmountFaultMessage, amountFault, true);
        return;
    }
    SetJsonMember(invoice, "Id", JsonString(NewId(), allocator), allocator);
    SetJsonMember(invoice, "SyncToken", JsonString("0", allocator), allocator);
    if (lines && lines->IsArray()) {
        int lineId = 1;
        for (auto& line : lines->GetArray()) {
            if (line.IsNull()) line.SetObject();
            SetJsonMember(line, "Id", JsonString(std::to_string(lineId), allocator), allocator);
            SetJsonMember(line, "LineNum", Value(lineId++), allocator);
        }
    }
    ComputeTotals(invoice, allocator);
    SetJsonMember(invoice, "Balance", Value(*JsonMember(invoice, "TotalAmt"), allocator), allocator);
    SetJsonMember(invoice, "MetaData", Stamps(now, allocator), allocator);
    invoiceAt_.emplace(Text(invoice, "Id"), invoices.Size());
    CountNumber(invoice, +1);
    invoices.PushBack(Value(invoice, data_.GetAllocator()), data_.GetAllocator());
    ++invoicesCreated_[docNumber];
    Reply(response, 200, RecordReply("Invoice", invoice, now), true);
}

void CompanyApi::PostCustomer(const httplib::Request& request, httplib::Response& response, const std::string& realm) {
    if (!Authorised(request, response, realm, true)) return;
    rapidjson::Document customer;
    if (!ParseJson(request.body, customer) || !customer.IsObject()) {
        ValidationFault(response, "2010", "Request has invalid or unsupported property", "Invalid JSON body", true);
        return;
    }
    JsonAllocator& allocator = customer.GetAllocator();
    std::lock_guard<std::mutex> guard(lock_);
    const std::string name = Text(customer, "DisplayName");
    if (name.empty() || customerNames_.count(Lower(name)) != 0) {
        ValidationFault(response, "6240", "Duplicate Name Exists Error",
                        "The name supplied already exists. : " + name, true);
        return;
    }
    const std::string now = ServiceTime();
    SetJsonMember(customer, "Id", JsonString(NewId(), allocator), allocator);
    SetJsonMember(customer, "SyncToken", JsonString("0", allocator), allocator);
    if (!JsonMember(customer, "Active")) SetJsonMember(customer, "Active", Value(true), allocator);
    Value* address = JsonMember(customer, "BillAddr");
    if (address && address->IsObject()) SetJsonMember(*address, "Id", JsonString(NewId(), allocator), allocator);
    SetJsonMember(customer, "MetaData", Stamps(now, allocator), allocator);
    customerIds_.insert(Text(customer, "Id"));
    customerNames_.insert(Lower(name));
    JsonMember(data_, "Customer")->PushBack(Value(customer, data_.GetAllocator()), data_.GetAllocator());
    ++customersCreated_[name];
    Reply(response, 200, RecordReply("Customer", customer, now), true);
}

}  // namespace standin

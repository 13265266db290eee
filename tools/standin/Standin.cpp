/*
 * Runs a loopback HTTP server that stands in for an accounting service's OAuth sign-in, token and
 * revocation endpoints, while CompanyApi answers the company routes. Every request reaches
 * Dispatch through catch-all handlers. Paths under /_standin/ go to Control, which needs the knob
 * key and steers the server. Any other path is matched against routes_ in the order they were
 * added and recorded, and a scripted Fault may then reply, drop, delay, hold or expire tokens
 * before or after its handler runs. Codes, tokens, grants, faults, records and the clock offset
 * are shared by the worker threads under lock_; Start listens on its own thread and Stop ends
 * every wait and joins it.
 */
#include "tools/standin/Standin.h"

#include "tools/standin/CompanyApi.h"
#include "tools/standin/Json.h"
#include "tools/standin/Transport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <random>
#include <stdexcept>

namespace standin {

namespace {

// A code is refused once more than this has passed on the server clock, offset included, since
// IssueCode stamped it; AdvanceClock by eleven minutes after sign-in makes the next exchange
// answer invalid_grant.
constexpr auto CodeLifetime = std::chrono::minutes(10);

struct EndpointNameEntry {
    Endpoint endpoint;
    const char* name;
};
// One table serves both directions: EndpointName writes these names into /_standin/requests, and
// ParseEndpoint reads them from a fault's "match" in /_standin/config, so a name added here is
// usable in both.
constexpr EndpointNameEntry endpointNames[] = {
    {Endpoint::Discovery, "discovery"}, {Endpoint::SignIn, "signin"},   {Endpoint::RedirectPage, "redirect"},
    {Endpoint::Token, "token"},         {Endpoint::Revoke, "revoke"},   {Endpoint::Versions, "versions"},
    {Endpoint::CompanyInfo, "companyinfo"}, {Endpoint::Query, "query"}, {Endpoint::Invoice, "invoice"},
    {Endpoint::Customer, "customer"},   {Endpoint::Other, "other"},     {Endpoint::Any, "any"},
};

// Gives two lowercase hex digits per byte, so 24 bytes make 48 characters. The engine is seeded
// once and shared by all worker threads, hence the mutex around each draw.
std::string RandomToken(size_t bytes) {
    static std::mutex lock;
    static std::mt19937_64 engine{std::random_device{}()};
    static const char hex[] = "0123456789abcdef";
    std::lock_guard<std::mutex> guard(lock);
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        const unsigned value = static_cast<unsigned>(engine() & 0xFF);
        out += hex[value >> 4];
        out += hex[value & 0x0F];
    }
    return out;
}

void JsonReply(httplib::Response& response, int status, const std::string& body) {
    response.status = status;
    response.set_content(body, "application/json");
}

// {"error":error}
std::string ErrorBody(std::string_view error) {
    std::string body;
    JsonOut out(body);
    JsonWriter writer(out);
    writer.StartObject();
    JsonKey(writer, "error");
    JsonString(writer, error);
    writer.EndObject();
    return body;
}

void OAuthError(httplib::Response& response, int status, const char* error) {
    JsonReply(response, status, ErrorBody(error));
}

// The members of a knob request, each optional; a member of the wrong type is refused.
struct KnobReader {
    // A reference, so the reader must not outlive the document it reads; in Control that document
    // lives for the whole config request.
    const rapidjson::Value& object;

    const rapidjson::Value* Find(const char* key) const { return JsonMember(object, key); }
    bool Has(const char* key) const { return Find(key) != nullptr; }
    // Any number, a fraction cut off as a cast does.
    long long Integer(const char* key, long long fallback) const {
        const rapidjson::Value* value = Find(key);
        if (!value) return fallback;
        // A whole number that fits in 64 bits is taken exactly, without passing through double.
        if (value->IsInt64()) return value->GetInt64();
        // Anything else must be a number below about 9.2e18 in magnitude, the long long range, so
        // the cast below is defined. 1e19 throws instead of wrapping, 2.9 gives 2 and -2.9 gives
        // -2.
        if (!value->IsNumber() || !(std::fabs(value->GetDouble()) < 9.2e18))
            throw std::runtime_error(std::string(key) + ": not a number in range");
        return static_cast<long long>(value->GetDouble());
    }
    // Integers are accepted too and read as double.
    double Number(const char* key, double fallback) const {
        const rapidjson::Value* value = Find(key);
        if (!value) return fallback;
        if (!value->IsNumber()) throw std::runtime_error(std::string(key) + ": not a number");
        return value->GetDouble();
    }
    // Only true or false count; 0, 1 or "true" throw.
    bool Flag(const char* key, bool fallback) const {
        const rapidjson::Value* value = Find(key);
        if (!value) return fallback;
        if (!value->IsBool()) throw std::runtime_error(std::string(key) + ": not a boolean");
        return value->GetBool();
    }
    std::string Text(const char* key, const char* fallback) const {
        const rapidjson::Value* value = Find(key);
        if (!value) return fallback;
        if (!value->IsString()) throw std::runtime_error(std::string(key) + ": not a string");
        return std::string(JsonStringView(*value));
    }
};

// Writes fields as an object; of a name given more than once the last value counts.
void WriteFields(JsonWriter& writer, const Fields& fields) {
    // Equal names sit next to each other in Fields. An entry followed by one of the same name is
    // skipped, so only the last of each run is written and the object holds no repeated key.
    writer.StartObject();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const auto next = std::next(it);
        if (next != fields.end() && next->first == it->first) continue;
        JsonKey(writer, it->first);
        JsonString(writer, it->second);
    }
    writer.EndObject();
}

// std::map order: names come out sorted, each with an integer count.
void WriteCounts(JsonWriter& writer, const std::map<std::string, int>& counts) {
    writer.StartObject();
    for (const auto& [name, count] : counts) {
        JsonKey(writer, name);
        writer.Int(count);
    }
    writer.EndObject();
}

// Only the title is escaped here. body goes in as given, so each caller escapes what it puts into
// it, as the 404 and sign-in pages do.
void HtmlPage(httplib::Response& response, int status, const std::string& title, const std::string& body) {
    response.status = status;
    response.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(title) +
                             "</title></head>\n<body>\n<h1>" + HtmlEscape(title) + "</h1>\n" + body + "</body></html>\n",
                         "text/html; charset=utf-8");
}

// The single value of a field; false when it is missing or given more than once, as
// an OAuth peer refuses repeated parameters.
bool Single(const Fields& fields, const std::string& name, std::string& value) {
    // No entry means missing, and a second entry after the first means repeated; either way value
    // is left untouched.
    const auto range = fields.equal_range(name);
    if (range.first == range.second || std::next(range.first) != range.second) return false;
    value = range.first->second;
    return true;
}

Fields QueryOf(const httplib::Request& request) {
    // Reads the raw target so that ParseForm does the percent-decoding. A target with no '?', or
    // one ending in '?', gives no fields.
    const size_t mark = request.target.find('?');
    return mark == std::string::npos ? Fields() : ParseForm(request.target.substr(mark + 1));
}

std::string ReducedAuthorization(const std::string& value) {
    // Keeps only the scheme, so "Bearer eyA..." is recorded as "Bearer" and neither bearer tokens
    // nor Basic credentials reach the request record. A value without a blank is kept whole.
    const size_t blank = value.find(' ');
    return blank == std::string::npos ? value : value.substr(0, blank);
}

// Compares without leaking through timing how much of the key was right.
bool SameSecret(const std::string& given, const std::string& key) {
    // Starts non-zero when the lengths differ and still compares every byte of given, reading key
    // cyclically. The time taken thus depends only on given's length, and the result is zero only
    // for an exact match. Control refuses an empty key before this runs.
    unsigned char difference = given.size() == key.size() ? 0 : 1;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ key[key.empty() ? 0 : i % key.size()]);
    return difference == 0;
}

// -1 marks a non-hex character; UrlDecode checks for it before using the value.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// A value missing from the table is reported as "other".
const char* EndpointName(Endpoint endpoint) {
    for (const auto& entry : endpointNames)
        if (entry.endpoint == endpoint) return entry.name;
    return "other";
}

// Exact, case-sensitive match. On failure endpoint keeps its value and Control answers 400.
bool ParseEndpoint(const std::string& name, Endpoint& endpoint) {
    for (const auto& entry : endpointNames)
        if (name == entry.name) {
            endpoint = entry.endpoint;
            return true;
        }
    return false;
}

// Each builder fills only the fields its action uses; the rest keep Fault's defaults.
Fault Fault::Reply(Endpoint match, int status, std::string body, std::string contentType) {
    Fault fault;
    fault.match = match;
    fault.action = Action::Reply;
    fault.status = status;
    fault.body = std::move(body);
    fault.contentType = std::move(contentType);
    return fault;
}

Fault Fault::Drop(Endpoint match) {
    Fault fault;
    fault.match = match;
    fault.action = Action::Drop;
    return fault;
}

Fault Fault::DropAfterWork(Endpoint match) {
    // Built as a Drop and then switched to act after the handler, so the handler's work, such as a
    // created invoice, is done before the reply is lost.
    Fault fault = Drop(match);
    fault.action = Action::DropAfterWork;
    return fault;
}

Fault Fault::Throttle(Endpoint match, int status, bool xml) {
    // The message names the status it is sent with, so Throttle(x, 429, false) carries
    // statusCode=429 in a JSON fault. The XML form is also marked application/xml.
    const std::string message = "message=ThrottleExceeded; errorCode=003001; statusCode=" + std::to_string(status);
    const std::string detail = "The request limit was reached.";
    return xml ? Reply(match, status, XmlFault("ThrottleExceeded", "3001", message, detail), "application/xml")
               : Reply(match, status, JsonFault("ThrottleExceeded", "3001", message, detail));
}

// Returns the fault itself so the call can follow a builder, as in Fault::Drop(e).Times(2). With a
// count of zero or less and no index, AddFault discards the fault.
Fault& Fault::Times(int times) {
    count = times;
    return *this;
}

// The index is the 0-based position of the request among those of the fault's endpoint, or among
// all requests for Endpoint::Any, counted since the last reset or SetFaults. Once it is set, count
// no longer matters and the fault is used once.
Fault& Fault::AtIndex(long requestIndex) {
    index = requestIndex;
    return *this;
}

// The wait runs before the handler and ends early when the server stops or the client closes.
Fault Fault::Delay(Endpoint match, int milliseconds) {
    Fault fault;
    fault.match = match;
    fault.action = Action::Delay;
    fault.delayMs = milliseconds;
    return fault;
}

// holdUntil, when given, ends the wait as soon as it returns true; it is called without lock_
// held.
Fault Fault::DelayAfterWork(Endpoint match, int milliseconds, std::function<bool()> holdUntil) {
    Fault fault = Delay(match, milliseconds);
    fault.action = Action::DelayAfterWork;
    fault.holdUntil = std::move(holdUntil);
    return fault;
}

// The request waits until ReleaseHeld, Reset or Stop; the counters control reports how many are
// waiting.
Fault Fault::Hold(Endpoint match) {
    Fault fault;
    fault.match = match;
    fault.action = Action::Hold;
    return fault;
}

// Access tokens are expired and the request is then served normally, so its own bearer token
// already fails.
Fault Fault::ExpireTokens(Endpoint match) {
    Fault fault;
    fault.match = match;
    fault.action = Action::ExpireTokens;
    return fault;
}

// Case-insensitive, and the first matching header wins. A missing header gives the same empty
// string as an empty one.
std::string RecordedRequest::Header(const std::string& name) const {
    for (const auto& header : headers)
        if (SameText(header.first, name)) return header.second;
    return std::string();
}

// Tells a missing or repeated header from a single one, which Header cannot.
size_t RecordedRequest::HeaderCount(const std::string& name) const {
    return static_cast<size_t>(std::count_if(headers.begin(), headers.end(),
                                             [&](const auto& header) { return SameText(header.first, name); }));
}

// Parses the body as a form whatever its content type.
Fields RecordedRequest::Form() const { return ParseForm(body); }

// Casts to unsigned char first, since std::tolower is undefined for negative char values; under
// the C locale, bytes outside ASCII stay as they are.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool SameText(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

namespace {

// Escapes the four characters both markups reserve. The apostrophe becomes &#39; only when
// apostrophe is true, which HtmlEscape asks for and XmlEscape does not.
std::string MarkupEscape(const std::string& text, bool apostrophe) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'':
                if (apostrophe) {
                    out += "&#39;";
                    break;
                }
                [[fallthrough]];
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string HtmlEscape(const std::string& text) { return MarkupEscape(text, true); }

std::string XmlEscape(const std::string& text) { return MarkupEscape(text, false); }

std::string UrlDecode(const std::string& text) {
    // '+' becomes a space, and '%' with two hex digits of either case becomes that byte, so
    // "a%2Fb+c" gives "a/b c". A '%' without two hex digits after it, as in "%G1" or a trailing
    // "%4", is kept literally.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Keeps letters, digits and - . _ ~ and writes every other byte as %XX in uppercase hex, so "a
// b&c" becomes "a%20b%26c". Non-ASCII text is encoded byte by byte.
std::string UrlEncodeComponent(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

// Splits on '&' first and decodes each side of the first '=' afterwards, so an encoded %26 or %3D
// stays inside its name or value. Empty pairs are skipped ("a=1&&b=2" gives two fields), a pair
// without '=' gets an empty value, and "x=a=b" gives x the value "a=b". Repeated names are all
// kept, for Single to refuse.
Fields ParseForm(const std::string& text) {
    Fields fields;
    size_t start = 0;
    // Using <= lets the last pair, which has no '&' after it, be read.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        const std::string pair = text.substr(start, end - start);
        if (!pair.empty()) {
            const size_t equals = pair.find('=');
            if (equals == std::string::npos)
                fields.emplace(UrlDecode(pair), std::string());
            else
                fields.emplace(UrlDecode(pair.substr(0, equals)), UrlDecode(pair.substr(equals + 1)));
        }
        start = end + 1;
    }
    return fields;
}

// Feeds six bits per character into buffer and emits a byte whenever eight are waiting, so "YTpi"
// gives "a:b". Padding is counted, not decoded, and any character after it or outside the alphabet
// fails at once.
bool Base64Decode(const std::string& text, std::string& bytes) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    bytes.clear();
    unsigned buffer = 0;
    int bits = 0;
    size_t padding = 0;
    for (const char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding) return false;  // data after padding
        const size_t value = alphabet.find(c);
        if (value == std::string::npos) return false;
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // Success also needs a length that is a multiple of four and at most two '=', so unpadded
    // "YTo" is refused. bytes may hold output even when this returns false.
    return (text.size() % 4) == 0 && padding <= 2;
}

namespace {

// The server's pool of workers, counting the connections it is handed: one task each.
class CountingQueue : public httplib::TaskQueue {
public:
    // Each accepted connection arrives here as one task, so accepted_ counts connections, not
    // requests. The pool runs the library's default number of threads.
    explicit CountingQueue(std::atomic<long>& count) : count_(count), pool_(CPPHTTPLIB_THREAD_POOL_COUNT) {}
    void enqueue(std::function<void()> fn) override {
        ++count_;
        pool_.enqueue(std::move(fn));
    }
    void shutdown() override { pool_.shutdown(); }
    void on_idle() override { pool_.on_idle(); }

private:
    std::atomic<long>& count_;
    httplib::ThreadPool pool_;
};

}  // namespace

Server::Server(Options options) : options_(std::move(options)), company_(std::make_unique<CompanyApi>(*this)) {
    // Without it a reply written in two parts waits for the client's delayed ACK (~40 ms
    // a request on loopback), which is all of a test run's time and none of the service's.
    http_.set_tcp_nodelay(true);
    // Sets every piece of test state, token lifetimes from options_ included, before the first
    // request. No thread serves yet, so lock_ is not taken.
    ResetState();
    // Dispatch tries routes in this order and the first match wins. Each pattern must match the
    // whole path, so the escaped dots stand for literal dots.
    AddRoute("GET", "/\\.well-known/openid_configuration/", Endpoint::Discovery,
             [this](const httplib::Request& q, httplib::Response& r) { Discovery(q, r); });
    AddRoute("GET", "/connect/oauth2", Endpoint::SignIn,
             [this](const httplib::Request& q, httplib::Response& r) { SignInPage(q, r); });
    AddRoute("POST", "/connect/oauth2", Endpoint::SignIn,
             [this](const httplib::Request& q, httplib::Response& r) { SignInPage(q, r); });
    AddRoute("GET", "/authorised\\.html", Endpoint::RedirectPage,
             [this](const httplib::Request& q, httplib::Response& r) { RedirectPage(q, r); });
    AddRoute("POST", "/oauth2/v1/tokens/bearer", Endpoint::Token,
             [this](const httplib::Request& q, httplib::Response& r) { TokenEndpoint(q, r); });
    AddRoute("POST", "/oauth2/v1/tokens/revoke", Endpoint::Revoke,
             [this](const httplib::Request& q, httplib::Response& r) { RevokeEndpoint(q, r); });
    AddRoute("GET", "/soft/versions\\.txt", Endpoint::Versions,
             [this](const httplib::Request& q, httplib::Response& r) { VersionsList(q, r); });
    // Adds the company routes after these, and before the catch-all handlers and Start.
    company_->Register();

    // Every method is handed to Dispatch, which matches against routes_ itself so it can record
    // the request and apply faults before any handler runs.
    const auto dispatch = [this](const httplib::Request& q, httplib::Response& r) { Dispatch(q, r); };
    http_.Get(".*", dispatch);
    http_.Post(".*", dispatch);
    http_.Put(".*", dispatch);
    http_.Delete(".*", dispatch);
    http_.Patch(".*", dispatch);
    // Clients must not wait on idle keep-alive connections when a test stops us.
    http_.set_keep_alive_timeout(1);
    // The library hands each accepted connection to its task queue: counted there.
    http_.new_task_queue = [this] { return new CountingQueue(accepted_); };
}

// Stop joins the listening thread, so the server is not torn down while it still accepts.
Server::~Server() { Stop(); }

bool Server::Start() {
    // A second Start while running changes nothing and reports success.
    if (thread_.joinable()) return true;
    // Port 0 takes any free loopback port; BaseUrl then reports the one chosen.
    if (options_.port == 0) {
        port_ = http_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) return false;
    } else {
        if (!http_.bind_to_port("127.0.0.1", options_.port)) return false;
        port_ = options_.port;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Cleared so that an earlier Stop does not end this run's waits and holds at once.
        stopping_ = false;
    }
    listenEnded_ = false;
    // listenEnded_ lets the wait below end when listening fails at once.
    thread_ = std::thread([this] {
        http_.listen_after_bind();
        listenEnded_ = true;
    });
    // A stop before the accept loop runs would be lost: wait for it.
    while (!http_.is_running() && !listenEnded_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return http_.is_running();
}

// Sets stopping_ and wakes every delayed or held request before stopping the library, so their
// handlers return and the worker threads can finish. Before Start, or a second time, it only sets
// the flag again.
void Server::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) {
        http_.stop();
        thread_.join();
    }
}

std::string Server::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string Server::DiscoveryUrl() const { return BaseUrl() + "/.well-known/openid_configuration/"; }
std::string Server::RedirectUri() const {
    return options_.redirectUri.empty() ? BaseUrl() + RedirectPagePath : options_.redirectUri;
}

void Server::AddRoute(const std::string& method, const std::string& pathPattern, Endpoint endpoint, Handler handler) {
    // The pattern is compiled once, here; Dispatch matches it against the whole path.
    routes_.push_back({method, std::regex(pathPattern), endpoint, std::move(handler)});
}

// Reset calls this under lock_. It leaves issued_, releases_ and held_ alone, so IssuedSecrets
// still lists every secret handed out since construction. Requests held across a reset are freed
// by Reset's increment, not by clearing anything.
void Server::ResetState() {
    faults_.clear();
    requestsOfKind_.clear();
    requests_.clear();
    codes_.clear();
    accessTokens_.clear();
    refreshTokens_.clear();
    revokedGrants_.clear();
    accessTtl_ = options_.accessTtl;
    refreshTtl_ = options_.refreshTtl;
    rotateRefresh_ = true;
    // The default list is one name,version line ending in CRLF; the versions knob replaces it
    // whole.
    versions_ = "Marrowbill,1.0.0\r\n";
    clockOffset_ = Clock::duration::zero();
    closeAfterEachReply_ = false;
    accepted_ = 0;
}

// Frees held requests by advancing releases_ and wakes waiters once lock_ is dropped. It then
// resets the company data, which has its own lock.
void Server::Reset() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        ResetState();
        ++releases_;  // nothing stays held across a reset
    }
    stopped_.notify_all();
    company_->Reset();
}

bool Server::LoadFixtures(std::string& error) {
    // With no fixture directory the demo seed stays, and that is no error.
    if (options_.fixturesDir.empty()) return true;
    return company_->LoadFixtures(options_.fixturesDir, error);
}

void Server::AddFault(const Fault& fault) {
    std::lock_guard<std::mutex> guard(lock_);
    // A fault with no uses left and no index could never fire, so it is discarded. Control's
    // default count of 1 keeps a plain fault.
    if (fault.count > 0 || fault.index >= 0) faults_.push_back(fault);
}

// Replaces all faults and restarts the per-endpoint counters, so indexes in the new list count
// from the next request. lock_ is released before AddFault, which takes it again.
void Server::SetFaults(const std::vector<Fault>& faults) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        faults_.clear();
        requestsOfKind_.clear();
    }
    for (const Fault& fault : faults) AddFault(fault);
}

// Applies to tokens issued from now on; tokens already issued keep their expiry.
void Server::SetAccessTtl(long long seconds) {
    std::lock_guard<std::mutex> guard(lock_);
    accessTtl_ = seconds;
}

void Server::SetRefreshTtl(long long seconds) {
    std::lock_guard<std::mutex> guard(lock_);
    refreshTtl_ = seconds;
}

// With false, a refresh returns the same refresh token with its original expiry.
void Server::SetRotateRefresh(bool rotate) {
    std::lock_guard<std::mutex> guard(lock_);
    rotateRefresh_ = rotate;
}

void Server::SetVersionsList(std::string text) {
    std::lock_guard<std::mutex> guard(lock_);
    versions_ = std::move(text);
}

// Moves the clock used for codes and tokens, backwards for a negative value. Stored stamps are not
// changed, so codes and tokens already issued age by the amount added.
void Server::AdvanceClock(std::chrono::seconds by) {
    std::lock_guard<std::mutex> guard(lock_);
    clockOffset_ += by;
}

void Server::ExpireAccessTokens() {
    std::lock_guard<std::mutex> guard(lock_);
    // min leaves tokens that have already expired as they are. Validity needs an expiry strictly
    // after now, so setting it to now ends each token at once. Refresh tokens are untouched, so
    // the client can still refresh.
    const Clock::time_point now = Clock::now() + clockOffset_;
    for (auto& [token, held] : accessTokens_) held.expires = std::min(held.expires, now);
}

void Server::ReleaseHeld() {
    // Advances a generation number rather than setting a flag. Every request held at this moment
    // sees it change and goes on, while requests held later wait for the next release.
    std::lock_guard<std::mutex> guard(lock_);
    ++releases_;
    stopped_.notify_all();
}

int Server::HeldCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return held_;
}

Server::Clock::time_point Server::Now() const {
    std::lock_guard<std::mutex> guard(lock_);
    return Clock::now() + clockOffset_;
}

std::vector<RecordedRequest> Server::Requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    // A copy taken under the lock, so the caller can read it while requests keep arriving.
    return requests_;
}

std::vector<RecordedRequest> Server::Requests(Endpoint endpoint) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<RecordedRequest> out;
    for (const auto& request : requests_)
        if (request.endpoint == endpoint) out.push_back(request);
    return out;
}

// Leaves the fault counters alone, so indexed faults keep counting.
void Server::ClearRequests() {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.clear();
}

// Includes secrets issued before any Reset.
std::vector<IssuedSecret> Server::IssuedSecrets() const {
    std::lock_guard<std::mutex> guard(lock_);
    return issued_;
}

// The caller must hold lock_, since issued_ is appended here unlocked. "AB" with 24 bytes gives a
// 50-character code.
std::string Server::Issue(IssuedSecret::Kind kind, const char* prefix, size_t bytes) {
    std::string value = prefix + RandomToken(bytes);
    issued_.push_back({kind, value});
    return value;
}

std::string Server::IssueCode(const std::string& redirectUri) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::string code = Issue(IssuedSecret::Kind::Code, "AB", 24);
    // Stamped with the offset clock, as the token endpoint's check is, so AdvanceClock ages codes
    // already issued.
    codes_[code] = Code{redirectUri, Clock::now() + clockOffset_, false};
    return code;
}

bool Server::AccessTokenValid(const std::string& token) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = accessTokens_.find(token);
    // Valid only when the token is known, its grant is not revoked and it expires strictly after
    // now; an expiry equal to now already fails.
    return found != accessTokens_.end() && !revokedGrants_[found->second.grant] &&
           found->second.expires > Clock::now() + clockOffset_;
}

// The realm is compared first, without lock_, and a wrong realm fails whatever the token.
bool Server::AccessTokenValid(const std::string& token, const std::string& realm) const {
    // Every grant of this stand-in is for its one company.
    return realm == options_.realm && AccessTokenValid(token);
}

bool Server::RefreshTokenValid(const std::string& token) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = refreshTokens_.find(token);
    // Unlike an access token, a refresh token also stops working once it has been rotated away.
    return found != refreshTokens_.end() && !found->second.rotated && !revokedGrants_[found->second.grant] &&
           found->second.expires > Clock::now() + clockOffset_;
}

// The record is built before lock_ is taken; only the append is locked.
void Server::Record(Endpoint endpoint, const httplib::Request& request) {
    RecordedRequest record;
    record.endpoint = endpoint;
    record.method = request.method;
    record.path = request.path;
    record.query = QueryOf(request);
    for (const auto& header : request.headers) {
        // Authorization keeps only its scheme, and the address and port pseudo-headers the library
        // adds to each request are left out of the record.
        if (SameText(header.first, "Authorization"))
            record.headers.emplace(header.first, ReducedAuthorization(header.second));
        else if (!SameText(header.first, "REMOTE_ADDR") && !SameText(header.first, "REMOTE_PORT") &&
                 !SameText(header.first, "LOCAL_ADDR") && !SameText(header.first, "LOCAL_PORT"))
            record.headers.emplace(header.first, header.second);
    }
    record.body = request.body;
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(std::move(record));
}

bool Server::TakeFault(Endpoint endpoint, Fault& fault) {
    std::lock_guard<std::mutex> guard(lock_);
    // Both counters advance on every call, whether a fault is taken or not. The values read are
    // this request's 0-based positions among its endpoint and among all requests.
    const long ofKind = requestsOfKind_[endpoint]++;
    const long ofAll = requestsOfKind_[Endpoint::Any]++;
    bool taken = false;
    for (auto it = faults_.begin(); it != faults_.end();) {
        // A fault for Any counts by all requests and one for this endpoint by its own; any other
        // fault does not apply (-1).
        const long seen = it->match == Endpoint::Any ? ofAll : it->match == endpoint ? ofKind : -1;
        // A fault with index 2 on Token is skipped at positions 0 and 1 and taken at 2. If another
        // fault took request 2, it is erased at 3.
        if (seen < 0 || (it->index >= 0 && seen < it->index)) {
            ++it;
        } else if (it->index >= 0 && seen > it->index) {
            it = faults_.erase(it);  // its request went by under another fault
        } else if (taken) {
            ++it;
        } else {
            // Only the first applicable fault in list order is taken; later ones keep their uses
            // for later requests.
            fault = *it;
            taken = true;
            // An indexed fault is used once. A counted one is erased when its count reaches zero,
            // so Times(3) covers three requests.
            if (it->index >= 0 || --it->count <= 0)
                it = faults_.erase(it);
            else
                ++it;
        }
    }
    return taken;
}

bool Server::WaitInterruptibly(const httplib::Request& request, int milliseconds,
                               const std::function<bool()>& enough) {
    // The connection's socket is found from the request's remote port. A negative result means
    // closure is not checked, and only the time, the condition or Stop end the wait.
    const int socket = ConnectionSocket(port_, request.remote_port);
    // The deadline is on the real clock, so AdvanceClock does not shorten delays.
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // Outside the lock: the test's condition may read the server's records.
        if (enough && enough()) return true;
        std::unique_lock<std::mutex> guard(lock_);
        // True means go on with the reply. False means nobody will read it, because the server is
        // stopping or the client closed.
        if (stopping_) return false;
        if (Clock::now() >= until) return true;
        if (socket >= 0 && PeerClosed(socket)) return false;
        // Sleeps at most 20 ms at a time so that the condition and the socket are polled again;
        // Stop's notify ends the sleep at once.
        stopped_.wait_for(guard, std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(20)),
                          [this] { return stopping_; });
    }
}

bool Server::HoldUntilReleased(const httplib::Request& request) {
    const int socket = ConnectionSocket(port_, request.remote_port);
    std::unique_lock<std::mutex> guard(lock_);
    // Remembers the release generation at entry; each ReleaseHeld or Reset advances it once,
    // ending this hold.
    const long release = releases_;
    // held_ counts the requests waiting here, for the counters control.
    ++held_;
    bool served = true;
    // A closed connection is noticed by looking: the wait looks a few times a second.
    while (!stopping_ && releases_ == release) {
        if (socket >= 0 && PeerClosed(socket)) {
            served = false;
            break;
        }
        stopped_.wait_for(guard, std::chrono::milliseconds(20), [&] { return stopping_ || releases_ != release; });
    }
    --held_;
    // False when the client closed or the server is stopping, and Dispatch then drops the reply.
    return served && !stopping_;
}

namespace {

// The headers promise a body that never comes.
void DropReply(httplib::Response& response) {
    response.status = 200;
    response.body.clear();
    // The provider fails at once, so the headers announce 64 bytes and the connection ends with
    // none, which a client sees as a cut-off reply.
    response.set_content_provider(64, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
}

// Sends the reply's body ourselves, gzipped when the client admits it: the server
// library would pick brotli first, which the service never sends.
void Deliver(const httplib::Request& request, httplib::Response& response) {
    // An empty body, as after a redirect or a revocation, is left to the library.
    if (response.body.empty()) return;
    const std::string type = response.get_header_value("Content-Type");
    // The provider's copy of the shared pointer keeps the body alive until the library has written
    // it.
    auto body = std::make_shared<std::string>(std::move(response.body));
    response.body.clear();
    std::string compressed;
    // The plain body is sent when the client does not admit gzip or compression fails.
    if (AcceptsGzip(request.get_header_value("Accept-Encoding")) && Gzip(*body, compressed)) {
        body->swap(compressed);
        response.set_header("Content-Encoding", "gzip");
    }
    // Removed so that only the type given to set_content_provider is sent.
    response.headers.erase("Content-Type");
    response.set_content_provider(body->size(), type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
        return sink.write(body->data() + offset, length);
    });
}

}  // namespace

void Server::Dispatch(const httplib::Request& request, httplib::Response& response) {
    if (closeAfterEachReply_) response.set_header("Connection", "close");
    // Control requests are neither recorded nor counted for faults, so steering a test does not
    // shift fault indexes.
    if (Control(request, response)) {
        Deliver(request, response);
        return;
    }

    const Route* route = nullptr;
    // Takes the first route in registration order whose method matches exactly and whose pattern
    // matches the whole path.
    for (const Route& candidate : routes_)
        if (candidate.method == request.method && std::regex_match(request.path, candidate.pattern)) {
            route = &candidate;
            break;
        }
    const Endpoint endpoint = route ? route->endpoint : Endpoint::Other;
    // Recorded before any fault, so dropped and held requests still appear in /_standin/requests,
    // with endpoint Other when nothing matched.
    Record(endpoint, request);

    Fault fault;
    const bool faulted = TakeFault(endpoint, fault);
    if (faulted) {
        switch (fault.action) {
            case Fault::Action::Reply:
                // A scripted reply replaces the handler entirely, so nothing the handler would
                // change happens.
                response.status = fault.status;
                response.set_content(fault.body, fault.contentType);
                Deliver(request, response);
                return;
            case Fault::Action::Drop:
                DropReply(response);
                return;
            case Fault::Action::Delay:
                // Delay and Hold wait before the handler, so its work starts only after them.
                if (!WaitInterruptibly(request, fault.delayMs)) {
                    DropReply(response);  // nobody is listening any more
                    return;
                }
                break;
            case Fault::Action::Hold:
                if (!HoldUntilReleased(request)) {
                    DropReply(response);
                    return;
                }
                break;
            case Fault::Action::ExpireTokens:
                // Expiring before the handler runs makes this request's own bearer token already
                // stale.
                ExpireAccessTokens();
                break;
            case Fault::Action::DropAfterWork:
            case Fault::Action::DelayAfterWork:
                break;
        }
    }

    // An unmatched path gets an HTML 404 after its fault, if any, has had its turn.
    if (!route)
        HtmlPage(response, 404, "Not Found", "<p>" + HtmlEscape(request.path) + "</p>\n");
    else
        route->handler(request, response);
    // DropAfterWork keeps the handler's effects but loses its reply. DelayAfterWork waits after
    // them and drops the reply when the wait is cut short.
    if (faulted && fault.action == Fault::Action::DropAfterWork)
        DropReply(response);
    else if (faulted && fault.action == Fault::Action::DelayAfterWork &&
             !WaitInterruptibly(request, fault.delayMs, fault.holdUntil))
        DropReply(response);  // nobody is listening any more; the work stands
    else
        Deliver(request, response);
}

bool Server::Control(const httplib::Request& request, httplib::Response& response) {
    // rfind at 0 tests the /_standin/ prefix. The key must be configured and sent in exactly one
    // X-Standin-Key header, and an empty configured key turns away every control request with 403.
    if (request.path.rfind("/_standin/", 0) != 0) return false;
    // The record holds codes and tokens: only the holder of the key may read or steer.
    if (options_.knobKey.empty() || !SameSecret(request.get_header_value("X-Standin-Key"), options_.knobKey) ||
        request.get_header_value_count("X-Standin-Key") != 1) {
        JsonReply(response, 403, ErrorBody("forbidden"));
        return true;
    }
    if (request.method == "POST" && request.path == "/_standin/reset") {
        // Any POST here resets; its body is not read.
        Reset();
        JsonReply(response, 200, "{}");
    } else if (request.method == "POST" && request.path == "/_standin/config") {
        rapidjson::Document config;
        // The body must be one JSON object.
        if (!ParseJson(request.body, config) || !config.IsObject()) {
            JsonReply(response, 400, ErrorBody("not a JSON object"));
            return true;
        }
        try {
            // Each knob takes effect as soon as it is read, in the order below. A later bad member
            // still answers 400 after earlier ones have acted, and fault entries before a bad one
            // stay added.
            const KnobReader knobs{config};
            if (knobs.Has("accessTtl")) SetAccessTtl(knobs.Integer("accessTtl", 0));
            if (knobs.Has("refreshTtl")) SetRefreshTtl(knobs.Integer("refreshTtl", 0));
            if (knobs.Has("rotateRefresh")) SetRotateRefresh(knobs.Flag("rotateRefresh", true));
            if (knobs.Has("versions")) SetVersionsList(knobs.Text("versions", ""));
            if (knobs.Has("totalSkew")) company_->SetTotalSkew(knobs.Number("totalSkew", 0));
            if (knobs.Has("inclusiveTaxFromNet"))
                company_->SetInclusiveTaxFromNet(knobs.Flag("inclusiveTaxFromNet", false));
            if (knobs.Has("advanceSeconds")) AdvanceClock(std::chrono::seconds(knobs.Integer("advanceSeconds", 0)));
            // These two act only when true; false or absent does nothing.
            if (knobs.Flag("expireAccessTokens", false)) ExpireAccessTokens();
            if (knobs.Flag("release", false)) ReleaseHeld();
            if (const rapidjson::Value* faults = knobs.Find("faults")) {
                if (!faults->IsArray()) throw std::runtime_error("faults: not an array");
                for (const rapidjson::Value& item : faults->GetArray()) {
                    if (!item.IsObject()) throw std::runtime_error("faults: not an object");
                    const KnobReader spec{item};
                    // A fault entry defaults to match any, count 1, no index, action reply, status
                    // 500, an empty body and application/json.
                    // {"match":"token","action":"drop","count":2} drops the next two token
                    // requests.
                    Fault fault;
                    if (!ParseEndpoint(spec.Text("match", "any"), fault.match))
                        throw std::runtime_error("unknown endpoint kind");
                    fault.count = static_cast<int>(spec.Integer("count", 1));
                    fault.index = static_cast<long>(spec.Integer("index", -1));
                    const std::string action = spec.Text("action", "reply");
                    if (action == "reply")
                        fault.action = Fault::Action::Reply;
                    else if (action == "drop")
                        fault.action = Fault::Action::Drop;
                    else if (action == "dropAfterWork")
                        fault.action = Fault::Action::DropAfterWork;
                    else if (action == "delay")
                        fault.action = Fault::Action::Delay;
                    else if (action == "delayAfterWork")
                        fault.action = Fault::Action::DelayAfterWork;
                    else if (action == "hold")
                        fault.action = Fault::Action::Hold;
                    else if (action == "expireTokens")
                        fault.action = Fault::Action::ExpireTokens;
                    else
                        throw std::runtime_error("unknown fault action");
                    fault.status = static_cast<int>(spec.Integer("status", 500));
                    fault.body = spec.Text("body", "");
                    fault.contentType = spec.Text("contentType", "application/json");
                    fault.delayMs = static_cast<int>(spec.Integer("delayMs", 0));
                    AddFault(fault);
                }
            }
        } catch (const std::exception& e) {
            JsonReply(response, 400, ErrorBody(e.what()));
            return true;
        }
        JsonReply(response, 200, "{}");
    } else if (request.method == "GET" && request.path == "/_standin/requests") {
        std::string body;
        JsonOut out(body);
        JsonWriter writer(out);
        writer.StartArray();
        for (const RecordedRequest& record : Requests()) {
            writer.StartObject();
            JsonKey(writer, "endpoint");
            JsonString(writer, EndpointName(record.endpoint));
            JsonKey(writer, "method");
            JsonString(writer, record.method);
            JsonKey(writer, "path");
            JsonString(writer, record.path);
            JsonKey(writer, "query");
            WriteFields(writer, record.query);
            JsonKey(writer, "headers");
            WriteFields(writer, record.headers);
            JsonKey(writer, "body");
            JsonString(writer, record.body);
            writer.EndObject();
        }
        writer.EndArray();
        JsonReply(response, 200, body);
    } else if (request.method == "GET" && request.path == "/_standin/counters") {
        std::string body;
        JsonOut out(body);
        JsonWriter writer(out);
        writer.StartObject();
        JsonKey(writer, "invoices");
        WriteCounts(writer, company_->InvoicesCreated());
        JsonKey(writer, "customers");
        WriteCounts(writer, company_->CustomersCreated());
        JsonKey(writer, "held");
        writer.Int(HeldCount());
        writer.EndObject();
        JsonReply(response, 200, body);
    } else {
        JsonReply(response, 404, ErrorBody("unknown control"));
    }
    return true;
}

void Server::Discovery(const httplib::Request&, httplib::Response& response) {
    // Every advertised URL is built on BaseUrl, so clients that follow discovery come back to this
    // server.
    const std::string base = BaseUrl();
    std::string body;
    JsonOut out(body);
    JsonWriter writer(out);
    writer.StartObject();
    for (const auto& [name, path] : {std::make_pair("issuer", "/op/v1"),
                                     std::make_pair("authorization_endpoint", "/connect/oauth2"),
                                     std::make_pair("token_endpoint", "/oauth2/v1/tokens/bearer"),
                                     std::make_pair("userinfo_endpoint", "/v1/openid_connect/userinfo"),
                                     std::make_pair("revocation_endpoint", "/oauth2/v1/tokens/revoke"),
                                     std::make_pair("jwks_uri", "/op/v1/jwks")}) {
        JsonKey(writer, name);
        JsonString(writer, base + path);
    }
    JsonKey(writer, "response_types_supported");
    writer.StartArray();
    JsonString(writer, "code");
    writer.EndArray();
    JsonKey(writer, "scopes_supported");
    writer.StartArray();
    // Scope comes first, then the OpenID scopes.
    for (const char* scope : {Scope, "openid", "profile", "email"}) JsonString(writer, scope);
    writer.EndArray();
    writer.EndObject();
    JsonReply(response, 200, body);
}

void Server::SignInPage(const httplib::Request& request, httplib::Response& response) {
    // A GET carries its fields in the query and the approval form posts them in the body; both go
    // through the same checks.
    const Fields fields = request.method == "POST" ? ParseForm(request.body) : QueryOf(request);
    std::string clientId, responseType, scope, redirectUri, state;
    std::string problem;
    // Checks run in this order and only the first failure is shown. Each parameter must appear
    // exactly once, so a repeated client_id counts as unknown, and redirect_uri must equal
    // RedirectUri() exactly.
    if (!Single(fields, "client_id", clientId) || clientId != options_.clientId)
        problem = "Unknown client.";
    else if (!Single(fields, "response_type", responseType) || responseType != "code")
        problem = "Unsupported response type.";
    else if (!Single(fields, "scope", scope) || scope != Scope)
        problem = "Invalid scope.";
    else if (!Single(fields, "redirect_uri", redirectUri) || redirectUri != RedirectUri())
        problem = "The redirect address is not registered for this client.";
    else if (!Single(fields, "state", state) || state.empty())
        problem = "A state is required.";
    if (!problem.empty()) {
        HtmlPage(response, 400, "Sign-in refused", "<p>" + HtmlEscape(problem) + "</p>\n");
        return;
    }

    // Approval needs autoApprove or a POST carrying approve exactly once; a GET with approve in
    // its query still shows the form.
    const bool approved = options_.autoApprove || (request.method == "POST" && fields.count("approve") == 1);
    if (!approved) {
        std::string form = "<p>" + HtmlEscape(options_.companyName) +
                           ": allow this program to read and write your accounting data?</p>\n"
                           "<form method=\"post\" action=\"/connect/oauth2\">\n";
        // Hidden fields carry the checked values back, escaped for the attribute, so the POST
        // passes the same checks.
        for (const auto& field : {std::make_pair("client_id", clientId), std::make_pair("response_type", responseType),
                                  std::make_pair("scope", scope), std::make_pair("redirect_uri", redirectUri),
                                  std::make_pair("state", state)})
            form += std::string("<input type=\"hidden\" name=\"") + field.first + "\" value=\"" +
                    HtmlEscape(field.second) + "\">\n";
        form += "<button type=\"submit\" name=\"approve\" value=\"1\">Approve</button>\n</form>\n";
        HtmlPage(response, 200, "Sign in", form);
        return;
    }

    // A code is issued only after approval, and each approval issues a new one.
    const std::string code = IssueCode(redirectUri);
    // A redirect URI that already has a query gets its parameters after '&'.
    const char joiner = redirectUri.find('?') == std::string::npos ? '?' : '&';
    // Each value is percent-encoded; realmId is the configured realm, which AccessTokenValid later
    // demands.
    response.set_redirect(redirectUri + joiner + "code=" + UrlEncodeComponent(code) +
                              "&state=" + UrlEncodeComponent(state) + "&realmId=" + UrlEncodeComponent(options_.realm),
                          302);
}

void Server::RedirectPage(const httplib::Request& request, httplib::Response& response) {
    const Fields fields = QueryOf(request);
    // Gives the first value of a repeated name, or empty when missing; HtmlEscape keeps the shown
    // values as plain text.
    const auto value = [&fields](const char* name) {
        const auto found = fields.find(name);
        return found == fields.end() ? std::string() : found->second;
    };
    HtmlPage(response, 200, "Authorised",
             "<p>Copy these into the program.</p>\n<p>Company ID: <code id=\"realmId\">" + HtmlEscape(value("realmId")) +
                 "</code></p>\n<p>Authorisation code: <code id=\"code\">" + HtmlEscape(value("code")) +
                 "</code></p>\n");
}

bool Server::ClientAuthenticated(const httplib::Request& request) const {
    // Needs exactly one Authorization header with a case-insensitive Basic scheme. The decoded
    // text is split at its first colon, so the secret may contain colons but the client id may
    // not; "Y2lkOnNlYw==" decodes to "cid:sec".
    if (request.get_header_value_count("Authorization") != 1) return false;
    const std::string header = request.get_header_value("Authorization");
    if (header.size() < 6 || !SameText(header.substr(0, 6), "Basic ")) return false;
    std::string decoded;
    if (!Base64Decode(header.substr(6), decoded)) return false;
    const size_t colon = decoded.find(':');
    return colon != std::string::npos && decoded.substr(0, colon) == options_.clientId &&
           decoded.substr(colon + 1) == options_.clientSecret;
}

// TokenEndpoint calls this under lock_. Each call issues a new access token tied to the grant.
// refreshLeft reports what remains of the refresh token's life, so without rotation it shrinks: a
// 100 s refresh lifetime used 30 s later reports 70.
std::string Server::TokenReply(int grant, const std::string& refreshToken, Clock::time_point refreshExpires,
                               Clock::time_point now) {
    const std::string access = Issue(IssuedSecret::Kind::AccessToken, "eyA", 32);
    accessTokens_[access] = Token{grant, now + std::chrono::seconds(accessTtl_), false};
    const long long refreshLeft =
        std::chrono::duration_cast<std::chrono::seconds>(refreshExpires - now).count();
    std::string body;
    JsonOut out(body);
    JsonWriter writer(out);
    writer.StartObject();
    JsonKey(writer, "token_type");
    JsonString(writer, "bearer");
    JsonKey(writer, "access_token");
    JsonString(writer, access);
    JsonKey(writer, "expires_in");
    // expires_in is the configured lifetime at issue, matching the stored expiry.
    writer.Int64(accessTtl_);
    JsonKey(writer, "refresh_token");
    JsonString(writer, refreshToken);
    JsonKey(writer, "x_refresh_token_expires_in");
    writer.Int64(refreshLeft);
    writer.EndObject();
    return body;
}

void Server::TokenEndpoint(const httplib::Request& request, httplib::Response& response) {
    // Client authentication is checked first, then the form content type, which may carry
    // parameters such as a charset after the type.
    if (!ClientAuthenticated(request)) {
        OAuthError(response, 401, "invalid_client");
        return;
    }
    if (Lower(request.get_header_value("Content-Type")).rfind("application/x-www-form-urlencoded", 0) != 0) {
        OAuthError(response, 400, "invalid_request");
        return;
    }
    const Fields form = ParseForm(request.body);
    std::string grantType;
    if (!Single(form, "grant_type", grantType)) {
        // A repeated grant_type is invalid_request; a missing one is unsupported_grant_type.
        OAuthError(response, 400, form.count("grant_type") ? "invalid_request" : "unsupported_grant_type");
        return;
    }

    // Held to the end, so checking and marking a code, or rotating a refresh token, cannot
    // interleave with another request doing the same.
    std::lock_guard<std::mutex> guard(lock_);
    const Clock::time_point now = Clock::now() + clockOffset_;
    if (grantType == "authorization_code") {
        std::string code, redirectUri;
        if (!Single(form, "code", code) || !Single(form, "redirect_uri", redirectUri)) {
            OAuthError(response, 400, "invalid_request");
            return;
        }
        const auto found = codes_.find(code);
        // The code is refused when unknown, already exchanged, older than CodeLifetime or sent
        // with a different redirect_uri than at sign-in; each case answers invalid_grant.
        if (found == codes_.end() || found->second.used || now - found->second.issued > CodeLifetime ||
            found->second.redirectUri != redirectUri) {
            OAuthError(response, 400, "invalid_grant");
            return;
        }
        // Marked used before issuing, so a second exchange of the same code fails even if this
        // reply is dropped.
        found->second.used = true;
        // Grants are numbered by their place in revokedGrants_. Every token from this code and its
        // refreshes shares the number, so revoking one ends them all.
        const int grant = static_cast<int>(revokedGrants_.size());
        revokedGrants_.push_back(false);
        const std::string refresh = Issue(IssuedSecret::Kind::RefreshToken, "RT1", 24);
        const Clock::time_point refreshExpires = now + std::chrono::seconds(refreshTtl_);
        refreshTokens_[refresh] = Token{grant, refreshExpires, false};
        response.status = 200;
        response.set_content(TokenReply(grant, refresh, refreshExpires, now), "application/json");
    } else if (grantType == "refresh_token") {
        std::string token;
        if (!Single(form, "refresh_token", token)) {
            OAuthError(response, 400, "invalid_request");
            return;
        }
        const auto found = refreshTokens_.find(token);
        if (found == refreshTokens_.end() || found->second.rotated || revokedGrants_[found->second.grant] ||
            found->second.expires <= now) {
            OAuthError(response, 400, "invalid_grant");
            return;
        }
        const int grant = found->second.grant;
        std::string refresh = token;
        Clock::time_point refreshExpires = found->second.expires;
        // With rotation the presented token is marked rotated and a new one gets a full
        // refreshTtl_. Without it the same token comes back with its old expiry.
        if (rotateRefresh_) {
            found->second.rotated = true;
            refresh = Issue(IssuedSecret::Kind::RefreshToken, "RT1", 24);
            refreshExpires = now + std::chrono::seconds(refreshTtl_);
            refreshTokens_[refresh] = Token{grant, refreshExpires, false};
        }
        response.status = 200;
        response.set_content(TokenReply(grant, refresh, refreshExpires, now), "application/json");
    } else {
        OAuthError(response, 400, "unsupported_grant_type");
    }
}

void Server::RevokeEndpoint(const httplib::Request& request, httplib::Response& response) {
    if (!ClientAuthenticated(request)) {
        OAuthError(response, 401, "invalid_client");
        return;
    }
    std::string token;
    // The token must be present once and non-empty; any other form field is not read.
    if (!Single(ParseForm(request.body), "token", token) || token.empty()) {
        OAuthError(response, 400, "invalid_request");
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // An unknown token is no error for revocation.
    for (const auto* tokens : {&refreshTokens_, &accessTokens_}) {
        const auto found = tokens->find(token);
        if (found != tokens->end()) revokedGrants_[found->second.grant] = true;
    }
    // Answers 200 with no body, so Deliver leaves the reply to the library.
    response.status = 200;
}

void Server::VersionsList(const httplib::Request&, httplib::Response& response) {
    // Taken under lock_ because the versions knob may replace the text at the same time.
    std::lock_guard<std::mutex> guard(lock_);
    response.status = 200;
    response.set_content(versions_, "text/plain");
}

}  // namespace standin

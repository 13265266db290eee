// A local stand-in of the online accounting service on 127.0.0.1, over plain HTTP.
// Tests start it in-process on an ephemeral port; the demo runs it as an executable.
// Every request goes through one dispatcher: it records the request, applies the
// first scripted fault that matches the request's endpoint kind, and only then hands
// the request to the endpoint's handler. Endpoints register with AddRoute.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace standin {

class CompanyApi;

// What a request is for; scripted faults match on it.
enum class Endpoint {
    Discovery,
    SignIn,
    RedirectPage,
    Token,
    Revoke,
    Versions,
    CompanyInfo,
    Query,
    Invoice,
    Customer,
    Other,  // no endpoint: answered 404
    Any,    // matches every kind (faults only)
};

const char* EndpointName(Endpoint endpoint);
// Accepts the names of EndpointName ("discovery", "token", ...).
bool ParseEndpoint(const std::string& name, Endpoint& endpoint);

// One scripted fault. By default it hits the next `count` requests of its kind; with
// `index` set it hits only the request of that index (0-based) among the requests of
// its kind since the script started (Reset or SetFaults), so with Endpoint::Any it
// stands for "the N-th request of a whole run".
struct Fault {
    enum class Action {
        Reply,          // answer `status` with `body` instead of the endpoint
        Drop,           // send the headers, then close the connection mid-body; no work done
        DropAfterWork,  // do the work (the record exists), then drop the reply as Drop does
        Delay,          // wait `delayMs`, then serve normally; a closed connection ends the
                        // wait at once and the work is not done
        DelayAfterWork, // do the work (the record exists), then hold the reply `delayMs`; a
                        // closed connection ends the hold and the reply is dropped
        Hold,           // wait until ReleaseHeld, then serve normally; ended as Delay is
        ExpireTokens,   // every access token issued so far expires (as ExpireAccessTokens),
                        // then the request is served: the service refuses its token
    };
    Endpoint match = Endpoint::Any;
    int count = 1;
    long index = -1;  // >= 0: the request of this index of its kind; count is then ignored
    Action action = Action::Reply;
    int status = 500;
    std::string body;
    std::string contentType = "application/json";
    int delayMs = 0;
    // In-process only: a DelayAfterWork hold also ends once this returns true. Asked every
    // few milliseconds on the serving thread, without the server's lock.
    std::function<bool()> holdUntil;

    static Fault Reply(Endpoint match, int status, std::string body, std::string contentType = "application/json");
    static Fault Drop(Endpoint match);
    static Fault DropAfterWork(Endpoint match);
    static Fault Delay(Endpoint match, int milliseconds);
    static Fault DelayAfterWork(Endpoint match, int milliseconds, std::function<bool()> holdUntil = {});
    // Held until Server::ReleaseHeld: a test sees a state that lasts while a request is
    // under way, with no clock.
    static Fault Hold(Endpoint match);
    // The access tokens refused from this request on, whatever their lifetimes said.
    static Fault ExpireTokens(Endpoint match);
    // The service's throttling fault 3001 "ThrottleExceeded", as XML or as JSON.
    static Fault Throttle(Endpoint match, int status = 429, bool xml = true);
    // Chainable: hit `times` requests, or only the request of `requestIndex`.
    Fault& Times(int times);
    Fault& AtIndex(long requestIndex);
};

using Fields = std::multimap<std::string, std::string>;

struct RecordedRequest {
    Endpoint endpoint = Endpoint::Other;
    std::string method;
    std::string path;
    Fields query;    // decoded
    Fields headers;  // names as sent; Authorization reduced to its kind ("Basic", "Bearer")
    std::string body;

    // The first value of a header, names compared without regard to case; "" if none.
    std::string Header(const std::string& name) const;
    size_t HeaderCount(const std::string& name) const;
    // The decoded fields of a form body.
    Fields Form() const;
};

struct Options {
    int port = 0;  // 0: an ephemeral port
    std::string clientId = "standin-client";
    std::string clientSecret = "standin-secret";
    std::string redirectUri;  // empty: this server's own redirect page
    std::string realm = "9130350000000001";
    std::string companyName = "Demo Company Pty Ltd";
    std::string fixturesDir;  // empty: the built-in demo company
    long long accessTtl = 3600;
    long long refreshTtl = 8726400;
    bool autoApprove = false;
    // The key a knob request over HTTP must carry in X-Standin-Key; empty: the knob
    // endpoints are off (the in-process knobs always work).
    std::string knobKey;
};

// A secret the stand-in handed out; a secret-scanning test looks for them on disk.
struct IssuedSecret {
    enum class Kind { Code, AccessToken, RefreshToken };
    Kind kind;
    std::string value;
};

class Server {
public:
    using Clock = std::chrono::steady_clock;
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    static constexpr const char* Scope = "com.intuit.quickbooks.accounting";
    static constexpr const char* RedirectPagePath = "/authorised.html";

    explicit Server(Options options = Options());
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1 and serves on a thread of its own; false when it cannot bind.
    bool Start();
    void Stop();

    int Port() const { return port_; }
    std::string BaseUrl() const;       // "http://127.0.0.1:PORT"
    std::string DiscoveryUrl() const;  // the discovery document's address
    std::string RedirectUri() const;   // the registered redirect address
    const Options& GetOptions() const { return options_; }

    // Knobs. Reset forgets faults, records, grants and knob changes, and starts the
    // fault script afresh.
    void Reset();
    // Appends to the fault script.
    void AddFault(const Fault& fault);
    // Replaces the fault script and starts counting requests for Fault::index anew.
    void SetFaults(const std::vector<Fault>& faults);
    void SetAccessTtl(long long seconds);
    void SetRefreshTtl(long long seconds);
    void SetRotateRefresh(bool rotate);
    void SetVersionsList(std::string text);
    // Moves the stand-in's clock (expiries of codes and tokens) forward.
    void AdvanceClock(std::chrono::seconds by);
    // Every access token issued so far expires now; refresh tokens and codes stay.
    void ExpireAccessTokens();
    // Lets every reply held by a Hold fault go on; holds that start later wait for the
    // next release.
    void ReleaseHeld();
    // The requests a Hold fault holds at this moment.
    int HeldCount() const;
    // Each reply then ends its connection ("Connection: close"), so that every request
    // opens a connection of its own and AcceptedConnections counts the requests begun.
    void SetCloseAfterEachReply(bool close) { closeAfterEachReply_ = close; }
    Clock::time_point Now() const;

    // The record of every request but the knob endpoints', in order.
    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> Requests(Endpoint endpoint) const;
    void ClearRequests();
    // The connections accepted since the server was made or last Reset, also those that
    // closed before sending a request. Counted as each is accepted, before it is served:
    // once a request has been answered, every connection made before it is counted.
    long AcceptedConnections() const { return accepted_.load(); }

    // Every authorisation code, access token and refresh token issued since the
    // server was made, in order; Reset does not forget them.
    std::vector<IssuedSecret> IssuedSecrets() const;

    // Grants. IssueCode is what approving the sign-in page does.
    std::string IssueCode(const std::string& redirectUri);
    bool AccessTokenValid(const std::string& token) const;
    // Valid and issued for this company.
    bool AccessTokenValid(const std::string& token, const std::string& realm) const;
    bool RefreshTokenValid(const std::string& token) const;

    // The company half: data store, totals skew, created-record counters.
    CompanyApi& Company() { return *company_; }
    // Loads the fixtures of options.fixturesDir into the company; false with a reason.
    bool LoadFixtures(std::string& error);

    // Registers an endpoint; call before Start. The path is a regular expression that
    // must match the whole path; earlier routes win.
    void AddRoute(const std::string& method, const std::string& pathPattern, Endpoint endpoint, Handler handler);

private:
    struct Route {
        std::string method;
        std::regex pattern;
        Endpoint endpoint;
        Handler handler;
    };
    struct Code {
        std::string redirectUri;
        Clock::time_point issued;
        bool used = false;
    };
    struct Token {
        int grant = 0;
        Clock::time_point expires;
        bool rotated = false;  // refresh tokens: replaced by a newer one
    };

    void Dispatch(const httplib::Request& request, httplib::Response& response);
    bool Control(const httplib::Request& request, httplib::Response& response);
    bool TakeFault(Endpoint endpoint, Fault& fault);
    void Record(Endpoint endpoint, const httplib::Request& request);
    // False when the client closed the connection during the wait; enough, when given,
    // ends the wait early.
    bool WaitInterruptibly(const httplib::Request& request, int milliseconds,
                           const std::function<bool()>& enough = {});
    // Waits for the next ReleaseHeld; false as for WaitInterruptibly.
    bool HoldUntilReleased(const httplib::Request& request);
    std::string Issue(IssuedSecret::Kind kind, const char* prefix, size_t bytes);  // under lock_

    void Discovery(const httplib::Request& request, httplib::Response& response);
    void SignInPage(const httplib::Request& request, httplib::Response& response);
    void RedirectPage(const httplib::Request& request, httplib::Response& response);
    void TokenEndpoint(const httplib::Request& request, httplib::Response& response);
    void RevokeEndpoint(const httplib::Request& request, httplib::Response& response);
    void VersionsList(const httplib::Request& request, httplib::Response& response);

    bool ClientAuthenticated(const httplib::Request& request) const;
    // Under lock_: issues an access token and a refresh token for a grant.
    std::string TokenReply(int grant, const std::string& refreshToken, Clock::time_point refreshExpires,
                           Clock::time_point now);
    void ResetState();  // under lock_

    Options options_;
    std::unique_ptr<CompanyApi> company_;
    httplib::Server http_;
    std::thread thread_;
    std::atomic<bool> listenEnded_{false};
    std::atomic<long> accepted_{0};
    std::atomic<bool> closeAfterEachReply_{false};
    int port_ = 0;
    std::vector<Route> routes_;

    mutable std::mutex lock_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::vector<Fault> faults_;
    std::map<Endpoint, long> requestsOfKind_;  // since the script started, for Fault::index
    std::vector<RecordedRequest> requests_;
    std::vector<IssuedSecret> issued_;
    std::map<std::string, Code> codes_;
    std::map<std::string, Token> accessTokens_;
    std::map<std::string, Token> refreshTokens_;
    std::vector<bool> revokedGrants_;
    long long accessTtl_ = 0;
    long long refreshTtl_ = 0;
    bool rotateRefresh_ = true;
    std::string versions_;
    Clock::duration clockOffset_{};
    int held_ = 0;
    long releases_ = 0;
};

// Text helpers the endpoints share.
std::string Lower(std::string text);  // ASCII letters only
bool SameText(const std::string& a, const std::string& b);  // without regard to ASCII case
// "&", "<", ">" and '"' as entities; a page's text also has "'" escaped.
std::string HtmlEscape(const std::string& text);
std::string XmlEscape(const std::string& text);
std::string UrlDecode(const std::string& text);  // "+" is a blank
std::string UrlEncodeComponent(const std::string& text);
Fields ParseForm(const std::string& text);
bool Base64Decode(const std::string& text, std::string& bytes);

}  // namespace standin

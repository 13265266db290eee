// The HTTP client against the stand-in service on 127.0.0.1.
#include "Common/CheckUpdates.h"
#include "Common/EasyCurl.h"
#include "tests/support/InstallConf.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandinPorts.h"
#include "tests/support/TestFiles.h"
#include "tools/standin/Standin.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>
#include <utility>

using standin::Endpoint;
using standin::Fault;

namespace {

class EasyCurlNet : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()); }
    void TearDown() override { EasyCurl::SetStallSecondsForTests(0); }
    wxString Url(const std::string& path) const { return wxString::FromUTF8(server.BaseUrl() + path); }

    standin::Server server;
    TempDir dir;
    EasyCurl client{"Mozilla/5.0"};
};

}  // namespace

TEST_F(EasyCurlNet, AnErrorStatusIsACompletedTransferWithItsBodyInTheFile) {
    server.AddFault(Fault::Reply(Endpoint::Versions, 500, "{\"error\":\"boom\"}"));
    const wxString out = dir.File("response.txt");
    EXPECT_EQ(client.GetToFile(Url("/soft/versions.txt"), out, {}, EasyCurl::AuthNone, ""), 0);
    EXPECT_EQ(client.LastStatus(), 500);
    EXPECT_EQ(ReadBytes(out), "{\"error\":\"boom\"}");
    EXPECT_EQ(FileMode(out), 0600);

    EXPECT_EQ(client.GetToFile(Url("/no/such/page"), out, {}, EasyCurl::AuthNone, ""), 0);
    EXPECT_EQ(client.LastStatus(), 404);
    EXPECT_NE(ReadBytes(out).find("Not Found"), std::string::npos);
}

// A transfer asks its cancel check while a stalled peer holds it, and ends as
// cancelled once the check says so, well before the stall cut-off; a later request
// goes out as usual.
TEST_F(EasyCurlNet, ACancelCheckEndsAStalledTransfer) {
    const wxString out = dir.File("response.txt");
    server.AddFault(Fault::Delay(Endpoint::Any, 600000));
    client.cancelRequested = [&] { return !server.Requests().empty(); };
    EXPECT_EQ(client.GetToFile(Url("/soft/versions.txt"), out, {}, EasyCurl::AuthNone, ""), EasyCurl::Cancelled);
    client.cancelRequested = [] { return false; };
    EXPECT_EQ(client.GetToFile(Url("/soft/versions.txt"), out, {}, EasyCurl::AuthNone, ""), 0);
    EXPECT_EQ(client.LastStatus(), 200);
    EXPECT_EQ(server.Requests().size(), 2u);
}

// A cancel asked for before a request starts sends nothing, neither on the connection
// an earlier request left open nor on a new one: the peer records only the requests
// before and after the cancelled GET and POSTs, and accepts no connection for them.
TEST_F(EasyCurlNet, ACancelBeforeARequestSendsNothing) {
    const wxString out = dir.File("response.txt");
    const auto answered = [&] {
        return client.GetToFile(Url("/soft/versions.txt"), out, {}, EasyCurl::AuthNone, "") == 0 &&
               client.LastStatus() == 200;
    };
    ASSERT_TRUE(answered());
    const long opened = server.AcceptedConnections();
    client.cancelRequested = [] { return true; };
    std::string reply;
    EXPECT_EQ(client.GetToFile(Url("/soft/versions.txt"), out, {}, EasyCurl::AuthNone, ""), EasyCurl::Cancelled);
    EXPECT_EQ(client.PostToString(Url("/v3/company/1/invoice"), "{}", reply, {}, EasyCurl::AuthBearer, "token"),
              EasyCurl::Cancelled);
    EXPECT_EQ(client.PostToFile(Url("/v3/company/1/invoice"), "{}", out, {}, EasyCurl::AuthBearer, "token"),
              EasyCurl::Cancelled);
    EXPECT_FALSE(client.bodySent);
    client.cancelRequested = [] { return false; };
    EasyCurl other("Mozilla/5.0");
    ASSERT_EQ(other.GetToFile(Url("/soft/versions.txt"), out, {}, EasyCurl::AuthNone, ""), 0);
    EXPECT_EQ(server.Requests().size(), 2u);
    // The later request's own connection, and none for the cancelled ones.
    EXPECT_EQ(server.AcceptedConnections(), opened + 1);
}

// A POST whose body the peer has is not cut by the cancel: the peer may have carried it
// out. It runs on to its reply, or to the stall cut-off; only a request that asks for
// it is cut there too. The peer holds each reply after its work until the cancel check
// has said yes, so a cut never goes unseen.
TEST_F(EasyCurlNet, ACancelLeavesAPostThePeerHasToFinish) {
    std::atomic<bool> saidYes{false};
    client.cancelRequested = [&] {
        if (server.Requests().empty()) return false;
        saidYes = true;
        return true;
    };
    const auto post = [&] {
        server.ClearRequests();
        saidYes = false;
        std::string reply;
        const int rc =
            client.PostToString(Url("/oauth2/v1/tokens/bearer"), "grant_type=password", reply, {}, EasyCurl::AuthBasic, "id:pw");
        return std::make_pair(rc, reply);
    };
    server.AddFault(Fault::DelayAfterWork(Endpoint::Any, 600000, [&] { return saidYes.load(); }));
    auto [rc, reply] = post();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(client.LastStatus(), 401);
    EXPECT_NE(reply.find("invalid_client"), std::string::npos) << reply;
    EXPECT_TRUE(saidYes);

    client.cancelEndsSentPosts = true;
    server.AddFault(Fault::DelayAfterWork(Endpoint::Any, 600000, [&] { return saidYes.load(); }));
    std::tie(rc, reply) = post();
    EXPECT_EQ(rc, EasyCurl::Cancelled);
    EXPECT_TRUE(reply.empty());
    client.cancelEndsSentPosts = false;

    // A peer that never answers ends the post at the stall cut-off, as without a cancel.
    EasyCurl::SetStallSecondsForTests(1);
    server.AddFault(Fault::Delay(Endpoint::Any, 600000));
    std::tie(rc, reply) = post();
    EXPECT_EQ(rc, CURLE_OPERATION_TIMEDOUT);
}

// A POST whose body has not all gone out is cut at once: the peer cannot have carried
// it out. The peer here takes the connection and never reads.
TEST_F(EasyCurlNet, ACancelCutsAPostNotYetSent) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    // More than the socket buffers take, so the body stays half sent.
    const wxString body(wxUniChar('x'), 16 * 1024 * 1024);
    // Cancelled once the connection is made, while the body goes out.
    bool asked = false;
    client.cancelRequested = [&] {
        pollfd pending{listener, POLLIN, 0};
        asked = ::poll(&pending, 1, 0) > 0;
        return asked;
    };
    // A cut that failed would meet the stall cut-off instead.
    EasyCurl::SetStallSecondsForTests(20);
    std::string reply;
    EXPECT_EQ(client.PostToString(wxString::Format("http://127.0.0.1:%d/v3/company/1/invoice", ntohs(address.sin_port)), body,
                                  reply, {}, EasyCurl::AuthNone, ""),
              EasyCurl::Cancelled);
    EXPECT_TRUE(asked);
    ::close(listener);
}

TEST_F(EasyCurlNet, AnUnopenableOutputFileMakesNoRequest) {
    const wxString out = dir.File("missing/response.txt");
    EXPECT_EQ(client.GetToFile(Url("/soft/versions.txt"), out, {}, EasyCurl::AuthNone, ""), -1);
    EXPECT_EQ(client.PostToFile(Url("/soft/versions.txt"), "x", out, {}, EasyCurl::AuthNone, ""), -1);
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(EasyCurlNet, CredentialsAndHeaderLinesGoOutAsAskedAndNeverIntoTheTrace) {
    const wxString trace = dir.File("curlog.txt");
    client.SetDebugFile(trace);
    const wxString out = dir.File("response.txt");
    wxArrayString headers;
    headers.Add("Accept: application/json");
    headers.Add("X-Probe: 1");

    struct Case {
        EasyCurl::AuthType kind;
        std::string credential;
        const char* authorization;  // the kind the stand-in saw, "" for none
    } cases[] = {
        {EasyCurl::AuthBearer, "bearer-secret-123", "Bearer"},
        {EasyCurl::AuthBasic, "id:basic-secret-456", "Basic"},
        {EasyCurl::AuthBearer, "", ""},
        {EasyCurl::AuthBasic, "", ""},
        // Unnamed, yet within the enumeration's range (a cast beyond it is undefined).
        {static_cast<EasyCurl::AuthType>(3), "other-secret", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.credential);
        server.ClearRequests();
        EXPECT_EQ(client.GetToFile(Url("/soft/versions.txt"), out, headers, c.kind, c.credential), 0);
        EXPECT_EQ(client.PostToFile(Url("/probe/post"), "a=1", out, headers, c.kind, c.credential), 0);
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        for (const auto& request : requests) {
            EXPECT_EQ(request.HeaderCount("Authorization"), c.authorization[0] ? 1u : 0u);
            EXPECT_EQ(request.Header("Authorization"), c.authorization);
            EXPECT_EQ(request.HeaderCount("Accept"), 1u);
            EXPECT_EQ(request.Header("X-Probe"), "1");
        }
        EXPECT_EQ(requests[1].body, "a=1");

        // The trace holds the last request only, without its credential.
        const std::string traced = ReadBytes(trace);
        EXPECT_NE(traced.find("> POST /probe/post HTTP/1.1"), std::string::npos);
        EXPECT_EQ(traced.find("GET /soft/versions.txt"), std::string::npos);
        EXPECT_EQ(traced.find("uthorization"), std::string::npos);
        EXPECT_EQ(traced.find("secret"), std::string::npos);
        EXPECT_EQ(FileMode(trace), 0600);
    }
}

TEST_F(EasyCurlNet, AcceptLineOnlyForANonEmptyType) {
    const wxString out = dir.File("response.txt");
    EXPECT_EQ(client.GetWithAccept(Url("/soft/versions.txt"), out, ""), 0);
    EXPECT_EQ(client.GetWithAccept(Url("/soft/versions.txt"), out, "application/json"), 0);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("Accept"), "*/*");  // libcurl's own default
    EXPECT_EQ(requests[1].HeaderCount("Accept"), 1u);
    EXPECT_EQ(requests[1].Header("Accept"), "application/json");
}

TEST_F(EasyCurlNet, TextsCrossAsUtf8AndTheStringReplyKeepsItsBytes) {
    const std::string utf8 = "Caf\xC3\xA9,1.0\r\n\xE2\x82\xAC";
    server.SetVersionsList(utf8);
    wxString reply;
    EXPECT_EQ(client.GetToString(Url("/soft/versions.txt"), reply), 0);
    EXPECT_EQ(reply, wxString::FromUTF8(utf8));

    const wxString out = dir.File("response.txt");
    const wxString body = wxString::FromUTF8("name=Jos\xC3\xA9");
    EXPECT_EQ(client.PostToFile(Url("/probe/post"), body, out, {}, EasyCurl::AuthNone, ""), 0);
    std::string inMemory;
    EXPECT_EQ(client.PostToString(Url("/soft/versions.txt"), body, inMemory, {}, EasyCurl::AuthNone, ""), 0);
    EXPECT_EQ(client.LastStatus(), 404);  // the list is served to GET only
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].body, "name=Jos\xC3\xA9");
    EXPECT_EQ(requests[2].body, "name=Jos\xC3\xA9");
}

TEST_F(EasyCurlNet, RedirectsAreNotFollowed) {
    standin::Options options;
    options.autoApprove = true;
    standin::Server signIn(options);
    ASSERT_TRUE(signIn.Start());
    const std::string url = signIn.BaseUrl() + "/connect/oauth2?client_id=standin-client&response_type=code&scope=" +
                            "com.intuit.quickbooks.accounting&redirect_uri=" +
                            standin::UrlEncodeComponent(signIn.RedirectUri()) + "&state=s1";
    const wxString out = dir.File("response.txt");
    EXPECT_EQ(client.GetToFile(wxString::FromUTF8(url), out, {}, EasyCurl::AuthNone, ""), 0);
    EXPECT_EQ(client.LastStatus(), 302);
    EXPECT_NE(client.responseHeaders.Find("Location: " + signIn.RedirectUri() + "?code="), wxNOT_FOUND);
    EXPECT_TRUE(signIn.Requests(Endpoint::RedirectPage).empty());
}

TEST_F(EasyCurlNet, RefusedDroppedAndStalledPeersEndWithLibcurlCodes) {
    const wxString out = dir.File("response.txt");
    const wxString dead = wxString::Format("http://127.0.0.1:%d/soft/versions.txt", DeadPort());
    EXPECT_EQ(client.GetToFile(dead, out, {}, EasyCurl::AuthNone, ""), CURLE_COULDNT_CONNECT);

    server.AddFault(Fault::Drop(Endpoint::Versions));
    EXPECT_EQ(client.GetToFile(Url("/soft/versions.txt"), out, {}, EasyCurl::AuthNone, ""), CURLE_PARTIAL_FILE);

    EasyCurl::SetStallSecondsForTests(1);
    server.AddFault(Fault::Delay(Endpoint::Versions, 8000));
    const auto started = std::chrono::steady_clock::now();
    wxString reply;
    EXPECT_EQ(client.GetToString(Url("/soft/versions.txt"), reply), CURLE_OPERATION_TIMEDOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    // Only web protocols.
    EXPECT_EQ(client.GetToString("file:///etc/hostname", reply), CURLE_UNSUPPORTED_PROTOCOL);
}

TEST_F(EasyCurlNet, TheTraceFileMustLieInAWritableFolder) {
    client.SetDebugFile(dir.File("nowhere/curlog.txt"));
    EXPECT_TRUE(client.debugFile.empty());
    WriteBytes(dir.File("curlog.txt"), "old trace");
    client.SetDebugFile(dir.File("curlog.txt"));
    EXPECT_EQ(client.debugFile, dir.File("curlog.txt"));
    EXPECT_FALSE(Exists(dir.File("curlog.txt")));
    client.SetDebugFile("");
    EXPECT_TRUE(client.debugFile.empty());
}

TEST_F(EasyCurlNet, UpdateCheckReadsTheConfiguredList) {
    ScopedInstallConf conf("VersionsUrl=" + server.BaseUrl() + "/soft/versions.txt\n");
    server.SetVersionsList("Marrowbill Pro,9.0\r\nMarrowbill,2.3.1\r\n");
    LogCapture log;
    wxString version;
    EXPECT_TRUE(CheckUpdates::GetVersion("Marrowbill", version));
    EXPECT_EQ(version, "2.3.1");
    EXPECT_TRUE(log.Errors().empty());
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].Header("User-Agent"), "Mozilla/5.0");
}

TEST_F(EasyCurlNet, UpdateCheckReportsAFailedTransferOrAnErrorStatus) {
    struct Case {
        const char* name;
        bool deadServer;
        wxString firstError;
    } cases[] = {
        {"status 404", false, "HTTP Response: 404"},
        {"refused", true, "Couldn't connect to server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = c.deadServer ? "http://127.0.0.1:" + std::to_string(DeadPort()) + "/soft/versions.txt"
                                             : server.BaseUrl() + "/soft/versions.txt";
        ScopedInstallConf conf("VersionsUrl=" + url + "\n");
        // An error page that happens to name the product is no versions list.
        if (!c.deadServer) server.AddFault(Fault::Reply(Endpoint::Versions, 404, "Marrowbill,6.6\n", "text/plain"));
        LogCapture log;
        wxString version = "untouched";
        EXPECT_FALSE(CheckUpdates::GetVersion("Marrowbill", version));
        EXPECT_EQ(version, "untouched");
        const auto errors = log.Errors();
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0], c.firstError);
        EXPECT_EQ(errors[1], "Network Error!\n\nURL:\n" + wxString::FromUTF8(url));
    }
}

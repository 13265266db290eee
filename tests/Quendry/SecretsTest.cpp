// No secret reaches a file: sign-in, refreshes with rotation, a failed request whose
// trace goes to the log, a download run that refreshes on the way, reconnection and
// revocation run against the stand-in in a HOME and TMPDIR of their own; afterwards
// no file there holds a code or token the stand-in issued, the client secret or the
// password, in plain, Base64 or Base64URL form.
#include "Common/ComLog.h"
#include "Common/Prompts.h"
#include "QBCommon/AccessFile.h"
#include "QBCommon/QBOAuth2.h"
#include "QBCommon/QBOnline.h"
#include "Quendry/SyncRun.h"
#include "tests/Quendry/WorkerTestSupport.h"
#include "tests/support/FastPasswordCheck.h"
#include "tests/support/InstallConf.h"
#include "tests/support/StandinOptions.h"
#include "tests/support/TestHome.h"
#include "tools/standin/Standin.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using standin::Endpoint;
using standin::Fault;

namespace {

namespace fs = std::filesystem;

const char* const kClientId = "client-secrets";
const char* const kRealm = "9130350000000077";
const char* const kCompany = "Fernbrook Joinery";

std::string RandomText(const char* prefix) {
    CryptoPP::AutoSeededRandomPool random;
    CryptoPP::byte bytes[18];
    random.GenerateBlock(bytes, sizeof bytes);
    std::string hex;
    CryptoPP::StringSource(bytes, sizeof bytes, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex)));
    return prefix + hex;
}

template <class Encoder>
std::string Encoded(const std::string& bytes) {
    std::string out;
    CryptoPP::StringSource(bytes, true, new Encoder(new CryptoPP::StringSink(out), false));
    return out;
}

// The forms in which a secret could lie in a file. A secret inside a longer encoded
// text starts at any of three byte offsets of a Base64 group: each of the secret's
// three tails is encoded, cut to its whole groups, which do not depend on the bytes
// around it.
std::vector<std::pair<const char*, std::string>> Forms(const std::string& secret) {
    std::vector<std::pair<const char*, std::string>> forms{{"plain", secret}};
    for (size_t skip = 0; skip < 3 && secret.size() >= skip + 3; ++skip) {
        const std::string tail = secret.substr(skip);
        const size_t whole = tail.size() / 3 * 4;
        forms.emplace_back("Base64", Encoded<CryptoPP::Base64Encoder>(tail).substr(0, whole));
        forms.emplace_back("Base64URL", Encoded<CryptoPP::Base64URLEncoder>(tail).substr(0, whole));
    }
    return forms;
}

// As if the access token's lifetime had passed: the next request refreshes first.
void ExpireAccessToken(QBOnline& client) {
    client.oauthClient->accessTokenExpiry = wxDateTime::UNow() - wxTimeSpan::Seconds(1);
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SecretsTest : public ::testing::Test {
protected:
    SecretsTest() : server(StandinOptions(kClientId, clientSecret, kRealm, kCompany, true)) {}

    void SetUp() override {
        ASSERT_TRUE(server.Start());
        conf = std::make_unique<ScopedInstallConf>(
            ServiceConf(server.DiscoveryUrl(), server.BaseUrl() + "/v3/company/"));
        savedPrompts = GetPrompts();
        Prompts& p = GetPrompts();
        p.okCancel = [](const wxString&, const wxString&) { return true; };
        p.yesNo = [](const wxString&, const wxString&) { return false; };
        p.wait = [](int) {};
        p.openBrowser = [this](const wxString& url) { return SignIn(std::string(url.utf8_str())); };
        p.enterAuthCode = [this](const wxString&, wxString& id, wxString& code) {
            id = wxString::FromUTF8(signedInRealm);
            code = wxString::FromUTF8(signedInCode);
            return !signedInCode.empty();
        };
        wxLog::SetTimestamp(wxEmptyString);
    }

    void TearDown() override {
        wxLog::SetTimestamp("%X");
        GetPrompts() = savedPrompts;
    }

    // The user's browser: the sign-in page approves at once and redirects to the page
    // that shows the company and the code, which the user then types in.
    bool SignIn(const std::string& url) {
        const std::string base = server.BaseUrl();
        if (url.rfind(base, 0) != 0) {
            return false;
        }
        httplib::Client browser(base);
        const auto reply = browser.Get(url.substr(base.size()));
        if (!reply || reply->status != 302) {
            return false;
        }
        const std::string location = reply->get_header_value("Location");
        const standin::Fields query = standin::ParseForm(location.substr(location.find('?') + 1));
        const auto code = query.find("code");
        const auto realm = query.find("realmId");
        if (code == query.end() || realm == query.end()) {
            return false;
        }
        signedInCode = code->second;
        signedInRealm = realm->second;
        return true;
    }

    bool Connect() {
        client.redirectUri = server.RedirectUri();
        client.companyName = kCompany;
        return client.Connect(&access, kClientId, wxString::FromUTF8(clientSecret));
    }

    bool Query() { return client.GetQueryToFile("select * from Customer STARTPOSITION 1 MAXRESULTS 1000"); }

    // Every form of every secret that must never lie in a file.
    std::vector<std::pair<std::string, std::string>> Needles() const {
        std::vector<std::pair<std::string, std::string>> needles;
        const auto add = [&needles](const std::string& what, const std::string& secret) {
            for (const auto& [form, text] : Forms(secret)) needles.emplace_back(what + " (" + form + ")", text);
        };
        add("client secret", clientSecret);
        add("password", password);
        // Named by kind and place in the issue order: the report shows no token.
        const auto issued = server.IssuedSecrets();
        for (size_t i = 0; i < issued.size(); ++i) {
            const char* kind = issued[i].kind == standin::IssuedSecret::Kind::Code          ? "code"
                               : issued[i].kind == standin::IssuedSecret::Kind::AccessToken ? "access token"
                                                                                            : "refresh token";
            add(std::string(kind) + " #" + std::to_string(i), issued[i].value);
        }
        return needles;
    }

    void ExpectNoSecretInFiles() {
        const auto needles = Needles();
        size_t files = 0;
        for (const std::string& root : {home.Path(), home.TmpPath()}) {
            for (const auto& entry : fs::recursive_directory_iterator(root)) {
                if (!entry.is_regular_file()) {
                    continue;
                }
                ++files;
                const std::string bytes = Slurp(entry.path());
                for (const auto& [what, text] : needles) {
                    EXPECT_EQ(bytes.find(text), std::string::npos) << what << " in " << entry.path();
                }
            }
        }
        EXPECT_GT(files, 0u) << "the flows left no file to search";
    }

    // Declared first: the client and the access file take their folders from HOME.
    TestHome home;
    const std::string clientSecret = RandomText("cs-");
    const std::string password = RandomText("pw-");
    standin::Server server;
    std::unique_ptr<ScopedInstallConf> conf;
    Prompts savedPrompts;
    AccessFile access;
    QBOnline client;
    std::string signedInCode;
    std::string signedInRealm;
};

// A download run whose access token runs out after a few lists.
class ExpiringHost : public workertest::TestHost {
public:
    ExpiringHost(QBOnline& owner, size_t atStep) : TestHost(owner), atStep(atStep) {}
    void SetProgress(const wxString& text, int value) override {
        TestHost::SetProgress(text, value);
        if (progress.size() == atStep) {
            ExpireAccessToken(client);
        }
    }
    size_t atStep;
};

}  // namespace

TEST_F(SecretsTest, NoIssuedSecretClientSecretOrPasswordReachesAFile) {
    ASSERT_TRUE(EnsurePrivateFolder(UserDataFolder()));
    ASSERT_EQ(wxFileName(access.FilePath()).GetPath(), UserDataFolder());
    access.CreateWithPassword(wxString::FromUTF8(password));
    ASSERT_TRUE(access.Load(kClientId));
    ASSERT_TRUE(access.CheckPassword(wxString::FromUTF8(password)));

    // Sign-in in the browser and the code exchange, then queries: one with a refresh
    // that rotates the refresh token, one whose connection drops (its trace is logged).
    ASSERT_TRUE(Connect());
    ASSERT_FALSE(signedInCode.empty());
    EXPECT_TRUE(Query());
    ExpireAccessToken(client);
    EXPECT_TRUE(Query());
    server.AddFault(Fault::Drop(Endpoint::Query));
    {
        wxLogNull quiet;
        EXPECT_FALSE(Query());
    }
    // A refresh refused by a token endpoint in trouble, then the next one succeeds.
    server.AddFault(Fault::Reply(Endpoint::Token, 500, "{\"error\":\"server_error\"}"));
    ExpireAccessToken(client);
    {
        wxLogNull quiet;
        EXPECT_FALSE(Query());
    }
    EXPECT_TRUE(Query());
    client.Disconnect();

    // The stored authorisation connects with a refresh; a download run refreshes again
    // on the way and hands the rotated tokens over to be stored.
    ASSERT_TRUE(Connect());
    server.SetRotateRefresh(true);
    ExpiringHost host(client, 5);
    {
        const wxString company = wxString::FromUTF8(home.Path() + "/company");
        ASSERT_TRUE(wxFileName::Mkdir(company, 0700));
        SyncRun run(&host);
        run.mode = SyncRun::kDownloadAll;
        run.client = &client;
        run.companyFolder = company;
        workertest::RunHere(run, host);
    }
    EXPECT_EQ(host.result.text, "");
    EXPECT_FALSE(host.storeThreads.empty()) << "no refresh during the run";
    client.Disconnect();

    // Revocation ends the grant.
    ASSERT_TRUE(Connect());
    const std::string lastRefresh = client.oauthClient->refreshToken;
    EXPECT_TRUE(client.DeAuthorise());
    EXPECT_FALSE(server.RefreshTokenValid(lastRefresh));
    client.Disconnect();

    ExpectNoSecretInFiles();
}

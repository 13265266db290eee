// The download of a large company from the in-process stand-in: the query transfers
// beside libcurl fetching the same pages with the same request headers, and the whole
// download-all run with its real 100 ms page pauses, page files and conversion.
// Included by the one benchmark executable that prints the table.
#pragma once

#include "Common/ComLog.h"
#include "Common/EasyCurl.h"
#include "Common/Prompts.h"
#include "Common/wxJSONFile.h"
#include "QBCommon/AccessFile.h"
#include "QBCommon/PasswordCheck.h"
#include "QBCommon/QBOAuth2.h"
#include "QBCommon/QBOnline.h"
#include "Quendry/SyncRun.h"
#include "tests/support/StandinOptions.h"
#include "tools/standin/CompanyApi.h"
#include "tools/standin/Standin.h"
#include "tools/standin/gen/CompanyGenerator.h"

#include <curl/curl.h>
#include <wx/filename.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace download {

constexpr const char* kClientId = "bench-client";
constexpr const char* kClientSecret = "bench-secret";
constexpr const char* kRealm = "9130350000000077";
constexpr const char* kCompanyName = "Bench Company Pty Ltd";

// Waits as long as asked, as the window's host does; stores rotated tokens at once.
class RealTimeHost : public WorkerHost {
public:
    explicit RealTimeHost(QBOnline& owner) : client(owner) {}
    void SetProgress(const wxString&, int) override {}
    bool IsCancelRequested() override { return false; }
    bool Wait(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return true;
    }
    bool StoreRotated(RotatedAuthorisation& authorisation) override { return client.StoreAuthorisation(authorisation); }
    void RunEnded(const WorkerResult& ended) override { result = ended; }

    QBOnline& client;
    WorkerResult result;
};

// The stand-in serving the generated company, and a client connected to it. HOME
// must already point at a folder of the benchmark's own.
class Service {
public:
    Service(int customers, int items, int invoices) {
        char pattern[] = "/tmp/mb-bench-service.XXXXXX";
        folder = ::mkdtemp(pattern);
        gencompany::Options options;
        options.customers = customers;
        options.items = items;
        options.invoices = invoices;
        gencompany::WriteFixtures(folder, options);

        server = std::make_unique<standin::Server>(StandinOptions(kClientId, kClientSecret, kRealm, kCompanyName));
        std::string error;
        if (!server->Company().LoadFixtures(folder, error)) std::fprintf(stderr, "fixtures: %s\n", error.c_str());
        if (!server->Start()) std::fprintf(stderr, "the stand-in did not start\n");

        const std::string conf = folder + "/marrowbill.conf";
        std::ofstream(conf) << "DiscoveryUrl=" << server->DiscoveryUrl() << "\nApiBaseUrl=" << server->BaseUrl()
                            << "/v3/company/\n";
        ::setenv("MARROWBILL_INSTALL_CONF", conf.c_str(), 1);
        companyFolder = wxString::FromUTF8(folder + "/company");
        wxFileName::Mkdir(companyFolder);
        connected = Connect();
        if (!connected) std::fprintf(stderr, "the client did not connect to the stand-in\n");
    }
    ~Service() {
        client.reset();
        server->Stop();
        wxFileName::Rmdir(wxString::FromUTF8(folder), wxPATH_RMDIR_RECURSIVE);
    }

    // Every page query of the download, found by paging as the run does.
    std::vector<wxString> PageQueries() {
        std::vector<wxString> queries;
        for (int entity = 1; entity < 14; ++entity) {
            for (int start = 1;; start += 1000) {
                const wxString query = wxString::Format("select * from %s STARTPOSITION %i MAXRESULTS 1000",
                                                        SyncRun::kEntities[entity], start);
                queries.push_back(query);
                int n = 0;
                JsonDocument page;
                if (!client->GetQueryToFile(query) || !LoadJsonFile(wxFileName(client->responseFile), page) ||
                    !QBOnline::ReadQueryNumResults(page, n) || n < 1000)
                    break;
            }
        }
        return queries;
    }

    // The download's transfers: each page through the client into its reply file.
    bool FetchThroughClient(const std::vector<wxString>& queries) {
        for (const wxString& query : queries)
            if (!client->GetQueryToFile(query)) return false;
        return true;
    }

    // The same requests through one libcurl handle of its own: the same address,
    // headers and compression, each reply written to a file.
    bool FetchBare(const std::vector<wxString>& queries) {
        CURL* curl = BareHandle();
        const std::string out = std::string(client->responseFile.utf8_str()) + ".bare";
        const std::string base = server->BaseUrl() + "/v3/company/" + kRealm + "/query?query=";
        const std::string agent(client->oauthClient->httpClient.userAgent.utf8_str());
        bool ok = true;
        for (const wxString& query : queries) {
            FILE* file = std::fopen(out.c_str(), "wb");
            if (!file) return false;
            const std::string url = base + std::string(UrlEncode(query, true).utf8_str());
            curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
            headers = curl_slist_append(headers, ("Authorization: Bearer " + client->accessToken).c_str());
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
            curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
            long status = 0;
            ok = curl_easy_perform(curl) == CURLE_OK &&
                 curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200 && ok;
            curl_slist_free_all(headers);
            std::fclose(file);
        }
        std::remove(out.c_str());
        return ok;
    }

    // The download-all run as the window starts it, on this thread.
    bool DownloadAll() {
        RealTimeHost host(*client);
        SyncRun run(&host);
        run.mode = SyncRun::kDownloadAll;
        run.client = client.get();
        run.companyFolder = companyFolder;
        run.swapLogTarget = &wxLog::SetActiveTarget;  // a run on this thread
        ReportRunEnd(host, run.Run());
        if (!host.result.text.empty()) std::fprintf(stderr, "download: %s\n", host.result.text.utf8_str().data());
        return host.result.text.empty();
    }

    bool connected = false;

private:
    bool Connect() {
        SetPasswordCheckIterations(1000);  // the access file's check is not what is measured
        Prompts& p = GetPrompts();
        p.okCancel = [](const wxString&, const wxString&) { return true; };
        p.yesNo = [](const wxString&, const wxString&) { return false; };
        p.openBrowser = [](const wxString&) { return true; };
        p.wait = [](int) {};
        p.enterAuthCode = [this](const wxString&, wxString& id, wxString& code) {
            id = kRealm;
            code = wxString::FromUTF8(server->IssueCode(server->RedirectUri()));
            return true;
        };
        client = std::make_unique<QBOnline>();
        EnsurePrivateFolder(wxFileName(access.FilePath()).GetPath());
        access.CreateWithPassword("pw");
        if (!access.Load(kClientId) || !access.CheckPassword("pw")) return false;
        client->redirectUri = server->RedirectUri();
        client->companyName = kCompanyName;
        return client->Connect(&access, kClientId, kClientSecret);
    }

    CURL* BareHandle() {
        if (!bare) bare.reset(curl_easy_init());
        return bare.get();
    }

    struct CurlCleanup {
        void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    };

    std::string folder;
    wxString companyFolder;
    std::unique_ptr<standin::Server> server;
    AccessFile access;
    std::unique_ptr<QBOnline> client;
    std::unique_ptr<CURL, CurlCleanup> bare;
};

}  // namespace download

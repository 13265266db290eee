// The stand-in's cost per post as the company grows: invoice and customer posts to a
// generated company of 10,000 and of 50,000 online invoices, served side by side, and
// the ratio of the two (a post must not cost more in the larger company).
#include "bench/GoalTable.h"
#include "bench/PairedRatios.h"
#include "tests/support/StandinOptions.h"
#include "tools/standin/CompanyApi.h"
#include "tools/standin/Json.h"
#include "tools/standin/Standin.h"
#include "tools/standin/gen/CompanyGenerator.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

constexpr const char* kClientId = "bench-client";
constexpr const char* kClientSecret = "bench-secret";
constexpr const char* kRealm = "9130350000000078";
constexpr int kPostsPerRound = 100;

// A stand-in over a generated company, and a client holding a bearer token for it.
class PostTarget {
public:
    explicit PostTarget(int invoices) {
        char pattern[] = "/tmp/mb-bench-posts.XXXXXX";
        folder_ = ::mkdtemp(pattern);
        options_.invoices = invoices;
        options_.customers = invoices / 5;
        options_.items = 2000;
        gencompany::WriteFixtures(folder_, options_);
        server_ = std::make_unique<standin::Server>(StandinOptions(kClientId, kClientSecret, kRealm, "Bench Posts"));
        std::string error;
        if (!server_->Company().LoadFixtures(folder_, error)) std::fprintf(stderr, "fixtures: %s\n", error.c_str());
        if (!server_->Start()) std::fprintf(stderr, "the stand-in did not start\n");
        http_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
        http_->set_keep_alive(true);
        http_->set_tcp_nodelay(true);  // else a delayed ACK, not the stand-in, sets the pace
        http_->set_basic_auth(kClientId, kClientSecret);
        const auto reply = http_->Post("/oauth2/v1/tokens/bearer",
                                       "grant_type=authorization_code&code=" +
                                           server_->IssueCode(server_->RedirectUri()) + "&redirect_uri=" +
                                           standin::UrlEncodeComponent(server_->RedirectUri()),
                                       "application/x-www-form-urlencoded");
        rapidjson::Document tokens;
        tokens.Parse(reply ? reply->body.c_str() : "");
        const rapidjson::Value* access = tokens.HasParseError() ? nullptr : standin::JsonMember(tokens, "access_token");
        const std::string token(access ? standin::JsonStringView(*access) : std::string_view());
        if (!token.empty())
            headers_ = {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
        else
            std::fprintf(stderr, "no token from the stand-in\n");
    }
    ~PostTarget() {
        http_.reset();
        server_->Stop();
        std::filesystem::remove_all(folder_);
    }

    // Seconds per post of a round of new invoices (numbers past the company's own) to
    // customers spread over the company; false when one is refused.
    bool InvoiceRound(double& seconds) {
        std::vector<std::string> bodies;
        for (int i = 0; i < kPostsPerRound; ++i) {
            rapidjson::Document invoice = gencompany::Invoice(options_, options_.invoices + next_++);
            for (const char* key : {"Id", "SyncToken", "MetaData", "TxnTaxDetail", "TotalAmt", "Balance"})
                invoice.RemoveMember(key);
            bodies.push_back(gencompany::CompactText(invoice));
        }
        return Round("/invoice", bodies, seconds);
    }

    // Seconds per post of a round of customers with new names.
    bool CustomerRound(double& seconds) {
        std::vector<std::string> bodies;
        for (int i = 0; i < kPostsPerRound; ++i)
            bodies.push_back(R"({"BillAddr":{"Line1":"1 Wharf Rd"},"DisplayName":"Bench Customer )" +
                             std::to_string(next_++) + "\"}");
        return Round("/customer", bodies, seconds);
    }

private:
    bool Round(const std::string& entity, const std::vector<std::string>& bodies, double& seconds) {
        const std::string path = std::string("/v3/company/") + kRealm + entity;
        const auto start = std::chrono::steady_clock::now();
        for (const auto& body : bodies) {
            const auto reply = http_->Post(path, headers_, body, "application/json");
            if (!reply || reply->status != 200) {
                std::fprintf(stderr, "post %s refused: %s\n", entity.c_str(), reply ? reply->body.c_str() : "");
                return false;
            }
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / bodies.size();
        return true;
    }

    std::string folder_;
    gencompany::Options options_;
    std::unique_ptr<standin::Server> server_;
    std::unique_ptr<httplib::Client> http_;
    httplib::Headers headers_;
    int next_ = 0;
};

// Each iteration a pair of rounds for each kind of post, one to each company, the
// smaller company first in one pair and the larger in the next, so that a change in
// the machine's load falls on both; each figure is the median of the pairs' ratios.
void BM_StandinCostPerPost(benchmark::State& state) {
    PostTarget small(10000), large(50000);
    paired::Ratios invoices, customers;
    std::vector<double> invoice10k, invoice50k, customer10k, customer50k;
    bool smallFirst = true;
    for (auto _ : state) {
        double a = 0, b = 0, c = 0, d = 0;
        const bool ok = smallFirst ? small.InvoiceRound(a) && large.InvoiceRound(b) && small.CustomerRound(c) &&
                                         large.CustomerRound(d)
                                   : large.InvoiceRound(b) && small.InvoiceRound(a) && large.CustomerRound(d) &&
                                         small.CustomerRound(c);
        if (!ok) {
            state.SkipWithError("a post was refused");
            return;
        }
        smallFirst = !smallFirst;
        invoices.Add(b, a);
        customers.Add(d, c);
        invoice10k.push_back(a);
        invoice50k.push_back(b);
        customer10k.push_back(c);
        customer50k.push_back(d);
    }
    const auto median = paired::Median;
    const double i10 = median(invoice10k), i50 = median(invoice50k);
    const double c10 = median(customer10k), c50 = median(customer50k);
    state.counters["invoice_us_10k"] = i10 * 1e6;
    state.counters["invoice_us_50k"] = i50 * 1e6;
    state.counters["invoice_50k_per_10k"] = invoices.Median();  // goal: at most 1.2
    state.counters["customer_us_10k"] = c10 * 1e6;
    state.counters["customer_us_50k"] = c50 * 1e6;
    state.counters["customer_50k_per_10k"] = customers.Median();  // goal: at most 1.2
    goals::Report("standin_post_invoice", "the stand-in's cost per invoice post, 50k vs 10k", invoices.Median(), 1.2,
                  std::to_string(static_cast<int>(i50 * 1e6)) + " vs " + std::to_string(static_cast<int>(i10 * 1e6)) +
                      " us, " + invoices.Describe());
    goals::Report("standin_post_customer", "the stand-in's cost per customer post, 50k vs 10k", customers.Median(), 1.2,
                  std::to_string(static_cast<int>(c50 * 1e6)) + " vs " + std::to_string(static_cast<int>(c10 * 1e6)) +
                      " us, " + customers.Describe());
}

}  // namespace

BENCHMARK(BM_StandinCostPerPost)->Unit(benchmark::kMillisecond)->Iterations(25);

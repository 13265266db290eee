// Fills a company folder with the stand-in's demo company as a download leaves it: the
// query pages "QuickBooks-<Entity>-1.json", "QuickBooks-CompanyInfo.json" and the
// company's invoices in "INVOICES-fromQB.json". Tests that need an open company write
// it into DocPath's folder for the company and select the company.
#pragma once

#include "Quendry/CompanyFiles.h"
#include "tests/support/TestFiles.h"
#include "tools/standin/CompanyApi.h"
#include "tools/standin/Standin.h"

#include <wx/filename.h>

#include <string>

inline constexpr const char* kDemoCompanyName = "Demo Company Pty Ltd";

inline void WriteDemoCompanyFolder(const wxString& folder, const std::string& companyName = kDemoCompanyName) {
    using json = nlohmann::ordered_json;
    standin::Options options;
    options.companyName = companyName;
    // Never started: only its seeded records, with the totals it computes, are read.
    standin::Server server(options);
    standin::CompanyApi& company = server.Company();
    wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const std::string time = standin::ServiceTime();
    for (const std::string& entity : standin::CompanyApi::Entities()) {
        json records = company.Records(entity);
        if (!records.is_array()) records = json::array({records});
        const size_t count = records.size();
        json page = {{"QueryResponse", {{entity, std::move(records)}, {"startPosition", 1}, {"maxResults", count}}},
                     {"time", time}};
        WriteBytes(folder + "/" + wxString::Format(kQueryPageFileName, entity, 1), page.dump());
    }
    WriteBytes(folder + "/" + kCompanyInfoFileName,
               json({{"CompanyInfo", company.Records("CompanyInfo")}, {"time", time}}).dump());
    WriteBytes(folder + "/" + kQBInvoicesFileName, json({{"Invoice", company.Records("Invoice")}}).dump());
}

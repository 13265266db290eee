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
    standin::Options options;
    options.companyName = companyName;
    // Never started: only its seeded records, with the totals it computes, are read.
    standin::Server server(options);
    standin::CompanyApi& company = server.Company();
    wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const std::string time = standin::ServiceTime();
    // {"<name>":value,...,"time":time} in the order the service writes its replies.
    const auto reply = [&time](const char* name, const rapidjson::Value& value, bool withTime = true) {
        std::string text;
        standin::JsonOut out(text);
        standin::JsonWriter writer(out);
        writer.StartObject();
        standin::JsonKey(writer, name);
        value.Accept(writer);
        if (withTime) {
            standin::JsonKey(writer, "time");
            standin::JsonString(writer, time);
        }
        writer.EndObject();
        return text;
    };
    for (const std::string& entity : standin::CompanyApi::Entities()) {
        rapidjson::Document records = company.Records(entity);
        rapidjson::Document page(rapidjson::kObjectType);
        rapidjson::Document::AllocatorType& allocator = page.GetAllocator();
        rapidjson::Value list(rapidjson::kArrayType);
        if (records.IsArray())
            for (const rapidjson::Value& record : records.GetArray()) list.PushBack(rapidjson::Value(record, allocator), allocator);
        else
            list.PushBack(rapidjson::Value(records, allocator), allocator);
        const size_t count = list.Size();
        page.AddMember(standin::JsonString(entity, allocator), list, allocator);
        page.AddMember("startPosition", 1, allocator);
        page.AddMember("maxResults", static_cast<uint64_t>(count), allocator);
        WriteBytes(folder + "/" + wxString::Format(kQueryPageFileName, entity, 1), reply("QueryResponse", page));
    }
    WriteBytes(folder + "/" + kCompanyInfoFileName, reply("CompanyInfo", company.Records("CompanyInfo")));
    WriteBytes(folder + "/" + kQBInvoicesFileName, reply("Invoice", company.Records("Invoice"), false));
}

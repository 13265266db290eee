#pragma once

#include <rapidjson/document.h>

#include <string>

namespace standin {

// Seed data keyed by entity name (arrays), with "Preferences" and "CompanyInfo" as
// single objects. Invoice totals are computed by the company API when it seeds.
rapidjson::Document DemoCompany(const std::string& companyName);

}  // namespace standin

#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace standin {

// Seed data keyed by entity name (arrays), with "Preferences" and "CompanyInfo" as
// single objects. Invoice totals are computed by the company API when it seeds.
nlohmann::ordered_json DemoCompany(const std::string& companyName);

}  // namespace standin

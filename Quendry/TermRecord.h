// One sales term of the company.
#pragma once

#include <wx/string.h>

#include <cstdint>

struct TermRecord {
    wxString Id;
    wxString Name;
    bool Active = false;
    // true: due DueDays after the invoice date; false: due on a day of the month.
    bool IsStandard = true;
    int32_t DueDays = 0;
    int32_t DayOfMonthDue = 0;
    // An invoice dated within this many days before the due day is due a month later.
    int32_t DueNextMonthDays = 0;
};

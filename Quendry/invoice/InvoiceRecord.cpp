#include "Quendry/invoice/InvoiceRecord.h"

#include "Common/Numbers.h"
#include "Common/TextHelpers.h"
#include "Quendry/invoice/InvoiceMembers.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <unordered_map>
#include <utility>
#include <wchar.h>

// ---------------------------------------------------------------------------
// Dates in list rows and files

namespace {

// The locale of the list fill in progress, if any (list rows are built on one thread).
thread_local locale_t activeDateLocale = static_cast<locale_t>(0);

// The days already placed while a DayScope lives, keyed by year, month and day.
thread_local std::unordered_map<int, wxDateTime>* activeDays = nullptr;

// The texts of the days already shown while a ListDateLocale lives: a list has many
// invoices a day, and each text takes several trips through the time zone.
struct DayTexts {
    std::unordered_map<wxLongLong_t, wxString> shortForm, iso;
};
thread_local DayTexts* activeDayTexts = nullptr;

template <class Make>
wxString DayText(std::unordered_map<wxLongLong_t, wxString>* known, const wxDateTime& date, Make make) {
    if (!known) return make();
    const auto found = known->find(date.GetValue().GetValue());
    if (found != known->end()) return found->second;
    return known->emplace(date.GetValue().GetValue(), make()).first->second;
}

}  // namespace

namespace {

// The locale the date pickers show dates in: the one the invoice dialog installs for
// the user's language, which need not be the environment's own (a C or POSIX
// environment is taken as US English, and that may resolve to another English locale
// that is installed); without one, the process's own, which the pickers then use.
std::string PickerLocaleName() {
    wxLogNull quiet;
    const int language = wxLocale::GetSystemLanguage();
    if (language != wxLANGUAGE_UNKNOWN && wxLocale::IsAvailable(language)) {
        const wxLanguageInfo* info = wxLocale::GetLanguageInfo(language);
        const wxString name = info ? info->GetLocaleName() : wxString();
        if (!name.empty()) return std::string(name.utf8_str().data());
    }
    const char* current = std::setlocale(LC_TIME, nullptr);
    return current ? current : "C";
}

}  // namespace

ListDateLocale::ListDateLocale() {
    if (activeDateLocale) return;  // an outer fill already looked it up
    // Only a locale handle: the process locale (and with it every number the program
    // formats) stays as it is, and a missing locale raises no message.
    const std::string name = PickerLocaleName();
    locale_t loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
    if (!loc) loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    activeDateLocale = loc;
    owner_ = loc != static_cast<locale_t>(0);
    if (owner_) activeDayTexts = new DayTexts;
}

ListDateLocale::~ListDateLocale() {
    if (!owner_) return;
    freelocale(activeDateLocale);
    activeDateLocale = static_cast<locale_t>(0);
    delete activeDayTexts;
    activeDayTexts = nullptr;
}

wxString ListDateLocale::ShortDate(const wxDateTime& date) {
    if (!date.IsValid()) return wxString();
    ListDateLocale scope;
    if (!activeDateLocale) return IsoDate(date);
    return DayText(activeDayTexts ? &activeDayTexts->shortForm : nullptr, date, [&] { return LocaleDate(date); });
}

wxString ListDateLocale::LocaleDate(const wxDateTime& date) {
    const wxDateTime::Tm t = date.GetTm();
    struct tm tm {};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = static_cast<int>(t.mon);
    tm.tm_mday = t.mday;
    tm.tm_hour = t.hour;
    tm.tm_min = t.min;
    tm.tm_sec = t.sec;
    tm.tm_wday = static_cast<int>(date.GetWeekDay());
    tm.tm_yday = date.GetDayOfYear() - 1;
    tm.tm_isdst = -1;
    wchar_t buf[128];
    const size_t n = wcsftime_l(buf, sizeof buf / sizeof buf[0], L"%x", &tm, activeDateLocale);
    return wxString(buf, n);
}

DayScope::DayScope() {
    if (activeDays) return;  // an outer load keeps its days
    activeDays = new std::unordered_map<int, wxDateTime>();
    owner_ = true;
}

DayScope::~DayScope() {
    if (!owner_) return;
    delete activeDays;
    activeDays = nullptr;
}

wxString IsoDate(const wxDateTime& date) {
    if (!date.IsValid()) return wxString();
    return DayText(activeDayTexts ? &activeDayTexts->iso : nullptr, date, [&] {
        const wxDateTime::Tm t = date.GetTm();
        return wxString::Format("%04d-%02d-%02d", t.year, static_cast<int>(t.mon) + 1, static_cast<int>(t.mday));
    });
}

// ---------------------------------------------------------------------------
// The record

namespace {

// Texts and lists exchange their contents: std::swap would copy a wxString.
template <class T>
void SwapMember(T& a, T& b) noexcept {
    std::swap(a, b);
}
void SwapMember(wxString& a, wxString& b) noexcept { a.swap(b); }
template <class T>
void SwapMember(std::vector<T>& a, std::vector<T>& b) noexcept {
    a.swap(b);
}

}  // namespace

void InvoiceLine::Swap(InvoiceLine& other) noexcept {
    ForEachMember(*this, other, [](const char*, auto& a, auto& b) { SwapMember(a, b); });
}

void InvoiceRecord::Swap(InvoiceRecord& other) noexcept {
    ForEachMember(*this, other, [](const char*, auto& a, auto& b) { SwapMember(a, b); });
}

InvoiceRecord::InvoiceRecord() { Clear(); }

void InvoiceRecord::Clear() {
    const wxDateTime now = wxDateTime::Now();
    InvoiceDate = now;
    DueDate = now;
    ModifiedDate = now;
    PaidDate = wxDateTime();
    InvoiceNum.clear();
    CustomerID.clear();
    CustomerName.clear();
    TermID.clear();
    TermName.clear();
    Message.clear();
    BillAddress.clear();
    BillAddrID.clear();
    CustomField1.clear();
    TotalExGST = 0;
    GST = 0;
    TotalAmount = 0;
    taxCalcType = TaxExcluded;
    lines.clear();
    valid = false;
}

void InvoiceRecord::MakeListRow(wxArrayString& row, const wxString& sourceLabel) const {
    ListDateLocale dates;
    row.Clear();
    row.Alloc(11);
    row.Add(sourceLabel);
    AddListCell(row, ListDateLocale::ShortDate(InvoiceDate));
    row.Add(InvoiceNum);
    row.Add(CustomerName);
    AddListCell(row, ListDateLocale::ShortDate(DueDate));
    AddListCell(row, FormatAmount(TotalAmount - PaidAmount, 4));
    AddListCell(row, FormatAmount(TotalAmount - GST, 4));
    AddListCell(row, FormatAmount(GST, 4));
    AddListCell(row, FormatAmount(TotalAmount, 4));
    AddListCell(row, IsoDate(InvoiceDate));
    AddListCell(row, IsoDate(DueDate));
}

void InvoiceRecord::RenumberLines() {
    for (size_t i = 0; i < lines.size(); ++i) lines[i].LineNum = static_cast<int32_t>(i);
}

void InvoiceRecord::SortLines() {
    if (lines.size() < 2) return;
    // Numbered lines ascending, then unnumbered ones descending (-1 before -2); a stable
    // sort keeps lines with equal numbers in their order.
    std::stable_sort(lines.begin(), lines.end(), [](const InvoiceLine& a, const InvoiceLine& b) {
        const bool aNumbered = a.LineNum >= 0;
        const bool bNumbered = b.LineNum >= 0;
        if (aNumbered != bNumbered) return aNumbered;
        return aNumbered ? a.LineNum < b.LineNum : a.LineNum > b.LineNum;
    });
}

void InvoiceRecord::AddLines(int count) {
    if (count > 0) lines.resize(lines.size() + static_cast<size_t>(count));
    RenumberLines();
}

void InvoiceRecord::RemoveEmptyLines() {
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const InvoiceLine& l) { return l.LineType == EmptyLine; }),
                lines.end());
    RenumberLines();
}

void InvoiceRecord::DeleteLine(int index) {
    if (index >= 0 && static_cast<size_t>(index) < lines.size()) lines.erase(lines.begin() + index);
    RenumberLines();
}

bool InvoiceRecord::IsValid(int* code) {
    auto fail = [&](int c) {
        valid = false;
        if (code) *code = c;
        return false;
    };
    if (InvoiceNum.empty()) return fail(-1);
    if (CustomerID.empty() || CustomerName.empty()) return fail(-2);
    if (lines.empty()) return fail(-3);

    bool complete = false;
    for (InvoiceLine& l : lines) {
        if (l.LineType == DescriptionLine &&
            (l.Amount != 0 || l.Qty != 0 || !l.TaxCodeID.empty() || (!l.ItemID.empty() && !l.Description.empty())))
            l.LineType = SalesItemLine;
        if (l.LineType == SalesItemLine && l.Amount > 0 && l.Qty > 0 && !l.TaxCodeID.empty() && !l.ItemID.empty() &&
            !l.Description.empty()) {
            complete = true;
            break;
        }
    }
    if (!complete) return fail(-4);

    for (size_t i = 0; i < lines.size(); ++i) {
        const InvoiceLine& l = lines[i];
        if (l.LineType == SalesItemLine && (l.TaxCodeID.empty() || l.ItemID.empty())) return fail(static_cast<int>(i));
    }
    return true;
}

namespace {

const InvoiceLine* FirstSalesLine(const std::vector<InvoiceLine>& lines) {
    for (const InvoiceLine& l : lines)
        if (l.LineType == SalesItemLine && !l.ItemID.empty() && !l.TaxCodeID.empty()) return &l;
    return nullptr;
}

}  // namespace

wxString InvoiceRecord::GetFirstSalesItemId() const {
    const InvoiceLine* l = FirstSalesLine(lines);
    return l ? l->ItemID : wxString();
}

wxString InvoiceRecord::GetFirstSalesTaxCodeId() const {
    const InvoiceLine* l = FirstSalesLine(lines);
    return l ? l->TaxCodeID : wxString();
}

// ---------------------------------------------------------------------------
// Invoice file rows

namespace {

// "%.Nf" in the C locale, whatever locale the dialogs have set.
wxString Fixed(double x, int decimals) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
    return wxString::FromAscii(buf, static_cast<size_t>(r.ptr - buf));
}

wxString Int(long long v) { return wxString::FromAscii(std::to_string(v).c_str()); }

// Text fields that the reader takes with escapes keep backslashes and lone CRs.
wxString Text(const wxString& s) { return CsvQuote(s, true, true); }

// Fields read with escapes off (the number and the dates).
wxString Plain(const wxString& s) { return CsvQuote(s, true); }

// A unit price keeps up to 7 decimals: an inclusive line's net price needs them to give
// its net amount (older files hold 4, and read alike).
wxString LineFields(const InvoiceLine& l, int gstDecimals) {
    wxString s;
    s << Int(l.LineType) << ',' << Text(l.ItemID) << ',' << Text(l.ItemName) << ',' << Text(l.Description) << ','
      << FormatFixedTrimmed(l.Qty, 4) << ',' << FormatFixedTrimmed(l.UnitPrice, 7) << ',' << Fixed(l.Amount, 2) << ','
      << Fixed(l.percentGST, gstDecimals) << ',' << Text(l.TaxCodeID) << ',' << Int(l.PercentBased ? 1 : 0) << ','
      << Fixed(l.DiscountPercent, 2) << ',';
    return s;
}

bool IsDigit(wchar_t c) { return c >= '0' && c <= '9'; }

}  // namespace

namespace {

template <class Char>
bool ReadPlainIsoDateOf(const Char* p, size_t length, wxDateTime& date) {
    if (length < 10) return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!IsDigit(p[i])) return false;
    if (p[4] != '-' || p[7] != '-' || (length > 10 && IsDigit(p[10]))) return false;
    auto number = [p](int at, int digits) {
        int v = 0;
        for (int i = at; i < at + digits; ++i) v = v * 10 + (p[i] - '0');
        return v;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    if (month < 1 || month > 12 || day < 1 ||
        day > wxDateTime::GetNumberOfDays(static_cast<wxDateTime::Month>(month - 1), year))
        return false;
    const int key = (year * 100 + month) * 100 + day;
    if (activeDays) {
        const auto known = activeDays->find(key);
        if (known != activeDays->end()) {
            date = known->second;
            return true;
        }
    }
    date = wxDateTime(static_cast<wxDateTime::wxDateTime_t>(day), static_cast<wxDateTime::Month>(month - 1), year);
    if (activeDays) activeDays->emplace(key, date);
    return true;
}

}  // namespace

bool ReadPlainIsoDate(const wxString& field, wxDateTime& date) {
    return ReadPlainIsoDateOf(field.wc_str(), field.length(), date);
}

bool ReadPlainIsoDate(std::string_view field, wxDateTime& date) {
    return ReadPlainIsoDateOf(field.data(), field.size(), date);
}

namespace {

wxDateTime ReadDateField(CsvCursor& row) {
    wxString field = GetCsvField(row, ',', false);
    size_t blanks = 0;
    while (blanks < field.length() && (field[blanks] == ' ' || field[blanks] == '\t')) ++blanks;
    if (blanks > 0) field.erase(0, blanks);
    wxDateTime date;
    if (ReadPlainIsoDate(field, date)) return date;
    wxString::const_iterator end;
    if (field.empty() || !date.ParseFormat(field, "%Y-%m-%d", &end)) return wxDateTime();
    return date;
}

// Exchanged rather than assigned: wxString has no move here, and an assignment would copy.
void ReadTextField(CsvCursor& row, wxString& text) { GetCsvField(row, ',', true).swap(text); }

int AbsInt(CsvCursor& row) {
    const long long v = ReadIntField(row);
    return static_cast<int>(std::min<long long>(v < 0 ? -v : v, INT32_MAX));
}

}  // namespace

wxString InvoiceRecord::CsvHeader() {
    return "InvoiceDate,InvoiceNum,NumberOfLines,ThisLineNumber,LineType,ItemID,ItemName,Description,Qty,UnitPrice,"
           "Amount,percentGST,TaxCodeID,PercentBased,DiscountPercent,"
           "TotalExGST,GST,TotalAmount,taxCalcType,DueDate,ModifiedDate,CustomerID,CustomerName,TermID,TermName,"
           "BillAddrID,BillAddress,CustomField1,Message,WasUploaded,PaidDate,PaidAmount";
}

wxString InvoiceRecord::ToCsvRows() {
    RemoveEmptyLines();
    const size_t n = lines.size();
    const wxString lead = Plain(IsoDate(InvoiceDate)) + "," + Plain(InvoiceNum) + "," + Int(static_cast<long long>(n)) + ",";

    wxString out = lead + "1,";
    out += n > 0 ? LineFields(lines[0], 3) : wxString(",,,,,,,,,,,");
    out << Fixed(TotalExGST, 2) << ',' << Fixed(GST, 2) << ',' << Fixed(TotalAmount, 2) << ',' << Int(taxCalcType) << ','
        << Plain(IsoDate(DueDate)) << ',' << Plain(IsoDate(ModifiedDate)) << ',' << Text(CustomerID) << ','
        << Text(CustomerName) << ',' << Text(TermID) << ',' << Text(TermName) << ',' << Text(BillAddrID) << ','
        << Text(BillAddress) << ',' << Text(CustomField1) << ',' << Text(Message) << ',' << Int(WasUploaded ? 1 : 0)
        << ',' << (PaidDate.IsValid() ? Plain(IsoDate(PaidDate)) : wxString()) << ',' << Fixed(PaidAmount, 2);

    for (size_t k = 2; k <= n; ++k)
        out << '\n' << lead << Int(static_cast<long long>(k)) << ',' << LineFields(lines[k - 1], 2) << ",,,,,,,,,,,,,,,,";
    return out;
}

int InvoiceRecord::ParseCsvRow(wxString row) {
    const wchar_t* text = row.wc_str();
    return ParseCsvRow(CsvCursor{text, text + row.length()});
}

int InvoiceRecord::ParseCsvRow(CsvCursor row) {
    if (row.AtEnd()) return -1;
    const wxDateTime date = ReadDateField(row);
    wxString number = GetCsvField(row, ',', false);
    // A later row of another invoice ends this one, so that two damaged invoices never
    // merge; the caller reads that row again as the start of the next.
    if (!lines.empty() && !number.IsSameAs(InvoiceNum, false)) return -1;
    InvoiceDate = date;
    InvoiceNum.swap(number);
    if (InvoiceNum.empty() || row.AtEnd()) return -1;
    const int n = ReadIntField(row);
    if (n < 0) return -1;

    int k = 0;
    if (n == 0) {
        DropFirstCsvFields(row);
    } else {
        if (row.AtEnd()) return -1;
        k = ReadIntField(row);
        if (k > n || static_cast<size_t>(k) != lines.size() + 1) return -1;
        // Room for the lines the first row announces, within reason: the count is the file's.
        if (k == 1) lines.reserve(static_cast<size_t>(std::min(n, 256)));

        InvoiceLine line;
        if (row.AtEnd()) return -1;
        line.LineType = static_cast<LineDetailTypeEnum>(AbsInt(row));
        wxString* texts[] = {&line.ItemID, &line.ItemName, &line.Description};
        for (wxString* t : texts) {
            if (row.AtEnd()) return -1;
            ReadTextField(row, *t);
        }
        double* numbers[] = {&line.Qty, &line.UnitPrice, &line.Amount, &line.percentGST};
        for (double* d : numbers) {
            if (row.AtEnd()) return -1;
            *d = ReadDoubleField(row);
        }
        if (row.AtEnd()) return -1;
        ReadTextField(row, line.TaxCodeID);
        if (row.AtEnd()) return -1;
        line.PercentBased = ReadIntField(row) != 0;
        if (row.AtEnd()) return -1;
        line.DiscountPercent = ReadDoubleField(row);
        lines.push_back(std::move(line));
        if (k != 1) {
            valid = true;
            return n - k;
        }
    }

    double* totals[] = {&TotalExGST, &GST, &TotalAmount};
    for (double* d : totals) {
        if (row.AtEnd()) return -1;
        *d = ReadDoubleField(row);
    }
    if (row.AtEnd()) return -1;
    taxCalcType = static_cast<GlobalTaxCalculationEnum>(AbsInt(row));
    wxDateTime* dates[] = {&DueDate, &ModifiedDate};
    for (wxDateTime* d : dates) {
        if (row.AtEnd()) return -1;
        *d = ReadDateField(row);
    }
    wxString* texts[] = {&CustomerID, &CustomerName, &TermID, &TermName, &BillAddrID, &BillAddress, &CustomField1};
    for (wxString* t : texts) {
        if (row.AtEnd()) return -1;
        ReadTextField(row, *t);
    }

    // Older files end here; what is missing keeps its value.
    if (!row.AtEnd()) ReadTextField(row, Message);
    if (!row.AtEnd()) WasUploaded = ReadIntField(row) != 0;
    if (!row.AtEnd()) PaidDate = ReadDateField(row);
    if (!row.AtEnd()) PaidAmount = ReadDoubleField(row);

    valid = true;
    return n - k;
}

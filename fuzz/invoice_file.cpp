// The CSV invoice file: whatever loads must save, and what was saved must load back
// to the same invoices, field by field as the file keeps them, and save to the same
// bytes.
#include "fuzz/FuzzSupport.h"

#include "Common/Numbers.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/InvoiceFile.h"
#include "Quendry/invoice/InvoiceMembers.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

namespace {

std::string Slurp(const wxString& path) {
    std::ifstream in(path.utf8_str().data(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Line ends and other control characters visible in a message.
std::string Shown(const wxString& text) {
    const wxScopedCharBuffer bytes = text.utf8_str();
    std::string out;
    for (const char c : std::string(bytes.data(), bytes.length())) {
        if (static_cast<unsigned char>(c) < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

void Fail(const char* what) {
    std::fprintf(stderr, "invoice file round trip: %s\n", what);
    std::abort();
}

// Compares two invoices field by field in the form the file keeps each field: dates
// as their day, numbers at the decimals they are written with, texts whole but with
// each CR LF as a LF. Aborts naming the first field that differs, or a number member
// the file has no form for.
class SameInvoice {
public:
    SameInvoice(const InvoiceRecord& saved, const InvoiceRecord& loaded, size_t index) : index_(index) {
        // valid is not in the file, but the check made of what is: it must come out the same.
        ForEachMember(saved, loaded, *this);
    }

    void operator()(const char* field, const wxDateTime& a, const wxDateTime& b) {
        Same(field, IsoDate(a), IsoDate(b));
    }
    void operator()(const char* field, const wxString& saved, const wxString& loaded) { Text(field, saved, loaded); }
    void operator()(const char* field, double a, double b) {
        const std::string name = field;
        if (name == "Qty") {
            Trimmed(field, a, b, 4);
        } else if (name == "UnitPrice") {
            Trimmed(field, a, b, 7);
        } else if (name == "percentGST") {
            // The first row carries the rate at three decimals, the later rows at two.
            Fixed(field, a, b, line_ == 0 ? 3 : 2);
        } else if (name == "TotalExGST" || name == "GST" || name == "TotalAmount" || name == "PaidAmount" ||
                   name == "Amount" || name == "DiscountPercent") {
            Fixed(field, a, b, 2);
        } else {
            std::fprintf(stderr, "invoice file round trip: no file form for the number member %s\n", field);
            std::abort();
        }
    }
    void operator()(const char*, const std::vector<InvoiceLine>& saved, const std::vector<InvoiceLine>& loaded) {
        Int("number of lines", static_cast<long long>(saved.size()), static_cast<long long>(loaded.size()));
        for (size_t i = 0; i < saved.size(); ++i) {
            line_ = static_cast<int>(i);
            ForEachMember(saved[i], loaded[i], *this);
        }
        line_ = -1;
    }
    // Never in the file: no line of it holds them.
    void operator()(const char*, const DeliveredFigures& a, const DeliveredFigures& b) {
        if (a.held || b.held) Fail("a line of the file holds the figures of a line read back from the service");
    }
    template <class T>
    void operator()(const char* field, const T& a, const T& b) {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "a member the comparison has no form for");
        Int(field, static_cast<long long>(a), static_cast<long long>(b));
    }

private:
    void Text(const char* field, wxString saved, const wxString& loaded) {
        saved.Replace("\r\n", "\n");
        Same(field, saved, loaded);
    }
    void Same(const char* field, const wxString& a, const wxString& b) {
        if (a == b) return;
        std::fprintf(stderr, "invoice file round trip: invoice %zu", index_);
        if (line_ >= 0) std::fprintf(stderr, " line %d", line_);
        std::fprintf(stderr, ": %s differs: saved \"%s\", loaded \"%s\"\n", field, Shown(a).c_str(), Shown(b).c_str());
        std::abort();
    }
    void Int(const char* field, long long a, long long b) {
        Same(field, wxString::Format("%lld", a), wxString::Format("%lld", b));
    }
    void Fixed(const char* field, double a, double b, int decimals) {
        Same(field, FormatFixed(a, decimals), FormatFixed(b, decimals));
    }
    void Trimmed(const char* field, double a, double b, int decimals) {
        Same(field, FormatFixedTrimmed(a, decimals), FormatFixedTrimmed(b, decimals));
    }

    size_t index_;
    int line_ = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInit();
    const wxString input = FuzzFile(kNewInvoicesFileName, data, size);
    InvoiceFile file;
    if (file.Load(input)) {
        const wxString first = FuzzFolder() + "/first.dat";
        const wxString second = FuzzFolder() + "/second.dat";
        if (!file.Save(first)) Fail("save failed");
        InvoiceFile again;
        if (!again.Load(first)) Fail("saved file does not load");
        if (again.damaged) Fail("saved file loads damaged");
        if (again.invoices.size() != file.invoices.size()) Fail("invoices lost");
        for (size_t i = 0; i < file.invoices.size(); ++i) {
            // Blank grid lines are never written.
            InvoiceRecord saved(file.invoices[i]);
            saved.RemoveEmptyLines();
            SameInvoice(saved, again.invoices[i], i);
        }
        if (!again.Save(second)) Fail("second save failed");
        if (Slurp(first) != Slurp(second)) Fail("second save differs");
        std::remove(first.utf8_str());
        std::remove(second.utf8_str());
    }
    std::remove((input + ".damaged").utf8_str());
    FuzzDropLog();
    return 0;
}

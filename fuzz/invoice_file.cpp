// The CSV invoice file: whatever loads must save, and what was saved must load back
// to the same invoices, field by field as the file keeps them, and save to the same
// bytes.
#include "fuzz/FuzzSupport.h"

#include "Common/Numbers.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/InvoiceFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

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
// each CR LF as a LF. Aborts naming the first field that differs.
class SameInvoice {
public:
    SameInvoice(const InvoiceRecord& saved, const InvoiceRecord& loaded, size_t index) : index_(index) {
        Date("InvoiceDate", saved.InvoiceDate, loaded.InvoiceDate);
        Date("DueDate", saved.DueDate, loaded.DueDate);
        Date("ModifiedDate", saved.ModifiedDate, loaded.ModifiedDate);
        Date("PaidDate", saved.PaidDate, loaded.PaidDate);
        Text("InvoiceNum", saved.InvoiceNum, loaded.InvoiceNum);
        Text("CustomerID", saved.CustomerID, loaded.CustomerID);
        Text("CustomerName", saved.CustomerName, loaded.CustomerName);
        Text("TermID", saved.TermID, loaded.TermID);
        Text("TermName", saved.TermName, loaded.TermName);
        Fixed("TotalExGST", saved.TotalExGST, loaded.TotalExGST, 2);
        Fixed("GST", saved.GST, loaded.GST, 2);
        Fixed("TotalAmount", saved.TotalAmount, loaded.TotalAmount, 2);
        Fixed("PaidAmount", saved.PaidAmount, loaded.PaidAmount, 2);
        Int("taxCalcType", saved.taxCalcType, loaded.taxCalcType);
        Text("Message", saved.Message, loaded.Message);
        Text("BillAddress", saved.BillAddress, loaded.BillAddress);
        Text("BillAddrID", saved.BillAddrID, loaded.BillAddrID);
        Text("CustomField1", saved.CustomField1, loaded.CustomField1);
        Int("WasUploaded", saved.WasUploaded, loaded.WasUploaded);
        // Not in the file, but the check made of what is: it must come out the same.
        Int("valid", saved.valid, loaded.valid);
        Int("number of lines", static_cast<long long>(saved.lines.size()), static_cast<long long>(loaded.lines.size()));
        for (size_t i = 0; i < saved.lines.size(); ++i) {
            line_ = static_cast<int>(i);
            const InvoiceLine& x = saved.lines[i];
            const InvoiceLine& y = loaded.lines[i];
            Int("LineNum", x.LineNum, y.LineNum);
            Int("LineType", x.LineType, y.LineType);
            Text("ItemID", x.ItemID, y.ItemID);
            Text("ItemName", x.ItemName, y.ItemName);
            Text("Description", x.Description, y.Description);
            Trimmed("Qty", x.Qty, y.Qty, 4);
            Trimmed("UnitPrice", x.UnitPrice, y.UnitPrice, 7);
            Fixed("Amount", x.Amount, y.Amount, 2);
            // The first row carries the rate at three decimals, the later rows at two.
            Fixed("percentGST", x.percentGST, y.percentGST, i == 0 ? 3 : 2);
            Text("TaxCodeID", x.TaxCodeID, y.TaxCodeID);
            Int("PercentBased", x.PercentBased, y.PercentBased);
            Fixed("DiscountPercent", x.DiscountPercent, y.DiscountPercent, 2);
        }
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
    void Date(const char* field, const wxDateTime& a, const wxDateTime& b) { Same(field, IsoDate(a), IsoDate(b)); }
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

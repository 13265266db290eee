#include "Quendry/InvoiceFile.h"

#include "Common/ComLog.h"
#include "Common/SafeSave.h"
#include "Common/TextFile.h"
#include "Common/TextHelpers.h"
#include "Common/twxFileCommon.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/DamagedCopy.h"
#include "Quendry/invoice/RecordMarkers.h"

#include <wx/filename.h>

#include <string>

namespace {

// The lines of a file's bytes, each decoded only when it is read, so that a large file
// is never held as wide text beside the invoices made of it. Texts in UTF-16 or UTF-32
// cannot be cut at a byte and are decoded whole.
class FileRows {
public:
    explicit FileRows(const std::string& bytes) {
        size_t mark = 0;
        encoding_ = DetectTextEncoding(bytes.data(), bytes.size(), mark);
        if (encoding_ == TextEncoding::Utf8 || encoding_ == TextEncoding::Utf8Replacing ||
            encoding_ == TextEncoding::Cp1252) {
            bytes_ = bytes.data() + mark;
            spans_ = FileLineSpans(bytes_, bytes.size() - mark, false);
        } else {
            DecodeTextAs(encoding_, bytes.data() + mark, bytes.size() - mark, wide_);
            spans_ = FileLineSpans(wide_.data(), wide_.size(), false);
        }
    }
    size_t size() const { return spans_.size(); }
    bool Empty(size_t i) const { return spans_[i].length == 0; }
    // The row's text stays valid until the next call.
    CsvCursor Row(size_t i) {
        const LineSpan& span = spans_[i];
        const wchar_t* text;
        if (bytes_) {
            DecodeTextAs(encoding_, bytes_ + span.start, span.length, line_);
            text = line_.data();
            return CsvCursor{text, text + line_.size()};
        }
        text = wide_.data() + span.start;
        return CsvCursor{text, text + span.length};
    }

private:
    TextEncoding encoding_;
    const char* bytes_ = nullptr;
    std::wstring wide_;
    std::wstring line_;
    std::vector<LineSpan> spans_;
};

}  // namespace

bool InvoiceFile::Load(const wxString& fileName) {
    invoices.clear();
    loadState = FileLoadState::Missing;
    damaged = false;
    const wxString fullPath = wxFileName(fileName).GetFullPath();
    if (!wxFileName::FileExists(fullPath)) return false;

    ComLog log;
    log.LogMessage("Load Invoice File: " + fullPath);
    std::string bytes;
    bool opened = false;
    if (!ReadFileBytes(fullPath, bytes, &opened)) {
        loadState = FileLoadState::Unreadable;
        if (!opened)
            log.LogError("Error opening CSV Invoice file.\n" + fullPath);
        else
            log.LogError(wxString::Format("Error loading CSV Invoice file.\nName: %s\nLine: %i", fullPath, 1));
        return false;
    }

    loadState = FileLoadState::Loaded;
    FileRows rows(bytes);
    DayScope days;
    // Copied rather than built: a fresh record reads the clock.
    const InvoiceRecord blank;

    bool dropped = false;
    size_t reportedLine = 0;  // the number of the last line reported
    size_t next = 1;          // line 0 is the header
    while (next < rows.size()) {
        const size_t first = next++;
        if (rows.Empty(first)) continue;

        invoices.push_back(blank);
        InvoiceRecord& invoice = invoices.back();
        size_t last = first;
        int result = invoice.ParseCsvRow(rows.Row(first));
        while (result > 0 && next < rows.size()) {
            last = next++;
            if (rows.Empty(last)) break;
            result = invoice.ParseCsvRow(rows.Row(last));
        }

        if (result != 0 || !invoice.valid) {
            invoices.pop_back();
            // A row read again as a start that fails there again was reported already.
            if (last + 1 != reportedLine)
                log.LogError(wxString::Format("Error loading CSV Invoice file.\nName: %s\nLine: %i", fullPath,
                                              static_cast<int>(last + 1)));
            reportedLine = last + 1;
            dropped = true;
            // The row that broke a multi-row invoice may start the next invoice: read it
            // again as a start rather than lose an intact invoice after a damaged one.
            if (result < 0 && last != first) next = last;
            continue;
        }
        invoice.AddLines(0);  // renumbers
        invoice.IsValid();
    }

    damaged = dropped;
    if (dropped) {
        // The dropped invoices are not in memory, so the next save would lose them; keep
        // the file as it was loaded.
        const wxString damaged = KeepDamagedCopy(fullPath, bytes);
        if (!damaged.empty())
            log.LogMessage("Invoices could not be read; the file as loaded is kept as: " + damaged);
        else
            log.LogMessage("Invoices could not be read, and the copy of the file failed: " + fullPath +
                           kDamagedCopySuffix);
    }
    return !invoices.empty();
}

bool InvoiceFile::Save(const wxString& fileName) const {
    const wxFileName name(fileName);
    if (!name.IsOk()) return false;
    const wxString fullPath = name.GetFullPath();
    if (loadState == FileLoadState::Unreadable) {
        // The invoices of the file that could not be read are not in the list.
        ComLog log;
        log.LogMessage("Not saved: the invoice file could not be read when it was loaded.");
        log.LogError("Error saving CSV Invoice file.\n" + fullPath);
        return false;
    }

    std::string bytes = "\xEF\xBB\xBF";
    bytes += InvoiceRecord::CsvHeader().utf8_str().data();
    bytes += '\n';
    for (const InvoiceRecord& invoice : invoices) {
        InvoiceRecord copy(invoice);  // writing drops empty lines; the list keeps them
        const wxString rows = copy.ToCsvRows();  // its UTF-8 buffer lives in the string
        const wxScopedCharBuffer utf8 = rows.utf8_str();
        bytes.append(utf8.data(), utf8.length());
        bytes += '\n';
    }

    if (!SafeSave::SaveFile(fullPath, bytes, {true /*keepBackup*/, false})) {
        ComLog().LogError("Error saving CSV Invoice file.\n" + fullPath);
        return false;
    }
    return true;
}

int InvoiceFile::FindByNumber(const wxString& number) const {
    for (size_t i = 0; i < invoices.size(); ++i)
        if (invoices[i].InvoiceNum.IsSameAs(number, false)) return static_cast<int>(i);
    return -1;
}

void InvoiceFile::DeleteAt(int index) {
    if (index >= 0 && static_cast<size_t>(index) < invoices.size()) invoices.erase(invoices.begin() + index);
}

void InvoiceFile::WipeCustomer(const wxString& name) {
    ComLog log;
    for (InvoiceRecord& invoice : invoices) {
        if (!invoice.CustomerName.IsSameAs(name, false)) continue;
        log.LogMessage(wxString::Format("Wipe customer data from invoice: %s", invoice.InvoiceNum));
        invoice.CustomerName.clear();
        invoice.CustomerID.clear();
        invoice.BillAddress.clear();
        invoice.BillAddrID.clear();
        invoice.valid = false;
    }
}

void InvoiceFile::UpdateCustomer(const wxString& oldName, const CustomerRecord& customer, const wxString& billTo) {
    ComLog log;
    for (InvoiceRecord& invoice : invoices) {
        if (!invoice.CustomerName.IsSameAs(oldName, false)) continue;
        log.LogMessage(wxString::Format("Update customer data for invoice: %s", invoice.InvoiceNum));
        invoice.CustomerName = customer.DisplayName;
        invoice.CustomerID = customer.Id;
        // A bill-to text edited by hand ("XXX") stays.
        if (invoice.BillAddrID == kNewCustomerMarker) invoice.BillAddress = billTo;
    }
}

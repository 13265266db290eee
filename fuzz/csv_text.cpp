// The CSV field reader, the line splitters, the number fields and the text decoder.
// The first byte chooses the delimiter and whether escapes count.
#include "fuzz/FuzzSupport.h"

#include "Common/TextFile.h"
#include "Common/TextHelpers.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInit();
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    const wxString text = DecodeText(reinterpret_cast<const char*>(data + 1), size - 1);
    const wxUniChar delimiter = (mode & 1) ? wxUniChar('\t') : wxUniChar(',');
    const bool escapes = (mode & 2) != 0;

    // Every field taken shortens the text, so this ends.
    wxString rest = text;
    while (!rest.empty()) {
        const size_t before = rest.length();
        GetCsvField(rest, delimiter, escapes);
        if (rest.length() >= before) std::abort();
    }

    // A field quoted for the file reads back as itself.
    const wxString quoted = CsvQuote(text, escapes, escapes);
    wxString again = quoted;
    const wxString field = GetCsvField(again, ',', escapes);
    wxString expected = text;
    expected.Replace("\r\n", "\n");
    if (field != expected || !again.empty()) std::abort();

    SplitLines(text);
    SplitFileLines(text, (mode & 4) != 0);
    wxString numbers = text;
    ReadIntField(numbers);
    ReadDoubleField(numbers);
    DropFirstCsvFields(numbers);
    EscapeMarkup(text);
    FilterDigits(text, (mode & 8) != 0, (mode & 16) != 0);
    CleanFileName(text);
    return 0;
}

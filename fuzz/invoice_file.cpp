// The CSV invoice file: whatever loads must save, and what was saved must load back
// to the same invoices and save to the same bytes.
#include "fuzz/FuzzSupport.h"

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

void Fail(const char* what) {
    std::fprintf(stderr, "invoice file round trip: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInit();
    const wxString input = FuzzFile("INVOICES-New.dat", data, size);
    InvoiceFile file;
    if (file.Load(input)) {
        const wxString first = FuzzFolder() + "/first.dat";
        const wxString second = FuzzFolder() + "/second.dat";
        if (!file.Save(first)) Fail("save failed");
        InvoiceFile again;
        if (!again.Load(first)) Fail("saved file does not load");
        if (again.invoices.size() != file.invoices.size()) Fail("invoices lost");
        for (size_t i = 0; i < file.invoices.size(); ++i)
            if (again.invoices[i].InvoiceNum != file.invoices[i].InvoiceNum) Fail("invoice numbers differ");
        if (!again.Save(second)) Fail("second save failed");
        if (Slurp(first) != Slurp(second)) Fail("second save differs");
        std::remove(first.utf8_str());
        std::remove(second.utf8_str());
    }
    std::remove((input + ".damaged").utf8_str());
    FuzzDropLog();
    return 0;
}

// marrowbill-gencompany: writes a large generated company, either as the stand-in's
// fixture arrays or as the invoice pages of a company folder.
#include "tools/standin/gen/CompanyGenerator.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

// Prints the accepted flags and returns 2, which main hands straight back as the exit status for
// any bad argument.
int Usage() {
    std::cerr << "usage: marrowbill-gencompany --out DIR [--customers N] [--items N] [--invoices N] [--seed S] [--pages]\n"
                 "  --pages  write QuickBooks-Invoice-<n>.json query pages instead of fixture arrays\n";
    return 2;
}

// Accepts only a whole decimal number from 0 to ten million, so "12x", "" and "-3" all fail; value
// is written even when the check fails.
bool Count(const char* text, long long& value) {
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && value >= 0 && value <= 10000000;
}

}  // namespace

int main(int argc, char** argv) {
    gencompany::Options options;
    std::string out;
    bool pages = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        long long value = 0;
        // --pages takes no value, while the other flags consume the next argument; a flag that
        // comes last without its value falls through to Usage.
        if (arg == "--pages") {
            pages = true;
        } else if (i + 1 < argc && arg == "--out") {
            out = argv[++i];
        } else if (i + 1 < argc && (arg == "--customers" || arg == "--items" || arg == "--invoices" || arg == "--seed")) {
            if (!Count(argv[++i], value)) return Usage();
            // Count caps each value at ten million, so these narrowing casts cannot overflow int,
            // and seed stays within that range too.
            if (arg == "--customers") options.customers = static_cast<int>(value);
            if (arg == "--items") options.items = static_cast<int>(value);
            if (arg == "--invoices") options.invoices = static_cast<int>(value);
            if (arg == "--seed") options.seed = static_cast<uint64_t>(value);
        } else {
            return Usage();
        }
    }
    // Zero invoices is allowed, but at least one customer and one item are required.
    if (out.empty() || options.customers < 1 || options.items < 1) return Usage();
    std::error_code ignored;
    // Errors here are ignored, so a directory that cannot be made shows up only as a failed write
    // below.
    std::filesystem::create_directories(out, ignored);
    if (pages) {
        const int written = gencompany::WriteInvoicePages(out, options);
        // A negative result means failure; otherwise it is the number of pages written.
        if (written < 0) {
            std::cerr << "cannot write the pages in " << out << "\n";
            return 1;
        }
        std::cout << written << " pages of " << options.invoices << " invoices in " << out << "\n";
    } else {
        if (!gencompany::WriteFixtures(out, options)) {
            std::cerr << "cannot write the fixtures in " << out << "\n";
            return 1;
        }
        std::cout << options.customers << " customers, " << options.items << " items and " << options.invoices
                  << " invoices in " << out << "\n";
    }
    return 0;
}

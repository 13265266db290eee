// The bare work of opening a company folder's files, in the 64 KiB blocks the open reads
// them in: RapidJSON parsing every JSON file the open reads through a FileReadStream into
// its DOM (UTF-8 validated), plus the CSV files read block by block and split into lines
// with UTF-8 checked. It is the floor the benches hold the program's open against: the
// files are those the window's open reads, in its order, and everything parsed stays held
// until the end, so the floor allocates as the open must. Header-only: each bench is one
// source file.
#pragma once

#include "Quendry/CompanyFiles.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/filereadstream.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct CompanyFloor {
    double seconds = 0;     // wall time
    double cpuSeconds = 0;  // processor time, user and system (CLOCK_PROCESS_CPUTIME_ID)
    size_t bytes = 0;       // bytes of the files read
};

// Processor time of this process so far, user and system, all its threads.
inline double ProcessCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

namespace companyfloor {

// The block size of the open's reads.
constexpr size_t kBlock = 64 * 1024;

inline std::string_view WithoutBom(std::string_view text) {
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.remove_prefix(3);
    return text;
}

// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
inline bool IsUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // ASCII runs eight bytes at a time: almost all of a company's text.
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL) break;
            p += 8;
        }
        if (p == end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (end - p <= more) return false;
        if (p[1] < low || p[1] > high) return false;
        for (int k = 2; k <= more; ++k)
            if (p[k] < 0x80 || p[k] > 0xBF) return false;
        p += more + 1;
    }
    return true;
}

// What the floor holds until it ends.
struct Held {
    std::vector<std::unique_ptr<rapidjson::Document>> documents;
    std::vector<std::vector<std::string>> lines;
};

inline size_t FileSize(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0;
}

inline void ParseJson(const std::string& path, CompanyFloor& floor, Held& held) {
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) return;
    // The stream's block is the only buffer: stdio's own would copy every byte once more.
    std::setvbuf(file, nullptr, _IONBF, 0);
    floor.bytes += FileSize(::fileno(file));
    static char block[kBlock];
    rapidjson::FileReadStream stream(file, block, sizeof block);
    const char* head = stream.Peek4();
    if (head && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0)
        for (int k = 0; k < 3; ++k) stream.Take();
    auto document = std::make_unique<rapidjson::Document>();
    document->ParseStream<rapidjson::kParseValidateEncodingFlag>(stream);
    if (document->HasParseError())
        std::fprintf(stderr, "floor: %s: %s at %zu\n", path.c_str(), rapidjson::GetParseError_En(document->GetParseError()),
                     document->GetErrorOffset());
    std::fclose(file);
    held.documents.push_back(std::move(document));
}

// A CSV file's lines, read in blocks; a line that spans blocks is joined first.
inline void SplitCsv(const std::string& path, CompanyFloor& floor, Held& held) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    floor.bytes += FileSize(fd);
    static char block[kBlock];
    std::vector<std::string> lines;
    std::string partial;
    bool first = true, bad = false;
    const auto take = [&](std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!IsUtf8(line)) bad = true;
        lines.emplace_back(line);
    };
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n <= 0) break;
        std::string_view text(block, static_cast<size_t>(n));
        if (first) text = WithoutBom(text);
        first = false;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
            if (partial.empty()) {
                take(text.substr(start, end - start));
            } else {
                partial.append(text.substr(start, end - start));
                take(partial);
                partial.clear();
            }
        }
        partial.append(text.substr(start));
    }
    ::close(fd);
    if (!partial.empty()) take(partial);
    if (bad) std::fprintf(stderr, "floor: %s is not UTF-8\n", path.c_str());
    held.lines.push_back(std::move(lines));
}

inline std::string InFolder(const std::string& folder, const char* name) { return folder + "/" + name; }

// A paged list's pages from 1 until one is missing, as the loaders read them.
inline void ParsePages(const std::string& folder, const char* format, CompanyFloor& floor, Held& held) {
    for (int page = 1;; ++page) {
        char name[128];
        std::snprintf(name, sizeof name, format, page);
        const std::string path = InFolder(folder, name);
        if (::access(path.c_str(), F_OK) != 0) return;
        ParseJson(path, floor, held);
    }
}

}  // namespace companyfloor

// One run over the files of companyFolder that the open reads, on the wall clock and in
// processor time; what it parsed is freed after the clocks stop, as the open's result
// outlives the open. The open needs none of the typed prices; withTypedPrices reads their
// file too, once and whole, as the least a Sync that adds to it does.
inline CompanyFloor MeasureCompanyFloor(const std::string& companyFolder, bool withTypedPrices = false) {
    using namespace companyfloor;
    CompanyFloor floor;
    auto held = std::make_unique<Held>();
    const double cpuStart = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    SplitCsv(InFolder(companyFolder, kLegacyInvoicesFileName), floor, *held);
    ParseJson(InFolder(companyFolder, kQBInvoicesFileName), floor, *held);
    SplitCsv(InFolder(companyFolder, kNewInvoicesFileName), floor, *held);
    ParseJson(InFolder(companyFolder, kTermFileName), floor, *held);
    ParseJson(InFolder(companyFolder, kCompanyInfoFileName), floor, *held);
    ParseJson(InFolder(companyFolder, kTaxCodeFileName), floor, *held);
    ParseJson(InFolder(companyFolder, kTaxRateFileName), floor, *held);
    ParsePages(companyFolder, kItemFileName, floor, *held);
    ParseJson(InFolder(companyFolder, kPreferencesFileName), floor, *held);
    ParsePages(companyFolder, kCustomerFileName, floor, *held);
    SplitCsv(InFolder(companyFolder, kNewCustomersFileName), floor, *held);
    ParsePages(companyFolder, kEmployeeFileName, floor, *held);
    ParsePages(companyFolder, kVendorFileName, floor, *held);
    if (withTypedPrices) ParseJson(InFolder(companyFolder, kSentPricesFileName), floor, *held);
    floor.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    floor.cpuSeconds = ProcessCpuSeconds() - cpuStart;
    held.reset();
    return floor;
}

// The bare work of opening a company folder's files: RapidJSON parsing every JSON file the open reads into its DOM, plus reading and splitting the CSV files into lines with UTF-8 checked.
// It is the floor the benches hold the program's open against: the files are those the
// window's open reads, in its order, and everything parsed stays held until the end, so
// the floor allocates as the open must. Header-only: each bench is one source file.
#pragma once

#include "Quendry/CompanyFiles.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct CompanyFloor {
    double seconds = 0;
    size_t bytes = 0;  // bytes of the files read
};

namespace companyfloor {

// A file's bytes, read into memory that is not cleared first: the read fills it.
struct Bytes {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    std::string_view View() const { return std::string_view(data.get(), size); }
};

// The whole file, or false when it is not there.
inline bool ReadFile(const std::string& path, Bytes& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    const size_t size = ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0;
    bytes.data.reset(new char[size + 1]);
    bytes.size = 0;
    while (bytes.size < size) {
        const ssize_t n = ::read(fd, bytes.data.get() + bytes.size, size - bytes.size);
        if (n <= 0) break;
        bytes.size += static_cast<size_t>(n);
    }
    ::close(fd);
    return true;
}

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
    std::vector<Bytes> texts;
    std::vector<std::vector<std::string_view>> lines;
};

inline void ParseJson(const std::string& path, CompanyFloor& floor, Held& held) {
    Bytes bytes;
    if (!ReadFile(path, bytes)) return;
    floor.bytes += bytes.size;
    const std::string_view text = WithoutBom(bytes.View());
    auto document = std::make_unique<rapidjson::Document>();
    document->Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
    if (document->HasParseError())
        std::fprintf(stderr, "floor: %s: %s at %zu\n", path.c_str(), rapidjson::GetParseError_En(document->GetParseError()),
                     document->GetErrorOffset());
    held.documents.push_back(std::move(document));
}

inline void SplitCsv(const std::string& path, CompanyFloor& floor, Held& held) {
    Bytes bytes;
    if (!ReadFile(path, bytes)) return;
    floor.bytes += bytes.size;
    held.texts.push_back(std::move(bytes));
    const std::string_view text = WithoutBom(held.texts.back().View());
    if (!IsUtf8(text)) std::fprintf(stderr, "floor: %s is not UTF-8\n", path.c_str());
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') --stop;
        lines.push_back(text.substr(start, stop - start));
        start = end + 1;
    }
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

// One run over the files of companyFolder that the open reads; what it parsed is freed
// after the clock stops, as the open's result outlives the open.
inline CompanyFloor MeasureCompanyFloor(const std::string& companyFolder) {
    using namespace companyfloor;
    CompanyFloor floor;
    auto held = std::make_unique<Held>();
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
    floor.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    held.reset();
    return floor;
}

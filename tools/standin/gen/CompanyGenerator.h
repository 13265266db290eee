// A large generated company for benchmarks and load tests: customers and invoices in
// the shapes the online service sends. Every record depends only on the seed and its
// own index, so any page can be made on its own and the output is the same on every
// machine. Header-only: it needs nothing but the JSON library (RapidJSON). Records come
// with their members sorted by name, the order in which the program writes its files,
// so any writer gives them the program's bytes.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/filewritestream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace gencompany {

using Allocator = rapidjson::Document::AllocatorType;

// Counts of each record kind plus the seed. Invoices name customers and items by index within
// these counts, so changing a count changes which records an invoice refers to.
struct Options {
    int customers = 2000;
    int items = 200;
    int invoices = 50000;
    uint64_t seed = 1;
};

// splitmix64: small, fast and the same everywhere.
class Random {
public:
    // The state mixes seed and stream, so each record draws from a sequence of its own. Stream
    // offsets are invoice index, 1000000 plus index for names, 2000000 for customers and 3000000
    // for items, and they stay apart while indexes are below 1000000.
    Random(uint64_t seed, uint64_t stream) : state_(seed * 0x9E3779B97F4A7C15ULL + stream * 0xD1B54A32D192ED03ULL) {}
    // The state only ever moves by the fixed step, and the output is a scrambled copy of it, so
    // the n-th draw of a stream depends on seed and stream alone.
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Maps a draw onto low..high inclusive by remainder: Between(1, 6) takes Next() % 6, which is
    // 0 to 5, and adds 1. It expects low <= high.
    int Between(int low, int high) { return low + static_cast<int>(Next() % static_cast<uint64_t>(high - low + 1)); }
    // Chance(20) is true for 20 of the 100 values Between(1, 100) can give.
    bool Chance(int percent) { return Between(1, 100) <= percent; }

private:
    uint64_t state_;
};

// Rounds to whole cents, with halves going away from zero as std::round does: 3.14159 becomes
// 314.159, then 314, then 3.14.
inline double Cents(double x) { return std::round(x * 100) / 100; }

// Walks forward month by month, taking off each month's length (February gets 29 days in leap
// years) until the remaining days fit the current month. Month and day are zero-based inside and
// printed one-based: for dayNumber 40, the 31 days of the first month leave 9, which gives month
// 02 and day 10.
inline std::string Date(int dayNumber) {
    // Days from 2018-01-01 onwards, as a civil date.
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int year = 2018, month = 0, day = dayNumber;
    for (;;) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        const int length = monthDays[month] + (month == 1 && leap ? 1 : 0);
        if (day < length) break;
        day -= length;
        if (++month == 12) {
            month = 0;
            ++year;
        }
    }
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month + 1, day + 1);
    return text;
}

// Uses one draw per pick, so each Pick moves the generator on by exactly one.
inline const char* Pick(Random& random, const char* const* list, int count) { return list[random.Between(0, count - 1)]; }

// Names draw from a stream of their own, so an invoice can rebuild its customer's name from the
// index alone without making the customer. The trailing index + 1 keeps names distinct even when
// both words repeat; index 0 ends in " 1".
inline std::string CustomerName(const Options& options, int index) {
    static const char* const first[] = {"Harbour", "Northside", "Blue Gum", "Redfern", "Coastal", "Granite",
                                        "Wattle", "Ironbark", "Southern", "Bayview", "Summit", "Riverbend"};
    static const char* const second[] = {"Joinery", "Electrical", "Plumbing", "Cafe", "Landscapes", "Logistics",
                                         "Dental", "Motors", "Printing", "Roofing", "Bakery", "Fitness"};
    Random random(options.seed, 1000000 + static_cast<uint64_t>(index));
    return std::string(Pick(random, first, 12)) + " " + Pick(random, second, 12) + " " + std::to_string(index + 1);
}

// A view with the stored length, so names compare as raw bytes.
inline std::string_view NameOf(const rapidjson::Value& name) { return {name.GetString(), name.GetStringLength()}; }

// Sorts the members of every object in value by name, bytewise.
inline void SortMembers(rapidjson::Value& value) {
    // Children are sorted before their parent, and the members are reordered in place. The compare
    // is bytewise, so capitals come first: "Id" sorts ahead of "domain".
    if (value.IsArray()) {
        for (rapidjson::Value& element : value.GetArray()) SortMembers(element);
    } else if (value.IsObject()) {
        for (auto& member : value.GetObject()) SortMembers(member.value);
        std::sort(value.MemberBegin(), value.MemberEnd(),
                  [](const auto& a, const auto& b) { return NameOf(a.name) < NameOf(b.name); });
    }
}

// Writes value with the members of each object in name order, whatever order they
// are stored in.
template <typename Writer>
void WriteSorted(const rapidjson::Value& value, Writer& writer) {
    // Sorts pointers to the members, so a const value stored in any order is written in name order
    // without being changed. stable_sort keeps members with equal names in their stored order, and
    // scalars reach the writer through Accept.
    if (value.IsObject()) {
        std::vector<const rapidjson::Value::Member*> members;
        members.reserve(value.MemberCount());
        for (const auto& member : value.GetObject()) members.push_back(&member);
        std::stable_sort(members.begin(), members.end(),
                         [](const auto* a, const auto* b) { return NameOf(a->name) < NameOf(b->name); });
        writer.StartObject();
        for (const auto* member : members) {
            writer.Key(member->name.GetString(), member->name.GetStringLength());
            WriteSorted(member->value, writer);
        }
        writer.EndObject();
    } else if (value.IsArray()) {
        writer.StartArray();
        for (const rapidjson::Value& element : value.GetArray()) WriteSorted(element, writer);
        writer.EndArray();
    } else {
        value.Accept(writer);
    }
}

// Compact text with members in name order: the body the program would post.
inline std::string CompactText(const rapidjson::Value& value) {
    // rapidjson::Writer emits no whitespace, unlike the indented PrettyWriter that JsonFileWriter
    // uses.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    WriteSorted(value, writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// An object built member by member, in the order given; names are literals.
class Members {
public:
    // The allocator given must belong to the document the finished object ends up in, since every
    // text value is copied into it.
    explicit Members(Allocator& allocator) : allocator_(allocator), object_(rapidjson::kObjectType) {}
    Members& operator()(const char* name, rapidjson::Value value) {
        // StringRef keeps a pointer to the name, not a copy, so the name must outlive the value;
        // string literals do. AddMember takes the value over, leaving the argument null.
        object_.AddMember(rapidjson::StringRef(name), value, allocator_);
        return *this;
    }
    Members& operator()(const char* name, const std::string& text) {
        // Copies the text into the allocator, so temporaries such as a std::to_string result are
        // fine to pass.
        return (*this)(name, rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator_));
    }
    Members& operator()(const char* name, const char* text) { return (*this)(name, std::string(text)); }
    // The object, its members sorted by name.
    rapidjson::Value Sorted() {
        // Moving object_ out leaves it null, so Sorted must be the last call made on a Members.
        SortMembers(object_);
        return std::move(object_);
    }

private:
    Allocator& allocator_;
    rapidjson::Value object_;
};

// {"value":value} or {"value":value,"name":name}, the service's reference.
inline rapidjson::Value Ref(const std::string& value, Allocator& allocator, const std::string* name = nullptr) {
    // Once sorted, "name" comes before "value" whenever a name is given.
    Members ref(allocator);
    ref("value", value);
    if (name) ref("name", *name);
    return ref.Sorted();
}

inline rapidjson::Value Ref(const std::string& value, const std::string& name, Allocator& allocator) {
    return Ref(value, allocator, &name);
}

// Takes four draws from the caller's generator and moves it on, so the address depends on the
// draws made before it. Reordering these four changes every value the caller draws afterwards.
inline rapidjson::Value Address(Random& random, int id, const std::string& name, Allocator& allocator) {
    static const char* const streets[] = {"Wharf Rd", "George St", "Pacific Hwy", "Station St", "King St", "Bay Rd"};
    static const char* const towns[] = {"Balmain", "Parramatta", "Newcastle", "Wollongong", "Penrith", "Gosford"};
    // The street is drawn before its number, as the generator always has.
    const char* street = Pick(random, streets, 6);
    const int number = random.Between(1, 400);
    const char* town = Pick(random, towns, 6);
    const int postcode = random.Between(2000, 2999);
    // Line1 is the addressee's name, and Line2 joins number and street: 12 and King St give "12
    // King St".
    return Members(allocator)("Id", std::to_string(id))
                             ("Line1", name)
                             ("Line2", std::to_string(number) + " " + street)
                             ("City", town)
                             ("CountrySubDivisionCode", "NSW")
                             ("PostalCode", std::to_string(postcode))
                             .Sorted();
}

inline rapidjson::Value Stamps(const char* created, const std::string& updated, Allocator& allocator) {
    return Members(allocator)("CreateTime", created)("LastUpdatedTime", updated).Sorted();
}

// Draws the sync token first, then the four address values; the name comes from CustomerName's
// separate stream. The Id is index + 1 and the address Id is 10000 + index, the same address Id an
// invoice gives this customer.
inline rapidjson::Value Customer(const Options& options, int index, Allocator& allocator) {
    Random random(options.seed, 2000000 + static_cast<uint64_t>(index));
    const std::string name = CustomerName(options, index);
    const std::string syncToken = std::to_string(random.Between(0, 5));
    rapidjson::Value address = Address(random, 10000 + index, name, allocator);
    return Members(allocator)("Id", std::to_string(index + 1))
                             ("SyncToken", syncToken)
                             ("domain", "QBO")
                             ("sparse", rapidjson::Value(false))
                             ("DisplayName", name)
                             ("CompanyName", name)
                             ("PrintOnCheckName", name)
                             ("Active", rapidjson::Value(true))
                             ("Taxable", rapidjson::Value(true))
                             ("Job", rapidjson::Value(false))
                             ("BillWithParent", rapidjson::Value(false))
                             ("Balance", rapidjson::Value(0))
                             ("CurrencyRef", Ref("AUD", "Australian Dollar", allocator))
                             ("PreferredDeliveryMethod", "Print")
                             ("BillAddr", std::move(address))
                             ("PrimaryEmailAddr", Members(allocator)("Address", "accounts" + std::to_string(index + 1) +
                                                                                    "@example.com").Sorted())
                             ("SalesTermRef", Ref("3", allocator))
                             ("MetaData", Stamps("2018-01-02T09:00:00.000+10:00", "2020-06-30T17:45:12.000+10:00",
                                                 allocator))
                             .Sorted();
}

// Kinds cycle every six indexes and the number is index + 1: index 7 gives "Call-out fee 8".
inline std::string ItemName(int index) {
    static const char* const kinds[] = {"Labour", "Call-out fee", "Materials", "Consulting", "Freight", "Hire"};
    return std::string(kinds[index % 6]) + " " + std::to_string(index + 1);
}

// Every fifth item is GST free (the demo company's code "4"), the rest carry GST ("10").
inline bool ItemHasGst(int index) { return index % 5 != 4; }

// The only draw is the unit price, 5.00 to 500.00 in whole cents. Index % 6 == 2, the "Materials"
// kind, is NonInventory and the rest are Service. Taxable and the tax code follow ItemHasGst, so
// index 4 is not taxable and carries code "4".
inline rapidjson::Value Item(const Options& options, int index, Allocator& allocator) {
    Random random(options.seed, 3000000 + static_cast<uint64_t>(index));
    const bool service = index % 6 != 2;
    return Members(allocator)("Id", std::to_string(index + 1))
                             ("SyncToken", "0")
                             ("domain", "QBO")
                             ("sparse", rapidjson::Value(false))
                             ("Name", ItemName(index))
                             ("Description", ItemName(index) + ", standard rate")
                             ("Active", rapidjson::Value(true))
                             ("FullyQualifiedName", ItemName(index))
                             ("Taxable", rapidjson::Value(ItemHasGst(index)))
                             ("SalesTaxIncluded", rapidjson::Value(false))
                             ("UnitPrice", rapidjson::Value(random.Between(500, 50000) / 100.0))
                             ("Type", service ? "Service" : "NonInventory")
                             ("IncomeAccountRef", Ref("79", "Sales", allocator))
                             ("SalesTaxCodeRef", Ref(ItemHasGst(index) ? "10" : "4", allocator))
                             ("MetaData", Stamps("2018-01-02T09:00:00.000+10:00", "2019-03-11T11:20:05.000+10:00",
                                                 allocator))
                             .Sorted();
}

inline rapidjson::Value Invoice(const Options& options, int index, Allocator& allocator) {
    // Uses the invoice index itself as stream. Customer indexes fall in 0..customers-1, and a
    // count of 0 or less narrows the range to index 0 alone.
    Random random(options.seed, static_cast<uint64_t>(index));
    const int customer = random.Between(0, options.customers > 0 ? options.customers - 1 : 0);
    // Spreads invoices over about a thousand days by their position and adds 0 to 30 more days.
    // With 50000 invoices, index 25000 gives day 500 plus the draw. A zero invoice count is
    // divided as 1.
    const int day = index * 1000 / (options.invoices > 0 ? options.invoices : 1) + random.Between(0, 30);
    const bool inclusive = random.Chance(20);

    rapidjson::Value lines(rapidjson::kArrayType);
    double net = 0, tax = 0;
    // One to six lines, and each line draws item, quantity and price in that order.
    const int count = random.Between(1, 6);
    for (int k = 0; k < count; ++k) {
        const int item = random.Between(0, options.items > 0 ? options.items - 1 : 0);
        const double qty = random.Between(1, 12);
        const double price = random.Between(500, 250000) / 100.0;
        // Each amount and its tax are rounded to cents before being summed, and both sums are
        // rounded again below, so the totals agree with the printed lines. For example, 4 units at
        // 25.00 give 100.00 and GST 10.00, while a GST-free item adds no tax.
        const double amount = Cents(qty * price);
        const bool gst = ItemHasGst(item);
        net += amount;
        tax += gst ? Cents(amount * 0.1) : 0;
        rapidjson::Value detail = Members(allocator)("ItemRef", Ref(std::to_string(item + 1), ItemName(item), allocator))
                                                    ("UnitPrice", rapidjson::Value(price))
                                                    ("Qty", rapidjson::Value(qty))
                                                    ("ItemAccountRef", Ref("79", "Sales", allocator))
                                                    ("TaxCodeRef", Ref(gst ? "10" : "4", allocator))
                                                    .Sorted();
        lines.PushBack(Members(allocator)("Id", std::to_string(k + 1))
                                         ("LineNum", rapidjson::Value(k + 1))
                                         ("Description", ItemName(item) + " for job " + std::to_string(index + 1))
                                         ("Amount", rapidjson::Value(amount))
                                         ("DetailType", "SalesItemLineDetail")
                                         ("SalesItemLineDetail", std::move(detail))
                                         .Sorted(),
                       allocator);
    }
    net = Cents(net);
    tax = Cents(tax);
    // A subtotal line follows the item lines and carries the rounded net.
    lines.PushBack(Members(allocator)("Amount", rapidjson::Value(net))
                                     ("DetailType", "SubTotalLineDetail")
                                     ("SubTotalLineDetail", rapidjson::Value(rapidjson::kObjectType))
                                     .Sorted(),
                   allocator);
    // Rounded once more so that the floating sum of two cent values stays in cents.
    const double total = Cents(net + tax);
    // The name matches the Customer record with this index. The billing address, though, is drawn
    // from the invoice's own generator, so only its Id and Line1 match the customer's address.
    const std::string name = CustomerName(options, customer);

    // The random draws below keep the order in which the record lists their members.
    const std::string syncToken = std::to_string(random.Between(0, 3));
    const std::string orderNumber = "PO-" + std::to_string(random.Between(1000, 99999));
    rapidjson::Value address = Address(random, 10000 + customer, name, allocator);
    // Four in five invoices are paid with balance 0; the rest owe their whole total.
    const double balance = random.Chance(80) ? 0.0 : total;

    rapidjson::Value customFields(rapidjson::kArrayType);
    customFields.PushBack(Members(allocator)("DefinitionId", "1")
                                            ("Name", "Order No")
                                            ("Type", "StringType")
                                            ("StringValue", orderNumber)
                                            .Sorted(),
                          allocator);
    rapidjson::Value taxLines(rapidjson::kArrayType);
    // A single tax line at 10 percent of the net.
    taxLines.PushBack(
        Members(allocator)("Amount", rapidjson::Value(tax))
                          ("DetailType", "TaxLineDetail")
                          ("TaxLineDetail", Members(allocator)("TaxRateRef", Ref("20", allocator))
                                                              ("PercentBased", rapidjson::Value(true))
                                                              ("TaxPercent", rapidjson::Value(10))
                                                              ("NetAmountTaxable", rapidjson::Value(net))
                                                              .Sorted())
                          .Sorted(),
        allocator);

    // The order of members here does not change the output, because Sorted puts them in name
    // order. TxnDate is day, DueDate is 30 days later and LastUpdatedTime is 2 days later.
    return Members(allocator)("AllowIPNPayment", rapidjson::Value(false))
                             ("AllowOnlinePayment", rapidjson::Value(false))
                             ("AllowOnlineCreditCardPayment", rapidjson::Value(false))
                             ("AllowOnlineACHPayment", rapidjson::Value(false))
                             ("domain", "QBO")
                             ("sparse", rapidjson::Value(false))
                             ("Id", std::to_string(index + 1))
                             ("SyncToken", syncToken)
                             ("MetaData", Members(allocator)("CreateTime", Date(day) + "T09:12:44-07:00")
                                                            ("LastUpdatedTime", Date(day + 2) + "T16:03:27.5-07:00")
                                                            .Sorted())
                             ("CustomField", std::move(customFields))
                             ("DocNumber", std::to_string(100001 + index))
                             ("TxnDate", Date(day))
                             ("DueDate", Date(day + 30))
                             ("CurrencyRef", Ref("AUD", "Australian Dollar", allocator))
                             ("LinkedTxn", rapidjson::Value(rapidjson::kArrayType))
                             ("Line", std::move(lines))
                             ("TxnTaxDetail", Members(allocator)("TxnTaxCodeRef", Ref("10", allocator))
                                                                ("TotalTax", rapidjson::Value(tax))
                                                                ("TaxLine", std::move(taxLines))
                                                                .Sorted())
                             ("CustomerRef", Ref(std::to_string(customer + 1), name, allocator))
                             ("CustomerMemo", Ref("Thank you for your business.", allocator))
                             ("BillAddr", std::move(address))
                             ("SalesTermRef", Ref("3", "Net 30", allocator))
                             ("GlobalTaxCalculation", inclusive ? "TaxInclusive" : "TaxExcluded")
                             ("TotalAmt", rapidjson::Value(total))
                             ("PrintStatus", "NotSet")
                             ("EmailStatus", "NotSet")
                             ("BillEmail", Members(allocator)("Address", "accounts" + std::to_string(customer + 1) +
                                                                             "@example.com").Sorted())
                             ("Balance", rapidjson::Value(balance))
                             ("ApplyTaxAfterDiscount", rapidjson::Value(false))
                             .Sorted();
}

// The same records, each in a document of its own.
inline rapidjson::Document Customer(const Options& options, int index) {
    rapidjson::Document document;
    // The record is built in the document's own allocator and moved into it, so its strings and
    // members live as long as the document does.
    static_cast<rapidjson::Value&>(document) = Customer(options, index, document.GetAllocator());
    return document;
}

inline rapidjson::Document Item(const Options& options, int index) {
    rapidjson::Document document;
    static_cast<rapidjson::Value&>(document) = Item(options, index, document.GetAllocator());
    return document;
}

inline rapidjson::Document Invoice(const Options& options, int index) {
    rapidjson::Document document;
    static_cast<rapidjson::Value&>(document) = Invoice(options, index, document.GetAllocator());
    return document;
}

// A file as the program saves its JSON: byte-order mark, three-space indent, members
// in name order. Values go in one after another: a long list need not stand in memory
// whole.
class JsonFileWriter {
public:
    // Members initialise in declaration order, so buffer_ exists before stream_ takes it and
    // stream_ before writer_ uses it. When the file cannot be opened, stream_ is aimed at stderr
    // only so that it can be constructed. Every method then checks file_, writes nothing, and
    // Close reports false.
    explicit JsonFileWriter(const std::string& path)
        : file_(std::fopen(path.c_str(), "wb")),
          stream_(file_ ? file_ : stderr, buffer_, sizeof buffer_),
          writer_(stream_) {
        writer_.SetIndent(' ', 3);
        // The byte-order mark goes straight to the FILE before any JSON, which waits in buffer_
        // until Close.
        if (file_) std::fputs("\xEF\xBB\xBF", file_);
    }
    // Only closes the handle. JSON leaves buffer_ only through the Flush in Close, so Close has to
    // run before destruction.
    ~JsonFileWriter() {
        if (file_) std::fclose(file_);
    }
    JsonFileWriter(const JsonFileWriter&) = delete;
    JsonFileWriter& operator=(const JsonFileWriter&) = delete;

    // Each value goes through WriteSorted, so members come out in name order whatever order they
    // are stored in.
    void Write(const rapidjson::Value& value) {
        if (file_) WriteSorted(value, writer_);
    }
    // An array written element by element between these two.
    void StartArray() {
        if (file_) writer_.StartArray();
    }
    void EndArray() {
        if (file_) writer_.EndArray();
    }
    // Ends the file with a line break; false when anything could not be written.
    bool Close() {
        if (!file_) return false;
        // Flushes first, so the buffered JSON lands ahead of the final line break written directly
        // to the FILE.
        stream_.Flush();
        std::fputc('\n', file_);
        // ferror reports any earlier failed write, and fclose reports a failure to flush the
        // FILE's own buffer. Clearing file_ stops the destructor from closing the file a second
        // time.
        const bool written = std::ferror(file_) == 0;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        return written && closed;
    }

private:
    std::FILE* file_;
    char buffer_[65536];
    rapidjson::FileWriteStream stream_;
    rapidjson::PrettyWriter<rapidjson::FileWriteStream> writer_;
};

inline bool WriteJson(const std::string& path, const rapidjson::Value& value) {
    JsonFileWriter file(path);
    file.Write(value);
    return file.Close();
}

// The invoice query pages as the download stores them in a company folder:
// "QuickBooks-Invoice-%i.json" of pageSize invoices each, and after a full last page
// the empty reply the service gives past the end. Returns the number of pages.
inline int WriteInvoicePages(const std::string& folder, const Options& options, int pageSize = 1000) {
    // A page holds invoices start..end-1 with startPosition start + 1, and the loop ends after the
    // first page shorter than pageSize. With pages of 1000, 2500 invoices give three pages, the
    // last holding 500. 2000 invoices give two full pages plus a third with an empty
    // QueryResponse, so 3 is returned; 0 invoices give one empty page. A page that cannot be
    // written returns -1.
    int page = 0;
    for (int start = 0;; start += pageSize) {
        // A document per page, so only one page of invoices is in memory at a time.
        rapidjson::Document reply(rapidjson::kObjectType);
        Allocator& allocator = reply.GetAllocator();
        Members response(allocator);
        const int end = std::min(start + pageSize, options.invoices);
        if (start < end) {
            rapidjson::Value invoices(rapidjson::kArrayType);
            invoices.Reserve(static_cast<rapidjson::SizeType>(end - start), allocator);
            for (int i = start; i < end; ++i) invoices.PushBack(Invoice(options, i, allocator), allocator);
            response("Invoice", std::move(invoices))
                    ("startPosition", rapidjson::Value(start + 1))
                    ("maxResults", rapidjson::Value(end - start));
        }
        reply.AddMember("QueryResponse", response.Sorted(), allocator);
        // A fixed time string, so every run writes the same bytes.
        reply.AddMember("time", "2020-09-05T10:15:30.123-07:00", allocator);
        char name[64];
        std::snprintf(name, sizeof name, "/QuickBooks-Invoice-%d.json", ++page);
        if (!WriteJson(folder + name, reply)) return -1;
        if (end - start < pageSize) return page;
    }
}

// A JSON array of count records, one made at a time.
template <typename Record>
bool WriteRecords(const std::string& path, int count, Record record) {
    JsonFileWriter file(path);
    file.StartArray();
    for (int i = 0; i < count; ++i) {
        // A new Document per record: its allocator holds that one record and is freed at the end
        // of the iteration, after the record has been written.
        rapidjson::Document document;
        file.Write(record(i, document.GetAllocator()));
    }
    file.EndArray();
    return file.Close();
}

// The stand-in's fixture arrays, one per entity.
inline bool WriteFixtures(const std::string& folder, const Options& options) {
    // The && chain stops at the first file that fails and leaves the later files unwritten;
    // Customer.json is written first.
    return WriteRecords(folder + "/Customer.json", options.customers,
                        [&](int i, Allocator& allocator) { return Customer(options, i, allocator); }) &&
           WriteRecords(folder + "/Item.json", options.items,
                        [&](int i, Allocator& allocator) { return Item(options, i, allocator); }) &&
           WriteRecords(folder + "/Invoice.json", options.invoices,
                        [&](int i, Allocator& allocator) { return Invoice(options, i, allocator); });
}

}  // namespace gencompany

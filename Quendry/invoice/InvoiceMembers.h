// Every member of InvoiceLine and InvoiceRecord, named once, for the code that must
// visit them all: the records' swaps and the checks that compare records member by
// member. The lists are structured bindings, which fail to compile when the class
// holds a member more or less than they name.
#pragma once

#include "Quendry/invoice/InvoiceRecord.h"

#include <cstddef>
#include <iterator>
#include <tuple>
#include <type_traits>
#include <utility>

template <class Line, std::enable_if_t<std::is_same_v<std::remove_const_t<Line>, InvoiceLine>, int> = 0>
auto TieMembers(Line& line) {
    auto& [LineNum, ItemID, ItemName, Description, Qty, UnitPrice, Amount, percentGST, TaxCodeID, LineType,
           PercentBased, DiscountPercent, delivered] = line;
    return std::tie(LineNum, ItemID, ItemName, Description, Qty, UnitPrice, Amount, percentGST, TaxCodeID, LineType,
                    PercentBased, DiscountPercent, delivered);
}
inline constexpr const char* kInvoiceLineMembers[] = {
    "LineNum",  "ItemID",     "ItemName",  "Description", "Qty",          "UnitPrice",
    "Amount",   "percentGST", "TaxCodeID", "LineType",    "PercentBased", "DiscountPercent",
    "delivered"};

template <class Record, std::enable_if_t<std::is_same_v<std::remove_const_t<Record>, InvoiceRecord>, int> = 0>
auto TieMembers(Record& record) {
    auto& [InvoiceDate, DueDate, ModifiedDate, PaidDate, InvoiceNum, CustomerID, CustomerName, TermID, TermName,
           TotalExGST, GST, TotalAmount, PaidAmount, taxCalcType, Message, BillAddress, BillAddrID, CustomField1, lines,
           WasUploaded, valid] = record;
    return std::tie(InvoiceDate, DueDate, ModifiedDate, PaidDate, InvoiceNum, CustomerID, CustomerName, TermID,
                    TermName, TotalExGST, GST, TotalAmount, PaidAmount, taxCalcType, Message, BillAddress, BillAddrID,
                    CustomField1, lines, WasUploaded, valid);
}
inline constexpr const char* kInvoiceRecordMembers[] = {
    "InvoiceDate", "DueDate",     "ModifiedDate", "PaidDate",    "InvoiceNum",   "CustomerID", "CustomerName",
    "TermID",      "TermName",    "TotalExGST",   "GST",         "TotalAmount",  "PaidAmount", "taxCalcType",
    "Message",     "BillAddress", "BillAddrID",   "CustomField1", "lines",       "WasUploaded", "valid"};

static_assert(std::size(kInvoiceLineMembers) ==
              std::tuple_size_v<decltype(TieMembers(std::declval<InvoiceLine&>()))>);
static_assert(std::size(kInvoiceRecordMembers) ==
              std::tuple_size_v<decltype(TieMembers(std::declval<InvoiceRecord&>()))>);

namespace invoice_members {
inline const char* const* NamesOf(const InvoiceLine&) { return kInvoiceLineMembers; }
inline const char* const* NamesOf(const InvoiceRecord&) { return kInvoiceRecordMembers; }

template <class A, class B, class Visit, size_t... I>
void Visit2(A&& a, B&& b, const char* const* names, Visit& visit, std::index_sequence<I...>) {
    (visit(names[I], std::get<I>(a), std::get<I>(b)), ...);
}
}  // namespace invoice_members

// Calls visit(name, member of a, member of b) for every member in declaration order.
template <class T, class U, class Visit>
void ForEachMember(T& a, U& b, Visit&& visit) {
    static_assert(std::is_same_v<std::remove_const_t<T>, std::remove_const_t<U>>);
    auto ta = TieMembers(a);
    auto tb = TieMembers(b);
    invoice_members::Visit2(ta, tb, invoice_members::NamesOf(a), visit,
                            std::make_index_sequence<std::tuple_size_v<decltype(ta)>>{});
}

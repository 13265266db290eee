// The fixed identifiers that stand for something other than an online record.
#pragma once

// As a customer identifier or an invoice's BillAddrID: a new customer not yet uploaded.
inline constexpr const char* kNewCustomerMarker = "new";
// As an invoice's BillAddrID: the bill-to text was edited by hand.
inline constexpr const char* kHandEditedBillToMarker = "XXX";

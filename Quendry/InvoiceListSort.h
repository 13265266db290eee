// The main window's invoice order, kept free of windows: the list's text rows sorted
// through a map of their positions by a column key (1..9, negative: descending).
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <vector>

// The sort key of a row's invoice number: trailing letters dropped, lower case,
// right-aligned in 21 characters.
wxString InvoiceListNumberKey(const wxString& number);

// Reorders indexMap (positions in rows) by sortKey: 2 and 5 by date column 9 or 10 with
// the number breaking ties, 3 by number, 4 by customer (UTF-8 bytes after lower-casing),
// 6..9 by amount; any other key puts the rows in their own order (-1: reversed). Each
// row's key is computed once per call, not in every comparison.
void SortInvoiceRows(const std::vector<wxArrayString>& rows, int sortKey, std::vector<int>& indexMap);

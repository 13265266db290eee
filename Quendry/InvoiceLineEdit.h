// What a typed or chosen cell of the invoice line grid does to its line, without the
// grid: the dialog applies one of these and then redisplays the line.
#pragma once

#include "Quendry/InvoiceRecord.h"

class QBRefLists;

// The percentage of a tax code's first rate; 0 when the lists do not know the code.
double TaxCodeRate(const QBRefLists& lists, const wxString& codeId);

// PRODUCT/SERVICE chosen (lists loaded): the line sells that item with its default
// description, price and tax code ("GST" when the item has none); quantity 0 becomes 1.
// A price that includes tax is stored exclusive of it.
void TakeItem(InvoiceLine& line, const wxString& name, int row, const QBRefLists& lists);

// DESCRIPTION typed: an empty line becomes a description line.
void TakeDescription(InvoiceLine& line, const wxString& text, int row);

// QTY typed: a non-empty text makes the line a sales line; a sales line takes the
// quantity. False when nothing changed that the totals see.
bool TakeQuantity(InvoiceLine& line, const wxString& text, int row);

// RATE typed, as shown in the tax mode: in inclusive mode a typed gross price is stored
// exclusive of tax at the line's rate. False when nothing changed that the totals see.
bool TakeRate(InvoiceLine& line, const wxString& text, int row, GlobalTaxCalculationEnum mode,
              const QBRefLists* lists);

// TAX-TYPE chosen: the label at position of the lists' label list (lists loaded).
void TakeTaxCodeAt(InvoiceLine& line, int position, int row, const QBRefLists& lists);

// Any cell typed into an empty line makes it a sales line.
void MarkTypedInto(InvoiceLine& line, const wxString& text, int row);

// An AMOUNT cell: "%6.2f", with a decimal point in every locale.
wxString FormatAmountCell(double amount);

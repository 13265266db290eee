// What a typed or chosen cell of the invoice line grid does to its line, without the
// grid: the dialog applies one of these and then redisplays the line.
#pragma once

#include "Quendry/invoice/InvoiceRecord.h"

class InvoiceLookups;

// The percentage of a tax code's first rate; 0 when the lists do not know the code.
double TaxCodeRate(const InvoiceLookups& lists, const wxString& codeId);

// A number typed into QTY or RATE. The whole text must be one number: commas group
// thousands (a lone comma is the decimal mark where the locale's mark is a comma), a
// sign, a decimal mark and an exponent are allowed, blanks around it are ignored, and an
// empty text is 0. The value is rounded to the four decimals the invoice file keeps, so
// that the line holds what will be saved. False when the text is not a number.
bool ReadLineNumber(const wxString& text, double& value);

// What a typed QTY or RATE did to its line.
enum class CellTake {
    Unchanged,  // not a sales line, and the text did not make it one
    Taken,      // the line took the number; the totals must follow
    Refused,    // not a number, or an amount too large to compute: the line is as it was
};

// PRODUCT/SERVICE chosen (lists loaded): the line sells that item with its default
// description, price and tax code ("GST" when the item has none); quantity 0 becomes 1.
// A price that includes tax is stored exclusive of it. Without a price of its own the
// line keeps its price, in inclusive mode as the gross it showed.
void TakeItem(InvoiceLine& line, const wxString& name, int row, const InvoiceLookups& lists,
              GlobalTaxCalculationEnum mode);

// DESCRIPTION typed: an empty line becomes a description line.
void TakeDescription(InvoiceLine& line, const wxString& text, int row);

// QTY typed: a non-empty text makes the line a sales line; a sales line takes the
// quantity. A refusal leaves the line alone and gives the message for the user.
CellTake TakeQuantity(InvoiceLine& line, const wxString& text, int row, const InvoiceLookups* lists,
                      wxString& refusal);

// RATE typed, as shown in the tax mode: in inclusive mode the typed price is the gross
// at the line's rate (none yet: the gross itself) and is stored exclusive of tax. A
// refusal leaves the line alone and gives the message for the user.
CellTake TakeRate(InvoiceLine& line, const wxString& text, int row, GlobalTaxCalculationEnum mode,
                  const InvoiceLookups* lists, wxString& refusal);

// TAX-TYPE chosen: the label at position of the lists' label list (lists loaded). In
// inclusive mode the gross price the line showed stays, and the price exclusive of tax
// follows the new rate.
void TakeTaxCodeAt(InvoiceLine& line, int position, int row, const InvoiceLookups& lists,
                   GlobalTaxCalculationEnum mode);

// Any cell typed into an empty line makes it a sales line.
void MarkTypedInto(InvoiceLine& line, const wxString& text, int row);

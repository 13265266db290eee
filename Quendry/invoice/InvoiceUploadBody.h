// The body that creates an invoice in the online service, from the figures the invoice
// shows and was saved with (InvoiceFigures), so that what is sent is what was saved.
#pragma once

#include "Common/wxJSONFile.h"
#include "Quendry/invoice/InvoiceRecord.h"

// The body, or null for an invoice that must not be uploaded (logged). Works on its own
// copy of the invoice.
void MakeInvoiceUploadBody(JsonDocument& body, InvoiceRecord invoice);

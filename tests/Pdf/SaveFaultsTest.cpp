// The PDF layer's writer with a failure at every step of the safe save.
#include "Pdf/PdfDocument.h"
#include "tests/support/SaveFaults.h"

#include <gtest/gtest.h>

TEST(SaveFaults, PdfWriter) {
    ExpectFailedSavesLeaveTheFiles({
        {"PDF", "invoice.pdf", false, nullptr,
         [](const wxString& folder) {
             PdfDocument pdf;
             pdf.AddPage();
             pdf.WriteXml("<p>invoice</p>");
             return pdf.SaveAsFile(folder + "/invoice.pdf");
         },
         nullptr},
    });
}

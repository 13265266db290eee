// The markup of one invoice page, as the print command fills it, at a given number of
// item rows. Included by the one benchmark executable that prints the table.
#pragma once

#include <wx/string.h>

namespace pdfpage {

// An invoice page as the printer fills it: header tables and an item table of the given rows.
inline wxString InvoiceMarkup(int rows) {
    wxString t =
        "<table cellpadding=\"1\"><colgroup><col width=\"110\"/><col width=\"80\"/></colgroup><tbody>"
        "<tr><td>Demo Company Pty Ltd\n12 Example Street\nSydney NSW 2000\nPhone: 02 9999 0000</td>"
        "<td align=\"right\"><font size=\"18\"><b>TAX INVOICE</b></font><br/>Date: 1/07/2024<br/>"
        "Invoice No: 1042<br/>Due: 31/07/2024</td></tr></tbody></table><br/>"
        "<table cellpadding=\"1\"><colgroup><col width=\"80\"/><col width=\"110\"/></colgroup><tbody>"
        "<tr><td border=\"LTR\" bgcolor=\"#dddddd\"><b>BILL TO</b></td><td>&#160;</td></tr>"
        "<tr><td border=\"LBR\">Harbour Cafe &amp; Bar\n1 Wharf Road\nBalmain NSW 2041</td><td>&#160;</td></tr>"
        "</tbody></table><br/>"
        "<table border=\"1\" cellpadding=\"1\"><colgroup><col width=\"10\"/><col width=\"85\"/><col width=\"20\"/>"
        "<col width=\"25\"/><col width=\"20\"/><col width=\"30\"/></colgroup>"
        "<thead><tr bgcolor=\"#cccccc\"><td><b>#</b></td><td><b>Description</b></td><td align=\"right\"><b>Qty</b>"
        "</td><td align=\"right\"><b>Unit Price</b></td><td align=\"right\"><b>GST</b></td><td align=\"right\">"
        "<b>Amount</b></td></tr></thead><tbody odd=\"#ffffff\" even=\"#f2f2f2\">";
    for (int i = 1; i <= rows; ++i)
        t += wxString::Format("<tr><td align=\"center\">%d</td><td>Service item number %d</td><td align=\"right\">2"
                              "</td><td align=\"right\">110.00</td><td align=\"right\">20.00</td>"
                              "<td align=\"right\">220.00</td></tr>",
                              i, i);
    return t + "</tbody></table><p align=\"right\"><b>Total (inc.GST) 4,400.00</b></p>";
}

}  // namespace pdfpage

// The writers of Quendry with a failure at every step of the safe save.
#include "Quendry/CompanyFiles.h"
#include "Quendry/InvoiceFile.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/SentPriceFile.h"
#include "tests/support/SaveFaults.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

bool SaveInvoices(const wxString& folder) {
    InvoiceFile file;
    file.invoices.resize(1);
    file.invoices[0].InvoiceNum = "INV-1";
    return file.Save(folder + "/" + kNewInvoicesFileName);
}

bool SaveNewCustomers(const wxString& folder) {
    QBRefLists lists;
    lists.companyFolder = folder;
    lists.newCustomers.resize(1);
    lists.newCustomers[0].Id = "new";
    lists.newCustomers[0].DisplayName = "Acme";
    return lists.SaveNewCustomers();
}

// Saves a default-constructed list, so the case exercises the file write itself and not any
// invoice content.
bool SaveOnlineInvoices(const wxString& folder) {
    QBInvoiceList list;
    return list.SaveFile(wxFileName(folder + "/" + kQBInvoicesFileName));
}

// One entry keyed "130" with a single inner pair holding 7.77 gives the price file something to
// write.
bool SaveSentPrices(const wxString& folder) {
    SentPriceFile file;
    file.entries["130"] = {"0", {{"1", 7.77}}};
    return file.Save(wxFileName(folder, kSentPricesFileName));
}

// Loading a file with a damaged invoice keeps it as ".damaged" (beside an older copy of
// other bytes, ".damaged-2"); the copy is what saves.
void PrepareDamaged(const wxString& folder) {
    // The live file gets the damaged test data while ".damaged" already holds different bytes, so
    // the copy made on load has to take the next name.
    WriteBytes(folder + "/" + kNewInvoicesFileName, ReadBytes(DataFile("invoices/damaged.dat")));
    WriteBytes(folder + "/" + kNewInvoicesFileName + ".damaged", "an older copy");
}
bool CopyDamaged(const wxString& folder) {
    InvoiceFile file;
    // The result of Load is ignored; the case passes only if ".damaged-2" holds exactly the bytes
    // of the damaged test data.
    file.Load(folder + "/" + kNewInvoicesFileName);
    return ReadBytes(folder + "/" + kNewInvoicesFileName + ".damaged-2") ==
           ReadBytes(DataFile("invoices/damaged.dat"));
}

}  // namespace

TEST(SaveFaults, QuendryWriters) {
    // Each row gives a label, the file name, a flag, an optional preparation step and the action;
    // only the damaged-copy row sets the flag to false and has a preparation step.
    ExpectFailedSavesLeaveTheFiles({
        {"invoice file", kNewInvoicesFileName, true, nullptr, SaveInvoices, nullptr},
        {"new customers", kNewCustomersFileName, true, nullptr, SaveNewCustomers, nullptr},
        {"online invoices", kQBInvoicesFileName, true, nullptr, SaveOnlineInvoices, nullptr},
        {"typed prices of sent invoices", kSentPricesFileName, true, nullptr, SaveSentPrices, nullptr},
        {"damaged copy", kNewInvoicesFileName, false, PrepareDamaged, CopyDamaged, nullptr},
    });
}

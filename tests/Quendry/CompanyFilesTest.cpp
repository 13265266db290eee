// What the cleanup of a company folder takes: the marked temporaries of the program's
// own saves there, and nothing the user keeps in the folder the file dialogs start in.
#include "Common/SafeSave.h"
#include "Quendry/CompanyFiles.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <ctime>
#include <sys/time.h>

TEST(CompanyFiles, ACompanyFolderCleanupKeepsTheUsersFilesAndTakesTheProgramsTemporaries) {
    struct Case {
        const char* name;
        bool removed;
    };
    const Case cases[] = {
        // The user's own, however old (copied with their times, or unpacked).
        {"notes.backup.tmp", false},
        {"Report.draft1.tmp", false},
        {"budget.2026Q1.tmp", false},
        {"photo.IMG001.tmp", false},
        // An earlier version's PDF, in the form of a temporary: a name the user chose.
        {"Invoice K-1.pdf.Ab12Yz.tmp", false},
        // The program's temporaries of this version, a PDF's among them.
        {"Invoice K-1.pdf.mb-Ab12Yz.tmp", true},
        {"INVOICES-New.dat.mb-Qw34Er.tmp", true},
        // The earlier versions' form, even of the names the program saves here: a copy the
        // user made has it too.
        {"INVOICES-New.dat.backup.tmp", false},
        {"INVOICES-New.dat.Qw34Er.tmp", false},
        {"CUSTOMERS-new.dat.Qw34Er.tmp", false},
        {"INVOICES-fromQB.json.Qw34Er.tmp", false},
        {"QuickBooks-CompanyInfo.json.Qw34Er.tmp", false},
        {"QuickBooks-Customer-12.json.Qw34Er.tmp", false},
        {"QuickBooks-CreditMemo-3.json.new.Qw34Er.tmp", false},
        {"INVOICES-New.dat.damaged.Qw34Er.tmp", false},
        {"CUSTOMERS-new.dat.damaged-2.Qw34Er.tmp", false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        WriteBytes(dir.File(c.name), "x");
        const struct timeval old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
        ::utimes(dir.File(c.name).utf8_str(), old);
    }
    SafeSave::RemoveLeftTemporaries(dir.Path(), true, CompanySavedNames());
    for (const Case& c : cases) EXPECT_EQ(Exists(dir.File(c.name)), !c.removed) << c.name;
}

#include "tests/support/SaveFaults.h"

#include "Common/SafeSave.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

void ExpectFailedSavesLeaveTheFiles(const std::vector<SaveWriter>& writers) {
    using SafeSave::Step;
    for (const SaveWriter& w : writers) {
        for (Step step : {Step::Open, Step::Write, Step::Flush, Step::Fsync, Step::Close, Step::Link, Step::Rename}) {
            if (step == Step::Link && !w.keepsBackup) continue;
            SCOPED_TRACE(::testing::Message() << w.what << ", step " << static_cast<int>(step));
            TempDir dir;
            const wxString folder = w.folder ? w.folder() : dir.Path();
            if (w.prepare) {
                w.prepare(folder);
            } else {
                WriteBytes(folder + "/" + w.file, "current");
                WriteBytes(folder + "/" + w.file + ".bak", "older");
            }
            const auto before = FilesStartingWith(folder, w.file);
            {
                LogCapture log;
                SafeSave::FailNextSaveAt(step);
                EXPECT_FALSE(w.save(folder));
                SafeSave::FailNextSaveAt(Step::None);
                EXPECT_FALSE(log.Errors().empty()) << "failure not reported";
                EXPECT_EQ(FilesStartingWith(folder, w.file), before);
            }
            // The same save goes through once the fault is gone, so the step was reached.
            EXPECT_TRUE(w.save(folder));
            EXPECT_NE(FilesStartingWith(folder, w.file), before);
        }
    }
}

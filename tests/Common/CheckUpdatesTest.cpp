/*
 * Runs CheckUpdates::FindVersion over a table of version lists, each with its expected return and
 * output. A line matches only when its first field equals the key exactly, case included. Quotes
 * around the version are dropped, and a version is cut to 32 characters. A key line without a
 * usable version returns false but empties the output; with no key line the output stays as it
 * was.
 */
#include "Common/CheckUpdates.h"

#include <gtest/gtest.h>

TEST(CheckUpdates, FindsTheVersionOfTheLineWhoseFirstFieldIsTheKey) {
    struct Case {
        const char* name;
        const char* list;
        bool found;
        const char* version;  // nullptr: left untouched
    } cases[] = {
        {"crlf", "Other,2.0\r\nMarrowbill,1.4.2\r\nThird,3\r\n", true, "1.4.2"},
        {"longer key containing the key comes first", "Marrowbill Pro,9.9\nMarrowbillX,8.8\nMarrowbill,1.2\n", true,
         "1.2"},
        {"only a longer key", "Marrowbill Pro,9.9\n", false, nullptr},
        {"key inside a version", "Other,Marrowbill\n", false, nullptr},
        {"quoted version", "Marrowbill,\"1.5\"\n", true, "1.5"},
        {"last line without line feed", "Other,1\nMarrowbill,2.0.1", true, "2.0.1"},
        {"nothing but separators", "Marrowbill, ,\t\r\n", false, ""},
        {"key without comma", "Marrowbill\n", false, ""},
        {"case matters", "marrowbill,1.0\n", false, nullptr},
        {"stray quote does not swallow the next lines", "Odd,\"1.0\nMarrowbill,3.1\n", true, "3.1"},
        {"long version is cut", "Marrowbill,1234567890123456789012345678901234567890\n", true,
         "12345678901234567890123456789012"},
        {"error page", "<html><body>Not Found</body></html>", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeding a value FindVersion never writes tells an output left alone apart from one
        // cleared to empty, as the "key without comma" and "nothing but separators" cases expect.
        wxString version = "untouched";
        EXPECT_EQ(CheckUpdates::FindVersion(wxString::FromUTF8(c.list), "Marrowbill", version), c.found);
        EXPECT_EQ(version, c.version ? wxString::FromUTF8(c.version) : wxString("untouched"));
    }
}

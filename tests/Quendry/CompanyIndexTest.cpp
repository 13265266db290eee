// Which folder a company opens: existing folders keep their cleaned name, distinct
// companies never share one, the index follows a company to its new name, and a
// missing or damaged index falls back to the cleaned name.
#include "Quendry/CompanyIndex.h"

#include "Common/SafeSave.h"
#include "Quendry/CompanyFiles.h"
#include "tests/support/Json.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

#include <set>
#include <vector>

namespace {

wxString U(const char* utf8) { return wxString::FromUTF8(utf8); }

// A folder as a download leaves it: its company information names the company and,
// when given, the identifier it came from.
void DownloadedFolder(const TempDir& docs, const wxString& folder, const wxString& company, const char* id = "") {
    wxFileName::Mkdir(docs.File(folder));
    JsonDocument info(rapidjson::kObjectType);
    JsonAllocator& a = info.GetAllocator();
    JsonValue companyInfo(rapidjson::kObjectType);
    SetJsonMember(companyInfo, "CompanyName", JsonUtf8String(company, a), a);
    SetJsonMember(info, "CompanyInfo", std::move(companyInfo), a);
    if (*id) SetJsonMember(info, "RealmId", JsonString(id, a), a);
    WriteBytes(docs.File(folder + "/" + kCompanyInfoFileName), JsonText(info));
}

TEST(CompanyFolders, DistinctCompaniesNeverShareAFolder) {
    const wxString longA = wxString('x', 210) + "A", longB = wxString('x', 210) + "B";
    struct Case {
        const char* name;
        wxString first, second;  // the first already has its folder (a download's)
    } cases[] = {
        {"umlauts", U("Müller GmbH"), U("Möller GmbH")},
        {"separators", "Smith/Jones", "Smith:Jones"},
        {"long names differing late", longA, longB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir docs;
        CompanyIndex index;
        const wxString first = ChooseCompanyFolder(docs.Path(), index, c.first, "");
        DownloadedFolder(docs, first, c.first);
        // A company authorised now sees from the download alone that the folder is another's.
        EXPECT_NE(ChooseCompanyFolder(docs.Path(), CompanyIndex(), c.second, "9130350000000002"), first);
        index.Record("", c.first, first);  // as its selection records it
        const wxString second = ChooseCompanyFolder(docs.Path(), index, c.second, "");
        EXPECT_NE(second, first);
        EXPECT_TRUE(second.StartsWith(first + "_")) << second;
        EXPECT_FALSE(CompanyFolderIn(docs.Path(), second).empty());
        // Each keeps its folder on the next selection, the identifier known or not.
        EXPECT_EQ(ChooseCompanyFolder(docs.Path(), index, c.first, ""), first);
        EXPECT_EQ(ChooseCompanyFolder(docs.Path(), index, c.second, ""), second);
        EXPECT_EQ(ChooseCompanyFolder(docs.Path(), index, c.second, "9130350000000002"), second);
    }
}

TEST(CompanyFolders, ExistingFoldersKeepTheirNameAndEveryNameGetsOne) {
    TempDir docs;
    CompanyIndex index;
    // A folder of an earlier version, its company's own, and an empty one.
    DownloadedFolder(docs, "Fernbrook_Joinery", "Fernbrook Joinery");
    wxFileName::Mkdir(docs.File("Empty_Co"));
    EXPECT_EQ(ChooseCompanyFolder(docs.Path(), index, "Fernbrook Joinery", ""), "Fernbrook_Joinery");
    EXPECT_EQ(ChooseCompanyFolder(docs.Path(), index, "Fernbrook Joinery", "9130350000000001"), "Fernbrook_Joinery");
    EXPECT_EQ(ChooseCompanyFolder(docs.Path(), index, "Empty Co", ""), "Empty_Co");
    // Names that leave nothing of themselves still get distinct folders.
    std::set<wxString> folders;
    for (const wxString& name : {U("株式会社"), U("有限会社"), wxString("***")}) {
        const wxString folder = ChooseCompanyFolder(docs.Path(), index, name, "");
        EXPECT_TRUE(folder.StartsWith("Company_")) << folder;
        EXPECT_FALSE(CompanyFolderIn(docs.Path(), folder).empty());
        folders.insert(folder);
    }
    EXPECT_EQ(folders.size(), 3u);
    // Another identifier in the folder's company information: the folder is not this company's.
    DownloadedFolder(docs, "Acme", "Acme", "9130350000000099");
    EXPECT_NE(ChooseCompanyFolder(docs.Path(), index, "Acme", "9130350000000001"), "Acme");
    EXPECT_EQ(ChooseCompanyFolder(docs.Path(), index, "Acme", "9130350000000099"), "Acme");
    // A company information that cannot be read tells nothing of whose the folder is: a
    // company authorised now goes elsewhere, a stored one keeps the folder its name gave.
    wxFileName::Mkdir(docs.File("Cut_Co"));
    WriteBytes(docs.File(wxString("Cut_Co/") + kCompanyInfoFileName), "{\"CompanyInfo\":{\"CompanyName\":\"Cu");
    EXPECT_NE(ChooseCompanyFolder(docs.Path(), index, "Cut Co", "9130350000000001"), "Cut_Co");
    EXPECT_EQ(ChooseCompanyFolder(docs.Path(), index, "Cut Co", ""), "Cut_Co");
}

// Whether a signed-in company is the folder's: an identifier known for the folder (its
// company information, the index, the stored entry) decides; without one every name
// known for it must be the signed-in one; a company information that cannot be read is
// no company information.
TEST(CompanyFolders, ASignedInCompanyIsTheFoldersOnlyWhenShown) {
    const char* const A = "9130350000000001";
    const char* const B = "9130350000000002";
    const std::string cut = "{\"CompanyInfo\":{\"CompanyName\":\"Acme\",\"Coun";
    enum Info { WithId, WithoutId, Cut, NotCompanyInfo, Missing };
    struct Case {
        const char* name;
        Info info;
        std::vector<CompanyIndexEntry> index;
        const char* selected;
        const char* id;
        const char* signedIn;
        CompanyMatch::Verdict verdict;
        const char* expected;
    } cases[] = {
        {"folder's identifier, renamed online", WithId, {}, "Acme", A, "Acme New", CompanyMatch::Same, ""},
        {"folder's identifier, another company", WithId, {{A, "Acme", "Acme"}}, "Acme", B, "Birch",
         CompanyMatch::Other, "Acme"},
        {"old folder, same name", WithoutId, {}, "Acme", A, "Acme", CompanyMatch::Same, ""},
        {"old folder, another name", WithoutId, {}, "Acme", B, "Birch", CompanyMatch::Unproven, "Acme"},
        {"cut, another name", Cut, {}, "Acme", B, "Birch", CompanyMatch::Unproven, "Acme"},
        {"cut, same name", Cut, {}, "Acme", A, "Acme", CompanyMatch::Same, ""},
        {"not company information", NotCompanyInfo, {}, "Acme", B, "Birch", CompanyMatch::Unproven, "Acme"},
        {"cut, no name known", Cut, {}, "", B, "Birch", CompanyMatch::Unproven, "Acme"},
        {"missing, another name", Missing, {}, "Acme", B, "Birch", CompanyMatch::Unproven, "Acme"},
        {"missing, nothing known", Missing, {}, "", B, "Birch", CompanyMatch::Same, ""},
        {"index's identifier, renamed", Cut, {{A, "Acme", "Acme"}}, "Acme", A, "Acme New", CompanyMatch::Same,
         ""},
        {"index's identifier, another", Missing, {{A, "Acme", "acme"}}, "", B, "Birch", CompanyMatch::Other,
         "Acme"},
        {"index's names, none signed in", Missing, {{"", "Acme Old", "Acme"}, {"", "Acme", "Acme"}}, "", B, "Birch",
         CompanyMatch::Unproven, "Acme"},
        {"index's names, an older one", Missing, {{"", "Acme Old", "Acme"}, {"", "Acme", "Acme"}}, "", A,
         "Acme Old", CompanyMatch::Same, ""},
        {"index of another folder", Missing, {{B, "Birch", "Birch"}}, "Acme", B, "Birch", CompanyMatch::Unproven,
         "Acme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir docs;
        const wxString infoFile = docs.File(wxString("Acme/") + kCompanyInfoFileName);
        if (c.info == Missing)
            wxFileName::Mkdir(docs.File("Acme"));
        else
            DownloadedFolder(docs, "Acme", "Acme", c.info == WithId ? A : "");
        if (c.info == Cut) WriteBytes(infoFile, cut);
        if (c.info == NotCompanyInfo) WriteBytes(infoFile, "{\"QueryResponse\":{}}");
        CompanyIndex index;
        index.entries = c.index;
        if (!c.index.empty()) {
            ASSERT_TRUE(index.Save(docs.Path()));
        }
        const CompanyMatch match = MatchFolderCompany(docs.File("Acme"), c.selected, c.id, c.signedIn);
        EXPECT_EQ(match.verdict, c.verdict);
        if (c.verdict != CompanyMatch::Same) {
            EXPECT_EQ(match.expected, c.expected);
        }
    }
}

TEST(CompanyFolders, TheIndexFollowsTheCompanyToItsNewName) {
    TempDir docs;
    CompanyIndex index;
    DownloadedFolder(docs, "Acme_Old_Pty_Ltd", "Acme Old Pty Ltd", "9130350000000001");
    ASSERT_TRUE(index.Record("9130350000000001", "Acme Old Pty Ltd", "Acme_Old_Pty_Ltd"));
    EXPECT_FALSE(index.Record("", "Acme Old Pty Ltd", "Acme_Old_Pty_Ltd")) << "an identifier known is kept";
    ASSERT_TRUE(index.Record("9130350000000001", "Acme New Pty Ltd", "Acme_Old_Pty_Ltd"));
    ASSERT_TRUE(index.Save(docs.Path()));

    CompanyIndex again;
    ASSERT_TRUE(again.Load(docs.Path()));
    EXPECT_EQ(again.Text(), index.Text());
    for (const char* name : {"Acme Old Pty Ltd", "Acme New Pty Ltd"})
        EXPECT_EQ(ChooseCompanyFolder(docs.Path(), again, name, ""), "Acme_Old_Pty_Ltd") << name;
    // Authorised anew under yet another name: the identifier finds the folder.
    EXPECT_EQ(ChooseCompanyFolder(docs.Path(), again, "Acme Newest", "9130350000000001"), "Acme_Old_Pty_Ltd");
    // Another company now called by the old name has a folder of its own.
    EXPECT_NE(ChooseCompanyFolder(docs.Path(), again, "Acme Old Pty Ltd", "9130350000000077"), "Acme_Old_Pty_Ltd");

    // A failed save leaves the index as it was.
    SafeSave::FailNextSaveAt(SafeSave::Step::Rename);
    CompanyIndex other;
    other.Record("", "Someone Else", "Someone_Else");
    EXPECT_FALSE(other.Save(docs.Path()));
    ASSERT_TRUE(again.Load(docs.Path()));
    EXPECT_EQ(again.Text(), index.Text());
}

// The index file's bytes as every earlier version wrote them, so that one reads the other's.
TEST(CompanyFolders, TheIndexFileKeepsItsLayout) {
    CompanyIndex index;
    EXPECT_EQ(index.Text(), "{\n \"Companies\": []\n}\n");
    index.Record("9130350000000001", "Acme New Pty Ltd", "Acme_Old_Pty_Ltd");
    index.Record("", U("Müller \"Q\" \\ Co\t"), "M_ller_Q_Co");
    const std::string text = U("{\n"
                               " \"Companies\": [\n"
                               "  {\n"
                               "   \"Folder\": \"Acme_Old_Pty_Ltd\",\n"
                               "   \"Id\": \"9130350000000001\",\n"
                               "   \"Name\": \"Acme New Pty Ltd\"\n"
                               "  },\n"
                               "  {\n"
                               "   \"Folder\": \"M_ller_Q_Co\",\n"
                               "   \"Id\": \"\",\n"
                               "   \"Name\": \"Müller \\\"Q\\\" \\\\ Co\\t\"\n"
                               "  }\n"
                               " ]\n"
                               "}\n")
                                 .utf8_string();
    EXPECT_EQ(index.Text(), text);
    CompanyIndex again;
    ASSERT_TRUE(again.Parse(text));
    ASSERT_EQ(again.entries.size(), 2u);
    EXPECT_EQ(again.entries[1].name, U("Müller \"Q\" \\ Co\t"));
}

TEST(CompanyFolders, AMissingOrDamagedIndexFallsBackToTheCleanedName) {
    const char* const damaged[] = {
        "",
        "{\"Companies\":[{\"Id\":\"1\",\"Name\":\"Acme New\",\"Folder\":\"Acme_Old\"",  // cut short
        "[1,2,3]",
        "{\"Companies\":{\"Name\":\"Acme New\"}}",
        // Entries that would lead outside the storage folder, or name nothing.
        "{\"Companies\":[{\"Name\":\"Acme New\",\"Folder\":\"../Acme_Old\"},{\"Name\":\"Acme New\",\"Folder\":\"..\"},"
        "{\"Name\":\"Acme New\",\"Folder\":\"/tmp\"},{\"Name\":\"\",\"Folder\":\"Acme_Old\"},"
        "{\"Name\":\"Acme New\",\"Folder\":7}]}",
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        TempDir docs;
        WriteBytes(docs.File(kCompanyIndexFileName), text);
        CompanyIndex index;
        index.Load(docs.Path());
        EXPECT_TRUE(index.entries.empty());
        EXPECT_EQ(ChooseCompanyFolder(docs.Path(), index, "Acme New", ""), "Acme_New");
    }
    TempDir none;
    CompanyIndex index;
    EXPECT_FALSE(index.Load(none.Path()));
    EXPECT_EQ(ChooseCompanyFolder(none.Path(), index, "Acme New", ""), "Acme_New");
    EXPECT_EQ(ChooseCompanyFolder("", index, "Acme New", ""), "");
}

}  // namespace

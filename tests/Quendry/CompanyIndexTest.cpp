// Which folder a company opens: existing folders keep their cleaned name, distinct
// companies never share one, the index follows a company to its new name, and a
// missing or damaged index falls back to the cleaned name.
#include "Quendry/CompanyIndex.h"

#include "Common/SafeSave.h"
#include "Quendry/CompanyFiles.h"
#include "Common/ComLog.h"
#include "Common/TextHelpers.h"
#include "tests/support/Json.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

#include <algorithm>
#include <map>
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
    // company authorised now goes elsewhere, a stored one only on the user's word.
    wxFileName::Mkdir(docs.File("Cut_Co"));
    WriteBytes(docs.File(wxString("Cut_Co/") + kCompanyInfoFileName), "{\"CompanyInfo\":{\"CompanyName\":\"Cu");
    EXPECT_NE(ChooseCompanyFolder(docs.Path(), index, "Cut Co", "9130350000000001"), "Cut_Co");
    const CompanyFolderChoice cut = FindCompanyFolder(docs.Path(), index, "Cut Co", "");
    EXPECT_EQ(cut.folder, "");
    EXPECT_EQ(cut.unproven, std::vector<wxString>{"Cut_Co"});
}

// A company authorised now moves into the folder its name cleans to only when that folder
// is free or shown to be its own: company files there without a readable company
// information, and without an index entry naming the folder for this company, are
// another company's as far as anyone can tell (a company of that name deleted and made
// again online, "Möller GmbH" in "Müller GmbH"'s folder, or this company's own
// interrupted first download). Such a folder is passed over, named in the log, and left
// byte for byte as it was; a stored company keeps the folder its name gives.
TEST(CompanyFolders, ANewCompanyNeverMovesIntoAFolderItCannotProveItsOwn) {
    const char* const A = "9130350000000001";
    const char* const B = "9130350000000002";
    enum Content { Nothing, UserFiles, Lists, Unsent, CutInfo, OwnInfo, OthersInfo };
    struct Case {
        const char* what;
        Content content;
        std::vector<CompanyIndexEntry> index;
        const char* name;  // the company authorised, with identifier B
        bool passedOver;
    } cases[] = {
        {"empty folder", Nothing, {}, "Demo Company Pty Ltd", false},
        {"only the user's own files", UserFiles, {}, "Demo Company Pty Ltd", false},
        {"an earlier company's lists", Lists, {}, "Demo Company Pty Ltd", true},
        {"an earlier company's unsent invoice", Unsent, {}, "Demo Company Pty Ltd", true},
        {"a cut company information", CutInfo, {}, "Demo Company Pty Ltd", true},
        {"another name cleaning to the folder", Lists, {}, "Demo_Company Pty Ltd", true},
        {"its own interrupted first download, not indexed", Lists, {}, "Demo Company Pty Ltd", true},
        // The index is no proof: only a company file says whose a folder is.
        {"its own first download, indexed", Lists, {{B, "Demo Company Pty Ltd", "Demo_Company_Pty_Ltd"}},
         "Demo Company Pty Ltd", true},
        {"indexed by name only", Lists, {{"", "Demo Company Pty Ltd", "Demo_Company_Pty_Ltd"}},
         "Demo Company Pty Ltd", true},
        {"indexed for another", Lists, {{A, "Demo Company Pty Ltd", "Demo_Company_Pty_Ltd"}}, "Demo Company Pty Ltd",
         true},
        {"empty, indexed for another", Nothing, {{A, "Demo Company Pty Ltd", "Demo_Company_Pty_Ltd"}},
         "Demo Company Pty Ltd", true},
        {"its own company information", OwnInfo, {}, "Demo Company Pty Ltd", false},
        {"another's company information", OthersInfo, {}, "Demo Company Pty Ltd", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir docs;
        const wxString folder = "Demo_Company_Pty_Ltd";
        const wxString path = docs.File(folder);
        wxFileName::Mkdir(path);
        const auto put = [&](const char* name, const std::string& bytes) { WriteBytes(path + "/" + name, bytes); };
        if (c.content == UserFiles) {
            put("Invoice#OLD-9.pdf", "%PDF-1.4");
            put("notes.backup.tmp", "notes");
        }
        if (c.content == Lists || c.content == Unsent || c.content == CutInfo) {
            put("QuickBooks-Term-1.json", "{\"QueryResponse\":{}}");
            put("QuickBooks-Customer-1.json", "{\"QueryResponse\":{}}");
        }
        if (c.content == Unsent) {
            wxRemoveFile(path + "/QuickBooks-Term-1.json");
            wxRemoveFile(path + "/QuickBooks-Customer-1.json");
            put(kNewInvoicesFileName, "\xEF\xBB\xBFOLD-9");
        }
        if (c.content == CutInfo) put(kCompanyInfoFileName, "{\"CompanyInfo\":{\"CompanyName\":\"De");
        if (c.content == OwnInfo) DownloadedFolder(docs, folder, c.name, B);
        if (c.content == OthersInfo) DownloadedFolder(docs, folder, "Demo Company Pty Ltd", A);
        CompanyIndex index;
        index.entries = c.index;
        const auto before = FilesStartingWith(path, "");
        const size_t logStart = ReadBytes(ComLog().logPath).size();

        const wxString chosen = ChooseCompanyFolder(docs.Path(), index, c.name, B);
        if (!c.passedOver) {
            EXPECT_EQ(chosen, folder);
            continue;
        }
        EXPECT_NE(chosen, folder);
        EXPECT_TRUE(chosen.StartsWith(CleanFileName(c.name) + "_")) << chosen;
        EXPECT_EQ(chosen.length(), CleanFileName(c.name).length() + 9) << chosen;
        EXPECT_FALSE(CompanyFolderIn(docs.Path(), chosen).empty());
        const std::string logged = ReadBytes(ComLog().logPath).substr(logStart);
        EXPECT_NE(logged.find(std::string("Folder passed over")), std::string::npos) << logged;
        EXPECT_NE(logged.find(std::string(CompanyFolderIn(docs.Path(), folder).utf8_str())), std::string::npos)
            << logged;
        EXPECT_EQ(FilesStartingWith(path, ""), before) << "the folder passed over is left byte for byte";
        // A stored company of that name (no identifier known) opens the folder its name
        // gives where its company file names it, and never one that says nothing without
        // the user's word.
        const CompanyFolderChoice stored = FindCompanyFolder(docs.Path(), CompanyIndex(), c.name, "");
        if (c.content == OthersInfo) {
            EXPECT_EQ(stored.folder, CleanFileName(c.name));
        } else if (c.content == Nothing) {
            EXPECT_EQ(stored.free, folder);
        } else {
            EXPECT_EQ(stored.folder, "");
            EXPECT_EQ(stored.unproven, std::vector<wxString>{folder});
            EXPECT_EQ(stored.free, chosen);
        }
    }

    // Two names that clean to one folder: the second company, authorised now, gets a
    // folder of its own beside the first one's download, whose company file is gone.
    TempDir docs;
    const wxString mueller = U("Müller GmbH"), moeller = U("Möller GmbH");
    const wxString first = ChooseCompanyFolder(docs.Path(), CompanyIndex(), mueller, "");
    ASSERT_EQ(first, CleanFileName(moeller));
    DownloadedFolder(docs, first, mueller);
    WriteBytes(docs.File(first + "/" + kNewInvoicesFileName), "\xEF\xBB\xBFOLD-9");
    ASSERT_TRUE(wxRemoveFile(docs.File(first + "/" + kCompanyInfoFileName)));
    const wxString second = ChooseCompanyFolder(docs.Path(), CompanyIndex(), moeller, B);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second.StartsWith(first + "_")) << second;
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

// A stored company (its identifier not known until the password is given) finds its
// folder by the company files, whatever became of the index: intact, missing, cut, or
// left behind when the storage folder was copied. Each company opens the folder that
// holds its unsent invoice, selecting again gives the same folder, a Sync of the other
// company is never taken for it, and the other company's folder stays as it was.
TEST(CompanyFolders, AStoredCompanyFindsItsFolderByItsCompanyFile) {
    const char* const A = "9130350000000001";
    const char* const B = "9130350000000002";
    const wxString demo = "Demo Company Pty Ltd", mueller = U("Müller GmbH"), moeller = U("Möller GmbH");
    struct Folder {
        const char* folder;
        wxString company;  // named by its company file; empty: none there
        const char* id;
        const char* unsent;
    };
    struct Company {
        wxString name;
        const char* id;
        const char* folder;  // the one it opens
    };
    struct Setup {
        const char* what;
        std::vector<Folder> folders;
        std::vector<Company> companies;  // selected in this order
        bool sameName;                   // by name alone no folder is chosen
    } setups[] = {
        {"an earlier company's folder without a company file",
         {{"Demo_Company_Pty_Ltd", "", "", "OLD-9"}, {"Demo_Company_Pty_Ltd_9d2f6abe", demo, B, "NEW-1"}},
         {{demo, B, "Demo_Company_Pty_Ltd_9d2f6abe"}},
         false},
        {"two names that clean alike",
         {{"M_ller_GmbH", mueller, A, "MU-1"}, {"M_ller_GmbH_4337404c", moeller, B, "MO-1"}},
         {{moeller, B, "M_ller_GmbH_4337404c"}, {mueller, A, "M_ller_GmbH"}},
         false},
        {"two companies of one name",
         {{"Demo_Company_Pty_Ltd", demo, A, "OLD-9"}, {"Demo_Company_Pty_Ltd_9d2f6abe", demo, B, "NEW-1"}},
         {{demo, B, "Demo_Company_Pty_Ltd_9d2f6abe"}, {demo, A, "Demo_Company_Pty_Ltd"}},
         true},
    };
    enum IndexState { Intact, Missing, Cut, CopiedWithout };
    const char* const states[] = {"index intact", "index missing", "index cut", "copied without the index"};
    for (const Setup& setup : setups)
        for (const IndexState state : {Intact, Missing, Cut, CopiedWithout}) {
            SCOPED_TRACE(std::string(setup.what) + ", " + states[state]);
            TempDir first, copy;
            CompanyIndex written;
            for (const Folder& f : setup.folders) {
                if (f.company.empty())
                    wxFileName::Mkdir(first.File(f.folder));
                else
                    DownloadedFolder(first, f.folder, f.company, f.id);
                if (f.company.empty()) WriteBytes(first.File(wxString(f.folder) + "/QuickBooks-Term-1.json"), "{}");
                WriteBytes(first.File(wxString(f.folder) + "/" + kNewInvoicesFileName),
                           std::string("\xEF\xBB\xBF") + f.unsent);
                if (*f.id) written.Record(f.id, f.company, f.folder);
            }
            ASSERT_TRUE(written.Save(first.Path()));
            const TempDir& docs = state == CopiedWithout ? copy : first;
            if (state == Missing) ASSERT_TRUE(wxRemoveFile(first.File(kCompanyIndexFileName)));
            if (state == Cut) {
                const std::string bytes = ReadBytes(first.File(kCompanyIndexFileName));
                WriteBytes(first.File(kCompanyIndexFileName), bytes.substr(0, bytes.size() / 2));
            }
            if (state == CopiedWithout)
                for (const Folder& f : setup.folders) {
                    wxFileName::Mkdir(copy.File(f.folder));
                    for (const auto& [name, bytes] : FilesStartingWith(first.File(f.folder), ""))
                        WriteBytes(copy.File(wxString(f.folder) + "/" + name), bytes);
                }
            std::map<wxString, std::map<wxString, std::string>> before;
            for (const Folder& f : setup.folders) before[f.folder] = FilesStartingWith(docs.File(f.folder), "");

            CompanyIndex index;
            index.Load(docs.Path());
            for (int round = 0; round < 2; ++round)
                for (const Company& c : setup.companies) {
                    SCOPED_TRACE(wxString::Format("%s, round %i", c.name, round + 1).utf8_string());
                    CompanyFolderChoice found = FindCompanyFolder(docs.Path(), index, c.name, "");
                    if (setup.sameName) {
                        EXPECT_TRUE(found.needsId);
                        EXPECT_EQ(found.folder, "");
                        EXPECT_EQ(found.named.size(), 2u);
                        // The identifier, read from the stored entry, decides.
                        found = FindCompanyFolder(docs.Path(), index, c.name, c.id);
                    }
                    ASSERT_EQ(found.folder, c.folder);
                    // As the selection records it: what the folder's company file says.
                    index.Record(FolderCompanyId(docs.File(found.folder)), c.name, found.folder);
                    EXPECT_NE(ReadBytes(docs.File(found.folder + "/" + kNewInvoicesFileName))
                                  .find(std::find_if(setup.folders.begin(), setup.folders.end(),
                                                     [&](const Folder& f) { return found.folder == f.folder; })
                                            ->unsent),
                              std::string::npos);
                    // A Sync signed in as this company runs there; as any other, never.
                    const wxString path = docs.File(found.folder);
                    EXPECT_EQ(MatchFolderCompany(path, c.name, c.id, c.name).verdict, CompanyMatch::Same);
                    for (const Company& other : setup.companies)
                        if (other.id != c.id) {
                            EXPECT_NE(MatchFolderCompany(path, c.name, other.id, other.name).verdict,
                                      CompanyMatch::Same);
                        }
                }
            for (const Folder& f : setup.folders) EXPECT_EQ(FilesStartingWith(docs.File(f.folder), ""), before[f.folder]);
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
    EXPECT_EQ(ChooseCompanyFolder(docs.Path(), again, "Acme Old Pty Ltd", ""), "Acme_Old_Pty_Ltd");
    // Under the new name the folder's company file still names the old one: only the
    // identifier, read from the stored entry, shows it is the company's.
    const CompanyFolderChoice renamed = FindCompanyFolder(docs.Path(), again, "Acme New Pty Ltd", "");
    EXPECT_TRUE(renamed.needsId);
    EXPECT_EQ(renamed.folder, "");
    EXPECT_EQ(ChooseCompanyFolder(docs.Path(), again, "Acme New Pty Ltd", "9130350000000001"), "Acme_Old_Pty_Ltd");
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

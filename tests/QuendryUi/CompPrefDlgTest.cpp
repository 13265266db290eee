#include "Common/InstallConfig.h"
#include "Quendry/ui/CompPrefDlg.h"

#include "tests/support/CloseBox.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/FileDialogAnswer.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestFiles.h"

#include <wx/image.h>
#include <wx/stdpaths.h>

#include <wx/app.h>

#include <memory>

namespace {

const char* const kDefaultBlock = "Citizen Plumbing\n1 Main St\nSydney NSW 2000\nABN 12 345 678 901";

class CompPrefDlgTest : public ::testing::Test {
protected:
    void SetUp() override { parent = new HelpCountingFrame; }
    void TearDown() override { parent->Destroy(); }

    std::unique_ptr<CompPrefDlg> MakeDialog() {
        auto dlg = std::make_unique<CompPrefDlg>(parent, "Company Preferences");
        dlg->companyName = "Citizen Plumbing";
        dlg->defaultAddressBlock = kDefaultBlock;
        return dlg;
    }

    HelpCountingFrame* parent = nullptr;
};

}  // namespace

// An address block equal to the default is stored empty, so the default keeps applying.
TEST_F(CompPrefDlgTest, AddressBlockStoresOnlyADifferentBlock) {
    struct Case {
        const char* stored;  // addressBlock when opened
        const char* shown;
        const char* typed;  // null: left untouched
        const char* result;
    };
    const Case cases[] = {
        {"", kDefaultBlock, nullptr, ""},
        {"", kDefaultBlock, "", ""},
        {"", kDefaultBlock, "Citizen Plumbing\nABN 1", "Citizen Plumbing\nABN 1"},
        {"Own block", "Own block", nullptr, "Own block"},
        {"Own block", "Own block", kDefaultBlock, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + "/" + (c.typed ? c.typed : "untouched"));
        auto dlg = MakeDialog();
        dlg->addressBlock = c.stored;
        const int result = RunModal(*dlg, {[&] {
            EXPECT_EQ(c.shown, dlg->addressText->GetValue());
            if (c.typed) dlg->addressText->ChangeValue(c.typed);
            Click(dlg->okButton);
        }});
        EXPECT_EQ(wxID_OK, result);
        EXPECT_EQ(c.result, dlg->addressBlock);
    }
}

TEST_F(CompPrefDlgTest, MembersTravelToTheControlsAndBack) {
    for (const bool included : {true, false}) {
        SCOPED_TRACE(included);
        auto dlg = MakeDialog();
        dlg->gstIncluded = included;
        dlg->useCompanyFolder = !included;
        dlg->invoiceLimit = 5000;
        dlg->logoFile = "logo.png";
        dlg->formatFile = "/opt/forms/format1.xml";
        const int result = RunModal(*dlg, {[&] {
            EXPECT_EQ("Citizen Plumbing", dlg->companyNameField->GetValue());
            EXPECT_EQ(included, dlg->includeGstButton->GetValue());
            EXPECT_EQ(!included, dlg->excludeGstButton->GetValue());
            EXPECT_EQ(!included, dlg->useCompanyFolderBox->GetValue());
            EXPECT_EQ("5000", dlg->limitField->GetValue());
            EXPECT_EQ("logo.png", dlg->logoField->GetValue());
            if (included) SaveSnapshot(dlg.get(), "CompPrefDlg");
            // Flip everything.
            (included ? dlg->excludeGstButton : dlg->includeGstButton)->SetValue(true);
            Toggle(dlg->useCompanyFolderBox, included);
            dlg->limitField->ChangeValue("4294967295");
            dlg->logoField->ChangeValue("/srv/other.jpg");
            Click(dlg->okButton);
        }});
        EXPECT_EQ(wxID_OK, result);
        EXPECT_EQ(!included, dlg->gstIncluded);
        EXPECT_EQ(included, dlg->useCompanyFolder);
        EXPECT_EQ(4294967295u, dlg->invoiceLimit);
        EXPECT_EQ("/srv/other.jpg", dlg->logoFile);
        EXPECT_EQ("/opt/forms/format1.xml", dlg->formatFile);
    }
}

// The number must be a 32-bit unsigned value: what cannot be read keeps the dialog
// open without a message; typing refuses what would leave the range.
TEST_F(CompPrefDlgTest, NumberFieldTakesOnlyAnUnsigned32BitValue) {
    for (const char* typed : {"", "4294967296", "12x"}) {
        SCOPED_TRACE(typed);
        auto dlg = MakeDialog();
        const int result = RunModal(*dlg, {[&] {
            dlg->limitField->ChangeValue(typed);
            Click(dlg->okButton);  // a message box would fail the driver's hooks
        }});
        EXPECT_EQ(kStillOpen, result);
    }
    auto dlg = MakeDialog();
    RunModal(*dlg, {[&] {
        dlg->limitField->SetFocus();
        EXPECT_TRUE(TypeCharRefused(dlg->limitField, 'a'));
        EXPECT_TRUE(TypeCharRefused(dlg->limitField, '-'));
        dlg->limitField->ChangeValue("4294967295");
        dlg->limitField->SetInsertionPointEnd();
        EXPECT_TRUE(TypeCharRefused(dlg->limitField, '0'));
        dlg->limitField->ChangeValue("429496729");
        dlg->limitField->SetInsertionPointEnd();
        EXPECT_FALSE(TypeCharRefused(dlg->limitField, '5'));
    }});
}

// Browse opens the file dialog where the stored file lies (a bare logo name in the
// documents folder, a bare template name in the resources folder) with its name preset;
// a chosen file shows with its full path, a cancelled dialog changes nothing.
TEST_F(CompPrefDlgTest, BrowsePicksAFileThroughTheFileDialog) {
    auto dlg = MakeDialog();
    TempDir program;
    const wxString resources = program.File("resources");
    ASSERT_TRUE(wxMkdir(resources));
    SetProgramFolderForTests(program.Path());
    TempDir pictures;
    WriteBytes(pictures.File("Logo.PNG"), "x");
    WriteBytes(pictures.File("format2.xml"), "<x/>");
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);

    dlg->logoFile = "logo.png";
    dlg->formatFile = "format1.xml";
    Seen logo, format, cancelled;
    const int result = RunModal(*dlg, {[&] {
        wxTEST_DIALOG(Click(dlg->logoBrowseButton), FileAnswer(logo, pictures.File("Logo.PNG")));
        wxTEST_DIALOG(Click(dlg->formatBrowseButton), FileAnswer(format, pictures.File("format2.xml")));
        dlg->logoField->ChangeValue(pictures.File("typed.png"));
        wxTEST_DIALOG(Click(dlg->logoBrowseButton), FileAnswer(cancelled, "", wxID_CANCEL));
        EXPECT_EQ(pictures.File("typed.png"), dlg->logoField->GetValue());
        EXPECT_EQ(pictures.File("format2.xml"), dlg->formatField->GetValue());
        Click(dlg->cancelButton);
    }});
    SetProgramFolderForTests(wxString());
    EXPECT_EQ(wxID_CANCEL, result);

    EXPECT_EQ("Select Logo Image File", logo.title);
    EXPECT_EQ(wxStandardPaths::Get().GetAppDocumentsDir(), logo.folder);
    EXPECT_EQ("logo.png", logo.name);
    // GTK's patterns are case-sensitive: each extension comes in both cases.
    const wxString shown = logo.wildcard.BeforeFirst('|');
    const wxString patterns = logo.wildcard.AfterFirst('|');
    EXPECT_TRUE(shown.StartsWith("Image Files (*.")) << shown;
    EXPECT_NE(wxNOT_FOUND, shown.Find(";*.png;")) << shown;
    EXPECT_NE(wxNOT_FOUND, shown.Find(";*.jpg;*.jpeg;")) << shown;
    EXPECT_NE(wxNOT_FOUND, patterns.Find("*.png;*.PNG")) << patterns;
    EXPECT_NE(wxNOT_FOUND, patterns.Find("*.jpeg;*.JPEG")) << patterns;
    EXPECT_EQ(wxNOT_FOUND, logo.wildcard.Find("*.;")) << logo.wildcard;

    EXPECT_EQ("Select Invoice Format File", format.title);
    EXPECT_EQ(resources, format.folder);
    EXPECT_EQ("format1.xml", format.name);
    EXPECT_EQ("Invoice Format Files (*.xml)|*.xml||", format.wildcard);

    // The second logo dialog started where the typed path points.
    EXPECT_EQ(pictures.Path(), cancelled.folder);
    EXPECT_EQ("typed.png", cancelled.name);
    EXPECT_EQ(pictures.File("typed.png"), dlg->logoFile);
    EXPECT_EQ(pictures.File("format2.xml"), dlg->formatFile);
}

// F1 and a command the dialog does not handle go to the parent; Esc and the close box
// (as the window manager presses it) cancel and hand back nothing typed.
TEST_F(CompPrefDlgTest, F1GoesToTheParentAndEscOrCloseBoxCancels) {
    for (const bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "close box" : "Esc");
        auto dlg = MakeDialog();
        const int before = parent->helpRequests;
        const int result = RunModal(*dlg, {
            [&] {
                EXPECT_TRUE(PressKey(dlg->limitField, WXK_F1));
                wxCommandEvent unhandled(wxEVT_MENU, wxID_HELP_CONTEXT);
                unhandled.SetEventObject(dlg->limitField);
                dlg->limitField->ProcessWindowEvent(unhandled);
            },
            [&] {
                // Timers outrank idle time under load: deliver the queued commands first.
                wxTheApp->ProcessPendingEvents();
                EXPECT_EQ(before + 2, parent->helpRequests);
                dlg->limitField->ChangeValue("1234");
                if (byClose)
                    EXPECT_TRUE(PressCloseBox(dlg.get()));
                else
                    PressKey(dlg->limitField, WXK_ESCAPE);
            },
        });
        EXPECT_EQ(wxID_CANCEL, result);
        EXPECT_EQ(999999u, dlg->invoiceLimit);
    }
}

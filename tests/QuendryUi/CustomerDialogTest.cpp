#include "Quendry/CompanyFiles.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/ui/CustomerDialog.h"

#include "tests/support/CloseBox.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/GuiWait.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestFiles.h"


#include <wx/app.h>

#include <memory>
#include <string>

namespace {

const char* const kCustomerExists = "A Customer with this Display Name already exists!";
const char* const kEmployeeExists =
    "An Employee with this Display Name already exists!\nCustomer Display Name must be unique across all "
    "Customers, Employees and Suppliers.";
const char* const kSupplierExists =
    "A Supplier with this Display Name already exists!\nCustomer Display Name must be unique across all "
    "Customers, Employees and Suppliers.";
const char* const kEmptyName = "The Customer Display Name can not be empty!";
const char* const kColonInName = "The Customer Display Name can not contain a colon (:)!";
const char* const kEmailTooLong = "Invalid email address.\nThe email address can have at most 100 characters.";
// The longest e-mail text the online service keeps, and one character more.
const std::string kEmail100 = std::string(88, 'a') + "@example.com";
const std::string kEmail101 = "b" + kEmail100;

// Answers the dialog's warning box with OK and notes what it said.
class WarningAnswer : public wxExpectModalBase<wxMessageDialog, WarningAnswer> {
public:
    explicit WarningAnswer(wxString& seen) : seen_(&seen) {}

protected:
    int OnInvoked(wxMessageDialog* box) const override {
        *seen_ = box->GetMessage();
        EXPECT_EQ("Warning", box->GetTitle());
        EXPECT_TRUE(box->GetMessageDialogStyle() & wxICON_EXCLAMATION);
        return wxID_OK;
    }

private:
    wxString* seen_;
};

void WriteNamePage(const TempDir& dir, const char* file, const char* entity, const char* name) {
    WriteBytes(dir.File(file), std::string(R"({"QueryResponse":{")") + entity + R"(":[{"DisplayName":")" + name +
                                   R"("}]}})");
}

CustomerRecord NewCustomer(const char* name, const char* family) {
    CustomerRecord c;
    c.Id = "new";
    c.DisplayName = name;
    c.FamilyName = family;
    return c;
}

// A company with one downloaded customer, one employee, one supplier and two new
// customers; the new-customers file does not exist until a save writes it.
struct Company {
    Company() {
        lists.companyFolder = dir.Path();
        QBCustomerRecord downloaded;
        downloaded.Active = true;
        downloaded.Id = "7";
        downloaded.DisplayName = "Acme Pty Ltd";
        lists.customers["7"] = downloaded;
        WriteNamePage(dir, wxString::Format(kEmployeeFileName, 1), "Employee", "Emma Employee");
        WriteNamePage(dir, wxString::Format(kVendorFileName, 1), "Vendor", "Vic Vendor");
        lists.newCustomers = {NewCustomer("First New", "First"), NewCustomer("Second New", "Second")};
        lists.newCustomers[0].Uploaded = true;  // an edit keeps it as it was
    }
    wxString SavedFile() const { return dir.File(kNewCustomersFileName); }

    TempDir dir;
    QBRefLists lists;
};

class CustomerDialogTest : public ::testing::Test {
protected:
    void SetUp() override { parent = new HelpCountingFrame; }
    void TearDown() override { parent->Destroy(); }

    std::unique_ptr<CustomerDialog> MakeDialog(Company& company) {
        auto dlg = std::make_unique<CustomerDialog>(parent, "Customer Information");
        dlg->refLists = &company.lists;
        return dlg;
    }

    HelpCountingFrame* parent = nullptr;
};

}  // namespace

// SAVE over name x mode: the warning shown (none when saved) and what is stored.
TEST_F(CustomerDialogTest, SaveRefusesTakenNamesAndStoresTheRest) {
    struct Case {
        bool edit;  // edits "First New"
        const char* typed;
        const char* warning;  // empty: saved
        const char* stored;
        const char* email = "";
        const char* web = "";
        const char* storedWeb = "";
    };
    const Case cases[] = {
        {false, "", kEmptyName, ""},
        {false, " \t ", kEmptyName, ""},
        {false, "acme pty ltd", kCustomerExists, ""},
        {false, "ACME PTY LTD", kCustomerExists, ""},
        {false, "emma EMPLOYEE", kEmployeeExists, ""},
        {false, "Vic vendor", kSupplierExists, ""},
        {false, "second new", kCustomerExists, ""},
        {false, " \tFresh Name\t ", "", "Fresh Name"},
        {false, "Fresh Name", "Invalid email address.", "", "fresh@example"},
        {false, "Fresh Name", "Invalid web address.", "", "", "https://"},
        // What the online service would refuse at the upload.
        {false, "Ridgeway Cafe: Orange", kColonInName, ""},
        {false, ":", kColonInName, ""},
        {false, "Fresh Name", kEmailTooLong, "", kEmail101.c_str()},
        {false, "Fresh Name", "", "Fresh Name", kEmail100.c_str()},
        {false, "Fresh Name", "", "Fresh Name", "info@smith-plumbing.com.au", "www.fresh.com.au",
         "http://www.fresh.com.au"},
        {true, "Acme pty ltd", kCustomerExists, ""},
        {true, "EMMA EMPLOYEE", kEmployeeExists, ""},
        {true, "vic VENDOR", kSupplierExists, ""},
        // Another new customer's name would make two that sync deletes together.
        {true, "SECOND NEW", kCustomerExists, ""},
        {true, "first NEW", "", "first NEW"},
        {true, "Renamed ", "", "Renamed"},
        {true, "First New: Branch", kColonInName, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edit ? "edit " : "new ") + c.typed + " " + c.email + " " + c.web);
        Company co;
        QBRefLists& lists = co.lists;
        auto dlg = MakeDialog(co);
        const auto before = lists.newCustomers;
        dlg->editRecord = c.edit ? &lists.newCustomers[0] : nullptr;
        wxString warning;
        const int result = RunModal(*dlg, {[&] {
            dlg->emailField->ChangeValue(c.email);
            dlg->websiteField->ChangeValue(c.web);
            dlg->displayNameBox->SetValue(c.typed);
            dlg->UpdateWindowUI(wxUPDATE_UI_RECURSE);
            // Blanks count as a name for the button; SAVE itself trims them.
            EXPECT_EQ(*c.typed != '\0', dlg->saveButton->IsEnabled());
            if (*c.warning) {
                wxTEST_DIALOG(Click(dlg->saveButton), WarningAnswer(warning));
            } else {
                Click(dlg->saveButton);
            }
        }});
        EXPECT_EQ(c.warning, warning);
        if (*c.warning) {
            EXPECT_EQ(kStillOpen, result);
            EXPECT_EQ(before.size(), lists.newCustomers.size());
            EXPECT_EQ("First New", lists.newCustomers[0].DisplayName);
            EXPECT_FALSE(Exists(co.SavedFile()));
        } else {
            EXPECT_EQ(wxID_OK, result);
            const CustomerRecord& stored = c.edit ? lists.newCustomers[0] : lists.newCustomers.back();
            EXPECT_EQ(c.edit ? before.size() : before.size() + 1, lists.newCustomers.size());
            EXPECT_EQ(c.stored, stored.DisplayName);
            EXPECT_EQ("new", stored.Id);
            EXPECT_EQ(c.edit, stored.Uploaded);
            EXPECT_EQ(c.storedWeb, stored.WebAddr);
            EXPECT_EQ(c.email, stored.PrimaryEmailAddr);
            EXPECT_EQ(c.edit ? "First" : "", stored.FamilyName);
            EXPECT_EQ(c.stored, dlg->displayName);
            EXPECT_EQ("new", dlg->customerId);
            EXPECT_EQ("new", dlg->billAddrId);
            EXPECT_EQ(lists.GetNewCustomerBillTo(c.stored), dlg->billAddress);
            EXPECT_TRUE(Exists(co.SavedFile()));
        }
        // The name lists were emptied again after the search.
        EXPECT_TRUE(lists.employeeNames.empty());
        EXPECT_TRUE(lists.vendorNames.empty());
    }
}

TEST_F(CustomerDialogTest, NewModeOffersTheTypedNameAsLastName) {
    Company co;
    auto dlg = MakeDialog(co);
    dlg->displayName = "Citizen";
    RunModal(*dlg, {[&] {
        dlg->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        EXPECT_EQ("Citizen", dlg->familyNameField->GetValue());
        EXPECT_EQ("Citizen", dlg->familyNameField->GetStringSelection());
        EXPECT_EQ("", dlg->displayNameBox->GetValue());
        EXPECT_EQ("required", dlg->displayNameBox->GetHint());
        // The family name alone is the full name, the short name and the reversed one:
        // offered once.
        ASSERT_EQ(1u, dlg->displayNameBox->GetCount());
        EXPECT_EQ("Citizen", dlg->displayNameBox->GetString(0));
        EXPECT_FALSE(dlg->saveButton->IsEnabled());
        EXPECT_TRUE(dlg->sameAsBillingBox->GetValue());
        EXPECT_FALSE(dlg->sameAsBillingBox->IsEnabled());
        for (wxTextCtrl* field : dlg->shipping.fields) EXPECT_FALSE(field->IsEnabled());
        dlg->companyField->ChangeValue("Citizen Plumbing");
        dlg->titleField->ChangeValue("Dr");
        dlg->givenNameField->ChangeValue("Jane");
        dlg->emailField->ChangeValue("jane@citizen.com.au");
        dlg->phoneField->ChangeValue("02 9999 0000");
        dlg->billing.fields[0]->ChangeValue("1 Main St");
        dlg->billing.fields[2]->ChangeValue("Sydney");
        dlg->billing.fields[3]->ChangeValue("NSW");
        dlg->billing.fields[4]->ChangeValue("2000");
        dlg->displayNameBox->SetValue("Citizen Plumbing");
        SaveSnapshot(dlg.get(), "CustomerDialog");
    }});
}

// The name typed in the invoice reaches the dialog whole: as the last name while it fits
// that field's 25 characters, else as the display name, which SAVE then stores.
TEST_F(CustomerDialogTest, NewModeKeepsATypedNameTooLongForLastName) {
    struct Case {
        const char* name;
        wxString typed, lastName, shownName;
    } const cases[] = {
        {"25 characters fit", "Harbour Lights Bakery Pty", "Harbour Lights Bakery Pty", ""},
        {"26 do not", "Harbour Lights Bakery Pty.", "", "Harbour Lights Bakery Pty."},
        {"far longer", "Harbour Lights Bakery and Cafe Pty Ltd", "", "Harbour Lights Bakery and Cafe Pty Ltd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Company co;
        auto dlg = MakeDialog(co);
        dlg->displayName = c.typed;
        const int result = RunModal(*dlg, {[&] {
            dlg->UpdateWindowUI(wxUPDATE_UI_RECURSE);
            EXPECT_EQ(c.lastName, dlg->familyNameField->GetValue());
            EXPECT_EQ(c.shownName, dlg->displayNameBox->GetValue());
            EXPECT_EQ(!c.shownName.empty(), dlg->saveButton->IsEnabled());
            if (c.shownName.empty()) {
                EXPECT_EQ(c.typed, dlg->familyNameField->GetStringSelection());
                dlg->displayNameBox->SetValue(c.typed);
                dlg->UpdateWindowUI(wxUPDATE_UI_RECURSE);
            }
            if (dlg->saveButton->IsEnabled()) Click(dlg->saveButton);
        }});
        EXPECT_EQ(wxID_OK, result);
        EXPECT_EQ(c.typed, dlg->displayName);
        ASSERT_EQ(3u, co.lists.newCustomers.size());
        EXPECT_EQ(c.typed, co.lists.newCustomers.back().DisplayName);
        EXPECT_EQ(c.lastName, co.lists.newCustomers.back().FamilyName);
    }
}

// Shown, the dialog keeps every control whole: none reaches out of its parent's client
// area and no two cover each other.
TEST_F(CustomerDialogTest, EveryControlShowsWhole) {
    Company co;
    auto dlg = MakeDialog(co);
    RunModal(*dlg, {[&] {
        EXPECT_TRUE(WaitUntilShown(dlg.get()));
        for (const std::string& fault : LayoutFaults(dlg.get())) ADD_FAILURE() << fault;
    }});
}

// On a 1366 x 768 laptop the whole dialog, SAVE, Cancel and Help included, lies on the
// screen below a title bar and a desktop panel; made larger it stays whole and lets the
// fields take the room, and it cannot be made smaller than what shows them all.
TEST_F(CustomerDialogTest, FitsALaptopScreenAndResizes) {
    const wxSize laptop(1366, 768);
    const int titleAndPanel = 64;
    Company co;
    auto dlg = MakeDialog(co);
    RunModal(*dlg, {[&] {
        EXPECT_TRUE(WaitUntilShown(dlg.get()));
        const wxSize fitted = dlg->GetSize();
        EXPECT_LE(fitted.x, laptop.x);
        EXPECT_LE(fitted.y, laptop.y - titleAndPanel);
        for (const std::string& fault : LayoutFaults(dlg.get())) ADD_FAILURE() << fault;

        const int lineWidth = dlg->billing.fields[0]->GetSize().x;
        const int emailWidth = dlg->emailField->GetSize().x;
        dlg->SetSize(fitted + wxSize(200, 100));
        dlg->Layout();
        EXPECT_EQ(fitted + wxSize(200, 100), dlg->GetSize()) << "the user can enlarge it";
        EXPECT_GT(dlg->billing.fields[0]->GetSize().x, lineWidth);
        EXPECT_GT(dlg->emailField->GetSize().x, emailWidth);
        for (const std::string& fault : LayoutFaults(dlg.get())) ADD_FAILURE() << "enlarged: " << fault;

        dlg->SetSize(fitted - wxSize(100, 100));
        EXPECT_EQ(fitted, dlg->GetSize()) << "never smaller than its content";
    }});
}

// Every keystroke in a name field rebuilds the list; the display name typed before
// stays in the box and in the member.
TEST_F(CustomerDialogTest, TypingInNameFieldsKeepsTheDisplayName) {
    Company co;
    QBRefLists& lists = co.lists;
    auto dlg = MakeDialog(co);
    const int result = RunModal(*dlg, {[&] {
        dlg->displayNameBox->SetValue("Jane's Plumbing");
        for (wxTextCtrl* field : {dlg->titleField, dlg->givenNameField, dlg->middleNameField,
                                  dlg->familyNameField, dlg->suffixField, dlg->companyField}) {
            field->AppendText("J");  // as a keystroke: one text event
            EXPECT_EQ("Jane's Plumbing", dlg->displayNameBox->GetValue());
            EXPECT_EQ("Jane's Plumbing", dlg->displayName);
        }
        // Title, given, middle, family, suffix and company all "J".
        EXPECT_EQ(6u, dlg->displayNameBox->GetCount());
        EXPECT_EQ("J", dlg->displayNameBox->GetString(0));
        EXPECT_EQ("J J J J J", dlg->displayNameBox->GetString(1));
        dlg->displayNameBox->SetSelection(1);
        wxCommandEvent chosen(wxEVT_COMBOBOX, dlg->displayNameBox->GetId());
        chosen.SetEventObject(dlg->displayNameBox);
        dlg->displayNameBox->GetEventHandler()->ProcessEvent(chosen);
        EXPECT_EQ("J J J J J", dlg->displayName);
        Click(dlg->saveButton);
    }});
    EXPECT_EQ(wxID_OK, result);
    EXPECT_EQ("J J J J J", lists.newCustomers.back().DisplayName);
}

TEST_F(CustomerDialogTest, EditModeShowsTheEntryAndCancelKeepsIt) {
    Company co;
    QBRefLists& lists = co.lists;
    auto dlg = MakeDialog(co);
    lists.newCustomers[1].GivenName = "Sam";
    lists.newCustomers[1].Line1 = "2 High St";
    const CustomerRecord before = lists.newCustomers[1];
    dlg->editRecord = &lists.newCustomers[1];
    const int result = RunModal(*dlg, {[&] {
        dlg->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        EXPECT_EQ("Second New", dlg->displayNameBox->GetValue());
        EXPECT_EQ("Sam", dlg->givenNameField->GetValue());
        EXPECT_EQ("2 High St", dlg->billing.fields[0]->GetValue());
        EXPECT_TRUE(dlg->saveButton->IsEnabled());
        dlg->givenNameField->SetValue("Other");
        dlg->displayNameBox->SetValue("Changed");
        Click(dlg->cancelButton);
    }});
    EXPECT_EQ(wxID_CANCEL, result);
    EXPECT_EQ(before.DisplayName, lists.newCustomers[1].DisplayName);
    EXPECT_EQ(before.GivenName, lists.newCustomers[1].GivenName);
    EXPECT_FALSE(Exists(co.SavedFile()));
}

// Esc and the close box (as the window manager presses it) cancel too; F1, Help and a
// command the dialog does not handle go to the parent and keep the dialog open.
TEST_F(CustomerDialogTest, EscCloseAndHelp) {
    for (const bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "close box" : "Esc");
        Company co;
        auto dlg = MakeDialog(co);
        dlg->displayName = "Typed";
        const int before = parent->helpRequests;
        const int result = RunModal(*dlg, {
            [&] {
                PressKey(dlg->familyNameField, WXK_F1);
                Click(dlg->helpButton);
                wxCommandEvent unhandled(wxEVT_MENU, wxID_HELP_CONTEXT);
                unhandled.SetEventObject(dlg->familyNameField);
                dlg->familyNameField->ProcessWindowEvent(unhandled);
            },
            [&] {
                // Timers outrank idle time under load: deliver the queued commands first.
                wxTheApp->ProcessPendingEvents();
                EXPECT_EQ(before + 3, parent->helpRequests);
                EXPECT_TRUE(dlg->IsModal());
                if (byClose)
                    EXPECT_TRUE(PressCloseBox(dlg.get()));
                else
                    PressKey(dlg->familyNameField, WXK_ESCAPE);
            },
        });
        EXPECT_EQ(wxID_CANCEL, result);
        EXPECT_EQ(2u, co.lists.newCustomers.size());
        EXPECT_FALSE(Exists(co.SavedFile()));
    }
}

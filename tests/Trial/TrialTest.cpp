// A new user's whole trial against the in-process stand-in: the program starts with its
// splash, authorises the demo company through the sign-in pages, downloads it, writes
// an invoice for a new customer, prints and uploads it, and after a restart finds its
// window, its list and the company as it left them. Every dialog the program opens is
// expected in turn: message boxes and file dialogs are answered without being shown,
// the program's own dialogs are shown and driven from their own modal loops.
#include "Common/DefaultApplication.h"
#include "Quendry/ui/CustomerDialog.h"
#include "Quendry/ui/InvoiceDialog.h"
#include "Quendry/ui/InvoiceListCtrl.h"
#include "Quendry/ui/MainApp.h"
#include "Quendry/ui/MainFrame.h"
#include "QBCommon/ui/AuthCodeEntryDlg.h"
#include "QBCommon/ui/SelectCompanyDlg.h"
#include "Common/Prompts.h"
#include "Common/ui/AboutDialog.h"
#include "Common/ui/FilterComboBox.h"
#include "Common/ui/NewPassDlg.h"
#include "Common/wxJSONFile.h"
#include "tests/support/DemoCompanyFolder.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/FastPasswordCheck.h"
#include "tests/support/InstallConf.h"
#include "tests/support/PdfProbe.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestFiles.h"
#include "tools/standin/Standin.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <wx/choicdlg.h>
#include <wx/filedlg.h>
#include <wx/grid.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>

#include <deque>
#include <map>
#include <memory>
#include <regex>

namespace {

// --- the dialogs the program opens, in the order a user meets them ------------------

wxString Describe(wxDialog* dlg) {
    wxString text = wxString::Format("\"%s\" (%s)", dlg->GetTitle(), dlg->GetClassInfo()->GetClassName());
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dlg)) text += ": " + box->GetMessage();
    return text;
}

using Steps = std::vector<Step>;

// A step that waits for a dialog of class D to be the top modal window.
template <class D>
D* TopDialog() {
    return dynamic_cast<D*>(dialogdriver::ModalStack::Get().Top());
}

struct Expected {
    wxString what;
    std::function<bool(wxDialog*)> is;
    // The dialog's result; wxID_NONE lets it show.
    std::function<int(wxDialog*)> answer;
};

class ScriptedDialogs : public wxModalDialogHook {
public:
    ScriptedDialogs() { Register(); }
    ~ScriptedDialogs() override { Unregister(); }

    void Add(Expected expected) { queue_.push_back(std::move(expected)); }
    // A message box whose text holds this, answered with the button id.
    void Box(const wxString& text, int id) {
        Add({"a box with \"" + text + "\"",
             [text](wxDialog* d) {
                 auto* box = dynamic_cast<wxMessageDialogBase*>(d);
                 return box && box->GetMessage().Contains(text);
             },
             [id](wxDialog*) { return id; }});
    }
    // A dialog of class D, shown; steps(dialog) drives it, nothing when another
    // dialog's steps do.
    // Every shown dialog has a watchdog: one that stops making progress fails the test.
    template <class D>
    void Live(const wxString& what, std::function<Steps(D*)> steps = nullptr) {
        Add({what, [](wxDialog* d) { return dynamic_cast<D*>(d) != nullptr; },
             [this, steps](wxDialog* d) {
                 runs_[d] = std::make_unique<dialogdriver::StepRunner>(d, steps ? steps(static_cast<D*>(d)) : Steps{},
                                                                       false);
                 return wxID_NONE;
             }});
    }
    bool Done() const { return queue_.empty(); }
    wxString Next() const { return queue_.empty() ? wxString("nothing") : queue_.front().what; }

protected:
    int Enter(wxDialog* dlg) override {
        // After a failure, nothing more opens: the run is ending.
        if (dialogdriver::Aborted()) return wxID_CANCEL;
        if (queue_.empty() || !queue_.front().is(dlg)) {
            ADD_FAILURE() << "unexpected dialog " << Describe(dlg).utf8_string() << ", expected "
                          << Next().utf8_string();
            return wxID_CANCEL;
        }
        Expected expected = std::move(queue_.front());
        queue_.pop_front();
        return expected.answer(dlg);
    }
    void Exit(wxDialog* dlg) override { runs_.erase(dlg); }

private:
    std::deque<Expected> queue_;
    std::map<wxDialog*, std::unique_ptr<dialogdriver::StepRunner>> runs_;
};

// --- the browser: a person following the sign-in and copying the two values ---------

std::string HtmlText(std::string text) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities) {
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::strlen(entity), plain);
    }
    return text;
}

std::string Match(const std::string& page, const std::string& pattern) {
    std::smatch found;
    return std::regex_search(page, found, std::regex(pattern)) ? HtmlText(found[1]) : std::string();
}

struct Copied {
    std::string companyId, code;
    int pagesOpened = 0;
};

// Opens the address, approves the sign-in form and reads the redirect page.
bool FollowSignIn(const std::string& url, Copied& copied) {
    const size_t path = url.find('/', url.find("//") + 2);
    if (path == std::string::npos) return false;
    httplib::Client site(url.substr(0, path));
    const auto signIn = site.Get(url.substr(path));
    if (!signIn || signIn->status != 200) return false;
    ++copied.pagesOpened;
    httplib::Params form;
    const std::regex hidden(R"re(<input type="hidden" name="([^"]+)" value="([^"]*)">)re");
    for (std::sregex_iterator it(signIn->body.begin(), signIn->body.end(), hidden), end; it != end; ++it)
        form.emplace((*it)[1], HtmlText((*it)[2]));
    const std::string button = Match(signIn->body, R"re(<button type="submit" name="([^"]+)")re");
    if (button.empty()) return false;
    form.emplace(button, "1");
    const auto approved = site.Post(Match(signIn->body, R"re(<form method="post" action="([^"]+)")re"), form);
    if (!approved || approved->status != 302) return false;
    const std::string location = approved->get_header_value("Location");
    const size_t redirectPath = location.find('/', location.find("//") + 2);
    const auto shown = site.Get(location.substr(redirectPath));
    if (!shown || shown->status != 200) return false;
    ++copied.pagesOpened;
    copied.companyId = Match(shown->body, R"re(<code id="realmId">([^<]*)</code>)re");
    copied.code = Match(shown->body, R"re(<code id="code">([^<]*)</code>)re");
    return !copied.companyId.empty() && !copied.code.empty();
}

// --- the main window ------------------------------------------------------------------

void Command(MainFrame* frame, int id) {
    wxCommandEvent click(wxEVT_BUTTON, id);
    frame->ProcessWindowEvent(click);
}

// Runs the program's event loop until the synchronisation stages have ended and nothing
// is queued: first the command, if any (a progress dialog belongs to the loop it was
// made in), then meanwhile at every poll.
bool Settle(MainFrame* frame, int command = 0, const std::function<void()>& meanwhile = nullptr) {
    int quietPolls = 0;
    return RunLoopUntil([&] { if (command) Command(frame, command); }, [&] {
        if (meanwhile) meanwhile();
        const bool quiet = !frame->RunInProgress() && !frame->ProgressDialog && frame->SyncStage == 0 &&
                           frame->ProgressMessage.empty() && !wxTheApp->HasPendingEvents();
        // A stage's next command is queued from idle time: quiet over a few polls, with
        // the idle time between them, means nothing follows.
        quietPolls = quiet ? quietPolls + 1 : 0;
        return quietPolls > 3;
    }, 120000);
}

// Quits through the menu and runs the loop until the window is gone.
bool Quit(MainFrame* frame) {
    return RunLoopUntil(
        [frame] {
            wxCommandEvent quit(wxEVT_MENU, wxID_EXIT);
            frame->ProcessWindowEvent(quit);
        },
        [] { return wxTheApp->GetTopWindow() == nullptr && !wxTheApp->HasPendingEvents(); });
}

// What the list shows: each row's source and number.
std::vector<std::pair<wxString, wxString>> ListedRows(MainFrame* frame) {
    std::vector<std::pair<wxString, wxString>> shown;
    for (long line = 0; line < frame->InvoiceList->GetItemCount(); ++line)
        shown.emplace_back(frame->InvoiceList->GetItemText(line, 0), frame->InvoiceList->GetItemText(line, 2));
    return shown;
}

int RowsLabelled(MainFrame* frame, const wxString& label) {
    int count = 0;
    for (const auto& row : ListedRows(frame)) count += row.first == label;
    return count;
}

void Type(InvoiceDialog* dlg, int row, int col, const wxString& text);

// The invoice dialog on top, with nothing queued and its last cell change handled.
bool InvoiceIdle(InvoiceDialog* dlg) {
    return TopDialog<InvoiceDialog>() == dlg && !wxTheApp->HasPendingEvents() && !dlg->cellChangeBusy;
}

// A grid cell typed and left, as the grid reports it. A person is slower than the
// dialog: typed once it has handled the last change (one change per idle time).
Step TypeCell(InvoiceDialog* dlg, int row, int col, const wxString& text) {
    const std::string name = "type \"" + text.utf8_string() + "\" into row " + std::to_string(row + 1) + ", column " +
                             std::to_string(col + 1);
    return {name, [=] { Type(dlg, row, col, text); },
            [dlg] { return InvoiceIdle(dlg); }};
}

void Type(InvoiceDialog* dlg, int row, int col, const wxString& text) {
    dlg->lineGrid->SetCellValue(row, col, text);
    wxGridEvent changed(dlg->lineGrid->GetId(), wxEVT_GRID_CELL_CHANGED, dlg->lineGrid, row, col);
    dlg->lineGrid->GetEventHandler()->ProcessEvent(changed);
}

// Typed into a field through the window system, as a keyboard would: the field takes
// the focus, the keys go once it has it, and the next step waits for the text to arrive.
Steps TypeInto(wxDialog* dlg, wxTextCtrl* field, const wxString& text, const std::string& what) {
    return {{"focus " + what, [field] { field->SetFocus(); }, nullptr},
            {"type " + what,
             [text] {
                 wxUIActionSimulator keyboard;
                 keyboard.Text(text.utf8_str());
             },
             [dlg, field] { return TopDialog<wxDialog>() == dlg && wxWindow::FindFocus() == field; }},
            {"see " + what + " typed", [] {}, [field, text] { return field->GetValue() == text; }}};
}

Steps Then(Steps steps, const Steps& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

const char* const kPassword = "trial-pass-42";
const char* const kCustomer = "Hollis Joinery";

struct Shown {
    wxString number, subtotal, gst, total;
};

TEST(Trial, NewUserFromFirstStartToUploadAndRestart) {
    standin::Server server;
    ASSERT_TRUE(server.Start());
    ScopedInstallConf conf(ServiceConf(server.DiscoveryUrl(), server.BaseUrl() + "/v3/company/") +
                           "ClientId=c3RhbmRpbi1jbGllbnQ\nClientSecret=c3RhbmRpbi1zZWNyZXQ\nRedirectUri=" +
                           server.RedirectUri() + "\n");
    TempDir printed;
    std::vector<wxString> viewed;
    SetFileLauncher([&](const wxString& path) {
        viewed.push_back(path);
        return true;
    });
    ScriptedDialogs dialogs;
    MainApp& app = *GetMainApp();

    // --- first start: the splash closes by itself, then the empty window ----------------
    bool splashSeen = false;
    dialogs.Live<AboutDialog>("the splash", [&](AboutDialog* splash) {
        return Steps{{"see the splash", [&splashSeen, splash] { splashSeen = splash->IsShown(); }, nullptr}};
    });
    ASSERT_TRUE(app.CallOnInit());
    EXPECT_TRUE(splashSeen);
    auto* frame = dynamic_cast<MainFrame*>(app.GetTopWindow());
    ASSERT_TRUE(frame);
    ASSERT_TRUE(Settle(frame));
    EXPECT_FALSE(frame->CompanySelected);

    Copied copied;
    GetPrompts().openBrowser = [&](const wxString& url) { return FollowSignIn(url.ToStdString(), copied); };

    // --- Select Company: a new password, the sign-in, the codes pasted, download all ----
    dialogs.Live<NewPassDlg>("the new password", [](NewPassDlg* d) {
        return Then(Then(TypeInto(d, d->maskedField, kPassword, "the new password"),
                         TypeInto(d, d->maskedFieldAgain, kPassword, "the new password again")),
                    {{"press OK", [d] {
                          EXPECT_EQ(d->maskedField->GetValue(), kPassword) << "typed through the keyboard";
                          Click(d->okButton);
                      }, nullptr}});
    });
    dialogs.Box("browser", wxID_OK);
    dialogs.Live<AuthCodeEntryDlg>("the code dialog", [&copied](AuthCodeEntryDlg* d) {
        return Steps{{"paste the company and the code",
                      [&copied, d] {
                          // Copied from the page with the line's end, as a triple click takes it.
                          d->companyField->SetValue(wxString::FromUTF8(copied.companyId));
                          d->codeField->SetValue(wxString::FromUTF8(copied.code) + "\n");
                      },
                      nullptr},
                     {"press OK", [d] { Click(static_cast<wxButton*>(d->FindWindow(wxID_OK))); }, nullptr}};
    });
    // The code exchange behind its wait window, which closes itself once it is done.
    dialogs.Live<wxDialog>("the wait while the code is exchanged");
    dialogs.Box("download all", wxID_YES);
    ASSERT_TRUE(Settle(frame, ID_SELECT_COMPANY));
    ASSERT_TRUE(dialogs.Done()) << "still expected: " << dialogs.Next();
    EXPECT_EQ(copied.pagesOpened, 2);
    ASSERT_TRUE(frame->CompanySelected);
    EXPECT_EQ(frame->CompanyNameText->GetValue(), kDemoCompanyName);
    EXPECT_EQ(RowsLabelled(frame, "QB"), 3) << "the demo's invoices";
    EXPECT_EQ(RowsLabelled(frame, "*"), 0);
    SaveSnapshot(frame, "main-window");

    // --- New: a new customer, three lines in two tax codes, tax included, SAVE ---------
    Shown shown;
    dialogs.Live<InvoiceDialog>("the invoice dialog", [&](InvoiceDialog* d) {
        return Steps{
            {"type a new customer's name and press New Customer",
             [d] {
                 EXPECT_EQ(d->taxModeChoice->GetSelection(), TaxInclusive) << "the company's default";
                 d->taxModeChoice->SetSelection(TaxInclusive);
                 wxCommandEvent mode(wxEVT_CHOICE, ID_TAX_MODE);
                 d->GetEventHandler()->ProcessEvent(mode);
                 d->customerCombo->ChangeValue(kCustomer);
                 // Queued, as a click is: the customer dialog's modal loop runs the next steps.
                 auto* click = new wxCommandEvent(wxEVT_BUTTON, ID_NEW_CUSTOMER);
                 click->SetEventObject(d->newCustomerButton);
                 d->GetEventHandler()->QueueEvent(click);
             },
             nullptr},
            {"fill in the customer dialog and SAVE",
             [] {
                 CustomerDialog* c = TopDialog<CustomerDialog>();
                 c->givenNameField->SetValue("Mara");
                 c->familyNameField->SetValue("Hollis");
                 c->companyField->SetValue(kCustomer);
                 c->displayNameBox->SetValue(kCustomer);
                 c->billing.fields[0]->SetValue("14 Kite Street");
                 c->billing.fields[1]->SetValue("Bathurst");
                 c->emailField->SetValue("mara@hollis.example");
                 Click(c->saveButton);
             },
             [] { return TopDialog<CustomerDialog>() && !wxTheApp->HasPendingEvents(); }},
            {"see the new customer on the invoice",
             [d] { EXPECT_EQ(d->customerField->GetValue(), kCustomer); }, nullptr},
            TypeCell(d, 0, 0, "Hours"),
            TypeCell(d, 0, 2, "3"),
            TypeCell(d, 1, 0, "Timber"),
            TypeCell(d, 1, 2, "10"),
            TypeCell(d, 2, 0, "Export crate"),
            {"read the totals and SAVE",
             [d, &shown] {
                 EXPECT_EQ(d->lineGrid->GetCellValue(0, 5), "GST (10%)");
                 EXPECT_EQ(d->lineGrid->GetCellValue(2, 5), "FRE (0%)");
                 shown = {d->numberText->GetValue(), d->subtotalText->GetValue(), d->gstText->GetValue(),
                          d->totalText->GetValue()};
                 Click(d->saveButton);
             },
             [d] { return InvoiceIdle(d); }}};
    });
    dialogs.Live<CustomerDialog>("the customer dialog");
    ASSERT_TRUE(Settle(frame, ID_NEW));
    ASSERT_TRUE(dialogs.Done()) << "still expected: " << dialogs.Next();
    // Inclusive: 3 x 94.05 + 10 x 12.10 + 150.00 (free of tax).
    EXPECT_EQ(shown.total, "553.15");
    EXPECT_EQ(shown.gst, "36.65");
    ASSERT_EQ(RowsLabelled(frame, "*"), 1);
    ASSERT_EQ(frame->NewInvoices.invoices.size(), 1u);
    EXPECT_EQ(frame->NewInvoices.invoices[0].InvoiceNum, shown.number);
    EXPECT_EQ(frame->RefLists.newCustomers.size(), 1u);

    // --- Print: the PDF holds the number, the customer, the lines and the totals -------
    const wxString pdf = printed.File("Invoice#" + shown.number + ".pdf");
    frame->InvoiceList->SelectDataRow(frame->FirstNewRow);
    dialogs.Add({"the PDF file dialog", [](wxDialog* d) { return dynamic_cast<wxFileDialog*>(d) != nullptr; },
                 [&pdf](wxDialog* d) {
                     static_cast<wxFileDialog*>(d)->SetPath(pdf);
                     return wxID_OK;
                 }});
    Command(frame, ID_PRINT);
    ASSERT_TRUE(dialogs.Done()) << "still expected: " << dialogs.Next();
    ASSERT_TRUE(wxFileExists(pdf));
    EXPECT_EQ(viewed, std::vector<wxString>{pdf});
    const std::string text = Shell("pdftotext -layout " + Quote(pdf) + " -");
    for (const wxString& expected : {shown.number, wxString(kCustomer), wxString("Labour"),
                                     wxString("Hardwood, per metre"), wxString("Crating for export"), shown.total,
                                     shown.gst}) {
        EXPECT_NE(text.find(expected.utf8_string()), std::string::npos) << expected << " in\n" << text;
    }
    wxString snapshots;
    if (wxGetEnv("MB_SNAPSHOT_DIR", &snapshots) && !snapshots.empty())
        wxCopyFile(pdf, wxFileName(snapshots, "invoice.pdf").GetFullPath());

    // --- Sync: progress, no duplicates, the new rows uploaded ---------------------------
    // The first upload waits until the progress dialog has been seen during the upload.
    server.AddFault(standin::Fault::Hold(standin::Endpoint::Customer));
    bool progressSeen = false;
    ASSERT_TRUE(Settle(frame, ID_SYNC, [&] {
        if (!progressSeen && frame->ProgressDialog && frame->WorkerMode == 1 && server.HeldCount() == 1) {
            progressSeen = true;
            server.ReleaseHeld();
        }
    }));
    EXPECT_TRUE(progressSeen);
    EXPECT_TRUE(dialogs.Done()) << "no duplicates to ask about";
    EXPECT_EQ(RowsLabelled(frame, "*"), 0);
    EXPECT_EQ(RowsLabelled(frame, "QB"), 4);
    EXPECT_TRUE(frame->RefLists.newCustomers.empty());

    // --- what the service holds: each record once, with the totals shown ---------------
    standin::CompanyApi& company = server.Company();
    EXPECT_EQ(company.InvoicesCreated(), (std::map<std::string, int>{{shown.number.ToStdString(), 1}}));
    EXPECT_EQ(company.CustomersCreated(), (std::map<std::string, int>{{kCustomer, 1}}));
    const JsonDocument online = company.Records("Invoice");
    ASSERT_TRUE(online.IsArray());
    for (const JsonValue& invoice : online.GetArray()) {
        const JsonValue* number = JsonMember(invoice, "DocNumber");
        if (!number || JsonStringView(*number) != shown.number.ToStdString()) continue;
        double total = 0, tax = 0;
        ReadJsonDouble(invoice, "TotalAmt", total);
        if (const JsonValue* detail = JsonMember(invoice, "TxnTaxDetail")) ReadJsonDouble(*detail, "TotalTax", tax);
        EXPECT_NEAR(total, 553.15, 0.005);
        EXPECT_NEAR(tax, 36.65, 0.005);
    }

    // --- quit with a changed window, start again ----------------------------------------
    frame->SetSize(wxSize(1000, 700));
    frame->InvoiceList->SetColumnWidth(3, 260);
    frame->InvoiceList->SortBy(-3);
    const int sortKey = InvoiceListCtrl::sortKey;
    const wxSize size = frame->GetSize();
    ASSERT_TRUE(Quit(frame)) << "the window is gone";
    app.OnExit();
    // Nothing of the last run is left in the class-wide list state.
    InvoiceListCtrl::rows.clear();
    InvoiceListCtrl::rowValid.clear();
    InvoiceListCtrl::sortKey = 1;
    const size_t tokensBefore = server.Requests(standin::Endpoint::Token).size();

    dialogs.Live<AboutDialog>("the splash again");
    ASSERT_TRUE(app.CallOnInit());
    frame = dynamic_cast<MainFrame*>(app.GetTopWindow());
    ASSERT_TRUE(frame);
    ASSERT_TRUE(Settle(frame));
    EXPECT_EQ(frame->GetSize(), size);
    EXPECT_EQ(frame->InvoiceList->GetColumnWidth(3), 260);
    EXPECT_EQ(InvoiceListCtrl::sortKey, sortKey);
    ASSERT_EQ(frame->FileHistory->GetCount(), 1u);
    EXPECT_EQ(frame->FileHistory->GetHistoryFile(0), pdf);

    // --- Select Company lists the demo company and opens it offline ---------------------
    dialogs.Live<wxSingleChoiceDialog>("the company chooser", [](wxSingleChoiceDialog* d) {
        return Steps{{"choose the demo company", [d] {
            wxListBox* list = nullptr;
            for (wxWindow* child : d->GetChildren()) {
                if (auto* found = dynamic_cast<wxListBox*>(child)) list = found;
            }
            ASSERT_TRUE(list);
            EXPECT_EQ(list->GetCount(), 2u);
            EXPECT_EQ(list->GetString(0), kDemoCompanyName);
            d->SetSelection(0);
            Click(static_cast<wxButton*>(d->FindWindow(wxID_OK)));
        }, nullptr}};
    });
    ASSERT_TRUE(Settle(frame, ID_SELECT_COMPANY));
    ASSERT_TRUE(dialogs.Done()) << "still expected: " << dialogs.Next();
    EXPECT_TRUE(frame->CompanySelected);
    EXPECT_FALSE(frame->QBClient.connected) << "offline";
    EXPECT_EQ(RowsLabelled(frame, "QB"), 4);
    EXPECT_EQ(RowsLabelled(frame, "*"), 0);
    EXPECT_EQ(server.Requests(standin::Endpoint::Token).size(), tokensBefore) << "no new sign-in";
    EXPECT_EQ(copied.pagesOpened, 2);

    EXPECT_TRUE(Quit(frame));
    app.OnExit();
    SetFileLauncher(nullptr);
}

}  // namespace

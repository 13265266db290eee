// The invoice dialog's product list beside its customer box, in one company of 2,000
// items and 20,000 customers: the first opening of the product list (editing of a
// PRODUCT/SERVICE cell starts and its list is on the screen) against the customer box
// showing its whole list, each in a fresh dialog and each until the display server has
// drawn the list, in pairs in turns (bench/PairedRatios.h). Prints the median of the
// pairs' ratios and whether it stays within 2.
// Needs a display (scripts/bench runs it under xvfb-run).
//
//   bench_ProductListBench [--items N] [--customers N] [benchmark flags]
#include "Common/ui/FilterComboBox.h"
#include "Common/ui/PickListEditor.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/ui/InvoiceDialog.h"
#include "bench/BenchArgs.h"
#include "bench/GoalTable.h"
#include "bench/PairedRatios.h"
#include "tests/support/GuiWait.h"
#include "tests/support/TestHome.h"
#include "tools/standin/gen/CompanyGenerator.h"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/grid.h>
#include <wx/init.h>
#include <wx/log.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int itemCount = 2000;
int customerCount = 20000;
int repetitions = 11;  // pairs

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// The company as the dialog sees it once the lists are loaded.
QBRefLists& Lists() {
    static QBRefLists made;
    static const bool filled = [] {
        gencompany::Options options;
        for (int i = 0; i < itemCount; ++i) {
            ItemRecord item;
            item.Id = std::to_string(i + 1);
            item.Name = wxString::FromUTF8(gencompany::ItemName(i));
            item.Description = item.Name + ", standard rate";
            item.Active = true;
            item.UnitPrice = 10 + i % 90;
            made.items[item.Id.utf8_string()] = item;
        }
        for (int i = 0; i < customerCount; ++i) {
            QBCustomerRecord customer;
            customer.Id = std::to_string(i + 1);
            customer.DisplayName = wxString::FromUTF8(gencompany::CustomerName(options, i));
            customer.Active = true;
            made.customers[customer.Id.utf8_string()] = customer;
        }
        made.loaded = true;
        return true;
    }();
    (void)filled;
    return made;
}

// Runs the main loop until done holds and nothing more is due; false after half a minute.
bool Settle(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        guiwait::SyncDisplay();
        if (done() && guiwait::Quiet()) return true;
        if (Clock::now() > deadline) return false;
        guiwait::Step();
    }
}

// A new invoice in a fresh dialog, shown and laid out, as the main window opens one.
InvoiceDialog* OpenDialog() {
    auto* dlg = new InvoiceDialog(nullptr, "Edit Invoice:", true);
    dlg->refLists = &Lists();
    dlg->isNewInvoice = true;
    dlg->Show();
    Settle([dlg] { return dlg->IsShownOnScreen(); });
    return dlg;
}

void CloseDialog(InvoiceDialog* dlg) {
    dlg->Hide();
    dlg->Destroy();
    Settle([] { return true; });
    wxTheApp->ProcessIdle();
}

// Counts the paints of the window that shows a list, once that window exists.
class DrawnList {
public:
    explicit DrawnList(std::function<wxWindow*()> find) : find_(std::move(find)) {}
    bool OnScreen() {
        if (!window_ && (window_ = find_())) paints_ = std::make_unique<guiwait::PaintCounter>(window_);
        return window_ && window_->IsShownOnScreen() && paints_->paints > 0;
    }

private:
    std::function<wxWindow*()> find_;
    wxWindow* window_ = nullptr;
    std::unique_ptr<guiwait::PaintCounter> paints_;
};

// One timed opening in a fresh dialog: `open` starts it, and the clock stops once the
// window that `list` finds is on the screen and drawn, with nothing more due in the
// main loop.
double TimeList(const std::function<void(InvoiceDialog*)>& open, const std::function<wxWindow*(InvoiceDialog*)>& list,
                benchmark::State& state) {
    InvoiceDialog* dlg = OpenDialog();
    bool drawn = false;
    const auto start = Clock::now();
    {
        DrawnList shown([&] { return list(dlg); });
        open(dlg);
        drawn = Settle([&] { return shown.OnScreen(); });
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!drawn) state.SkipWithError("the list did not appear");
    CloseDialog(dlg);
    return seconds;
}

// The product list's window once the cell's editor shows it.
wxWindow* ProductList(InvoiceDialog* dlg) {
    wxGridCellEditor* editor = dlg->lineGrid->GetCellEditor(0, 0);
    auto* pick = dynamic_cast<PickListEditor*>(editor);
    wxWindow* list = pick && pick->IsCreated() && pick->Field()->IsListShown() ? pick->Field()->GetList() : nullptr;
    editor->DecRef();
    return list;
}

void OpenProductList(InvoiceDialog* dlg) {
    // As a click on the first line's product cell starts its editing.
    dlg->lineGrid->SetGridCursor(0, 0);
    dlg->lineGrid->EnableCellEditControl();
}

void OpenCustomerBox(InvoiceDialog* dlg) {
    // What a change of its text does: with no text, the list of every name.
    FilterComboBox* combo = dlg->customerCombo;
    wxCommandEvent text(wxEVT_TEXT, combo->GetId());
    text.SetEventObject(combo);
    combo->GetEventHandler()->ProcessEvent(text);
}

wxWindow* CustomerList(InvoiceDialog* dlg) {
    return dlg->customerCombo->popup->IsShown() ? dlg->customerCombo->GetListBox() : nullptr;
}

// Each iteration a pair: the product list's first opening and the customer box's list,
// each in a fresh dialog, the product list first in one pair and the customer box in
// the next.
paired::Ratios pairs;
std::vector<double> productTimes, customerTimes;

void BM_ProductListAgainstCustomerBox(benchmark::State& state) {
    bool productFirst = true;
    for (auto _ : state) {
        double product = 0, customer = 0;
        if (productFirst) {
            product = TimeList(OpenProductList, ProductList, state);
            customer = TimeList(OpenCustomerBox, CustomerList, state);
        } else {
            customer = TimeList(OpenCustomerBox, CustomerList, state);
            product = TimeList(OpenProductList, ProductList, state);
        }
        productFirst = !productFirst;
        state.SetIterationTime(product);
        pairs.Add(product, customer);
        productTimes.push_back(product * 1000);
        customerTimes.push_back(customer * 1000);
    }
    state.counters["items"] = itemCount;
    state.counters["customers"] = customerCount;
}

bool ParseArgs(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        int* target = arg == "--items" ? &itemCount : arg == "--customers" ? &customerCount : nullptr;
        if (target) {
            if (i + 1 >= argc || !benchargs::ParseCount(argv[++i], *target)) return false;
        } else {
            // The count of pairs, taken here: they are one benchmark's iterations.
            if (arg.rfind("--benchmark_repetitions=", 0) == 0) {
                if (!benchargs::ParseCount(arg.c_str() + 24, repetitions)) return false;
                continue;
            }
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const TestHome home;  // the dialog's settings and log stay out of the user's folders
    if (!ParseArgs(argc, argv)) {
        std::fprintf(stderr, "usage: %s [--items N] [--customers N] [benchmark flags]\n", argv[0]);
        return 2;
    }
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 2;
    }
    wxTheApp->SetAppName("Marrowbill");
    wxTheApp->CallOnInit();
    wxLogNull quiet;
    // A loop is active for the whole run, as the program's main loop is.
    wxGUIEventLoop loop;
    wxEventLoopBase::SetActive(&loop);

    int count = argc;
    benchmark::Initialize(&count, argv);
    benchmark::RegisterBenchmark("product_list_vs_customer_box", BM_ProductListAgainstCustomerBox)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(repetitions);

    std::printf("Company: %d items, %d customers\n", itemCount, customerCount);
    Lists();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double product = paired::Median(productTimes), customer = paired::Median(customerTimes);
    const double ratio = pairs.Median();
    std::printf("\n| %-52s | %10s |\n", "measure (median)", "ms");
    std::printf("| %-52s | %10.1f |\n", ("product list, first opening (" + std::to_string(itemCount) + " items)").c_str(),
                product);
    std::printf("| %-52s | %10.1f |\n", ("customer box, whole list (" + std::to_string(customerCount) + " names)").c_str(),
                customer);
    std::printf("ratio product list / customer box, %s: %.2f (goal <= 2: %s)\n", pairs.Describe().c_str(), ratio,
                ratio > 0 && ratio <= 2 ? "met" : "NOT met");
    const std::string goal = "first opening of the product list (" + std::to_string(itemCount) +
                             " items) vs the customer box (" + std::to_string(customerCount) + " names)";
    if (ratio > 0)
        goals::Report("product_list", goal, ratio, 2,
                      wxString::Format("%.0f ms vs %.0f ms, ", product, customer).ToStdString() + pairs.Describe());
    else
        goals::Failed("product_list", goal, 2, "a measure did not run");

    wxEventLoopBase::SetActive(nullptr);
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}

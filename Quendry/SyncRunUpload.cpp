// The upload run: new customers, then new invoices, with the re-downloads that bring
// back what the service made of them.
#include "Common/ComLog.h"
#include "Common/RunFolder.h"
#include "Common/wxJSONFile.h"
#include "QBCommon/QBOnline.h"
#include "Quendry/CompanyChecks.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/InvoiceFile.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/SentPriceFile.h"
#include "Quendry/SyncRun.h"
#include "Quendry/invoice/InvoiceChecks.h"
#include "Quendry/invoice/InvoiceUploadBody.h"
#include "Quendry/invoice/LineTax.h"

#include <wx/filename.h>

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

const int kCustomerList = 1;

wxString BodyText(const JsonValue& body) { return wxString::FromUTF8(JsonBodyText(body, 3)); }

// An upload's reply member as the service names it, or null.
const JsonValue* ReplyObject(const JsonValue& reply, const char* name) {
    const JsonValue* object = JsonMember(reply, name);
    return object && object->IsObject() ? object : nullptr;
}

// The identifier of the record the service created, or empty (reported or logged).
wxString CreatedId(QBOnline& client, const JsonValue& reply, const char* entity, const wxString& label,
                   const JsonValue*& created) {
    created = ReplyObject(reply, entity);
    if (!created) {
        ComLog().LogError(wxString::Format("Error Uploading %s: ", entity) + label);
        client.LogJSONFault();
        return wxString();
    }
    const JsonValue* id = JsonMember(*created, "Id");
    if (!id) {
        ComLog().LogMessage(wxString::Format("No ID in %s Response", entity));
        return wxString();
    }
    const wxString text = JsonAsString(*id);
    if (text.empty()) ComLog().LogMessage(wxString::Format("Empty ID in %s Response", entity));
    return text;
}

// The service refused the connection's refresh (reported once, where it happened):
// every further request would only be refused again.
bool ConnectionEnded(const QBOnline& client) { return !client.connected; }

// What the run cannot know of a record: the service had its post whole, but no reply
// said what became of it. The next Sync's duplicate check finds it if it is online;
// the run's headline names it.
void MayBeOnline(const QBOnline& client, const wxString& record, std::vector<wxString>& unconfirmed) {
    unconfirmed.push_back(record);
    ComLog().LogError(wxString::Format("%s may have reached QuickBooks: %s.\nThe next Sync checks whether it is online.",
                                       record, client.postStatus == 0 ? "its reply was lost" : "its reply could not be read"));
}

// A post that did not go through: the service client's lines say why, this one which
// record stayed behind, or that it may be online after all. A post the cancel ended
// (cut before its body went out, or given up in a throttle wait, the only way a
// throttled post fails) says so itself, and a connection the service ended has said
// all there is to say.
bool NotUploaded(const QBOnline& client, const wxString& record, std::vector<wxString>& unconfirmed) {
    if (client.requestCancelled || client.throttled || !client.connected) return false;
    if (client.PostMayHaveReached())
        MayBeOnline(client, record, unconfirmed);
    else
        ComLog().LogError(record + " was not uploaded.");
    return false;
}

// The reply to a post that went through, or false (told as the record's own line, not
// as the run's reply file, which is gone by the time the user reads it).
bool ReadReply(const QBOnline& client, JsonDocument& reply, const wxString& record,
               std::vector<wxString>& unconfirmed) {
    if (LoadJsonFile(wxFileName(client.responseFile), reply)) return true;
    if (client.PostMayHaveReached())
        MayBeOnline(client, record, unconfirmed);
    else
        ComLog().LogError(record + " was not uploaded.");
    return false;
}

// Tells the host, while a post is out, whose reply the run waits for.
class AwaitedReply {
public:
    AwaitedReply(WorkerHost& owner, const wxString& what) : host(owner) { host.SetAwaited(what); }
    ~AwaitedReply() { host.SetAwaited(wxString()); }
    AwaitedReply(const AwaitedReply&) = delete;
    AwaitedReply& operator=(const AwaitedReply&) = delete;

private:
    WorkerHost& host;
};

// A code whose every sales rate the lists hold at 0: a line of it adds its amount alone.
// A code without sales rates (one for purchases only) is none, and neither is one the
// company has made inactive.
bool ZeroRated(const QBRefLists& lists, const TaxCodeRecord& code) {
    if (!code.Active || code.TaxRateIds.empty()) return false;
    for (const wxString& rateId : code.TaxRateIds) {
        const auto rate = lists.taxRates.find(rateId.utf8_string());
        if (rate == lists.taxRates.end() || rate->second.RateValue != 0) return false;
    }
    return true;
}

// The company's GST-free code, which a correction of a domestic sale may carry as it
// is; null without one. Only the code of that name: the activity statement reports
// exports (EXP) and input-taxed sales (ITS, INP) apart, so cents of another sale must
// never be counted there.
const TaxCodeRecord* GstFreeCode(const QBRefLists& lists) {
    for (const auto& entry : lists.taxCodes)
        if (entry.second.Name == "FRE" && ZeroRated(lists, entry.second)) return &entry.second;
    return nullptr;
}

// The amount and tax code of the line that moves the online total by the difference.
// The service taxes the line as well, so a code of rate 0 carries the difference as it
// is: the first sales line's code when it is one and every sales line is on it (the
// cents are then of that sale: an export's cents stay an export's), else the company's
// GST-free code. Without either, the code of the first taxed sales line carries the net
// that with its tax comes nearest the difference (of two as near, the smaller); at some
// rates no net reaches it, and the total then stays off by a cent, which the run
// reports after the update.
struct Correction {
    double amount = 0;
    wxString taxCodeId;
    bool taxed = false;  // the line carries tax of its own: the online GST moves with it
};

bool AllSalesOn(const InvoiceRecord& invoice, const wxString& taxCodeId) {
    for (const InvoiceLine& line : invoice.lines)
        if (line.LineType == SalesItemLine && line.TaxCodeID != taxCodeId) return false;
    return true;
}

Correction CorrectionFor(double difference, const InvoiceRecord& invoice, const QBRefLists* lists) {
    // Totals differ by whole cents; the difference of two doubles carries binary dust.
    Correction correction{RoundAmount(difference), invoice.GetFirstSalesTaxCodeId()};
    if (invoice.taxCalcType == NotApplicable) return correction;
    if (lists && lists->loaded) {
        const auto first = lists->taxCodes.find(correction.taxCodeId.utf8_string());
        if (first != lists->taxCodes.end() && ZeroRated(*lists, first->second) &&
            AllSalesOn(invoice, correction.taxCodeId))
            return correction;
        if (const TaxCodeRecord* gstFree = GstFreeCode(*lists)) {
            correction.taxCodeId = gstFree->Id;
            return correction;
        }
    }
    // The code of the first taxed sale: the cents come from a line that carries tax.
    double rate = 0;
    for (const InvoiceLine& line : invoice.lines)
        if (line.LineType == SalesItemLine && !line.TaxCodeID.empty() && LineTaxRate(line, lists) != 0) {
            rate = LineTaxRate(line, lists);
            correction.taxCodeId = line.TaxCodeID;
            break;
        }
    if (rate == 0 || !(rate > -100 && rate < 1000)) return correction;
    correction.taxed = true;
    const long long wanted = std::llround(correction.amount * 100);
    const long long guess = std::llround(static_cast<double>(wanted) * 100 / (100 + rate));
    long long best = guess, bestOff = -1;
    for (long long net = guess - 2; net <= guess + 2; ++net) {
        const long long total = net + std::llround(TaxOfNet(static_cast<double>(net) / 100, rate) * 100);
        const long long off = std::llabs(total - wanted);
        if (bestOff < 0 || off < bestOff || (off == bestOff && std::llabs(net) < std::llabs(best))) {
            best = net;
            bestOff = off;
        }
    }
    correction.amount = static_cast<double>(best) / 100;
    return correction;
}

// Why an invoice cannot go online as it stands, in the user's words; empty when it can.
// A number kept at the duplicate question is marked not valid; a customer or an address
// still "new" is that of a new customer whose post this run did not see accepted.
wxString WhyNotUploadable(InvoiceRecord invoice) {
    int code = 0;
    if (!invoice.IsValid(&code)) {
        switch (code) {
        case -1: return "it has no invoice number";
        case -2: return "it has no customer";
        case -3: return "it has no lines";
        case -4: return "it has no complete sales line (a Product/Service, a Tax-Type, a description, and a "
                        "quantity and an amount above zero)";
        default: return wxString::Format("line %d has no Product/Service or no Tax-Type", code + 1);
        }
    }
    if (!invoice.valid) return "its invoice number is already in use in QuickBooks or by an older invoice";
    if (invoice.CustomerID == "new")
        return wxString::Format("its new customer (%s) is not confirmed in QuickBooks yet", invoice.CustomerName);
    if (invoice.BillAddrID == "new")
        return "its BILL TO address is that of a new customer not confirmed in QuickBooks yet";
    return wxString();
}

// An amount as the messages give it: to the cent.
wxString Cents(double amount) { return wxString::Format("%.2f", RoundAmount(amount) + 0.0); }

// The lines that name an invoice whose online total is not its own.
wxString TotalsOf(const wxString& number, double saved, double online) {
    return wxString::Format("Invoice number: %s\nSaved total: %s\nQuickBooks total: %s\n", number, Cents(saved),
                            Cents(online));
}

}  // namespace

void SyncRun::SyncNow() {
    tempFiles.clear();
    lastPages.clear();
    const RunFolder downloads(client->userDataDir, RunFolder::DownloadPrefix);
    downloadFolder = downloads.Path();
    const wxString responseFile = client->responseFile;
    const int customers = refLists ? static_cast<int>(refLists->newCustomers.size()) : 0;
    const int invoices = newInvoices ? static_cast<int>(newInvoices->invoices.size()) : 0;
    total = (customers > 0 ? customers + 1 : 0) + (invoices > 0 ? invoices + 1 : 0);
    int count = 0;
    result.customersUploaded = 0;
    result.invoicesUploaded = 0;
    result.invoicesSkipped = 0;
    result.customersSkipped = 0;
    unconfirmed.clear();

    statusText = "Customers...";
    ComLog().LogMessage("Upload " + statusText);
    UpdateProgress(0);
    if (refLists) {
        for (size_t j = 0; j < refLists->newCustomers.size(); ++j) {
            if (Cancelled() || ConnectionEnded(*client)) break;
            if (UploadCustomer(j, count)) ++result.customersUploaded;
            ++count;
            UpdateProgress(count);
        }
        refLists->SaveNewCustomers();
    }

    // The invoices need the identifiers the service gave the new customers; without
    // the customer list as it is now they would go out with stale ones.
    bool listsCurrent = true;
    if (result.customersUploaded > 0) {
        tempFiles.clear();
        // A cancelled download is as good as a failed one here: nothing half-moved.
        const bool downloaded =
            !ConnectionEnded(*client) && DownloadList(responseFile, kCustomerList, count) && !Cancelled();
        if (!downloaded) {
            DeleteTempFiles();
            listsCurrent = false;
            if (!result.cancelled && !ConnectionEnded(*client))
                ComLog().LogError("Error downloading the Customer list after uploading new customers.\n"
                                  "The new invoices were not uploaded.");
        } else if (!MoveTempFiles()) {
            listsCurrent = false;
            ComLog().LogError("The new invoices were not uploaded.");
        } else if (!refLists->LoadRefFiles(companyFolder)) {
            listsCurrent = false;
            ComLog().LogError("Error re-loading Ref update files from QuickBooks.");
        }
    }

    if (listsCurrent) {
        PurgeUploadedCustomers();
        // From here on nothing changes the customer lists: every invoice's look-up by
        // name goes through one index of them.
        if (refLists) nameIndex = std::make_unique<CustomerNameIndex>(*refLists);
        UpdateCustomerIds();

        statusText = "Invoices...";
        ComLog().LogMessage("Upload " + statusText);
        UpdateProgress(count);
        if (newInvoices) {
            for (size_t k = 0; k < newInvoices->invoices.size(); ++k) {
                if (Cancelled() || ConnectionEnded(*client)) break;
                if (UploadInvoice(k, count)) ++result.invoicesUploaded;
                ++count;
                UpdateProgress(count);
            }
        }
        if (result.invoicesUploaded > 0) {
            SaveSentPrices();
            SaveNewInvoices();
            tempFiles.clear();
            const bool downloaded =
                !ConnectionEnded(*client) && DownloadList(responseFile, kInvoiceEntity, count) && !Cancelled();
            bool moved = false;
            if (downloaded) {
                moved = MoveTempFiles();
            } else {
                DeleteTempFiles();
                // The uploads stand; only the list that would show them failed.
                if (!result.cancelled && !ConnectionEnded(*client))
                    ComLog().LogError("Error downloading the Invoice list after uploading new invoices.");
            }
            ConvertQBInvoiceFiles(moved);
        }
        nameIndex.reset();
    }

    statusText.clear();
    // A cancelled run ends as a cancel, with what it delivered, however little. A post
    // whose reply was lost may have been carried out: the run cannot say none went.
    if (result.customersUploaded == 0 && result.invoicesUploaded == 0 && !result.cancelled)
        statusText = unconfirmed.empty() ? wxString("No successful sync uploads.")
                                         : "No upload was confirmed; " + JoinNames(unconfirmed) +
                                               (unconfirmed.size() == 1 ? " may be" : " may each be") +
                                               " in QuickBooks.";
    else if (result.customersSkipped > 0 && result.invoicesSkipped > 0)
        statusText = wxString::Format("%i customer(s) and %i invoice(s) not uploaded.", result.customersSkipped,
                                      result.invoicesSkipped);
    else if (result.customersSkipped > 0)
        statusText = wxString::Format("%i customer(s) not uploaded.", result.customersSkipped);
    else if (result.invoicesSkipped > 0)
        statusText = wxString::Format("%i invoice(s) not uploaded.", result.invoicesSkipped);
}

bool SyncRun::UploadCustomer(size_t index, int count) {
    if (Cancelled()) return false;
    const CustomerRecord customer = refLists->newCustomers[index];
    ComLog().LogMessage("Customer: " + customer.DisplayName);
    const wxString online = refLists->FindCustomerIdByName(customer.DisplayName);
    if (customer.Uploaded || !(customer.Id.empty() || customer.Id == "new") || customer.DisplayName.empty() ||
        !(online.empty() || online == "new")) {
        ComLog().LogMessage("Skipped uploading invalid Customer: " + customer.DisplayName);
        // Kept at the duplicate question: the service would refuse the name, and the
        // user must hear why the customer stays new at every Sync.
        if (!customer.Uploaded && (customer.Id.empty() || customer.Id == "new") && !customer.DisplayName.empty()) {
            ComLog().LogError("Customer " + customer.DisplayName +
                              " was not uploaded: QuickBooks already has a customer of that name.");
            ++result.customersSkipped;
        }
        return false;
    }
    JsonDocument body;
    if (!QBRefLists::MakeCustomerJson(customer, body) || body.IsNull()) return false;
    const wxString text = BodyText(body);
    if (text.empty()) return false;

    const wxString named = "Customer " + customer.DisplayName;
    JsonDocument reply;
    {
        const AwaitedReply awaited(*host, "customer " + customer.DisplayName);
        if (!Request([&] { return client->PostCustomer(text); }, count))
            return NotUploaded(*client, named, unconfirmed);
    }
    if (!ReadReply(*client, reply, named, unconfirmed)) return false;
    const JsonValue* created = nullptr;
    const wxString idText = CreatedId(*client, reply, "Customer", customer.DisplayName, created);
    if (idText.empty()) return false;
    CustomerRecord& record = refLists->newCustomers[index];
    record.Id = idText;
    record.Uploaded = true;
    return true;
}

void SyncRun::PurgeUploadedCustomers() {
    if (!refLists || refLists->newCustomers.empty()) return;
    ComLog().LogMessage("Purge uploaded customers...");
    // From the end, so the indices still to visit stay valid as records go.
    for (size_t i = refLists->newCustomers.size(); i-- > 0;) {
        const CustomerRecord& customer = refLists->newCustomers[i];
        const wxString name = customer.DisplayName;
        if (!customer.Uploaded) {
            ComLog().LogMessage(name + ": not marked as uploaded.");
            continue;
        }
        const wxString id = refLists->FindCustomerIdByName(name);
        if (id == "new") {
            ComLog().LogMessage(name + ": still NEW ID.");
        } else if (id == customer.Id) {
            ComLog().LogMessage("Purge: " + name);
            refLists->EraseNewCustomer(i);
        } else {
            ComLog().LogMessage(name + ": QB ID mismatch.");
        }
    }
    refLists->SaveNewCustomers();
}

void SyncRun::UpdateCustomerIds() {
    if (!newInvoices || !refLists || newInvoices->invoices.empty()) return;
    ComLog().LogMessage("Update Customer IDs in New Invoices.");
    bool changed = false;
    for (InvoiceRecord& invoice : newInvoices->invoices) {
        const wxString id = CustomerIdByName(invoice.CustomerName);
        // A customer no list holds leaves the invoice as the user made it; the upload
        // reports it.
        if (id == "new" || id.empty()) {
            ComLog().LogMessage("Skip Customer ID update, Invoice: " + invoice.InvoiceNum);
            continue;
        }
        invoice.CustomerID = id;
        const wxString billTo = refLists->GetCustomerBillTo(id);
        const wxString billAddrId = refLists->GetCustomerBillAddrId(id);
        changed = true;
        // Only an address taken from the new customer follows it; one edited by hand
        // ("XXX") or picked from the service stays.
        if (invoice.BillAddrID == "new" && billAddrId != "new") {
            invoice.BillAddrID = billAddrId;
            invoice.BillAddress = billTo;
        }
    }
    if (changed) SaveNewInvoices();
}

bool SyncRun::UploadInvoice(size_t index, int count) {
    InvoiceRecord invoice = newInvoices->invoices[index];
    ComLog().LogMessage("Invoice: " + invoice.InvoiceNum);
    // Accepted once already (its reply may have been lost later): a second post would
    // make a second invoice of the number.
    if (invoice.WasUploaded) {
        ComLog().LogMessage("Skipped uploading invoice already uploaded: " + invoice.InvoiceNum);
        return false;
    }
    // Its customer gone from the service (renamed or removed there): the user must hear
    // which invoice stayed behind, or the Sync would look complete.
    if (refLists && !invoice.CustomerName.empty() && CustomerIdByName(invoice.CustomerName).empty()) {
        ComLog().LogError(wxString::Format(
            "Invoice %s was not uploaded: its customer (%s) is not in the QuickBooks customer list.",
            invoice.InvoiceNum, invoice.CustomerName));
        ++result.invoicesSkipped;
        return false;
    }
    // Left behind as it is, for the user to mend: the run's result says which and why.
    if (const wxString why = WhyNotUploadable(invoice); !why.empty()) {
        ComLog().LogMessage("Skipped uploading invalid Invoice: " + invoice.InvoiceNum);
        ComLog().LogError(wxString::Format("Invoice %s was not uploaded: %s.", invoice.InvoiceNum, why));
        ++result.invoicesSkipped;
        return false;
    }
    // Saved beyond the service's limit (by a version that let it): the service would
    // refuse it, so it stays here, named, for the user to change.
    if (CheckServiceAmounts(invoice, refLists).field != AmountRefusal::None) {
        ComLog().LogError(wxString::Format("Invoice %s was not uploaded: it has an amount that QuickBooks cannot "
                                           "take (at most %s).",
                                           invoice.InvoiceNum, wxString::FromUTF8(kServiceAmountRange)));
        ++result.invoicesSkipped;
        return false;
    }
    JsonDocument body;
    MakeInvoiceUploadBody(body, invoice);
    if (body.IsNull()) {
        ++result.invoicesSkipped;  // its dates, reported by the body's maker
        return false;
    }
    const wxString text = BodyText(body);
    if (text.empty()) return false;

    const wxString named = "Invoice " + invoice.InvoiceNum;
    JsonDocument reply;
    {
        const AwaitedReply awaited(*host, "invoice " + invoice.InvoiceNum);
        if (!Request([&] { return client->PostInvoice(text); }, count))
            return NotUploaded(*client, named, unconfirmed);
    }
    if (!ReadReply(*client, reply, named, unconfirmed)) return false;
    const JsonValue* created = nullptr;
    const wxString id = CreatedId(*client, reply, "Invoice", invoice.InvoiceNum, created);
    if (id.empty()) return false;
    newInvoices->invoices[index].WasUploaded = true;
    if (SentPrices().Record(*created, invoice)) sentPricesChanged = true;

    if (!JsonMember(*created, "TotalAmt")) return true;
    double onlineTotal = 0;
    ReadJsonDouble(*created, "TotalAmt", onlineTotal);
    const double difference = invoice.TotalAmount - onlineTotal;
    if (std::fabs(difference) <= 0.001) {
        // The total is right, but the service's split of it may not be the tax invoice's;
        // no correction line can move that, so it is named in the log.
        double onlineTax = invoice.GST;
        if (const JsonValue* detail = JsonMember(*created, "TxnTaxDetail"); detail && detail->IsObject())
            ReadJsonDouble(*detail, "TotalTax", onlineTax);
        if (std::fabs(onlineTax - invoice.GST) > 0.001)
            ComLog().LogMessage("Invoice online at its saved total with another GST.\n" +
                                wxString::Format("Invoice number: %s\nSaved GST: %s\nQuickBooks GST: %s",
                                                 invoice.InvoiceNum, Cents(invoice.GST), Cents(onlineTax)));
        return true;
    }
    ComLog().LogMessage(wxString::Format("Invoice Total mismatch from QB. Difference: %4.2f", difference));
    wxString syncToken;
    ReadJsonString(*created, "SyncToken", syncToken);
    if (syncToken.empty()) return true;

    const Correction line = CorrectionFor(difference, invoice, refLists);
    const wxString correction = MakeCorrectionLine(line.amount, *created, invoice.GetFirstSalesItemId(), line.taxCodeId);
    if (correction.empty()) {
        ComLog().LogError("The rounding correction line could not be made; the invoice Amount reported by QuickBooks\n"
                          "is different from the original Amount in here.\n" +
                          TotalsOf(invoice.InvoiceNum, invoice.TotalAmount, onlineTotal) +
                          wxString::Format("Difference: %s\n", Cents(difference)));
        return true;
    }
    // The invoice is delivered either way; a correction that did not go through leaves
    // the online total off, which the user must hear of.
    const auto notCorrected = [&] {
        ComLog().LogError("The rounding correction line could not be posted; the invoice Amount reported by "
                          "QuickBooks\nis different from the original Amount in here.\n" +
                          TotalsOf(invoice.InvoiceNum, invoice.TotalAmount, onlineTotal) +
                          wxString::Format("Difference: %s\n", Cents(difference)));
        return true;
    };
    // A cancel cuts the correction until its body has gone out, and the total left off
    // online is named; once the service has it whole, it runs on to its reply.
    if (Cancelled()) return notCorrected();
    {
        const AwaitedReply awaited(*host, "the correction of invoice " + invoice.InvoiceNum);
        if (!Request([&] { return client->PostInvoice(correction); }, count)) return notCorrected();
    }
    JsonDocument corrected;
    LoadJsonFile(wxFileName(client->responseFile), corrected);
    const JsonValue* updated = ReplyObject(corrected, "Invoice");
    wxString updatedId;
    if (updated) ReadJsonString(*updated, "Id", updatedId);
    if (updatedId.empty() || updatedId != id) return notCorrected();
    double correctedTotal = 0;
    ReadJsonDouble(*updated, "TotalAmt", correctedTotal);
    // Named with both GSTs: the tax invoice's and the service's may differ by the cents
    // the correction carries. A taxed correction moves the online GST too: the figures
    // named are then those the invoice ends with online, from the update's reply.
    const JsonValue& endsWith = line.taxed ? *updated : *created;
    double onlineTax = 0;
    if (const JsonValue* detail = JsonMember(endsWith, "TxnTaxDetail"); detail && detail->IsObject())
        ReadJsonDouble(*detail, "TotalTax", onlineTax);
    ComLog().LogMessage("Updated QB invoice with rounding correction line.\n" +
                        TotalsOf(invoice.InvoiceNum, invoice.TotalAmount, line.taxed ? correctedTotal : onlineTotal) +
                        wxString::Format("Saved GST: %s\nQuickBooks GST: %s\nCorrection: %s", Cents(invoice.GST),
                                         Cents(onlineTax), Cents(line.amount)));
    wxString correctedToken;
    ReadJsonString(*updated, "SyncToken", correctedToken);
    if (SentPrices().SetSyncToken(id.utf8_string(), correctedToken.utf8_string())) sentPricesChanged = true;
    // At some rates no net and its tax make the difference: the nearest leaves a cent.
    if (std::fabs(invoice.TotalAmount - correctedTotal) > 0.001)
        ComLog().LogError("Even after adding a correction line, the invoice Amount reported by QuickBooks\n"
                          "is different from the original Amount in here.\n" +
                          TotalsOf(invoice.InvoiceNum, invoice.TotalAmount, correctedTotal) +
                          wxString::Format("Left over: %s\n", Cents(invoice.TotalAmount - correctedTotal)));
    return true;
}

wxString SyncRun::MakeCorrectionLine(double amount, const JsonValue& invoice, const wxString& itemId,
                                     const wxString& taxCodeId) const {
    const JsonValue* lines = JsonMember(invoice, "Line");
    if (!lines || !lines->IsArray() || itemId.empty() || taxCodeId.empty()) return wxString();
    JsonDocument body;
    JsonAllocator& a = body.GetAllocator();
    body.CopyFrom(invoice, a);
    // The service's reference: an update that changes a line's Amount leaves the tax
    // detail out, or the tax stays as it was and only the total follows the lines.
    while (body.EraseMember("TxnTaxDetail")) {
    }
    // Whole cents; an amount worked out from doubles carries binary dust.
    const double cents = RoundAmount(amount);
    const auto single = [&a](std::string_view key, JsonValue value) {
        JsonValue object(rapidjson::kObjectType);
        SetJsonMember(object, key, std::move(value), a);
        return object;
    };
    JsonValue detail(rapidjson::kObjectType);
    JsonValue& item = SetJsonMember(detail, "ItemRef", single("value", JsonUtf8String(itemId, a)), a);
    SetJsonMember(item, "name", JsonUtf8String(refLists ? refLists->GetItemName(itemId) : wxString(), a), a);
    SetJsonMember(detail, "UnitPrice", JsonValue(cents), a);
    SetJsonMember(detail, "Qty", JsonValue(1), a);
    SetJsonMember(detail, "TaxCodeRef", single("value", JsonUtf8String(taxCodeId, a)), a);
    JsonValue line = single("LineNum", JsonValue(static_cast<int>(lines->Size()) + 1));
    SetJsonMember(line, "Amount", JsonValue(cents), a);
    SetJsonMember(line, "Description", JsonString("Quickbooks rounding error correction", a), a);
    SetJsonMember(line, "DetailType", JsonString("SalesItemLineDetail", a), a);
    SetJsonMember(line, "SalesItemLineDetail", std::move(detail), a);
    // The copy's "Line" is the one counted above: the last of that name.
    JsonMember(body, "Line")->PushBack(std::move(line), a);
    return BodyText(body);
}

wxString SyncRun::CustomerIdByName(const wxString& displayName) const {
    return nameIndex ? nameIndex->FindCustomerIdByName(displayName) : refLists->FindCustomerIdByName(displayName);
}

SentPriceFile& SyncRun::SentPrices() {
    if (!sentPrices) {
        sentPrices = std::make_unique<SentPriceFile>();
        // Online the signed-in company says whose the folder's prices must be.
        sentPrices->Load(wxFileName(companyFolder, kSentPricesFileName), client ? client->companyId.utf8_string() : "");
        sentPricesChanged = false;
        if (sentPrices->damaged)
            ComLog().LogError("The unit prices typed for the invoices uploaded earlier could not be read" +
                              (sentPrices->damagedCopy.empty()
                                   ? wxString(".")
                                   : ";\nthe file as it was is kept as: " + sentPrices->damagedCopy) +
                              "\nThose invoices are shown with the unit prices QuickBooks holds.");
        // With the copy kept the file is written sound again, so the loss is told once.
        if (sentPrices->damaged && !sentPrices->damagedCopy.empty()) sentPricesChanged = true;
    }
    return *sentPrices;
}

bool SyncRun::SaveSentPrices() {
    if (!sentPrices || !sentPricesChanged) return true;
    ComLog().LogMessage("Save the typed unit prices of uploaded invoices");
    sentPricesChanged = false;
    if (sentPrices->Save(wxFileName(companyFolder, kSentPricesFileName))) return true;
    // What the file holds stays; a later save must not bring back what this one was told
    // was not kept.
    sentPrices.reset();
    ComLog().LogError("The unit prices typed for the invoices just uploaded were not saved.\n"
                      "The invoices are online; they are shown with the unit prices QuickBooks holds.");
    return false;
}

bool SyncRun::SaveNewInvoices() {
    if (!newInvoices) return false;
    ComLog().LogMessage("Save New Invoices file");
    return newInvoices->Save(wxFileName(companyFolder, kNewInvoicesFileName).GetFullPath());
}

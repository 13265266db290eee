// One run of a synchronisation against the online service: the download of every
// list (SyncRun::kDownloadAll) or the upload of new customers and invoices
// (SyncRun::kSyncNow). A plain object over the client, the company folder and a
// WorkerHost, so it runs on whichever thread calls it; WorkerThread runs it on its own.
#pragma once

#include "Common/wxJSONFile.h"
#include "Quendry/WorkerHost.h"

#include <wx/log.h>
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CustomerNameIndex;
class InvoiceFile;
class QBOnline;
class QBRefLists;
class SentPriceFile;

class SyncRun {
public:
    // The run's modes, as the window's WorkerMode holds them.
    static constexpr int32_t kDownloadAll = 0;
    static constexpr int32_t kSyncNow = 1;

    // The entities in download order; index 0 is the company information.
    static const char* const kEntities[14];
    // The index of the invoices among them.
    static constexpr int kInvoiceEntity = 2;

    explicit SyncRun(WorkerHost* host);
    ~SyncRun();

    // Runs the mode's run with the run's messages collected into the result, handing
    // rotated tokens to the host for the run; returns the result (also left in
    // `result`). The host is not told of the end: see ReportRunEnd.
    WorkerResult Run();

    // Percentage of done over total, kept within 1..99, with the status text.
    void UpdateProgress(int done);
    // Shows the throttling text and waits 1.5 s (less when cancelled).
    void WaitThrottled(int done);
    // True once the host's cancel flag is set.
    bool Cancelled();

    // False (reported, naming both companies) when the company folder belongs to
    // another company identifier than the client's connection, or, where no identifier
    // shows whose it is (a company information without one, cut, or missing), to a
    // company of another name that the user, asked, did not take for this one renamed.
    bool FolderBelongsToClient();

    // The download-all run; its outcome is left in statusText.
    void DownloadAll();
    // Every page of one entity into the run's download folder; false when a request or
    // a save failed. Also true when cancelled before the list was complete.
    bool DownloadList(const wxString& responseFile, int entity, int& count);
    // The invoice pages of the company folder into "INVOICES-fromQB.json". pagesMoved:
    // this run's invoice pages, every one of them, are now the folder's.
    void ConvertQBInvoiceFiles(bool pagesMoved = false);
    // The downloaded files into the company folder as one set (older pages of the
    // lists downloaded in full removed); the downloads are removed either way.
    bool MoveTempFiles();
    bool DeleteTempFiles();

    // The upload run; its outcome is left in statusText and the result's counts.
    void SyncNow();
    bool UploadCustomer(size_t index, int count);
    void PurgeUploadedCustomers();
    void UpdateCustomerIds();
    bool UploadInvoice(size_t index, int count);
    // The returned invoice with a correction line of the amount appended and without its
    // tax detail (so the service computes the tax afresh), as body text; empty when the
    // invoice has no "Line" array or no item and tax code are given.
    wxString MakeCorrectionLine(double amount, const JsonValue& invoice, const wxString& itemId,
                                const wxString& taxCodeId) const;
    bool SaveNewInvoices();
    // The typed unit prices of the invoices this run delivered, saved before their
    // delivered marks; a failed save is reported and the run's additions dropped.
    bool SaveSentPrices();

    // Set by the owner before the run.
    int32_t mode = kDownloadAll;
    QBOnline* client = nullptr;
    wxString companyFolder;
    InvoiceFile* newInvoices = nullptr;  // kSyncNow only
    QBRefLists* refLists = nullptr;      // kSyncNow only
    // Records per query page; only tests change it.
    int pageSize = 1000;
    // Puts the log target that collects the run's messages in place, and back. The
    // library consults a thread's own target only off the main thread, so a run on a
    // worker thread replaces that (the default) and a run on the main thread (tests,
    // the benchmark) the active target.
    wxLog* (*swapLogTarget)(wxLog*) = &wxLog::SetThreadActiveTarget;

    // State of the run.
    int total = 1;
    wxString statusText;
    wxString expectedCompanyName;
    std::vector<wxString> tempFiles;
    // Where this run's downloads wait for the move: a folder of the data folder that
    // no other run shares, removed when the run ends.
    wxString downloadFolder;
    WorkerResult result;

private:
    // Sends a request again after each throttled reply until it is not throttled or
    // the run is cancelled.
    bool Request(const std::function<bool()>& send, int count);
    // The mode's run itself, between the setting and the restoring of the client's hooks.
    void RunMode();
    // refLists' answer; from nameIndex while the invoices are visited.
    wxString CustomerIdByName(const wxString& displayName) const;

    WorkerHost* host;
    // Entity name to its last page, for the lists downloaded in full in this run.
    std::map<wxString, int> lastPages;
    // The customers by name, made once the lists stop changing before the invoices.
    std::unique_ptr<CustomerNameIndex> nameIndex;
    // The invoices of this run's invoice pages, read in the same parse that checked each
    // page as it came, and whether the last page came: the conversion need not read the
    // pages again. Dropped at a page that held no list of invoices.
    std::shared_ptr<QBInvoiceList> downloadedInvoices;
    bool downloadedInvoicesWhole = false;
    // The company's file of typed unit prices, read when first needed.
    SentPriceFile& SentPrices();
    std::unique_ptr<SentPriceFile> sentPrices;
    bool sentPricesChanged = false;
    // The records of this upload run whose posts the service had whole but whose
    // replies never said what became of them ("Invoice S-1").
    std::vector<wxString> unconfirmed;
};

// What a cancelled upload run delivered, as its end tells it.
wxString CancelledUploadText(int customersUploaded, int invoicesUploaded);

// The end of a run as its host expects it: the result logged, the final
// SetProgress(text, 100), then RunEnded, after which the host may free the run's data.
void ReportRunEnd(WorkerHost& host, const WorkerResult& result);

// Copies a JSON reply to entity's query into target (given the extension "json"); n :=
// the reply's number of results when it has one. False, reported with the entity named,
// when the reply cannot be read or a page holds no list of the entity. With invoices,
// the reply is a page of invoices, appended to them in the same parse.
bool SaveQueryResponse(const wxString& source, const wxString& target, const wxString& entity, int& n,
                       QBInvoiceList* invoices = nullptr, bool* added = nullptr);

// The worker that talks to the online service during a synchronisation: the download
// of every list (mode 0) and the upload of new customers and invoices (mode 1). The
// runs are plain member functions over a WorkerHost, so they can be called on any
// thread; run as a thread, Entry drives them and reports the result to the host.
#pragma once

#include "Quendry/WorkerHost.h"

#include <nlohmann/json.hpp>
#include <wx/string.h>
#include <wx/thread.h>

#include <functional>
#include <map>
#include <vector>

class InvoiceFile;
class QBOnline;
class QBRefLists;

class WorkerThread : public wxThread {
public:
    // The entities in download order; index 0 is the company information.
    static const char* const kEntities[14];

    explicit WorkerThread(WorkerHost* host, wxThreadKind kind = wxTHREAD_DETACHED);

    // Runs the mode's run with the run's messages collected into the result, hands
    // rotated tokens to the host for the run, then ends with SetProgress(text, 100)
    // and RunEnded. Returns 0.
    ExitCode Entry() override;

    // Percentage of done over total, kept within 1..99, with the status text.
    void UpdateProgress(int done);
    // Shows the throttling text and waits 1.5 s (less when cancelled).
    void WaitThrottled(int done);
    // True once the host's cancel flag is set or the thread is asked to end.
    bool Cancelled();

    // False (reported, naming both companies) when the company folder belongs to
    // another company identifier than the client's connection.
    bool FolderBelongsToClient();

    // The download-all run; its outcome is left in statusText.
    void DownloadAll();
    // Every page of one entity into the run's download folder; false when a request or
    // a save failed. Also true when cancelled before the list was complete.
    bool DownloadList(const wxString& responseFile, int entity, int& count);
    // The last reply as JSON; null (and reported) when it cannot be read.
    nlohmann::json LoadResponse();
    // The invoice pages of the company folder into "INVOICES-fromQB.json".
    void ConvertQBInvoiceFiles();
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
    // The returned invoice with a line of the difference appended, as body text;
    // empty when the invoice has no "Line" array or no item and tax code are given.
    wxString MakeCorrectionLine(double difference, const nlohmann::json& invoice, const wxString& itemId,
                                const wxString& taxCodeId) const;
    bool SaveNewInvoices();

    // Set by the owner before the run.
    int mode = 0;
    QBOnline* client = nullptr;
    wxString companyFolder;
    InvoiceFile* newInvoices = nullptr;  // mode 1 only
    QBRefLists* refLists = nullptr;      // mode 1 only
    // Records per query page; only tests change it.
    int pageSize = 1000;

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
    // Collects the run's log messages and composes the result text.
    void RunWithLogBuffer();

    WorkerHost* host;
    // Entity name to its last page, for the lists downloaded in full in this run.
    std::map<wxString, int> lastPages;
};

// Copies a JSON reply into target (given the extension "json"); n := the reply's
// number of results when it has one.
bool SaveQueryResponse(const wxString& source, const wxString& target, int& n);

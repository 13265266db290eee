// The download-all run and the steps the upload run shares with it.
#include "Common/ComLog.h"
#include "Common/RunFolder.h"
#include "Common/wxJSONFile.h"
#include "QBCommon/QBOnline.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/CompanyIndex.h"
#include "Quendry/FileSetMove.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/SentPriceFile.h"
#include "Quendry/SyncRun.h"

#include <wx/filefn.h>
#include <wx/filename.h>

#include <memory>
#include <utility>

namespace {

// The company information the folder keeps names the company identifier it came from,
// so that the folder is known as that company's.
bool AddCompanyId(const wxString& path, const wxString& companyId) {
    const wxFileName file(path);
    JsonDocument document;
    if (!LoadJsonFile(file, document) || !document.IsObject()) {
        ComLog().LogError("Error loading JSON response file of the CompanyInfo.");
        return false;
    }
    SetJsonMember(document, kFolderCompanyIdMember, JsonUtf8String(companyId, document.GetAllocator()),
                  document.GetAllocator());
    return wxJSONFile::SaveToFile(file, document);
}

}  // namespace

void SyncRun::DownloadAll() {
    const wxString responseFile = client->responseFile;
    total = 14;
    statusText = wxString(kEntities[0]) + "...";
    tempFiles.clear();
    lastPages.clear();
    const RunFolder downloads(client->userDataDir, RunFolder::DownloadPrefix);
    downloadFolder = downloads.Path();
    const wxString infoTarget = wxFileName(downloadFolder, kCompanyInfoFileName).GetFullPath();
    expectedCompanyName = client->companyName;
    int count = 0;
    UpdateProgress(0);

    bool failed = downloadFolder.empty();  // reported
    if (!failed && !Cancelled()) {
        ComLog().LogMessage("Download " + statusText);
        wxString name;
        const bool ok = Request([&] { return client->GetCompanyInfo(name, true, true); }, count);
        statusText = wxString(kEntities[0]) + "...";
        UpdateProgress(0);
        if (!ok && result.cancelled) {
            // Cancelled in the transfer or in a throttle wait, not failed: the check
            // before the first list ends the run.
        } else if (!ok) {
            ComLog().LogMessage("Download Error");
            failed = true;
        } else if (name != expectedCompanyName) {
            ComLog().LogError("Company Name mismatch in received CompanyInfo file!");
            failed = true;
        } else {
            int unused = 0;
            if (SaveQueryResponse(responseFile, infoTarget, kEntities[0], unused)) {
                tempFiles.push_back(infoTarget);
                if (AddCompanyId(infoTarget, client->companyId))
                    count = 1;
                else
                    failed = true;
            } else {
                failed = true;
            }
        }
    }
    for (int j = 1; j <= 13 && !failed; ++j) {
        if (Cancelled()) break;
        failed = !DownloadList(responseFile, j, count);
    }

    if (count == total && !failed) {
        statusText = "Processing...";
        UpdateProgress(count);
        if (MoveTempFiles()) {
            ConvertQBInvoiceFiles(true);
            statusText.clear();
        } else {
            statusText = "Error moving downloaded files to Company Folder.";
        }
        return;
    }
    statusText = failed ? "Download Errors.\n" : "Downloads cancelled.\n";
    statusText += wxString::Format("Downloaded %i of %i QB files.", count, total);
    DeleteTempFiles();
    downloadedInvoices.reset();
}

bool SyncRun::DownloadList(const wxString& responseFile, int entity, int& count) {
    if (downloadFolder.empty()) return false;  // no folder for this run (reported)
    const wxString name = kEntities[entity];
    const bool invoices = entity == kInvoiceEntity;
    if (invoices) {
        downloadedInvoices = std::make_shared<QBInvoiceList>();
        downloadedInvoicesWhole = false;
    }
    int start = 1;
    for (int page = 1;; ++page) {
        const wxString query =
            wxString::Format("select * from %s STARTPOSITION %i MAXRESULTS %i", name, start, pageSize);
        const wxString target =
            wxFileName(downloadFolder, wxString::Format(kQueryPageFileName, name, page)).GetFullPath();
        statusText = name + "...";
        ComLog().LogMessage("Download " + statusText);
        UpdateProgress(count);
        host->Wait(100);
        UpdateProgress(count);
        if (Cancelled()) return true;

        const bool ok = Request([&] { return client->GetQueryToFile(query); }, count);
        statusText = name + "...";
        UpdateProgress(count);
        if (!ok && result.cancelled) return true;  // in the transfer or in a throttle wait
        if (!ok) {
            ComLog().LogMessage("Download Error");
            return false;
        }
        if (Cancelled()) return true;
        int n = 0;
        if (!SaveQueryResponse(responseFile, target, name, n, invoices ? downloadedInvoices.get() : nullptr)) {
            ComLog().LogMessage("Download Error");
            return false;
        }
        ++count;
        tempFiles.push_back(target);
        if (n < pageSize) {
            lastPages[name] = page;
            if (invoices) downloadedInvoicesWhole = downloadedInvoices != nullptr;
            return true;
        }
        start += pageSize;
        ++total;
        if (Cancelled()) return true;
    }
}

void SyncRun::ConvertQBInvoiceFiles(bool pagesMoved) {
    ComLog().LogMessage("Convert QB Invoice files");
    std::shared_ptr<QBInvoiceList> list = std::move(downloadedInvoices);
    const bool whole = std::exchange(downloadedInvoicesWhole, false) && list && pagesMoved;
    result.invoices.reset();
    // The pages this run read as they came are the folder's pages; any other pages are
    // read from the folder.
    bool loaded = whole;
    if (!whole) {
        list = std::make_shared<QBInvoiceList>();
        loaded = list->LoadDownloadedPages(companyFolder);
    }
    if (loaded && list->SaveFile(wxFileName(companyFolder, kQBInvoicesFileName))) {
        // This run's list is all the service holds: a typed price of an invoice it no
        // longer lists has nothing left to show. Only a run that read the file for its
        // uploads tidies it; a download alone does not read it for that.
        if (whole && sentPrices) {
            if (sentPrices->KeepOnly(*list)) sentPricesChanged = true;
            SaveSentPrices();
        }
        result.invoices = std::move(list);
        result.invoicesFolder = companyFolder;
    }
}

bool SyncRun::MoveTempFiles() {
    ComLog().LogMessage("Move Temp Download files to Company Folder");
    // A move a kill left half done is ended first: the pages counted below are then one set.
    FileSetMove::FinishInterruptedMove(companyFolder);
    // A list that shrank leaves pages of an earlier download above its last page; the
    // readers would take them in.
    std::vector<wxString> stale;
    for (const auto& [name, last] : lastPages)
        for (int page = last + 1;; ++page) {
            const wxString file = wxString::Format(kQueryPageFileName, name, page);
            if (!wxFileName::FileExists(wxFileName(companyFolder, file).GetFullPath())) break;
            stale.push_back(file);
        }
    const bool moved = FileSetMove::MoveFileSet(tempFiles, companyFolder, stale);
    DeleteTempFiles();
    return moved;
}

bool SyncRun::DeleteTempFiles() {
    ComLog().LogMessage("Delete Temp Download files");
    bool all = true;
    for (const wxString& file : tempFiles)
        if (wxFileName::FileExists(file) && !wxRemoveFile(file)) all = false;
    tempFiles.clear();
    lastPages.clear();
    return all;
}

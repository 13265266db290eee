// Which folder of the storage folder holds which company: the index "Companies.json"
// beside the company folders, readable without the access file's password, so that a
// company renamed online still finds its folder, settings and unsent work by its new name.
// The index is a cache: whose a folder is, its own company file says.
#pragma once

#include "Common/wxJSONFile.h"
#include "QBCommon/QBOnline.h"

#include <wx/string.h>

#include <string>
#include <vector>

// The index file in the storage folder.
inline constexpr const char* kCompanyIndexFileName = "Companies.json";
// The member of a company folder's downloaded company information that names the
// company identifier the folder belongs to.
inline constexpr const char* kFolderCompanyIdMember = "RealmId";

struct CompanyIndexEntry {
    wxString id;      // the company identifier; empty when not yet known
    wxString name;    // a name the company had when it was stored
    wxString folder;  // the folder's own name, a single part under the storage folder
};

// The company a folder holds, as its downloaded company information says.
struct FolderOwner {
    wxString id;    // empty for a folder downloaded before the identifier was kept
    wxString name;  // the CompanyName of the company information; empty without it
    // The company information is there but cannot be read (cut, damaged, not company
    // information): the folder's company is unknown, which tells nothing of whose it is.
    bool unreadable = false;
};
FolderOwner ReadFolderOwner(const wxString& companyFolder);

class CompanyIndex {
public:
    // Missing or damaged: an empty index (false); a damaged entry alone is dropped.
    bool Load(const wxString& docPath);
    bool Parse(const std::string& bytes);
    std::string Text() const;
    // Through the safe save; false (the old file unchanged) on failure.
    bool Save(const wxString& docPath) const;

    const CompanyIndexEntry* FindName(const wxString& name) const;
    const CompanyIndexEntry* FindId(const wxString& id) const;
    // The entry of this name now says this identifier and folder; an identifier already
    // known for the name is kept when none is given for the same folder. True when the
    // index changed.
    bool Record(const wxString& id, const wxString& name, const wxString& folder);

    std::vector<CompanyIndexEntry> entries;

private:
    bool Read(const JsonValue& document);
};

// Where a company's folder is, by what the folders' own company files say. Looked at:
// the folder the index holds for the company's identifier or name (a cache, never
// proof), the cleaned name, then "<cleaned>_<tag of the name>", "…_2", … up to the first
// that is not there. A folder whose company file names another company (by identifier
// where both are known, else by name) is never chosen.
struct CompanyFolderChoice {
    // The folder the company opens (its own name): the one folder whose company file names
    // it. Empty when no folder names it, or several do and nothing here tells which.
    wxString folder;
    // Several folders name the company (or the index's one names it otherwise with an
    // identifier): the folders, for the company's identifier or the user to decide.
    std::vector<wxString> named;
    // The identifier was not given and would decide: read it from the stored entry.
    bool needsId = false;
    // Folders that hold company files but no readable company file, in the order
    // looked at: never opened without the user's word.
    std::vector<wxString> unproven;
    // The first folder looked at that holds nothing of a company (made when missing).
    wxString free;
};
CompanyFolderChoice FindCompanyFolder(const wxString& docPath, const CompanyIndex& index, const wxString& name,
                                      const wxString& id);
// The folder a company opens without asking anyone: FindCompanyFolder's folder, or, when
// no folder names the company, its free folder (the unproven ones passed over, logged).
// Empty when the storage folder is empty, or when several folders name the company.
wxString ChooseCompanyFolder(const wxString& docPath, const CompanyIndex& index, const wxString& name,
                             const wxString& id);
// Writes to the log that the folder was not taken for the company, and why.
void LogFolderPassedOver(const wxString& docPath, const wxString& name, const wxString& folder, const wxString& why);
// The company identifier the folder's company file names; empty without one.
wxString FolderCompanyId(const wxString& companyFolder);
// Whether the company signed in as (id, name) is the one whose folder companyFolder is,
// by what the program knows of that company: the folder's company information, the
// index beside the folder (its entries for the folder) and the name the company was
// selected by (selectedName, its stored entry's; empty when unknown). The folder's
// identifier, known there or in the index, decides: equal shows it, different is
// another company's. Without one, every name known for the company must be the
// signed-in one (of the index's names, one of them), else it is Unproven; with nothing
// known at all there is nothing to tell.
CompanyMatch MatchFolderCompany(const wxString& companyFolder, const wxString& selectedName, const wxString& id,
                                const wxString& name);
// The path of that folder, with the volume; empty when either part is unusable.
wxString CompanyFolderIn(const wxString& docPath, const wxString& folder);
// The folder's own name (the last part of the path).
wxString CompanyFolderName(const wxString& companyFolder);

// Which folder of the storage folder holds which company: the index "Companies.json"
// beside the company folders, readable without the access file's password, so that a
// company renamed online still finds its folder, settings and unsent work by its new name.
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
    // known for the name is kept when none is given. True when the index changed.
    bool Record(const wxString& id, const wxString& name, const wxString& folder);

    std::vector<CompanyIndexEntry> entries;

private:
    bool Read(const JsonValue& document);
};

// The folder (its own name) for a company under the storage folder: the one the index
// holds for its identifier or its name; otherwise CleanFileName of the name, unless that
// is empty or another company holds that folder (by the index, or, for a company whose
// identifier is given, by the folder's downloaded company information), in which case
// the cleaned name with a tag of the name ("Company" when nothing of the name is left).
// Empty only when the storage folder is empty.
wxString ChooseCompanyFolder(const wxString& docPath, const CompanyIndex& index, const wxString& name,
                             const wxString& id);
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

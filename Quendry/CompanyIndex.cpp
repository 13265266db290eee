#include "Quendry/CompanyIndex.h"

#include "Common/ComLog.h"
#include "Common/SafeSave.h"
#include "Common/TextHelpers.h"
#include "Common/wxJSONFile.h"
#include "QBCommon/QBOnline.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/QBRefLists.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wxString& text) {
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

// A folder name that can only name a child of the storage folder: printable ASCII
// without separators or characters a file system refuses, and not only dots.
bool IsFolderName(const wxString& name) {
    if (name.empty() || name.length() > 240) return false;
    for (const wxUniChar c : name) {
        const auto v = c.GetValue();
        if (v < 33 || v > 126 || wxString("/\\:*?\"<>|").find(c) != wxString::npos) return false;
    }
    return name.find_first_not_of('.') != wxString::npos;
}

// Eight hex digits of the name (FNV-1a over its UTF-8 bytes): the same name always
// gives the same folder, so even without the index a company finds its folder again.
wxString NameTag(const wxString& name) {
    uint32_t hash = 2166136261u;
    for (const char c : Utf8(name)) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 16777619u;
    }
    return wxString::Format("%08x", hash);
}

// The folder holds a file the program keeps for a company (a list, an invoice file, a
// copy of one).
bool HoldsCompanyFiles(const wxString& companyFolder) {
    wxDir dir;
    {
        wxLogNull quiet;
        if (!wxDir::Exists(companyFolder) || !dir.Open(companyFolder)) return false;
    }
    const std::vector<std::string> names = CompanyKeptNames();
    wxString entry;
    for (bool more = dir.GetFirst(&entry, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN); more; more = dir.GetNext(&entry)) {
        const std::string name = Utf8(entry);
        for (const std::string& pattern : names)
            if (SafeSave::MatchesNamePattern(name, pattern)) return true;
    }
    return false;
}

// What a folder's own files say of the company (name, id) that looks for its folder.
enum class Holds {
    Nothing,    // no company file and nothing else the program keeps for a company
    This,       // its company file names this company
    Other,      // its company file names another company
    OtherName,  // another name, with an identifier: this company renamed online, or another
    Unknown,    // company files, but no readable company file that says whose
};

Holds FolderHolds(const wxString& companyFolder, const wxString& name, const wxString& id, wxString& fileId) {
    const FolderOwner owner = ReadFolderOwner(companyFolder);
    fileId = owner.id;
    if (owner.unreadable) return Holds::Unknown;
    if (owner.id.empty() && owner.name.empty())
        return HoldsCompanyFiles(companyFolder) ? Holds::Unknown : Holds::Nothing;
    if (!id.empty() && !owner.id.empty()) return owner.id == id ? Holds::This : Holds::Other;
    if (owner.name == name) return Holds::This;
    return id.empty() && !owner.id.empty() ? Holds::OtherName : Holds::Other;
}

}  // namespace

void LogFolderPassedOver(const wxString& docPath, const wxString& name, const wxString& folder, const wxString& why) {
    ComLog().LogMessage(wxString::Format("Folder passed over for the company \"%s\": %s (%s)", name,
                                         CompanyFolderIn(docPath, folder), why));
}

FolderOwner ReadFolderOwner(const wxString& companyFolder) {
    FolderOwner owner;
    const wxFileName file(companyFolder, kCompanyInfoFileName);
    if (companyFolder.empty() || !file.FileExists()) return owner;
    JsonDocument document;
    {
        wxLogNull quiet;  // the company's lists report an unreadable file themselves
        owner.unreadable = !LoadJsonFile(file, document) || !document.IsObject();
    }
    const JsonValue* info = owner.unreadable ? nullptr : JsonMember(document, "CompanyInfo");
    if (!info || !info->IsObject()) {
        owner.unreadable = true;
        return owner;
    }
    ReadJsonString(*info, "CompanyName", owner.name);
    if (const JsonValue* id = JsonMember(document, kFolderCompanyIdMember); id && id->IsString()) {
        const wxString text = JsonAsString(*id);
        if (QBOnline::IsValidCompanyId(text)) owner.id = text;
    }
    return owner;
}

wxString FolderCompanyId(const wxString& companyFolder) { return ReadFolderOwner(companyFolder).id; }

bool CompanyIndex::Load(const wxString& docPath) {
    entries.clear();
    const wxFileName file(docPath, kCompanyIndexFileName);
    if (docPath.empty() || !file.FileExists()) return false;
    JsonDocument document;
    bool read;
    {
        wxLogNull quiet;
        read = LoadJsonFile(file, document);
    }
    if (!read) {
        ComLog().LogMessage("Company index unreadable, folders follow the company names: " + file.GetFullPath());
        return false;
    }
    return Read(document);
}

bool CompanyIndex::Parse(const std::string& bytes) {
    entries.clear();
    JsonDocument document;
    {
        wxLogNull quiet;
        if (!wxJSONFile::LoadFromString(bytes, document)) return false;
    }
    return Read(document);
}

bool CompanyIndex::Read(const JsonValue& document) {
    entries.clear();
    const JsonValue* list = JsonMember(document, "Companies");
    if (!list || !list->IsArray()) return false;
    for (const JsonValue& item : list->GetArray()) {
        if (!item.IsObject()) continue;
        auto text = [&item](const char* key) {
            const JsonValue* member = JsonMember(item, key);
            return member && member->IsString() ? JsonAsString(*member) : wxString();
        };
        CompanyIndexEntry entry{text("Id"), text("Name"), text("Folder")};
        // A damaged entry must never lead the company outside the storage folder.
        if (entry.name.empty() || !IsFolderName(entry.folder)) continue;
        if (!entry.id.empty() && !QBOnline::IsValidCompanyId(entry.id)) entry.id.clear();
        entries.push_back(entry);
    }
    return true;
}

std::string CompanyIndex::Text() const {
    JsonDocument document(rapidjson::kObjectType);
    JsonAllocator& a = document.GetAllocator();
    JsonValue list(rapidjson::kArrayType);
    list.Reserve(static_cast<rapidjson::SizeType>(entries.size()), a);
    for (const CompanyIndexEntry& entry : entries) {
        JsonValue item(rapidjson::kObjectType);
        SetJsonMember(item, "Id", JsonString(Utf8(entry.id), a), a);
        SetJsonMember(item, "Name", JsonString(Utf8(entry.name), a), a);
        SetJsonMember(item, "Folder", JsonString(Utf8(entry.folder), a), a);
        list.PushBack(std::move(item), a);
    }
    SetJsonMember(document, "Companies", std::move(list), a);
    return JsonText(document, 1) + "\n";
}

bool CompanyIndex::Save(const wxString& docPath) const {
    if (docPath.empty()) return false;
    return SafeSave::SaveFile(wxFileName(docPath, kCompanyIndexFileName).GetFullPath(), Text()).ok;
}

const CompanyIndexEntry* CompanyIndex::FindName(const wxString& name) const {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->name == name) return &*it;
    return nullptr;
}

const CompanyIndexEntry* CompanyIndex::FindId(const wxString& id) const {
    if (id.empty()) return nullptr;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->id == id) return &*it;
    return nullptr;
}

bool CompanyIndex::Record(const wxString& id, const wxString& name, const wxString& folder) {
    if (name.empty() || !IsFolderName(folder)) return false;
    for (CompanyIndexEntry& entry : entries) {
        if (entry.name != name) continue;
        const bool moved = entry.folder != folder;
        const bool changed = moved || (!id.empty() && entry.id != id);
        // The identifier known for the name was its old folder's: a move without one
        // says nothing of whose the new folder is.
        if (!id.empty() || moved) entry.id = id;
        entry.folder = folder;
        return changed;
    }
    entries.push_back({id, name, folder});
    return true;
}

CompanyFolderChoice FindCompanyFolder(const wxString& docPath, const CompanyIndex& index, const wxString& name,
                                      const wxString& id) {
    CompanyFolderChoice choice;
    if (docPath.empty()) return choice;
    // The index only says where to look first: what decides is the folder's company file.
    const CompanyIndexEntry* known = index.FindId(id);
    if (!known)
        if (const CompanyIndexEntry* entry = index.FindName(name);
            entry && (id.empty() || entry->id.empty() || entry->id == id))
            known = entry;
    const wxString hint = known ? known->folder : wxString();
    struct Named {
        wxString folder, fileId;
    };
    std::vector<Named> named;
    wxString renamed;   // the index's folder, under another name with an identifier
    wxString hintFree;  // the index's folder, holding nothing yet
    std::vector<wxString> judged;
    // Judges one folder; false when it does not exist.
    auto consider = [&](const wxString& folder) {
        const wxString path = CompanyFolderIn(docPath, folder);
        if (path.empty()) return false;
        const bool exists = wxDir::Exists(path);
        for (const wxString& seen : judged)
            if (seen.IsSameAs(folder, false)) return exists;
        judged.push_back(folder);
        wxString fileId;
        const Holds holds = FolderHolds(path, name, id, fileId);
        // A folder that says nothing of itself stays the one the index keeps for another
        // company (its download declined or yet to come).
        if (holds == Holds::Nothing || holds == Holds::Unknown)
            for (const CompanyIndexEntry& entry : index.entries) {
                if (!entry.folder.IsSameAs(folder, false)) continue;
                if (!id.empty() && !entry.id.empty() ? entry.id == id : entry.name == name) continue;
                if (known && !known->id.empty() && entry.id == known->id) continue;  // its former name
                LogFolderPassedOver(docPath, name, folder, "the company index names it for " + entry.name);
                return exists;
            }
        switch (holds) {
        case Holds::This:
            named.push_back({folder, fileId});
            break;
        case Holds::Nothing:
            if (folder == hint)
                hintFree = folder;
            else if (choice.free.empty())
                choice.free = folder;
            break;
        case Holds::Unknown:
            choice.unproven.push_back(folder);
            break;
        case Holds::OtherName:
            if (folder == hint) {
                renamed = folder;
                break;
            }
            [[fallthrough]];
        case Holds::Other: {
            const FolderOwner owner = ReadFolderOwner(path);
            LogFolderPassedOver(docPath, name, folder,
                                "it holds the files of " + (owner.name.empty() ? wxString("another company") : owner.name));
            break;
        }
        }
        return exists;
    };
    if (!hint.empty()) consider(hint);
    // Then the folders the name gives, in the order they are made, to the first that is not there.
    wxString cleaned = CleanFileName(name);
    if (!cleaned.empty()) consider(cleaned);
    if (cleaned.empty()) cleaned = "Company";
    const wxString base = cleaned + "_" + NameTag(name);
    for (int n = 1; n < 10000; ++n)
        if (!consider(n == 1 ? base : base + wxString::Format("_%i", n))) break;
    if (!hintFree.empty()) choice.free = hintFree;

    // Of several folders that name the company, its identifier picks, the folder of an
    // earlier version (no identifier) only when no other names it.
    std::vector<wxString> matches;
    for (const Named& n : named)
        if (!id.empty() && n.fileId == id) matches.push_back(n.folder);
    if (matches.empty())
        for (const Named& n : named) matches.push_back(n.folder);
    if (!renamed.empty()) matches.push_back(renamed);
    // The index knew another identifier for the name than the one folder that names
    // it: a company of the same name before it, which only the identifier tells apart.
    bool conflict = false;
    if (id.empty() && known && !known->id.empty())
        for (const Named& n : named) conflict = conflict || (!n.fileId.empty() && n.fileId != known->id);
    if (conflict && !hintFree.empty()) matches.push_back(hintFree);
    if (matches.size() == 1 && renamed.empty() && !conflict) {
        choice.folder = matches[0];
    } else if (!matches.empty()) {
        choice.named = matches;
        choice.needsId = id.empty();
    }
    return choice;
}

wxString ChooseCompanyFolder(const wxString& docPath, const CompanyIndex& index, const wxString& name,
                             const wxString& id) {
    const CompanyFolderChoice choice = FindCompanyFolder(docPath, index, name, id);
    if (!choice.folder.empty() || !choice.named.empty()) return choice.folder;
    for (const wxString& folder : choice.unproven)
        LogFolderPassedOver(docPath, name, folder, "it holds company files that do not show whose they are");
    return choice.free;
}

CompanyMatch MatchFolderCompany(const wxString& companyFolder, const wxString& selectedName, const wxString& id,
                                const wxString& name) {
    const FolderOwner owner = ReadFolderOwner(companyFolder);
    const wxString folderName = CompanyFolderName(companyFolder);
    auto other = [&](const wxString& expected) {
        return CompanyMatch{CompanyMatch::Other,
                            expected.empty() ? wxFileName::DirName(companyFolder).GetFullPath() : expected};
    };
    // The folder's own record decides when it names its identifier.
    if (!owner.id.empty()) return owner.id == id ? CompanyMatch{} : other(owner.name);

    // The index beside the company folders: its entries for this folder.
    wxFileName parent = wxFileName::DirName(companyFolder);
    parent.RemoveLastDir();
    CompanyIndex index;
    if (!companyFolder.empty() && !folderName.empty()) index.Load(parent.GetPath());
    std::vector<const CompanyIndexEntry*> entries;
    for (const CompanyIndexEntry& entry : index.entries)
        if (entry.folder.IsSameAs(folderName, false)) entries.push_back(&entry);
    for (const CompanyIndexEntry* entry : entries)
        if (!entry->id.empty() && entry->id == id) return CompanyMatch{};
    for (const CompanyIndexEntry* entry : entries)
        if (!entry->id.empty()) return other(entry->name);

    // No identifier to go by: the names.
    auto unproven = [&](const wxString& expected) { return CompanyMatch{CompanyMatch::Unproven, expected}; };
    if (!owner.name.empty() && owner.name != name) return unproven(owner.name);
    if (!selectedName.empty() && selectedName != name) return unproven(selectedName);
    const auto named = [&name](const CompanyIndexEntry* entry) { return entry->name == name; };
    if (!entries.empty() && std::none_of(entries.begin(), entries.end(), named)) return unproven(entries.back()->name);
    // A file there but unreadable, with no name known either: the folder's name stands
    // for the company.
    if (owner.unreadable && selectedName.empty() && entries.empty()) return unproven(folderName);
    return CompanyMatch{};
}

wxString CompanyFolderIn(const wxString& docPath, const wxString& folder) {
    if (docPath.empty() || !IsFolderName(folder)) return wxString();
    wxFileName path = wxFileName::DirName(docPath);
    path.AppendDir(folder);
    return path.GetPath(wxPATH_GET_VOLUME);
}

wxString CompanyFolderName(const wxString& companyFolder) {
    const wxArrayString parts = wxFileName::DirName(companyFolder).GetDirs();
    return parts.empty() ? wxString() : parts.Last();
}

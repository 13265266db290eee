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

// The company (name, identifier) is the one this record names.
bool SameCompany(const wxString& recordId, const wxString& recordName, const wxString& name, const wxString& id) {
    if (!id.empty() && !recordId.empty()) return id == recordId;
    return recordName == name;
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

// Why the folder is not the company's (name, id) to move into; empty when it may be.
wxString TakenByOther(const wxString& docPath, const CompanyIndex& index, const wxString& folder, const wxString& name,
                      const wxString& id) {
    bool indexed = false;  // the index names the folder for this company
    for (const CompanyIndexEntry& entry : index.entries) {
        if (!entry.folder.IsSameAs(folder, false)) continue;
        if (!SameCompany(entry.id, entry.name, name, id)) return "the company index names it for " + entry.name;
        indexed = true;
    }
    // A stored company (identifier not known here) keeps the folder its name always
    // gave; a company authorised now must not move into a folder another company's
    // download has filled.
    if (id.empty()) return wxString();
    wxFileName path = wxFileName::DirName(docPath);
    path.AppendDir(folder);
    const FolderOwner owner = ReadFolderOwner(path.GetPath());
    // A folder whose company cannot be told may be another company's download.
    if (owner.unreadable) return "its company information cannot be read";
    if (owner.id.empty() && owner.name.empty()) {
        // Another company's lists and unsent invoices without the file that says whose
        // they are (or this company's own interrupted first download): nothing proves
        // them this company's, and a Sync would post them.
        if (!indexed && HoldsCompanyFiles(path.GetPath())) return "it holds company files that do not show whose they are";
        return wxString();
    }
    if (SameCompany(owner.id, owner.name, name, id)) return wxString();
    return "it holds the files of " + (owner.name.empty() ? wxString("another company") : owner.name);
}

}  // namespace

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
        const bool changed = entry.folder != folder || (!id.empty() && entry.id != id);
        if (!id.empty()) entry.id = id;
        entry.folder = folder;
        return changed;
    }
    entries.push_back({id, name, folder});
    return true;
}

wxString ChooseCompanyFolder(const wxString& docPath, const CompanyIndex& index, const wxString& name,
                             const wxString& id) {
    if (docPath.empty()) return wxString();
    if (const CompanyIndexEntry* known = index.FindId(id)) return known->folder;
    if (const CompanyIndexEntry* known = index.FindName(name))
        if (id.empty() || known->id.empty() || known->id == id) return known->folder;
    // Existing folders keep the name they were given from the company name.
    auto taken = [&](const wxString& folder) {
        const wxString why = TakenByOther(docPath, index, folder, name, id);
        if (!why.empty())
            ComLog().LogMessage(wxString::Format("Folder passed over for the company \"%s\": %s (%s)", name,
                                                 CompanyFolderIn(docPath, folder), why));
        return !why.empty();
    };
    wxString cleaned = CleanFileName(name);
    if (!cleaned.empty() && !taken(cleaned)) return cleaned;
    if (cleaned.empty()) cleaned = "Company";
    const wxString base = cleaned + "_" + NameTag(name);
    wxString folder = base;
    for (int n = 2; taken(folder); ++n) folder = base + wxString::Format("_%i", n);
    return folder;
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

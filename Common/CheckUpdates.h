// The update check: the newest version of a product from the maker's versions list
// (lines "key,version"), whose address is the installation's VersionsUrl.
#pragma once

#include <wx/string.h>

class CheckUpdates {
public:
    // True when a non-empty version was found; version is set only when the key is
    // the first field of a line. Blocks until the transfer ends.
    static bool GetVersion(const wxString& key, wxString& version);

    // The look-up itself, on a fetched list.
    static bool FindVersion(const wxString& list, const wxString& key, wxString& version);

    // Longest version text handed back.
    static constexpr size_t MaxVersionLength = 32;
};

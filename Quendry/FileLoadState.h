// How the last load of a company file went, so that a file the load could not read is
// never replaced by the empty list that load left behind.
#pragma once

enum class FileLoadState {
    NotLoaded,   // no load yet: the list is the caller's own
    Missing,     // there is no file: the empty list may be saved
    Loaded,      // the file was read (rows that could not be read are reported)
    Unreadable,  // the file exists but could not be opened or read: saving is refused
};

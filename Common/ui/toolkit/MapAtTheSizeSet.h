// Has a top-level window that is not shown yet mapped at the size it is given before its
// first show.
//
// Workaround: wxGTK (wxTopLevelWindowGTK::Show) defers a top-level window's first show
// until a window manager has told the frame's extents (_NET_FRAME_EXTENTS), and then
// maps it at a size of its own instead of the one set before. This clears wxGTK's
// protected flag for that deferral (m_deferShow), so the window is mapped at once and at
// its size. Elsewhere it does nothing.
//
// Without MB_TOOLKIT_WORKAROUNDS (a configure option, on by default, which stops the
// configure outside wxWidgets 3.2) the plain path: nothing is done, and the window is
// mapped at the size the toolkit chooses.
//
// Made and tested for wxWidgets 3.2.2 (wxGTK) on GTK 3.24.38, under openbox 3.6.1; no
// release is known to change the behaviour.
// Pinned by MainFrameTest.KeepsItsSizeUnderWindowManager (run by the CTest entries
// test_quendry_ui_wm/*, under a window manager).
#pragma once

class wxTopLevelWindow;

// Before the window's first show.
void MapAtTheSizeSet(wxTopLevelWindow& window);

// F1 and Help-button handlers shared by the program's dialogs: they pass the request
// on to the dialog's parent as the help-context command (wxID_HELP_CONTEXT), where
// the main window knows the help topic of the moment. Queued, so the help opens after
// the handler has returned.
//
// Free functions cannot sit in a static event table; bind them in the constructor:
//     Bind(wxEVT_CHAR_HOOK, &OnDialogF1Key);
//     Bind(wxEVT_BUTTON, &OnDialogHelpButton, wxID_HELP);
#pragma once

#include <wx/event.h>

class wxWindow;

// F1: help-context command to the dialog's parent (nothing without one); F1 is consumed
// either way. Every other key is passed on.
void OnDialogF1Key(wxKeyEvent& event);
// The Help button (wxID_HELP): help-context command to the dialog's parent; the button
// event is consumed.
void OnDialogHelpButton(wxCommandEvent& event);

// Queues the help-context command to window's parent, when it has one; extra is the
// command's extra value, which tells the parent whose help is asked for.
void QueueHelpContextToParent(wxWindow* window, long extra = 0);

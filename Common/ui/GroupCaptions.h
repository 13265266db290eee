// Bold captions for the group boxes of a dialog.
#pragma once

#include <initializer_list>

class wxStaticBox;

// Shows each box's caption in a bold copy of its font. GTK hands a box's font on to the
// controls inside it behind the library's back, so they get their own font back and
// keep the sizes they were measured with.
void SetBoldCaptions(std::initializer_list<wxStaticBox*> boxes);

#include "Common/SecureWipe.h"

#include <algorithm>

void WipeString(std::string& text) {
    // volatile keeps the compiler from dropping stores to memory about to be freed.
    volatile char* p = text.empty() ? nullptr : &text[0];
    for (size_t i = 0; i < text.size(); ++i) p[i] = ' ';
    text.clear();
}

void WipeString(wxString& text) {
    for (size_t i = 0; i < text.length(); ++i) text[i] = ' ';
    text.clear();
}

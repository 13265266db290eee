// The program speaks one language, its own (English), in every window.
#pragma once

// The toolkit's own words, on its stock buttons (OK, Cancel, Help) and in its dialogs,
// follow the process's messages locale: this sets that one to C. The locale for dates
// and numbers stays the user's. Call it after anything that sets the whole locale (the
// toolkit's start, a wxLocale made).
void SpeakTheProgramsLanguage();

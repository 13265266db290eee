#include "Common/ui/ProgramLanguage.h"

#include <clocale>

void SpeakTheProgramsLanguage() {
    // In the C locale the messages catalogues, LANGUAGE included, are not consulted.
    std::setlocale(LC_MESSAGES, "C");
}

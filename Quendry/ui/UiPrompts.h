// Answers the questions that core code asks through the prompts with message boxes,
// the default browser and a wait that keeps the windows alive.
#pragma once

void InstallPromptHandlers();

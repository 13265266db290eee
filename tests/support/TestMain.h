// The body of the test entry points: only the application class differs between the
// core and the GUI executables.
#pragma once

class wxAppConsole;

// Runs every test inside an application named like the program, with HOME in a fresh
// folder so no test touches the real user's files. makeApp is called once HOME is set.
int RunTestMain(int argc, char** argv, wxAppConsole* (*makeApp)());

// Minimal stand-in for the "Code Error" dialog until the system dialogs land: the dialog prints
// its text to stderr and answers without blocking. IO_Clear lives in the input module
// (Files/IO/IO_Main), Window_PostQuit and ProcessMessages with the main window (Win32/PlayforgeM).
#include "Win32/Win32_Host.h"

#include <cstdio>

namespace {
int g_headlessAnswer = 1;
}

int ErrorDialog_Show(const char* text, bool ignoreAllowed)
{
    std::fprintf(stderr, "Code Error%s\n%s\n", ignoreAllowed ? "" : " (abort only)", text ? text : "");
    return ignoreAllowed ? g_headlessAnswer : 1;
}

void ErrorDialog_SetHeadlessAnswer(int answer) { g_headlessAnswer = answer; }

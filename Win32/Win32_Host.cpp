// Minimal stand-in for the host window until the window layer lands: the error dialog prints
// its text to stderr and answers without blocking.
#include "Win32/Win32_Host.h"

#include <cstdio>

namespace {
bool g_quitPosted = false;
int g_headlessAnswer = 1;
}

void IO_Clear() {}
void Window_PostQuit() { g_quitPosted = true; }
bool Window_QuitPosted() { return g_quitPosted; }

int ErrorDialog_Show(const char* text, bool ignoreAllowed)
{
    std::fprintf(stderr, "Code Error%s\n%s\n", ignoreAllowed ? "" : " (abort only)", text ? text : "");
    return ignoreAllowed ? g_headlessAnswer : 1;
}

void ErrorDialog_SetHeadlessAnswer(int answer) { g_headlessAnswer = answer; }

void ProcessMessages() {}

// The "Code Error" dialog: the laid-out error text in a modal box captioned "Code Error", shown
// after a break into an attached debugger when break-on-error is on and two rounds of sleeping
// 100 ms and processing messages. Abort
// ends the game (1); Ignore, offered only when the error allows it, goes on (0); Retry stands for
// "Copy": it puts the text on the clipboard and shows the dialog again. IO_Clear lives in the
// input module (Files/IO/IO_Main), Window_PostQuit and ProcessMessages with the main window
// (Win32/PlayforgeM).
#include "Win32/Win32_Host.h"

#include "Compat/Host/Host.h"
#include "Files/Function/Function_Misc.h"

#include <cstdio>

namespace {
int g_headlessAnswer = 1;
}

int ErrorDialog_Show(const char* text, bool ignoreAllowed)
{
    const char* message = text ? text : "";
    if (g_BreakOnError) Host_DebugBreak();
    // A moment for the window to catch up before the modal box takes over.
    Host_Sleep(100000);
    ProcessMessages();
    Host_Sleep(100000);
    ProcessMessages();
    // The text also goes to the standard error stream, so a run without a screen (or a user at a
    // terminal) still sees what stopped the game.
    std::fprintf(stderr, "Code Error%s\n%s\n", ignoreAllowed ? "" : " (abort only)", message);
    if (!ignoreAllowed) {
        Host_MessageBox(nullptr, message, "Code Error", MB_OK | MB_ICONERROR | MB_TOPMOST);
        return 1;
    }
    // Without an answer from the user (headless), the default button gives the preset answer.
    const uint32_t type = MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_TOPMOST | (g_headlessAnswer == 0 ? MB_DEFBUTTON3 : 0);
    for (;;) {
        const int answer = Host_MessageBox(nullptr, message, "Code Error", type);
        if (answer == IDRETRY) {
            Host_SetClipboardText(message);
            continue;
        }
        return answer == IDIGNORE ? 0 : 1;
    }
}

void ErrorDialog_SetHeadlessAnswer(int answer) { g_headlessAnswer = answer; }

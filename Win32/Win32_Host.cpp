// The "Code Error" dialog: the laid-out error text in a modal box captioned "Code Error", shown
// after a break into an attached debugger when break-on-error is on and two rounds of sleeping
// 100 ms and processing messages. Its buttons are the host's error form: Abort ends the game
// (1); Ignore, offered only when the error allows it, goes on (0); Copy puts the text on the
// clipboard and Clear blanks it (later copies have nothing to copy), and both keep the dialog
// open. IO_Clear lives in the input module (Files/IO/IO_Main), Window_PostQuit and
// ProcessMessages with the main window (Win32/PlayforgeM).
#include "Win32/Win32_Host.h"
#include "Win32/PlayforgeM.h"

#include "Compat/Host/Host.h"
#include "Files/Code/Code_Hooks.h"
#include "Files/Function/Function_Misc.h"
#include "Files/IO/IO_Main.h"

#include <cstdio>
#include <string>

namespace {
int g_headlessAnswer = 1;
}

int ErrorDialog_Show(const char* text, bool ignoreAllowed)
{
    if (g_BreakOnError) Host_DebugBreak();
    // A moment for the window to catch up before the modal box takes over.
    Host_Sleep(100000);
    ProcessMessages();
    Host_Sleep(100000);
    ProcessMessages();
    // The report reaches the console once, in its "ERROR!!! :: " line; the box only shows it.
    const std::string message = text ? text : "";
    // Without an answer from the user (headless), the default button gives the preset answer.
    const bool ignoreByDefault = ignoreAllowed && g_headlessAnswer == 0;
    const uint32_t type = (ignoreAllowed ? MB_COPYCLEARABORTIGNORE : MB_COPYCLEARABORT) | MB_ICONERROR | MB_TOPMOST |
                          (ignoreByDefault ? MB_DEFBUTTON4 : MB_DEFBUTTON3);
    bool cleared = false;
    for (;;) {
        const int answer = Host_MessageBox(nullptr, cleared ? " " : message.c_str(), "Code Error", type);
        switch (answer) {
        case IDCOPY:
            if (!cleared) Host_SetClipboardText(message.c_str());
            break;
        case IDCLEAR: cleared = true; break;
        case IDIGNORE: return ignoreAllowed ? 0 : 1;
        default: return 1;
        }
    }
}

void ErrorDialog_SetHeadlessAnswer(int answer) { g_headlessAnswer = answer; }

void Win32_InstallHostServices()
{
    g_HostServices = HostServices{IO_Clear, Window_PostQuit, ErrorDialog_Show, ProcessMessages, Window_QuitPosted, Window_BringToFront};
}

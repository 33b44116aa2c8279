// The main window: creation, the window procedure, and the message pump.
//
// One main window exists per pass of the restart loop. Its window procedure turns messages into
// the runtime's state: keys, characters, buttons and the wheel go to the input recorders, touch
// contacts into the InputBlock, focus changes into the focus flag, user resizing into a display
// reset request, and closing into WM_QUIT for the main loop.
#pragma once

#include "Compat/Host/Host.h"
#include "Files/IO/IO_Window.h"

#include <cstdint>
#include <string>

extern bool g_QuitSeen;                     // a WM_QUIT was taken from the queue

// The size limits as the window procedure writes them on WM_GETMINMAXINFO (lParam points here).
struct WindowMinMaxInfo {
    HostPoint reserved, maxSize, maxPosition, minTrackSize, maxTrackSize;
};

void Window_Create(int width, int height);
void Window_Destroy();                      // shutdown: destroys the window, clears the handle
intptr_t MainWindowProc(HostWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void Window_BringToFront();
void Window_RecordKeyDown(int key, bool repeat);
void Window_RecordKeyUp(int key);

// ---- Program entry -------------------------------------------------------------------------------
// One process: moves at-sign files of the working folder into sub-folders, then runs the restart
// loop (start-up, main loop, shutdown) until a run ends without a restart; the exit code.
// `executablePath`: the running program (its folder's "data.win" is the default game file).
int Program_Main(const char* commandLine, const char* executablePath);

// Moves every regular file of `folder` whose name holds '@' into the sub-folders the at signs
// name ("a@b@c.txt" -> "a/b/c.txt"). A name whose parts are empty, "." or ".." is left alone, so
// nothing ever moves outside the folder. Returns the number of files moved.
int Program_UnflattenAtSignFiles(const std::string& folder);

// The main loop's end on the headless host: after the last frame its input script names (the
// first frame when it has none).
void Program_SetHeadlessLastFrame(int64_t frame);


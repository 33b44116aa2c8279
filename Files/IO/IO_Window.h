// The main window's record: its handle, sizes, cursors and focus. The host's window procedure
// writes it, the window functions of drawing read and change it, and input reads the focus and
// posts the devices' changes to the handle. One window exists per pass of the restart loop; the
// host's Window_Destroy puts the record back to its defaults.
#pragma once

#include "Compat/Host/Host.h"

#include <cstdint>

constexpr int CURSOR_TABLE_SIZE = 17;
constexpr int CURSOR_SLOT_CURRENT = 16;     // the cursor shown over the client area

struct MainWindowState {
    HostWindow handle = nullptr;
    uint32_t windowedStyle = 0;             // style when not fullscreen
    int gameWidth = 800, gameHeight = 480;  // the requested client size
    int currentWidth = 0, currentHeight = 0;// after fitting, then the outer size
    int initialWidth = 800, initialHeight = 480;
    int savedWindowedWidth = -1, savedWindowedHeight = -1;
    int originX = 0, originY = 0;           // wallpaper mode: the primary monitor's corner
    HostCursor cursors[CURSOR_TABLE_SIZE] = {};
    bool sizeDrag = false;                  // between WM_SIZING and WM_EXITSIZEMOVE
    bool skipNextSize = true;               // the first qualifying WM_SIZE is ignored
    int captureCount = 0;                   // buttons held since the capture began
};
extern MainWindowState g_MainWindow;
extern bool g_WindowHasFocus;               // initially true
HostWindow Window_GetHandle();             // null while no window exists

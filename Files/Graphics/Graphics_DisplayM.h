// Minimal stand-in for the display record the window code reads (back-buffer and display size,
// letterbox, swap-chain and fullscreen state), to be replaced by the display module.
#pragma once

struct DisplayRecord {
    int backBufferWidth = 0, backBufferHeight = 0;  // 0: the window's client size
    int clientWidth = 0, clientHeight = 0;          // 0: ask the window
    bool letterbox = false;             // the keep-aspect window flag as applied
    bool swapChainResizing = false;
    bool fullscreenActive = false;      // the swap chain is in fullscreen state
};
extern DisplayRecord g_Display;

int Display_BackBufferWidth();
int Display_BackBufferHeight();
int Display_ClientWidth();                 // the client size as the display tracks it
int Display_ClientHeight();

// Multisample levels the display supports, set by the graphics start-up: bit 1 two samples, bit 2
// four, and so on.
extern int Display_AAMask;

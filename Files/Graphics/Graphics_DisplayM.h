// Minimal stand-in for the display record the window code reads (back-buffer and display size,
// letterbox, swap-chain and fullscreen state), to be replaced by the display module.
#pragma once

struct DisplayRecord {
    int backBufferWidth = 800, backBufferHeight = 480;
    int displayWidth = 1920, displayHeight = 1080;   // used by window_center
    bool letterbox = false;             // the keep-aspect window flag as applied
    bool swapChainResizing = false;
    bool fullscreenActive = false;      // the swap chain is in fullscreen state
};
extern DisplayRecord g_Display;

int GR_D3D_GetBackBufferWidth();
int GR_D3D_GetBackBufferHeight();

// The display: the graphics device, its immediate context and the swap chain of the main window,
// graphics start-up and shutdown, device-loss recovery, the failed-call report, and the frame
// bracket (begin, end, clear, present with vertical-blank pacing).
//
// The game never draws straight into the swap chain. Everything goes into the screen render
// target (TexturesM); the present composes that target onto the back buffer with one textured
// strip and presents. Every entry point returns at once while there is no device.
#pragma once

#include "Compat/Graphics/Gfx_SwapChain.h"
#include "Compat/Host/Host.h"

#include <cstdint>
#include <string>

extern GfxDevice* GR_D3D_Device;          // null before start-up, after shutdown and after a failed creation
extern GfxDeviceContext* GR_D3D_Context;
extern GfxSwapChain* g_SwapChain;
extern GfxTexture2D* backBufferTexture;
extern GfxRenderTargetView* backBufferView;
extern int whiteTexture;                  // 1 x 1 opaque white texture-table entry, -1 when absent
// A display reset asked by the window or the host; the frame loop counts it down.
struct DisplayResetRequest {
    int countdown = 0;              // frames until the display is reset; the reset happens at 1
    int width = -1, height = -1;    // pending client size
    bool windowSizeChanged = false;
};
extern DisplayResetRequest DisplayReset;
// The frame loop's display-reset countdown (1: reset this frame). It is the countdown of the
// reset request (DisplayReset) that the window layer fills, as are the pending size and the
// fullscreen request the reset applies.
extern int& g_ResizeCountdown;
extern int targetFps;                     // written by the frame loop
extern int swapInterval;                  // vertical blanks per frame (0: no sync)
extern bool g_FullscreenRequested;        // the window layer's fullscreen request, the display's too

// ---- Failed-call report ------------------------------------------------------------------------
// Ignores successes; silent while the device is marked lost. Device removal marks it lost and logs;
// any other failure shows "Win32 function failed: ..." in a message box and the program goes on.
void GR_D3D_CheckResult(GfxResult hr, const char* callText, const char* sourceFile, int line);
#define GR_D3D_CHECK(expr, text) GR_D3D_CheckResult((expr), (text), __FILE__, __LINE__)
bool GR_D3D_IsDeviceLost();
const char* GR_D3D_LastFailureText();     // the last report's text ("" when none)

// ---- Start-up, shutdown, device ----------------------------------------------------------------
// `window` null runs without a window (presents go nowhere).
bool GR_D3D_Init(HostWindow window, int width, int height, uint32_t displayFlags);
bool GR_D3D_InitDisplay(HostWindow window, int width, int height, uint32_t displayFlags);
void GR_D3D_CreateDevice();
bool GR_D3D_WantsHardware();   // the hardware device is asked for (-device, KK_DEVICE, a real window)
// The device choice: `pick` "gl" forces the hardware device and "soft" the software one; by default
// (`pick` empty) a real window takes the hardware device when a driver is `available` and its
// `renderer` draws on the GPU. A driver that draws on the CPU counts as none. `why` receives the
// reason when a default choice falls to the software device.
bool GR_D3D_ChooseHardware(const std::string& pick, bool realWindow, bool available, const char* renderer,
                           std::string* why);
void GR_D3D_CreateSwapChain(HostWindow window, int width, int height, uint32_t displayFlags);
bool GR_D3D_ApplyDisplayChange();
void GR_D3D_RestoreWindowSize();
void GR_D3D_PrepareResize();
bool GR_D3D_ApplyResize();
void GR_D3D_SetRenderSize(int width, int height);
void GR_D3D_HandleDeviceLost();
void GR_D3D_Shutdown();
void GR_D3D_ReleaseDevice();
uint32_t GR_D3D_GetDeviceGeneration();    // advances with every device made

// ---- Listeners ---------------------------------------------------------------------------------
// What the display tells the layers above it; drawing installs them at start-up
// (Graphics_InstallHooks). Every member is a no-op until then, and a null member stays one.
struct DisplayListeners {
    void (*deviceReady)() = nullptr;    // GR_D3D_Init made the display
    void (*targetsLost)() = nullptr;    // every render target goes: a resize, a lost or released device
    void (*resized)() = nullptr;        // a resize was applied
    void (*frameStarted)() = nullptr;   // GR_D3D_StartFrame, before the scene begins
    void (*frameEnding)() = nullptr;    // GR_D3D_EndFrame, before the scene ends
};
void Display_SetListeners(const DisplayListeners& listeners);
void Display_ResetListeners();            // back to the no-ops

// Window-size bookkeeping set by the window layer before start-up.
void GR_D3D_SetMaxSize(int width, int height);
void GR_D3D_SetPendingSize(int width, int height);
void GR_D3D_SetFullscreenWanted(bool on);

// ---- Queries -----------------------------------------------------------------------------------
int GR_D3D_GetBackBufferWidth();
int GR_D3D_GetBackBufferHeight();
int GR_D3D_GetDisplayWidth();
int GR_D3D_GetDisplayHeight();
void GR_D3D_GetRenderSize(int* width, int* height);
void GR_D3D_GetMonitorSize(int* width, int* height);
int GR_D3D_GetCursorX();
int GR_D3D_GetCursorY();
void GR_D3D_SetCursorPos(int x, int y);
void GR_D3D_SetAntialias(int level);
int GR_D3D_GetAntialias();
int GR_D3D_GetMsaaSupported();
void GR_D3D_SetVsync(bool on);
bool GR_D3D_GetVsync();
bool GR_D3D_GetInterpolate();
uint32_t GR_D3D_GetFeatureLevel();
bool GR_D3D_IsFullscreenActive();
bool GR_D3D_IsSwapChainResizing();        // true while the swap chain's buffers are being resized
// Letterboxing: the application surface keeps its aspect ratio in the window (display flag 0x10,
// taken from the flags at start-up).
bool GR_D3D_GetKeepAspect();
void GR_D3D_SetKeepAspect(bool on);
uint32_t GR_D3D_GetPixel(int x, int y);
bool GR_D3D_GetTextureFiltering();

// ---- Frame -------------------------------------------------------------------------------------
bool GR_D3D_StartFrame();
bool GR_D3D_EndFrame(bool present);
void GR_D3D_BeginScene();
void GR_D3D_EndScene();
bool GR_D3D_Present();
bool GR_D3D_WaitForVerticalBlank();
void GR_D3D_ComposeBackBuffer();
// colour 0xAABBGGRR; flags 1 colour, 2 depth and stencil.
void GR_D3D_Clear(uint32_t colour, float depth, uint32_t flags);
void GR_D3D_SetSleepTiming(bool on);
bool GR_D3D_GetSleepTiming();
float GR_D3D_GetRefreshRate();            // 60 until the present has measured the output
// The frame timer's sleep margin in milliseconds (10 at start; -sleepmargin and the options set it).
void GR_D3D_SetSleepMargin(int32_t ms);
int32_t GR_D3D_GetSleepMargin();
bool GR_D3D_VsyncTimingFailed();
int64_t GR_D3D_GetPresentTime();

// ---- The window's present sink -----------------------------------------------------------------
// Presents the swap chain's frames into a host window (RGBA bytes: the swap chain hands its
// texels over as stored, and any other order is converted).
class HostPresentSink final : public GfxPresentSink {
public:
    explicit HostPresentSink(HostWindow window) : m_window(window) {}
    void Present(const GfxPresentFrame& frame) override;
    bool TakesRgba() override { return true; }
    bool SetFullscreen(bool fullscreen) override { return Host_SetFullscreen(m_window, fullscreen); }
    HostWindow m_window;
private:
    uint8_t* m_rgba = nullptr;
    size_t m_capacity = 0;
    size_t m_converted = 0;   // bytes of the frame m_rgba holds (0: none)
public:
    ~HostPresentSink() override;
};

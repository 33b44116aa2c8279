// The display: device, swap chain, start-up and shutdown, and the frame bracket.
#include "Files/Code/Code_Profiler.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/ShaderM.h"

#include "Compat/Graphics/Gfx_GL.h"
#include "Files/Graphics_API/WinMetro/VertexBufferM.h"
#include "Files/Code/Code_Console.h"
#include "Files/Graphics_API/WinMetro/Graphics_FunctionsM.h"
#include "Files/Graphics_API/WinMetro/Graphics_Lights.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/Graphics_MatrixBuiltins.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Graphics_API/WinMetro/TextureTableM.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Data/Data_CommandLine.h"
#include "Platform/MemoryManager.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>

GfxDevice* GR_D3D_Device = nullptr;
GfxDeviceContext* GR_D3D_Context = nullptr;
GfxSwapChain* g_SwapChain = nullptr;
GfxTexture2D* backBufferTexture = nullptr;
GfxRenderTargetView* backBufferView = nullptr;
int whiteTexture = -1;
DisplayResetRequest DisplayReset;
// A reference into DisplayReset, not a copy. The value 1 has a special meaning here:
// GR_D3D_Present then composes the picture but leaves the swap chain alone, and
// GR_D3D_WaitForVerticalBlank returns false without sleeping.
int& g_ResizeCountdown = DisplayReset.countdown;
int targetFps = 60;
int swapInterval = 0;
bool g_FullscreenRequested = false;

namespace {

// Clears the pointer as well, so a second release does nothing. GR_D3D_HandleDeviceLost and
// GR_D3D_ReleaseDevice rely on this when some of the objects were never made.
template <class T> void SafeRelease(T*& p) { if (p) { p->Release(); p = nullptr; } }

// ---- Display state ----
uint32_t featureLevel = 0;
GfxAdapterDesc adapterDesc{};
bool deviceLost = false;
uint32_t g_Generation = 0;
HostWindow hwnd = nullptr;
HostPresentSink* g_Sink = nullptr;
uint32_t displayFlags = 0;
// GR_D3D_CreateSwapChain sets both pairs to the same size. The swap chain pair is the one used to
// build the chain again after a failure and to size the composed picture.
int backBufferWidth = 0, backBufferHeight = 0, swapChainWidth = 0, swapChainHeight = 0;
// The upper limit for the render size, and also what GR_D3D_GetBackBufferWidth and
// GR_D3D_GetBackBufferHeight return.
int maxWidth = 0, maxHeight = 0;
int outputWidth = 0, outputHeight = 0;
bool& fullscreenWanted = g_FullscreenRequested;   // the window layer's request, one flag for both
bool fullscreenActive = false;
// The windowed size asked for when the program started in full screen, -1 when there is none.
// GR_D3D_ApplyDisplayChange uses it up the first time the window leaves full screen.
int initialWindowedWidth = -1, initialWindowedHeight = -1;
int windowedWidth = 0, windowedHeight = 0;
int& pendingWidth = DisplayReset.width;           // the reset request's pending client size
int& pendingHeight = DisplayReset.height;
// Set and cleared within GR_D3D_ApplyDisplayChange, where it keeps the window from being moved
// when its size does not change.
bool sameSize = false;
bool resizingSwapChain = false;
bool keepAspect = false;            // letterbox the application surface
bool vsync = false;
int msaaLevel = 0, msaaSupported = 0;
bool interpolate = false;
int renderWidth = 640, renderHeight = 480;
char g_LastFailure[1024] = "";

// ---- Frame and pacing state ----
bool sceneBegun = false;
bool showWindowPending = true;
float refreshRate = 60.0f, compositorRate = 60.0f;
bool sleepTiming = false;
bool vsyncTimingFailed = false;
HostRect presentMonitor{};              // the monitor showing the window at the last present
bool presentMonitorKnown = false;
int64_t lastPaceTime = -1;
// How far past frames were from their target in microseconds: positive when they were too short,
// negative when too long.
int64_t paceError = 0;
// A ring of the latest vertical-blank waits. Equal read and write positions mean empty, so it
// holds at most 59 entries; slowWaits counts the slow ones among them.
int64_t waitRing[60] = {};
int waitWrite = 0, waitRead = 0, slowWaits = 0;
int64_t vsyncWaitTime = 0, presentTime = 0;

// The result keeps the last separator: "Files/a.cpp" gives "/a.cpp". A path without a separator
// comes back whole, and null gives an empty string.
const char* FileNamePart(const char* path) {
    const char* p = path ? path : "";
    for (const char* c = p; *c; ++c)
        if (*c == '/' || *c == '\\') p = c;
    return p;
}

void CreateBackBufferViews() {
    GR_D3D_CHECK(g_SwapChain->GetBuffer(0, &backBufferTexture), "g_SwapChain->GetBuffer");
    if (!backBufferTexture) return;
    GR_D3D_CHECK(GR_D3D_Device->CreateRenderTargetView(backBufferTexture, nullptr, &backBufferView),
                 "GR_D3D_Device->CreateRenderTargetView");
    GfxTexture2DDesc d;
    backBufferTexture->GetDesc(&d);
    const GfxViewport vp{0, 0, float(d.Width), float(d.Height), 0, 1};
    GR_D3D_Context->RSSetViewports(1, &vp);
    GR_D3D_Context->OMSetRenderTargets(1, &backBufferView, nullptr);
    const float black[4] = {0, 0, 0, 1};
    if (backBufferView) GR_D3D_Context->ClearRenderTargetView(backBufferView, black);
    // The pending size is used up once the buffers exist. GR_D3D_ApplyDisplayChange therefore has
    // to copy what it needs from it before it calls GR_D3D_CreateSwapChain.
    pendingWidth = pendingHeight = -1;
}

// Unbinding drops the context's references to the targets and the flush lets pending releases
// happen. As in DXGI, buffers still referenced would keep the swap chain from being resized.
void UnbindTargets() {
    if (!GR_D3D_Context) return;
    GR_D3D_Context->OMSetRenderTargets(0, nullptr, nullptr);
    GR_D3D_Context->Flush();
}

// Colour of the runtime (0xAABBGGRR) as the device's four floats.
void ColourFloats(uint32_t c, float out[4]) {
    // The lowest byte is red: 0xFF0000FF becomes 1, 0, 0, 1.
    for (int i = 0; i < 4; ++i) out[i] = float((c >> (8 * i)) & 0xFF) / 255.0f;
}

}  // namespace

// ---- Failed-call report ------------------------------------------------------------------------
void GR_D3D_CheckResult(GfxResult hr, const char* callText, const char* sourceFile, int line) {
    // Codes from 0 up are successes or mere statuses. After the device is lost, further failures
    // are its consequences and stay silent until GR_D3D_CreateDevice clears the flag.
    if (hr >= 0 || deviceLost) return;
    char text[1024];
    int n = std::snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
                          uint32_t(hr), callText ? callText : "", line, FileNamePart(sourceFile));
    // snprintf returns the length the text would have had, which may exceed the buffer, or a
    // negative value. Clamped to 0..1023, n is a valid place to append the reason.
    n = std::clamp(n, 0, int(sizeof text) - 1);
    if (hr == GFX_ERROR_DEVICE_REMOVED) {
        deviceLost = true;
        const GfxResult reason = GR_D3D_Device ? GR_D3D_Device->GetDeviceRemovedReason() : GFX_OK;
        std::snprintf(text + n, sizeof text - size_t(n), "\nDevice lost - reason: 0x%x\n", uint32_t(reason));
        std::memcpy(g_LastFailure, text, sizeof text);
        // With this reason the text goes to the console, without a box that would stop the
        // program. Another reason falls through to the message box, with the reason appended.
        if (reason == GFX_ERROR_DEVICE_REMOVED) {
            g_ErrorConsole.Output("%s", text);
            return;
        }
    }
    std::memcpy(g_LastFailure, text, sizeof text);
    Host_MessageBox(hwnd, text, "Error", 0);
}

bool GR_D3D_IsDeviceLost() { return deviceLost; }
const char* GR_D3D_LastFailureText() { return g_LastFailure; }
uint32_t GR_D3D_GetDeviceGeneration() { return g_Generation; }

// ---- Device and swap chain ---------------------------------------------------------------------
// Whether the hardware driver type is tried: "-device gl|soft" on the command line, else KK_DEVICE
// in the environment ("gl" or "soft"), else when the program has a real window (the SDL2 host):
// the headless host and windowless runs keep the software device, whose pixels are reproducible.
namespace {
std::string DevicePick() {
    std::string pick = g_RunOptions.device;
    if (pick.empty())
        if (const char* e = std::getenv("KK_DEVICE")) pick = e;
    return pick;
}
}  // namespace

bool GR_D3D_WantsHardware() {
    const std::string pick = DevicePick();
    if (pick == "gl") return true;
    if (pick == "soft") return false;
    return hwnd != nullptr && Host_Kind() == HostBackendKind::Sdl;
}

bool GR_D3D_ChooseHardware(const std::string& pick, bool realWindow, bool available, const char* renderer,
                           std::string* why) {
    // The decision rests on the arguments alone, so it can be checked without a driver. An
    // explicit "gl" wins even without a window or a driver. The reason is filled in just where a
    // default choice falls back to software, and stays empty for an explicit choice.
    if (why) why->clear();
    if (pick == "gl") return true;
    if (pick == "soft" || !realWindow) return false;
    if (!available) {
        if (why) *why = "no OpenGL ES driver answers";
        return false;
    }
    if (GfxRendererIsSoftware(renderer)) {
        if (why) *why = std::string("the OpenGL ES driver draws on the CPU (") + (renderer ? renderer : "") + ")";
        return false;
    }
    return true;
}

void GR_D3D_CreateDevice() {
    deviceLost = false;
    const std::string pick = DevicePick();
    const bool realWindow = hwnd != nullptr && Host_Kind() == HostBackendKind::Sdl;
    // The driver is asked only where its answer matters: a default choice with a real window.
    const bool probe = pick.empty() && realWindow;
    const bool available = probe && GfxHardwareAvailable();
    std::string why;
    const bool hardware =
        GR_D3D_ChooseHardware(pick, realWindow, available, available ? GfxHardwareRenderer() : "", &why);
    if (!why.empty()) g_ErrorConsole.Output("DirectX11: No hardware device: %s\n", why.c_str());
    // The mode and the window are set globally around the creation. Both are put back below, the
    // mode to its former value and the window to none, also when no device could be made.
    const GfxHardwareMode was = GfxGetHardwareMode();
    GfxSetHardwareMode(hardware ? GfxHardwareMode::GL : GfxHardwareMode::Software);
    // The hardware device presents into the window itself where the window is an X11 one.
    void* x11Display = nullptr;
    unsigned long x11Window = 0;
    if (hardware && hwnd && Host_GetNativeWindow(hwnd, &x11Display, &x11Window)) GfxGLSetWindow(x11Display, x11Window);
    static const GfxFeatureLevel levels[7] = {GFX_FEATURE_LEVEL_11_1, GFX_FEATURE_LEVEL_11_0, GFX_FEATURE_LEVEL_10_1,
                                              GFX_FEATURE_LEVEL_10_0, GFX_FEATURE_LEVEL_9_3, GFX_FEATURE_LEVEL_9_2,
                                              GFX_FEATURE_LEVEL_9_1};
    const GfxDriverType drivers[2] = {GFX_DRIVER_HARDWARE, GFX_DRIVER_WARP};
    GfxResult hr = GFX_E_FAIL;
    int used = -1;
    // Starts at the hardware driver or directly at the software one. A failed hardware attempt
    // goes on to the software driver, and the loop ends at the first success.
    for (int i = hardware ? 0 : 1; i < 2 && used < 0; ++i) {
        GfxFeatureLevel chosen{};
        hr = GfxCreateDevice(drivers[i], GFX_CREATE_DEVICE_BGRA_SUPPORT, levels, 7, &GR_D3D_Device, &chosen, &GR_D3D_Context);
        // As in Direct3D 11, a runtime that does not know level 11.1 rejects the whole list as an
        // invalid argument, so the call is repeated with the list starting at 11.0.
        if (hr == GFX_E_INVALIDARG)
            hr = GfxCreateDevice(drivers[i], GFX_CREATE_DEVICE_BGRA_SUPPORT, levels + 1, 6, &GR_D3D_Device, &chosen,
                                 &GR_D3D_Context);
        if (!GfxFailed(hr)) { used = i; featureLevel = chosen; }
    }
    GfxSetHardwareMode(was);
    GfxGLSetWindow(nullptr, 0);
    GR_D3D_CheckResult(hr, "", __FILE__, __LINE__);
    // Both pointers are left null on failure; the functions of this module test them before they
    // draw.
    if (used < 0) { GR_D3D_Device = nullptr; GR_D3D_Context = nullptr; return; }
    // Counted on success, so that an object which noted an earlier number can be recognised as
    // belonging to a former device.
    ++g_Generation;
    g_ErrorConsole.Output(used == 0 ? "DirectX11: Using hardware device\n" : "DirectX11: Using warp device\n");
    if (used == 0 && GR_D3D_Device->m_gl)
        g_ErrorConsole.Output("DirectX11: Renderer %s, presenting %s\n", GfxGLRendererName(*GR_D3D_Device->m_gl),
                              GfxGLPresentsInWindow(*GR_D3D_Device) ? "in the window" : "through a read-back");
}

// Builds the swap chain when there is none, otherwise resizes the present one, and ends both ways
// with new back buffer views. The window, flags and sizes are recorded first because the recovery
// from a lost device starts again from them.
void GR_D3D_CreateSwapChain(HostWindow window, int width, int height, uint32_t flags) {
    if (!GR_D3D_Device) return;
    hwnd = window;
    displayFlags = flags;
    backBufferWidth = swapChainWidth = width;
    backBufferHeight = swapChainHeight = height;
    if (!g_SwapChain) {
        UnbindTargets();
        GfxAdapter* adapter = nullptr;
        GfxFactory* factory = nullptr;
        GR_D3D_CHECK(GR_D3D_Device->GetAdapter(&adapter), "pDXGIDevice->GetAdapter");
        if (!adapter) return;
        GR_D3D_CHECK(adapter->GetParent(&factory), "pDXGIAdapter->GetParent");
        GR_D3D_CHECK(adapter->GetDesc(&adapterDesc), "pDXGIAdapter->GetDesc");
        GfxOutput* output = nullptr;
        if (adapter->EnumOutputs(0, &output) != GFX_ERROR_NOT_FOUND && output) {
            GfxOutputDesc od;
            if (!GfxFailed(output->GetDesc(&od))) {
                outputWidth = od.DesktopCoordinates.right;
                outputHeight = od.DesktopCoordinates.bottom;
            }
            output->Release();
        }
        // The sink outlives the swap chain: it is made once, serves again when
        // GR_D3D_HandleDeviceLost builds another chain, and is deleted by GR_D3D_ReleaseDevice.
        if (window && !g_Sink) g_Sink = new HostPresentSink(window);
        GfxSwapChainDesc d;
        d.BufferDesc.Width = uint32_t(width);
        d.BufferDesc.Height = uint32_t(height);
        d.BufferDesc.RefreshRate.Numerator = 0;
        d.BufferDesc.RefreshRate.Denominator = 1;
        d.BufferDesc.Format = GFX_FORMAT_B8G8R8A8_UNORM;
        d.BufferUsage = GFX_USAGE_RENDER_TARGET_OUTPUT;
        d.BufferCount = 1;
        d.OutputWindow = window ? g_Sink : nullptr;
        d.Windowed = !fullscreenWanted;
        d.SwapEffect = GFX_SWAP_EFFECT_DISCARD;
        d.Flags = GFX_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
        GfxResult hr = factory ? factory->CreateSwapChain(GR_D3D_Device, &d, &g_SwapChain) : GFX_E_FAIL;
        GR_D3D_CheckResult(hr, "pDXGIFactory->CreateSwapChain", __FILE__, __LINE__);
        // The wish for full screen stays set while the active flag is cleared. The next
        // GR_D3D_ApplyDisplayChange therefore does not take the window as already in full screen
        // and tries again.
        if (fullscreenWanted && hr == GFX_STATUS_OCCLUDED) {
            g_ErrorConsole.Output("Couldn't set app to fullscreen as it's occluded by something. Will try again later...\n");
            fullscreenActive = false;
        } else {
            fullscreenActive = fullscreenWanted;
        }
        // Keeps DXGI's own Alt+Enter switch from changing the mode without this module's state
        // following.
        if (factory) { factory->MakeWindowAssociation(d.OutputWindow, GFX_MWA_NO_ALT_ENTER); factory->Release(); }
        adapter->Release();
        if (!g_SwapChain) return;
    } else {
        g_ErrorConsole.Output("Resizing swap chain...\n");
        // GR_D3D_IsSwapChainResizing shows this flag to code that runs while the window reacts to
        // the mode switch.
        resizingSwapChain = true;
        // The order matters: the context lets go of the targets first, then the view and the
        // texture are released, because ResizeBuffers needs the back buffer free of references.
        UnbindTargets();
        SafeRelease(backBufferView);
        SafeRelease(backBufferTexture);
        g_SwapChain->ResizeBuffers(2, uint32_t(width), uint32_t(height), GFX_FORMAT_B8G8R8A8_UNORM, 0);
        if (fullscreenWanted) {
            if (g_SwapChain->SetFullscreenState(true, nullptr) == GFX_ERROR_NOT_CURRENTLY_AVAILABLE) {
                g_ErrorConsole.Output("Couldn't set app to fullscreen as it's occluded by something. Will try again later...\n");
                fullscreenActive = false;
            } else {
                fullscreenActive = true;
            }
        } else {
            g_SwapChain->SetFullscreenState(false, nullptr);
            fullscreenActive = false;
        }
        // Sizes the buffers a second time, since switching the mode above can change the window
        // they belong to. This is the result that gets checked; that of the first call is ignored.
        const GfxResult hr = g_SwapChain->ResizeBuffers(2, uint32_t(width), uint32_t(height), GFX_FORMAT_B8G8R8A8_UNORM, 0);
        resizingSwapChain = false;
        // The recovery calls this function again with the chain released, so it takes the creating
        // path and makes the views itself. Going on here would make them twice.
        if (hr == GFX_ERROR_DEVICE_REMOVED) { GR_D3D_HandleDeviceLost(); return; }
        GR_D3D_CheckResult(hr, "", __FILE__, __LINE__);
    }
    CreateBackBufferViews();
}

// Flag 0x1 starts in full screen: the size asked for is remembered as the windowed size, and the
// monitor's size takes its place. Flag 0x2 turns on vsync and 0x8 interpolation. The device comes
// first, then the swap chain, then the objects that need a device.
bool GR_D3D_InitDisplay(HostWindow window, int width, int height, uint32_t flags) {
    if (flags & 0x1) {
        initialWindowedWidth = width;
        initialWindowedHeight = height;
        GR_D3D_GetMonitorSize(&width, &height);
        backBufferWidth = maxWidth = width;
        backBufferHeight = maxHeight = height;
        fullscreenWanted = fullscreenActive = true;
    } else {
        fullscreenWanted = fullscreenActive = false;
    }
    msaaLevel = 0;
    vsync = (flags & 0x2) != 0;
    hwnd = window;   // the device choice looks at the window
    GR_D3D_CreateDevice();
    GR_D3D_CreateSwapChain(window, width, height, flags);
    if (GR_D3D_Device) {
        GR_D3D_SetMaxTextureSize();
        GR_D3D_RecreateSpecialTextures();
        VertexBuilder_CreateDeviceObjects();
    }
    // A new context holds none of the states set before, so the whole state is marked to be sent
    // again.
    g_D3DStateManager.dirty = SD_ALL;
    interpolate = (flags & 0x8) != 0;
    msaaSupported = 0;
    if (GR_D3D_Device) {
        // The sample counts are powers of two and serve as their own bits. If the colour format
        // supports 2, 4 and 8, the mask is 14; if the depth format then lacks 8, the second loop
        // leaves 6, and GR_D3D_SetAntialias(8) would choose 0.
        for (int n : {2, 4, 8, 16}) {
            uint32_t q = 0;
            GR_D3D_CHECK(GR_D3D_Device->CheckMultisampleQualityLevels(GFX_FORMAT_R8G8B8A8_UNORM, uint32_t(n), &q),
                         "GR_D3D_Device->CheckMultisampleQualityLevels");
            if (q > 0) msaaSupported |= n;
        }
        for (int n : {2, 4, 8, 16}) {
            uint32_t q = 0;
            GR_D3D_CHECK(GR_D3D_Device->CheckMultisampleQualityLevels(GFX_FORMAT_D24_UNORM_S8_UINT, uint32_t(n), &q),
                         "GR_D3D_Device->CheckMultisampleQualityLevels");
            if (q < 1) msaaSupported &= ~n;
        }
    }
    return true;
}

namespace {
// Stands in for a missing listener, so the callers can call through the table without a null test.
void NoListener() {}
DisplayListeners g_listeners = {NoListener, NoListener, NoListener, NoListener, NoListener};
}  // namespace

// Replaces the whole table: an entry left null falls back to the empty listener, not to the one
// set before.
void Display_SetListeners(const DisplayListeners& l) {
    g_listeners.deviceReady = l.deviceReady ? l.deviceReady : NoListener;
    g_listeners.targetsLost = l.targetsLost ? l.targetsLost : NoListener;
    g_listeners.resized = l.resized ? l.resized : NoListener;
    g_listeners.frameStarted = l.frameStarted ? l.frameStarted : NoListener;
    g_listeners.frameEnding = l.frameEnding ? l.frameEnding : NoListener;
}

void Display_ResetListeners() { Display_SetListeners(DisplayListeners{}); }

bool GR_D3D_Init(HostWindow window, int width, int height, uint32_t flags) {
    keepAspect = (flags & 0x10) != 0;
    // The window layer sets the largest size before start-up; without one the window's size is it.
    if (maxWidth <= 0 || maxHeight <= 0) { maxWidth = width; maxHeight = height; }
    width = std::min(width, maxWidth);
    height = std::min(height, maxHeight);
    renderWidth = width;
    renderHeight = height;
    windowedWidth = width;
    windowedHeight = height;
    const bool ok = GR_D3D_InitDisplay(window, width, height, flags);
    // The listener runs after the device and its vertex objects are set up, but before the world
    // matrix, texture table and render states are reset below. Changes it makes to those are
    // therefore overwritten.
    g_listeners.deviceReady();
    Matrix44 identity;
    Matrix_Identity(identity);
    GR_D3D_SetMatrix(MATRIX_WORLD, identity);
    GR_Texture_ClearTable();
    g_RenderStateManager.Reset();
    GR_D3D_ResetStates();
    GR_D3D_Clear(0, 1.0f, 7);
    GR_D3D_SetViewportAndScissor(0, 0, backBufferWidth, backBufferHeight);
    GR_D3D_SetViewArea(0, 0, float(backBufferWidth), float(backBufferHeight), 0);
    // One opaque white pixel. An index from an earlier start is kept if the table still has an
    // entry for it.
    if (whiteTexture < 0 || !GR_Texture_GetEntry(whiteTexture)) {
        const uint32_t white = 0xFFFFFFFFu;
        whiteTexture = GR_Texture_CreateFromPixels(1, 1, &white, 4);
    }
    return ok;
}

void GR_D3D_SetMaxSize(int width, int height) { maxWidth = width; maxHeight = height; }
// Just records the request; -1 means none. GR_D3D_RestoreWindowSize and GR_D3D_ApplyDisplayChange
// act on it later.
void GR_D3D_SetPendingSize(int width, int height) { pendingWidth = width; pendingHeight = height; }
void GR_D3D_SetFullscreenWanted(bool on) { fullscreenWanted = on; }

// Carries out the recorded wishes for mode and size. There are three cases: to or within windowed
// mode, into full screen, and staying in full screen, where the swap chain is left alone. The
// screen target and the render size follow in each case, after the swap chain, because they depend
// on the new sizes.
bool GR_D3D_ApplyDisplayChange() {
    vsyncTimingFailed = false;
    bool fromFullscreen, stayFullscreen = false;
    // The first way out of a start in full screen. Without a pending size the window returns to
    // the size given at start-up; that size is then forgotten so that it applies once.
    if (!fullscreenWanted && initialWindowedWidth != -1) {
        if (pendingWidth == -1) { pendingWidth = initialWindowedWidth; pendingHeight = initialWindowedHeight; }
        initialWindowedWidth = initialWindowedHeight = -1;
        fromFullscreen = true;
    } else {
        fromFullscreen = fullscreenActive;
        stayFullscreen = fullscreenWanted && fullscreenActive;
    }
    const bool hasPending = pendingWidth != -1 && pendingHeight != -1;
    // Example: a window of 800 x 600 with 1024 x 768 pending gives 1024 x 768 here. The size
    // counts as changed, so the back buffer, the maximum and the windowed size all become 1024 x
    // 768.
    const int tw = hasPending && !stayFullscreen ? pendingWidth : backBufferWidth;
    const int th = hasPending && !stayFullscreen ? pendingHeight : backBufferHeight;
    const bool sizeUnchanged = (tw == backBufferWidth && th == backBufferHeight) || stayFullscreen;
    if (sizeUnchanged) sameSize = true;
    HostMonitor mon = Host_MonitorFromWindow(hwnd);
    const int monW = mon.rect.right - mon.rect.left, monH = mon.rect.bottom - mon.rect.top;
    if (!fullscreenWanted) {
        if (fromFullscreen && hwnd) Host_SetFullscreen(hwnd, false);
        if (!hasPending && !sizeUnchanged) { maxWidth = windowedWidth; maxHeight = windowedHeight; }
        if (hasPending) {
            backBufferWidth = windowedWidth = pendingWidth;
            backBufferHeight = windowedHeight = pendingHeight;
        }
        if (!sizeUnchanged) {
            backBufferWidth = maxWidth = windowedWidth;
            backBufferHeight = maxHeight = windowedHeight;
        }
        GR_D3D_CreateSwapChain(hwnd, backBufferWidth, backBufferHeight, displayFlags);
        if (!sameSize && hwnd) {
            g_ErrorConsole.Output("Resizing window...");
            HostRect r{0, 0, backBufferWidth, backBufferHeight};
            const uint32_t style = Host_GetWindowStyle(hwnd);
            Host_AdjustWindowRect(&r, style);
            // The position centres the client size, while the width and height passed on include
            // the frame added by Host_AdjustWindowRect. For 1024 x 768 on a 1920 x 1080 monitor at
            // the origin this is 448, 156.
            Host_SetWindowPos(hwnd, mon.rect.left + (monW - backBufferWidth) / 2, mon.rect.top + (monH - backBufferHeight) / 2,
                              r.right - r.left, r.bottom - r.top, 0, 0);
        }
    } else if (!stayFullscreen) {
        // A size asked for together with full screen does not affect the buffers; it is kept as
        // the windowed size.
        if (hasPending) { windowedWidth = pendingWidth; windowedHeight = pendingHeight; }
        // A monitor that reports no size leaves the back buffer as it was.
        backBufferWidth = maxWidth = outputWidth = monW > 0 ? monW : backBufferWidth;
        backBufferHeight = maxHeight = outputHeight = monH > 0 ? monH : backBufferHeight;
        if (!sameSize) g_ErrorConsole.Output("Resizing fullscreen window...");
        GR_D3D_CreateSwapChain(hwnd, backBufferWidth, backBufferHeight, displayFlags);
    }
    sameSize = false;
    GR_D3D_RecreateScreenTarget();
    GR_D3D_SetRenderSize(backBufferWidth, backBufferHeight);
    GR_D3D_Clear(0, 1.0f, 7);
    // While the window stays in full screen the pending size is kept, ready for when it leaves.
    if (!stayFullscreen) pendingWidth = pendingHeight = -1;
    return true;
}

// Resizes the window ahead of the swap chain, keeping its top left corner. It does nothing in full
// screen, without a pending size or without a window. The pending size stays set, so
// GR_D3D_ApplyDisplayChange can still build the buffers from it.
void GR_D3D_RestoreWindowSize() {
    if (fullscreenWanted || fullscreenActive || pendingWidth == -1 || pendingHeight == -1 || !hwnd) return;
    HostRect wr;
    if (!Host_GetWindowRect(hwnd, &wr)) return;
    HostRect r{0, 0, pendingWidth, pendingHeight};
    Host_AdjustWindowRect(&r, Host_GetWindowStyle(hwnd));
    Host_SetWindowPos(hwnd, wr.left, wr.top, r.right - r.left, r.bottom - r.top, 0, 0);
    GR_D3D_SetRenderSize(pendingWidth, pendingHeight);
}

void GR_D3D_PrepareResize() { GR_D3D_RestoreWindowSize(); }

bool GR_D3D_ApplyResize() {
    g_listeners.targetsLost();   // scripts see every surface gone and make them again
    GR_D3D_ApplyDisplayChange();
    g_listeners.resized();   // a window left off every output comes back to the nearest one
    GR_D3D_Clear(0, 1.0f, 7);
    if (GR_D3D_GetHeaderVersion() >= 2) g_RenderStateManager.FlushAll();
    else GR_D3D_ResetStates();
    return true;
}

// Limits the size to the maximum, where one is set, and stops if nothing changes. The new size is
// recorded even without a device.
void GR_D3D_SetRenderSize(int width, int height) {
    if (maxWidth > 0) width = std::min(width, maxWidth);
    if (maxHeight > 0) height = std::min(height, maxHeight);
    if (width == renderWidth && height == renderHeight) return;
    renderWidth = width;
    renderHeight = height;
    if (!GR_D3D_Device) return;
    // Vertices already collected belong to the old viewport and have to be drawn before it
    // changes.
    VertexBuilder_Flush();
    GR_D3D_SetViewportAndScissor(0, 0, width, height);
    GR_D3D_SetViewArea(0, 0, float(width), float(height), 0);
}

// Replaces the device and what was made from it. Listeners hear of the loss first, then the swap
// chain, context and device go, and then the modules drop their own objects. Creating the new
// device before that would leave old objects in use beside it. The window and the last swap chain
// size are still recorded, so the chain comes back the same size.
void GR_D3D_HandleDeviceLost() {
    g_listeners.targetsLost();
    SafeRelease(backBufferView);
    SafeRelease(backBufferTexture);
    SafeRelease(g_SwapChain);
    UnbindTargets();
    if (GR_D3D_Context) GR_D3D_Context->ClearState();
    SafeRelease(GR_D3D_Context);
    SafeRelease(GR_D3D_Device);
    GR_D3D_FreeSpecialTextures();
    VertexBuilder_Release();
    D3DShader_ReleaseAll();
    GR_D3D_FlushAllTextures(true);
    g_D3DStateManager.Release();
    GR_D3D_CreateDevice();
    GR_D3D_CreateSwapChain(hwnd, swapChainWidth, swapChainHeight, displayFlags);
    if (GR_D3D_Device) {
        GR_D3D_RecreateSpecialTextures();
        VertexBuilder_CreateDeviceObjects();
        D3DShader_RecreateAll();
        // The new context starts without a viewport: the stored port goes back on, or nothing draws.
        int x, y, w, h;
        GR_D3D_GetPort(&x, &y, &w, &h);
        if (w > 0 && h > 0) GR_D3D_SetViewportAndScissor(x, y, w, h);
    }
    // Nothing sent to the old context carries over, so the full state is due again at the next
    // draw.
    g_D3DStateManager.dirty = SD_ALL;
}

// The display's state as at start, for the next start-up after a shutdown. The device generation
// keeps counting: what was made for an earlier device never looks current.
static void ResetDisplayState() {
    g_ResizeCountdown = 0;
    targetFps = 60;
    swapInterval = 0;
    featureLevel = 0;
    adapterDesc = GfxAdapterDesc{};
    deviceLost = false;
    hwnd = nullptr;
    displayFlags = 0;
    backBufferWidth = backBufferHeight = swapChainWidth = swapChainHeight = 0;
    maxWidth = maxHeight = 0;
    outputWidth = outputHeight = 0;
    fullscreenWanted = fullscreenActive = false;
    initialWindowedWidth = initialWindowedHeight = -1;
    windowedWidth = windowedHeight = 0;
    pendingWidth = pendingHeight = -1;
    sameSize = resizingSwapChain = keepAspect = vsync = interpolate = false;
    msaaLevel = msaaSupported = 0;
    renderWidth = 640;
    renderHeight = 480;
    g_LastFailure[0] = '\0';
    sceneBegun = false;
    showWindowPending = true;
    refreshRate = compositorRate = 60.0f;
    sleepTiming = vsyncTimingFailed = false;
    Timing_ResetSleepMargin();   // display_set_sleep_margin's: the next game's options set their own
    presentMonitor = HostRect{};
    presentMonitorKnown = false;
    // Marks that no frame has been timed yet, so the first wait does not count the time since the
    // last game as an error.
    lastPaceTime = -1;
    paceError = 0;
    std::fill(std::begin(waitRing), std::end(waitRing), 0);
    waitWrite = waitRead = slowWaits = 0;
    vsyncWaitTime = presentTime = 0;
}

// The white texture is released while the device still exists. The display state is reset after
// GR_D3D_ReleaseDevice, so the listeners called there still find the old window and sizes.
void GR_D3D_Shutdown() {
    if (whiteTexture >= 0) GR_Texture_Release(whiteTexture);
    whiteTexture = -1;
    VertexBuffer_ReleaseAllDeviceBuffers();
    GR_D3D_ReleaseDevice();
    ResetDisplayState();
    GR_D3D_ResetTransformState();
    GR_D3D_ResetPort();
    Light_Reset();
    MatrixStack_Clear();
}

void GR_D3D_ReleaseDevice() {
    sceneBegun = false;   // a later start-up opens its first scene afresh
    g_listeners.targetsLost();
    GR_D3D_FreeSpecialTextures();
    VertexBuilder_Release();
    D3DShader_ReleaseAll();
    g_D3DStateManager.Release();
    SafeRelease(backBufferView);
    SafeRelease(backBufferTexture);
    SafeRelease(g_SwapChain);
    if (GR_D3D_Device && GR_D3D_Context) {
        UnbindTargets();
        GR_D3D_Context->ClearState();
        SafeRelease(GR_D3D_Context);
        SafeRelease(GR_D3D_Device);
        // These helpers ran once above and run again now that the device is gone, so each must
        // accept a call with nothing left to release.
        GR_D3D_FreeSpecialTextures();
        VertexBuilder_Release();
        GR_D3D_FlushAllTextures(true);
        g_D3DStateManager.Release();
    }
    // Deleted last, because the swap chain released above presented into it.
    delete g_Sink;
    g_Sink = nullptr;
}

// ---- Queries -----------------------------------------------------------------------------------
int GR_D3D_GetBackBufferWidth() { return maxWidth; }
// This and the width before it return the maximum size, which can be larger than the current back
// buffer.
int GR_D3D_GetBackBufferHeight() { return maxHeight; }
int GR_D3D_GetDisplayWidth() { return outputWidth; }
int GR_D3D_GetDisplayHeight() { return outputHeight; }
void GR_D3D_GetRenderSize(int* width, int* height) { *width = renderWidth; *height = renderHeight; }
void GR_D3D_GetMonitorSize(int* width, int* height) {
    const HostMonitor m = Host_MonitorFromWindow(hwnd);
    *width = m.rect.right - m.rect.left;
    *height = m.rect.bottom - m.rect.top;
    // An empty rectangle means that no monitor was found; the size of the primary screen is used
    // instead.
    if (*width <= 0 || *height <= 0) {
        *width = Host_GetSystemMetrics(0);    // SM_CXSCREEN
        *height = Host_GetSystemMetrics(1);   // SM_CYSCREEN
    }
}
int GR_D3D_GetCursorX() { HostPoint p; return Host_GetCursorPos(&p) ? p.x : 0; }
int GR_D3D_GetCursorY() { HostPoint p; return Host_GetCursorPos(&p) ? p.y : 0; }
// Moves the pointer just while the window has the focus, so that it is not pulled away from
// another program.
void GR_D3D_SetCursorPos(int x, int y) { if (hwnd && Host_GetFocus() == hwnd) Host_SetCursorPos(x, y); }
void GR_D3D_SetAntialias(int level) { msaaLevel = (level != 0 && (level & msaaSupported)) ? level : 0; }
int GR_D3D_GetAntialias() { return msaaLevel; }
int GR_D3D_GetMsaaSupported() { return msaaSupported; }
void GR_D3D_SetVsync(bool on) { vsync = on; }
bool GR_D3D_GetVsync() { return vsync; }
bool GR_D3D_GetInterpolate() { return interpolate; }
uint32_t GR_D3D_GetFeatureLevel() { return featureLevel; }
bool GR_D3D_IsFullscreenActive() { return fullscreenActive; }
bool GR_D3D_IsSwapChainResizing() { return resizingSwapChain; }
bool GR_D3D_GetKeepAspect() { return keepAspect; }
void GR_D3D_SetKeepAspect(bool on) { keepAspect = on; }

// Reads a 1 x 1 area of the screen target. The buffer handed back belongs to the caller and is
// freed here. A failed read gives 0, which cannot be told from a pixel of that value.
uint32_t GR_D3D_GetPixel(int x, int y) {
    int w = 1, h = 1;
    uint8_t* p = GR_D3D_ReadScreen(renderWidth, renderHeight, x, y, &w, &h);
    if (!p) return 0;
    uint32_t v;
    std::memcpy(&v, p, 4);
    MemoryManager::Free(p);
    return v;
}

// Filtering is judged by the magnification filter of the first sampler alone.
bool GR_D3D_GetTextureFiltering() { return g_RenderStateManager.GetSamplerState(0, SS_MAGFILTER) == 1; }

// ---- Frame -------------------------------------------------------------------------------------
void GR_D3D_BeginScene() {
    // A second call within an open scene changes nothing, so a render target chosen since then
    // stays bound.
    if (sceneBegun) return;
    GR_D3D_ResetTextureStages();
    GR_D3D_SetRenderTarget(0, GR_D3D_GetScreenTarget());
    sceneBegun = true;
}

void GR_D3D_EndScene() {
    if (!sceneBegun) return;
    // The collected vertices are drawn before the vertex builder closes its frame.
    VertexBuilder_Flush();
    VertexBuilder_EndFrame();
    sceneBegun = false;
}

bool GR_D3D_StartFrame() {
    if (!GR_D3D_Device) return false;
    ProfilerNamed phase(kPhaseStartFrame);
    // The software device's workers may draw the frame before while this one is made.
    GfxRasterFrameStart();
    g_listeners.frameStarted();
    GR_D3D_BeginScene();
    return true;
}

bool GR_D3D_EndFrame(bool present) {
    if (!GR_D3D_Device) return false;
    ProfilerNamed phase(kPhaseEndFrame);
    // Called while the scene is still open, so what a listener draws is flushed with this frame.
    g_listeners.frameEnding();
    GR_D3D_EndScene();
    if (present) {
        const int64_t t0 = Timing_Time();
        GR_D3D_Present();
        // The wait inside GR_D3D_Present is taken off: 16000 microseconds with 14000 of waiting
        // count as 2000.
        presentTime = Timing_Time() - t0 - vsyncWaitTime;
    } else {
        // A frame that is not shown is still paced, so that skipping the present does not make the
        // game run faster.
        GR_D3D_WaitForVerticalBlank();
        presentTime = 0;
    }
    return true;
}

// Copies the screen target to the back buffer as one textured quad, putting targets, matrices and
// states back afterwards. With the four target slots empty, drawing goes to the back buffer.
void GR_D3D_ComposeBackBuffer() {
    D3DTexture* screen = GR_D3D_GetScreenTarget();
    GR_D3D_PushRenderTarget();
    for (int s = 0; s < 4; ++s) GR_D3D_SetRenderTarget(s, nullptr);
    Matrix44 saved[3], identity;
    for (int k = 0; k < 3; ++k) GR_D3D_GetMatrix(k, saved[k]);
    Matrix_Identity(identity);
    // With identity matrices the quad's corners can be given directly in clip space, from -1 to 1.
    for (int k = 0; k < 3; ++k) GR_D3D_SetMatrix(k, identity);
    D3DStateShadow& s = g_StateShadow;
    // Cleared before the state is saved, so the restore below brings it back as off and the line
    // after it turns it on. Blending is therefore enabled after this function, whatever it was
    // before.
    s.blendEnable = false;
    GR_D3D_SaveStateShadow();
    s.colourWriteMask = 15;
    s.alphaTestEnable = false;
    s.cullMode = 0;
    s.depthEnable = false;
    if (GR_D3D_GetHeaderVersion() < 2) s.depthWrite = false;
    g_D3DStateManager.dirty |= SD_BLEND | SD_DEPTHSTENCIL | SD_RASTER | SD_PIXEL_CONSTANTS;
    GR_D3D_SetViewportAndScissor(0, 0, swapChainWidth, swapChainHeight);
    // The quad below draws every pixel of the back buffer.
    if (backBufferView) GR_D3D_Context->DiscardView(backBufferView);
    // The screen target covers the largest back buffer; only the part of the swap chain's size is shown.
    const float u = screen && screen->width > 0 ? float(swapChainWidth) / float(screen->width) : 1.0f;
    // A swap chain of 960 x 540 on a target of 1920 x 1080 gives u and v of 0.5, so the top left
    // quarter fills the window.
    const float v = screen && screen->height > 0 ? float(swapChainHeight) / float(screen->height) : 1.0f;
    if (auto* q = static_cast<SVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLESTRIP, screen, VF_DEFAULT_2D, 4))) {
        q[0] = {0, v, 0xFFFFFFFFu, -1, -1, 0};
        q[1] = {0, 0, 0xFFFFFFFFu, -1, 1, 0};
        q[2] = {u, v, 0xFFFFFFFFu, 1, -1, 0};
        q[3] = {u, 0, 0xFFFFFFFFu, 1, 1, 0};
    }
    // The quad has to be drawn before matrices and states are put back, or it would be drawn with
    // the restored ones.
    VertexBuilder_Flush();
    for (int k = 0; k < 3; ++k) GR_D3D_SetMatrix(k, saved[k]);
    GR_D3D_RestoreStateShadow();
    s.blendEnable = true;
    g_D3DStateManager.dirty |= SD_BLEND;
    GR_D3D_SetViewportAndScissor(0, 0, backBufferWidth, backBufferHeight);
    GR_D3D_PopRenderTarget();
}

namespace {
// With KK_GFX_STATS set, every 100 presents are reported with how many went into the window on
// the driver, the read-backs done meanwhile and the last swap interval (the end-to-end tests and
// the benchmarks read it).
void ReportPresentStats(uint32_t interval) {
    static const bool on = std::getenv("KK_GFX_STATS") != nullptr;
    static int64_t presents = 0, from = 0, window = 0, readBacks = 0;
    // When the report is off, the test ends before the counter is touched.
    if (!on || ++presents - from < 100) return;
    g_ErrorConsole.Output("graphics: %lld presents (%lld into the window), %lld read-backs, swap interval %u\n",
                          (long long)(presents - from), (long long)(GfxGLWindowPresents() - window),
                          (long long)(GfxGLReadBacks() - readBacks), interval);
    from = presents;
    window = GfxGLWindowPresents();
    readBacks = GfxGLReadBacks();
}
}  // namespace

bool GR_D3D_Present() {
    // The window is first shown here, at the first present after start-up, and not when the
    // display is created.
    if (showWindowPending) {
        if (hwnd) {
            const int n = (displayFlags & 0x4000) ? 1 : 10;
            for (int i = 0; i < n; ++i) Host_ShowWindow(hwnd, 5 /* SW_SHOW */);
        }
        showWindowPending = false;
    }
    GR_D3D_ComposeBackBuffer();
    vsyncWaitTime = 0;
    // A window moved to another monitor gives vertical-blank timing another try there.
    if (hwnd) {
        const HostRect m = Host_MonitorRectFromWindow(hwnd);
        if (presentMonitorKnown && std::memcmp(&m, &presentMonitor, sizeof m) != 0) {
            vsyncTimingFailed = false;   // the slow waits seen on the old monitor do not count here
            slowWaits = waitWrite = waitRead = 0;
        }
        presentMonitor = m;
        presentMonitorKnown = true;
    }
    // With the countdown at 1 the buffers are about to be replaced, so nothing is presented to
    // them.
    if (g_ResizeCountdown != 1 && g_SwapChain) {
        uint32_t interval;
        if (sleepTiming || vsyncTimingFailed) {
            // With sleep-based timing the vsync setting alone decides whether the present waits
            // for the blank.
            interval = vsync ? 1 : 0;
        } else {
            const int64_t t0 = Timing_Time();
            const bool noWait = GR_D3D_WaitForVerticalBlank();
            vsyncWaitTime = Timing_Time() - t0;
            // After a wait the present is synchronised. Without one it depends on swapInterval: a
            // late frame with an interval set still gives 1, so 0 results just when swapInterval
            // is 0.
            interval = !noWait ? 1 : (swapInterval != 0 ? 1 : 0);
        }
        const GfxResult hr = g_SwapChain->Present(interval, 0);
        ReportPresentStats(interval);
        if (hr == GFX_ERROR_DEVICE_REMOVED || hr == GFX_ERROR_DEVICE_RESET) {
            GR_D3D_HandleDeviceLost();
        } else if (hr == GFX_ERROR_INVALID_CALL) {
            // The chain is rebuilt at its present size just while the window has the focus. The
            // pause of a second keeps a lasting failure from rebuilding it on frame after frame.
            if (hwnd && Host_GetFocus() == hwnd) {
                GR_D3D_CreateSwapChain(hwnd, swapChainWidth, swapChainHeight, displayFlags);
                GR_D3D_RecreateScreenTarget();
                Platform_Sleep(1000000, false);
            }
        } else {
            GR_D3D_CheckResult(hr, "", __FILE__, __LINE__);
        }
    }
    // Refresh rate: the display's mode stands in for the compositor's timing.
    const GfxDisplayInfo& di = GfxGetDisplay();
    // The rate is a fraction: 60000 / 1001 is about 59.94. With a denominator of 0 the last known
    // rate is kept.
    if (di.refreshDenominator) compositorRate = refreshRate = float(di.refreshNumerator) / float(di.refreshDenominator);
    if (refreshRate >= compositorRate) refreshRate = compositorRate;
    return true;
}

// Paces the frames towards targetFps; times are in microseconds. True means that the caller may
// present without a wait having been made, false that the wait was made or that a resize is due.
// Each call also measures the time since the last one and carries the error into the next sleep.
bool GR_D3D_WaitForVerticalBlank() {
    const int64_t prev = lastPaceTime;
    const int64_t now = Timing_Time();
    if (lastPaceTime == -1) lastPaceTime = now;
    const int64_t framePeriod = int64_t(1000000.0f / float(std::max(targetFps, 1)));
    const float refreshPeriod = 1000000.0f / refreshRate;
    bool result = false;
    if (g_ResizeCountdown == 1) {
        result = false;
    } else if (swapInterval <= 0) {
        result = true;
    } else if (now - lastPaceTime - paceError >= framePeriod) {
        // The frame is already late, so sleeping would delay it further.
        result = true;
    } else {
        // Wakes 1500 microseconds early, leaving the rest to the wait for the blank. At 60 frames
        // a second the period is 16666; with 10000 gone and no error, the sleep is 5166. A
        // negative result is clamped to 0.
        int64_t s = int64_t(float(framePeriod - 1500 - (now - lastPaceTime) + paceError));
        s = std::clamp<int64_t>(s, 0, 1000000);
        Platform_Sleep(s, true);
        GfxOutput* output = nullptr;
        if (!g_SwapChain || GfxFailed(g_SwapChain->GetContainingOutput(&output)) || !output) {
            g_ErrorConsole.Output("Vsync timing not supported in this output configuration - reverting to sleep-based timing\n");
            // From the next present on, GR_D3D_Present skips this function and uses the vsync
            // setting. The flag is cleared when the window changes monitor or the display is
            // changed.
            vsyncTimingFailed = true;
            slowWaits = waitWrite = waitRead = 0;
        } else {
            const int64_t t0 = Timing_Time();
            output->WaitForVBlank();
            const int64_t w = Timing_Time() - t0;
            // A wait longer than 1.1 refresh periods means a missed blank: at 60 Hz the limit is
            // about 18333 microseconds.
            const float threshold = refreshPeriod * 1.1f;
            const int next = (waitWrite + 1) % 60;
            // The ring is full: the oldest wait leaves, and its share of slowWaits with it, so
            // that the count covers the waits still held.
            if (next == waitRead) {
                if (float(waitRing[waitRead]) > threshold) --slowWaits;
                waitRead = (waitRead + 1) % 60;
            }
            waitRing[waitWrite] = w;
            if (float(w) > threshold) ++slowWaits;
            waitWrite = next;
            // Ten slow waits among those held are taken as a sign that the blank cannot be relied
            // on here; the ring starts empty for the next try.
            if (slowWaits >= 10) {
                g_ErrorConsole.Output("Vsync wait times out of bounds - reverting to sleep based timing\n");
                vsyncTimingFailed = true;
                slowWaits = waitWrite = waitRead = 0;
            }
            output->Release();
        }
        result = false;
    }
    const int64_t t = Timing_Time();
    // Taken after the sleep and the wait, so the next interval runs from the end of this one.
    lastPaceTime = t;
    if (prev != -1) {
        const int64_t r = int64_t(refreshPeriod);
        // A frame of 17666 against a period of 16666 adds -1000, which shortens the next sleep by
        // as much. The limit of one refresh period keeps a long stall from being made up by a run
        // of hurried frames.
        paceError = std::clamp<int64_t>(paceError + framePeriod - (t - prev), -r, r);
    }
    return result;
}

void GR_D3D_SetSleepTiming(bool on) { sleepTiming = on; }
bool GR_D3D_GetSleepTiming() { return sleepTiming; }
float GR_D3D_GetRefreshRate() { return refreshRate; }
// The one margin the frame timer's precise sleeps read.
void GR_D3D_SetSleepMargin(int32_t ms) { Timing_SetSleepMargin(ms); }
int32_t GR_D3D_GetSleepMargin() { return Timing_GetSleepMargin(); }
bool GR_D3D_VsyncTimingFailed() { return vsyncTimingFailed; }
int64_t GR_D3D_GetPresentTime() { return presentTime; }

// ---- Clear -------------------------------------------------------------------------------------
void GR_D3D_Clear(uint32_t colour, float depth, uint32_t flags) {
    // Bit 1 clears colour and bit 2 depth; with neither set there is nothing to do.
    if (!GR_D3D_Device || (flags & 3) == 0) return;
    // Earlier drawing has to reach the targets first, or it would land on top of the cleared
    // picture.
    VertexBuilder_Flush();
    GfxRenderTargetView* views[4] = {};
    GfxDepthStencilView* dsv = nullptr;
    const int n = GR_D3D_CollectTargetViews(views, &dsv);
    int count = 0;
    GfxRenderTargetView* targets[4] = {};
    // Closes the gaps left by empty slots, so the views in use stand at the front.
    for (int i = 0; i < n; ++i) if (views[i]) targets[count++] = views[i];
    int tw, th;
    GR_D3D_GetTargetSize(&tw, &th);
    // With no target bound the back buffer is cleared, and it has no depth view here.
    if (count == 0) { targets[count++] = backBufferView; dsv = nullptr; }
    int px, py, pw, ph;
    GR_D3D_GetPort(&px, &py, &pw, &ph);
    GfxViewport vp;
    uint32_t nvp = 1;
    GR_D3D_Context->RSGetViewports(&nvp, &vp);
    // A view clear ignores the viewport, so it serves just when the viewport covers the whole
    // target or none is set. On a target of 1024 x 768, a viewport of 512 x 768 has to be cleared
    // by drawing.
    if (nvp == 0 || (vp.TopLeftX == 0 && vp.TopLeftY == 0 && int(vp.Width) == tw && int(vp.Height) == th)) {
        float c[4];
        ColourFloats(colour, c);
        if (flags & 1)
            for (int i = 0; i < count; ++i) if (targets[i]) GR_D3D_Context->ClearRenderTargetView(targets[i], c);
        if ((flags & 2) && dsv) GR_D3D_Context->ClearDepthStencilView(dsv, GFX_CLEAR_DEPTH | GFX_CLEAR_STENCIL, 1.0f, 0);
        return;
    }
    // Only the viewport changes: draw the clear, with the built-in shaders whatever shader is current.
    ShaderEntry* shader = g_CurrentShader;
    ShaderEntry* pending = g_PendingShader;
    // The current shader is replaced at once, not merely marked, so that the quad's flush already
    // finds the built-in one.
    if (shader) {
        Shader_SetPending(nullptr);
        Shader_Commit();
    }
    Matrix44 saved[3], identity;
    for (int k = 0; k < 3; ++k) GR_D3D_GetMatrix(k, saved[k]);
    Matrix_Identity(identity);
    for (int k = 0; k < 3; ++k) GR_D3D_SetMatrix(k, identity);
    GR_D3D_SaveStateShadow();
    D3DStateShadow& s = g_StateShadow;
    s.cullMode = 0;
    s.alphaTestEnable = false;
    s.blendEnable = false;
    // For a clear of depth alone the quad must leave the colours as they are, so no channel is
    // written.
    s.colourWriteMask = (flags & 1) ? 15 : 0;
    // The depth test is switched on even though no pixel should fail it, because Direct3D writes
    // depth just while the test is enabled.
    if (flags & 2) { s.depthEnable = true; s.depthFunc = 8; s.depthWrite = true; }
    else s.depthEnable = false;
    g_D3DStateManager.dirty |= SD_BLEND | SD_DEPTHSTENCIL | SD_RASTER | SD_PIXEL_CONSTANTS;
    const float z = depth;
    // Flushes at once, so each call draws with the targets and states of that moment; the loop
    // below depends on it.
    auto quad = [&] {
        if (auto* q = static_cast<SColourVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLESTRIP, nullptr, VF_COLOUR, 4))) {
            q[0] = {-1, -1, z, colour};
            q[1] = {-1, 1, z, colour};
            q[2] = {1, -1, z, colour};
            q[3] = {1, 1, z, colour};
        }
        VertexBuilder_Flush();
    };
    quad();
    // Draws reach only the first target: every further bound target gets the quad on its own.
    D3DTexture* extra[3];
    int extras = 0;
    for (int slot = 1; slot < 4; ++slot)
        if (D3DTexture* t = GR_D3D_GetRenderTarget(slot)) extra[extras++] = t;
    // The first quad has already cleared depth, so the further targets need colour alone. They are
    // bound one after another in slot 0, and the pop brings the original set back. If the push
    // fails, they are left untouched.
    if ((flags & 1) && extras > 0 && GR_D3D_PushRenderTarget()) {
        s.depthEnable = false;
        g_D3DStateManager.dirty |= SD_DEPTHSTENCIL;
        for (int slot = 1; slot < 4; ++slot) GR_D3D_SetRenderTarget(slot, nullptr);
        for (int i = 0; i < extras; ++i) {
            GR_D3D_SetRenderTarget(0, extra[i]);
            quad();
        }
        GR_D3D_PopRenderTarget();
    }
    // Put back after the last flush, so that no quad is drawn with the caller's matrices.
    for (int k = 0; k < 3; ++k) GR_D3D_SetMatrix(k, saved[k]);
    GR_D3D_RestoreStateShadow();
    if (shader) {
        // The former shader is committed first and the pending one set after it without a commit,
        // which leaves a shader change still waiting exactly as it was found.
        Shader_SetPending(shader);
        Shader_Commit();
        Shader_SetPending(pending);
    }
}

// ---- Present sink ------------------------------------------------------------------------------
void HostPresentSink::Present(const GfxPresentFrame& frame) {
    if (frame.format == GFX_FORMAT_R8G8B8A8_UNORM) {   // the window's own order: no copy of ours
        Host_PresentPixels(m_window, frame.pixels, frame.width, frame.height, frame.pitch, frame.unchanged);
        return;
    }
    const size_t bytes = size_t(frame.width) * size_t(frame.height) * 4;
    if (frame.unchanged && bytes == m_converted) {   // m_rgba still holds this frame
        Host_PresentPixels(m_window, m_rgba, frame.width, frame.height, frame.width * 4, true);
        return;
    }
    m_converted = bytes;
    // The buffer grows but does not shrink, so resizing the window back and forth does not
    // allocate each time.
    if (bytes > m_capacity) {
        m_rgba = static_cast<uint8_t*>(MemoryManager::Realloc(m_rgba, bytes, __FILE__, __LINE__));
        m_capacity = bytes;
    }
    const bool bgra = frame.format == GFX_FORMAT_B8G8R8A8_UNORM;
    for (int y = 0; y < frame.height; ++y) {
        // Source rows can carry padding and the converted ones do not: with a width of 100 and a
        // pitch of 512, row 2 is read at byte 1024 and written at byte 800.
        const uint8_t* src = frame.pixels + size_t(y) * size_t(frame.pitch);
        uint8_t* dst = m_rgba + size_t(y) * size_t(frame.width) * 4;
        if (!bgra) std::memcpy(dst, src, size_t(frame.width) * 4);
        else GfxSwapRedBlue(src, dst, size_t(frame.width));   // B, G, R, A bytes to R, G, B, A
    }
    Host_PresentPixels(m_window, m_rgba, frame.width, frame.height, frame.width * 4, false);
}

HostPresentSink::~HostPresentSink() { MemoryManager::Free(m_rgba); }

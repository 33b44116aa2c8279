// The hardware device's side of the device objects (not for callers): an OpenGL ES 3 context
// (EGL: on the program's X11 window when one is set, so that the swap chain presents into the
// window itself; else surfaceless, needing neither a window nor a display server) and the driver
// objects that stand behind textures and vertex buffers.
//
// Coherence of a texture's two copies: `cpuStale` is set when the driver wrote the texture (draw,
// clear, copy on the driver), `gpuStale` when the CPU copy was written (upload, map, copy on the
// CPU). Whoever reads a copy first brings it up to date from the other one.
#pragma once

#include "Compat/Graphics/Gfx_Device.h"

#include <memory>

// The X11 window (display connection, window id) the next hardware device presents into; null
// for none. A device made with a window draws there: its swap chain's present copies the back
// buffer into the window on the driver and swaps, with no read-back.
void GfxGLSetWindow(void* x11Display, unsigned long window);
bool GfxGLPresentsInWindow(const GfxDevice& device);
// The present of a device that presents into its window: true when done (the frame is on its way
// to the window), false when the device does not present so.
bool GfxGLPresent(GfxDevice& device, GfxTexture2D& buffer, uint32_t interval);
// Counters: read-backs of textures into their CPU copies, presents into a window and the swap
// interval of the last of them (-1 before the first).
int64_t GfxGLReadBacks();
int64_t GfxGLWindowPresents();
int GfxGLLastSwapInterval();

// Makes the hardware device's context; null (with `why` set) when no driver answers.
std::shared_ptr<GfxGL> GfxGLCreate(const char** why);
// Describes the driver ("vendor renderer version").
const char* GfxGLRendererName(const GfxGL& gl);
// Whether the device's context was lost (the driver's reset status where the context is robust, or
// a failed make-current at any operation before); a lost context marks the device removed
// (GFX_ERROR_DEVICE_RESET when the reset was this context's doing, else GFX_ERROR_DEVICE_REMOVED)
// and the reason is returned; GFX_OK otherwise.
GfxResult GfxGLCheckLost(GfxDevice& device);
// Tests: destroys the device's context under it, as a lost display would (found by the failed
// make-current), or with `byReset` has the driver's reset status report a reset this context caused.
void GfxGLLoseContext(GfxDevice& device, bool byReset = false);

// Creation hooks: the device calls them after making the CPU-side object.
GfxResult GfxGLTextureCreated(GfxDevice& device, GfxTexture2D& texture);
void GfxGLBufferCreated(GfxDevice& device, GfxBuffer& buffer);

// The CPU copy of `texture` is brought up to date (no-op for textures the driver does not hold).
void GfxGLSyncToCpu(GfxTexture2D& texture);
// The CPU copy of `texture` was written: the driver's copy is stale. With a box (level `level`),
// that part is sent to the driver at once when the driver's copy was current.
void GfxGLCpuWrote(GfxTexture2D& texture, int level = -1, int x0 = 0, int y0 = 0, int x1 = 0, int y1 = 0);

// Context operations done by the driver; false when they do not apply (the caller then does the
// work on the CPU copy).
bool GfxGLClearTarget(GfxDeviceContext& ctx, GfxRenderTargetView& view, const float rgba[4]);
bool GfxGLClearDepth(GfxDeviceContext& ctx, GfxDepthStencilView& view, uint32_t flags, float depth, uint8_t stencil);
bool GfxGLCopyTexture(GfxDeviceContext& ctx, GfxTexture2D& dst, int dstLevel, int dstX, int dstY, GfxTexture2D& src,
                      int srcLevel, int x0, int y0, int x1, int y1);
void GfxGLDraw(GfxDeviceContext& ctx, uint32_t count, uint32_t start);

// GLSL ES programs: the program id of a GLSL blob for `stage`, compiled on `device`'s driver
// (0 when the blob is not one or does not compile); the inputs of a GLSL vertex program.
int GfxGLProgramFromBlob(GfxDevice& device, const void* bytecode, size_t size, int stage);
uint32_t GfxGLProgramInputs(int program);
// The GLSL program id of a native user program's GLSL twin (Gfx_UserShaders.h), compiled on
// `device`'s driver; 0 when the program has no twin or it does not compile.
int GfxGLProgramFromNative(GfxDevice& device, int native, int stage);
// Leaves no driver context current on this thread, so the window layer may make one of its own
// (a thread has one current context across every interface); the next operation takes it back.
void GfxGLReleaseContext();

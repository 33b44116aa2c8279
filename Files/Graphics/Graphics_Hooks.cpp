#include "Files/Graphics/Graphics_Hooks.h"

#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Graphics/DebugOverlay.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_TextureGroup.h"
#include "Files/Graphics/Graphics_SurfaceBuffer.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"

namespace {

// A texture went onto the device or left it: the log line, then its group's status.
void TextureResidencyChanged(const D3DTexture* texture, bool onDevice)
{
    if (onDevice) Texture_LogUnpacked(texture);
    else Texture_LogFlushed(texture);
    GR_Texture_UpdateGroupStatus(texture->tableId);
}

// The page's own texture for the device's draws from a texture value, loaded at once where its
// group loads on demand.
D3DTexture* ResidentTexture(int id)
{
    return GR_Texture_Get(id, false, false, true) ? GR_Texture_GetGPUTexture(id) : nullptr;
}

} // namespace

void Graphics_InstallHooks()
{
    DisplayListeners display;
    display.deviceReady = DebugOverlay_Init;
    display.targetsLost = Surface_FreeAll;
    display.resized = Window_KeepOnScreen;
    display.frameStarted = DebugOverlay_StartFrame;
    display.frameEnding = DebugOverlay_Draw;
    Display_SetListeners(display);
    BufferSurfaceHooks surfaces;
    surfaces.exists = Surface_Exists;
    surfaces.read = Surface_ToBuffer;
    surfaces.write = Surface_FromBuffer;
    Buffer_SetSurfaceHooks(surfaces);
    D3DTexture_SetResidencyListener(TextureResidencyChanged);
    GR_Texture_SetResidentSource(ResidentTexture);
}

// The start-up splash (what it shows is in the header).
#include "Files/Graphics/Graphics_Splash.h"

#include "Compat/Host/Host.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Platform/Timing.h"

#include <cstdint>

namespace {
struct SplashState {
    // Both the file bytes and the texture stay loaded from one Splash_Draw to the next, until a
    // negative frame releases them.
    uint8_t* bytes = nullptr;   // the file, through the runtime's allocator
    uint32_t size = 0;
    D3DTexture* texture = nullptr;
    D3DTextureInfo info;
    int calls = 0;              // never reset: only the first call of the process draws at once
} g_splash;
constexpr const char* kSplashFile = "splash.png";
} // namespace

bool Splash_Exists() { return LoadSave_BundleFileExists(kSplashFile); }

void Splash_Draw(int frame)
{
    SplashState& s = g_splash;
    if (frame < 0) {
        MemoryManager::Free(s.bytes);
        if (s.texture) GR_D3D_FreeTexture(s.texture);
        // Nulling the members lets a later frame load the image again and makes a second release
        // harmless to the texture.
        s.bytes = nullptr;
        s.size = 0;
        s.texture = nullptr;
        return;
    }
    if (!Splash_Exists()) return;
    if (!s.bytes) s.bytes = LoadSave_ReadBundleFile(kSplashFile, &s.size);
    if (!s.bytes) return;
    if (!s.texture) s.texture = GR_D3D_CreateTextureFromFileData(s.bytes, s.size, &s.info, false);
    if (!s.texture) return;

    HostRect client{};
    Host_GetClientRect(Host_MainWindow(), &client);
    const float W = float(client.right - client.left), H = float(client.bottom - client.top);
    const float w = float(s.info.width), h = float(s.info.height);
    float left = 0, top = 0, right = 1, bottom = 1;
    // Without a height on either side there is no ratio to compare, and the image fills the whole
    // client area.
    if (h != 0 && H != 0) {
        const float r = W / H, o = w / h;
        if (r > o) {
            // The edges are fractions of the client area. A 400x300 image in 1600x900 gives r =
            // 1.78 and o = 1.33, so left = 0.125 and right = 0.875: x runs from 200 to 1400.
            left = (1 - o / r) * 0.5f;
            right = 1 - left;
        } else if (r < o) {
            top = (1 - r / o) * 0.5f;
            bottom = 1 - top;
        }
    }
    Matrix44 projection;
    Matrix_BuildOrtho(projection, W, -H, 1.0f, 32000.0f);
    GR_D3D_SetMatrix(MATRIX_PROJECTION, projection);
    if (auto* v = static_cast<SVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLEFAN, s.texture, VF_DEFAULT_2D, 4))) {
        const float xs[4] = {W * left, W * right, W * right, W * left};
        const float ys[4] = {H * top, H * top, H * bottom, H * bottom};
        const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
        // Opaque white leaves the image's colours unchanged; the corners run around the rectangle,
        // as a triangle fan needs.
        for (int i = 0; i < 4; ++i) v[i] = SVertex{us[i], vs[i], 0xFFFFFFFFu, xs[i], ys[i], 1.0f};
    }
    // The count is compared before it goes up, so the very first call does not wait.
    if (s.calls++ > 0) Platform_Sleep(500000, true);
}

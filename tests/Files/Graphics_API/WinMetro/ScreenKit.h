// A small headless screen for tests that draw: a W x H display cleared to opaque black with
// point sampling and a pixel-space view, read back as RGBA words (red in the low byte).
#pragma once

#include "Compat/Host/Host.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/Graphics_FunctionsM.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

constexpr uint32_t ScreenRgba(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16 | 0xFF000000u; }

template <int W, int H>
class HeadlessScreen {
public:
    static constexpr uint32_t kBlack = ScreenRgba(0, 0, 0);

    static void Open()
    {
        ASSERT_TRUE(GR_D3D_Init(nullptr, W, H, 0));
        ASSERT_TRUE(GR_D3D_StartFrame());
        GR_D3D_SetTextureFiltering(false);
        GR_D3D_Clear(kBlack, 1.0f, 1);
    }
    static void Close() { GR_D3D_Shutdown(); }

    static std::vector<uint32_t> Read()
    {
        int w = W, h = H;
        uint8_t* p = GR_D3D_ReadScreen(w, h, 0, 0, &w, &h);
        std::vector<uint32_t> out(static_cast<size_t>(W) * H);
        if (p) std::memcpy(out.data(), p, out.size() * 4);
        MemoryManager::Free(p);
        return out;
    }
    static uint32_t At(const std::vector<uint32_t>& s, int x, int y) { return s[size_t(y) * W + size_t(x)]; }
};

// Starts the headless host and makes a borderless main window whose client area is w x h (null
// when the host refuses).
inline HostWindow HeadlessMainWindow(int w, int h)
{
    HostOptions o;
    o.kind = HostBackendKind::Headless;
    Host_Init(o);
    HostWindowDesc d;
    d.style = WS_POPUP;
    d.width = w;
    d.height = h;
    d.proc = [](HostWindow, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
    return Host_CreateWindow(d);
}

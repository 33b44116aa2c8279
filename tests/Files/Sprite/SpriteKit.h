// Helpers of the sprite tests: a page of known pixels, builder-written files, and a reference
// renderer that maps each screen pixel centre back into the frame.
#pragma once

#include "Files/Code/Code_Variable.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Data/Data_File.h"
#include "Win32/Loader_File.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"
#include "tools/datafile/Datafile_Builder.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

// Page pixel (x, y) of the test page: a distinct opaque colour per pixel.
constexpr uint32_t PagePixel(int x, int y) { return ScreenRgba(uint32_t(x * 30 + 10), uint32_t(y * 30 + 10), 100); }

// A "RAW " image: header {magic, width, height, kind 0}, then RGBA words.
inline std::vector<uint8_t> RawImage(int w, int h, const std::function<uint32_t(int, int)>& pixel)
{
    std::vector<uint8_t> out(16 + size_t(w) * size_t(h) * 4);
    const uint32_t header[4] = {0x20574152u, uint32_t(w), uint32_t(h), 0};
    std::memcpy(out.data(), header, 16);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = pixel(x, y);
            std::memcpy(&out[16 + (size_t(y) * size_t(w) + size_t(x)) * 4], &p, 4);
        }
    return out;
}

inline bool LoadDesc(const datafile::DataDesc& desc, std::vector<uint8_t>* bytes)
{
    static bool variablesReady = false;
    if (!variablesReady) Variable_BuiltIn_Init();
    variablesReady = true;
    *bytes = datafile::DataFile_Build(desc);
    DataFile_Hold(bytes->data(), bytes->size());
    return PreScanGameData(g_pWADBaseAddress, uint64_t(g_WADSize)) && LoadGameData();
}

// Where a frame is drawn: position, origin, scale, angle (degrees) and its trimmed image.
struct Placed {
    float x, y, xorig, yorig, xscale, yscale, angle;
    int targetX, targetY, targetWidth, targetHeight;   // the trimmed image inside the frame
    int sourceX, sourceY;                              // its place on the page
};

// The expected screen: every pixel whose centre maps into the trimmed image shows that page pixel.
template <int W, int H>
std::vector<uint32_t> ReferenceImage(const Placed& p, uint32_t background, const std::function<uint32_t(int, int)>& page)
{
    std::vector<uint32_t> out(static_cast<size_t>(W * H), background);
    const double a = double(p.angle) * 3.14159265358979 / 180.0, c = std::cos(a), s = std::sin(a);
    for (int py = 0; py < H; ++py)
        for (int px = 0; px < W; ++px) {
            const double dx = px + 0.5 - p.x, dy = py + 0.5 - p.y;
            // Undo the counter-clockwise turn (x' = c dx + s dy, y' = -s dx + c dy), then the scale.
            const double lx = (c * dx - s * dy) / p.xscale + p.xorig, ly = (s * dx + c * dy) / p.yscale + p.yorig;
            const double ix = lx - p.targetX, iy = ly - p.targetY;
            if (ix < 0 || iy < 0 || ix >= p.targetWidth || iy >= p.targetHeight) continue;
            out[size_t(py) * size_t(W) + size_t(px)] = page(p.sourceX + int(ix), p.sourceY + int(iy));
        }
    return out;
}

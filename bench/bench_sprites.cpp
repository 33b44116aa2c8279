// The editor's sprite frame through the whole sprite path against pixman.
//
//   draw_sprite_4800: clear 800 x 640, then 4,800 sprites of 8 x 8 texels drawn 1:1 with
//                     draw_sprite's back-end (frame lookup, culling, texture table, vertex batch,
//                     software device), all frames on one 64 x 64 page.
//
// The reference clears the same target and composites the same 8 x 8 rectangles of the page with
// OVER, one composite call per sprite.
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/Graphics_FunctionsM.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Sprite/Sprite_Class.h"

#include "bench/bench_pixel_art.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <vector>

namespace {

using namespace pixelart;

void BM_Ours(benchmark::State& state)
{
    GR_D3D_Init(nullptr, kW, kH, 0);
    GR_D3D_StartFrame();
    GR_D3D_SetTextureFiltering(false);
    GR_D3D_SetViewExtents(0, 0, kW, kH, 0);
    std::vector<uint32_t> page = Page();
    const int texture = GR_Texture_CreateFromPixels(64, 64, page.data(), uint32_t(page.size() * 4));
    // One sprite whose 64 frames are the 8 x 8 cells of the page, as a data file lays them out.
    std::vector<TPageEntry> entries(kFrames);
    std::vector<TPageEntry*> frames(kFrames);
    for (int f = 0; f < kFrames; ++f) {
        entries[size_t(f)] = {int16_t(f % 8 * 8), int16_t(f / 8 * 8), 8, 8, 0, 0, 8, 8, 8, 8, int16_t(texture)};
        frames[size_t(f)] = &entries[size_t(f)];
    }
    CSprite sprite;
    sprite.width = sprite.height = 8;
    sprite.frameCount = kFrames;
    sprite.pageEntries = frames.data();
    sprite.ComputeBoundingRadius();
    const std::vector<Item> items = Items();
    for (auto _ : state) {
        GR_D3D_Clear(0xFF261A1Au, 1.0f, 1);
        for (const Item& it : items) sprite.DrawSimple(float(it.frame), float(it.x), float(it.y));
        VertexBuilder_Flush();
        VertexBuilder_EndFrame();                   // as the frame's end does: the batch ring recycles
    }
    sprite.pageEntries = nullptr;                   // not the sprite's to free
    GR_D3D_Shutdown();
}

void BM_Pixman(benchmark::State& state)
{
    std::vector<uint32_t> page = Page(), target(size_t(kW) * kH);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, 64, 64, page.data(), 64 * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, target.data(), kW * 4);
    const std::vector<Item> items = Items();
    const pixman_color_t clear{0x1A1A, 0x1A1A, 0x2626, 0xFFFF};
    const pixman_rectangle16_t all{0, 0, uint16_t(kW), uint16_t(kH)};
    for (auto _ : state) {
        pixman_image_fill_rectangles(PIXMAN_OP_SRC, dst, &clear, 1, &all);
        for (const Item& it : items)
            pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, it.frame % 8 * 8, it.frame / 8 * 8, 0, 0, it.x, it.y, 8, 8);
        benchmark::DoNotOptimize(target.data());
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

}  // namespace

BENCHMARK(BM_Ours)->Name("draw_sprite_4800/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman)->Name("draw_sprite_4800/pixman")->Unit(benchmark::kMicrosecond);
KK_BENCHMARK_MAIN()

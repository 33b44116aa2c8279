// The editor-like sprite load shared by the sprite and room-frame benchmarks: a 64 x 64 page of
// pixel-art texels (64 frames of 8 x 8) and 4,800 placements on an 800 x 640 target.
#pragma once

#include <cstdint>
#include <vector>

namespace pixelart {

constexpr int kW = 800, kH = 640, kSprites = 4800, kFrames = 64;

inline uint32_t Hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Pixel-art-like texels: about 40% transparent, the rest opaque.
inline std::vector<uint32_t> Page()
{
    std::vector<uint32_t> px(64 * 64);
    for (size_t i = 0; i < px.size(); ++i) {
        const uint32_t h = Hash(uint32_t(i));
        px[i] = ((h >> 4) & 0x00FFFFFFu) | (h % 100 < 40 ? 0u : 0xFF000000u);
    }
    return px;
}

struct Item {
    int x, y, frame;
};

inline std::vector<Item> Items()
{
    std::vector<Item> items;
    for (int i = 0; i < kSprites; ++i) {
        const uint32_t h = Hash(uint32_t(i) * 2654435761u);
        items.push_back({int(h % (kW - 8)), int((h >> 10) % (kH - 8)), int((h >> 20) % kFrames)});
    }
    return items;
}

} // namespace pixelart

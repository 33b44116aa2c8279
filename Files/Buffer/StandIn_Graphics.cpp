// Minimal stand-in for the surface table, texture read-back and vertex-buffer records of the graphics subsystems, to be replaced.
#include "Files/Buffer/StandIn_Graphics.h"

#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {
struct Texture {
    int width, height;
    // RGBA bytes, row after row without padding, so pixel (x, y) starts at (y * width + x) * 4: in
    // a texture 10 wide, (3, 2) starts at byte 92.
    std::vector<uint8_t> pixels;
};
// A surface id is an index into this table. Entries are appended and not removed, so ids stay
// valid, and the separate allocations keep texture pointers good when the vector grows.
std::vector<std::unique_ptr<Texture>> g_surfaces;
// Borrowed pointers: a caller must keep its record alive for as long as it may be looked up.
std::vector<VertexBuffer*> g_vertexBuffers;
std::vector<std::unique_ptr<VertexFormat>> g_formats;

Texture* Find(int id) { return id >= 0 && id < int(g_surfaces.size()) ? g_surfaces[size_t(id)].get() : nullptr; }
} // namespace

bool Surface_Exists(int id) { return Find(id) != nullptr; }
int Surface_GetWidth(int id) { return Find(id) ? Find(id)->width : -1; }
int Surface_GetHeight(int id) { return Find(id) ? Find(id)->height : -1; }
void* Surface_GetTexture(int id) { return Find(id); }

int Surface_Create(int width, int height, int)
{
    // Sizes of zero or below become 1, so the pixel block is not empty.
    Texture* t = new Texture{std::max(width, 1), std::max(height, 1), {}};
    t->pixels.assign(size_t(t->width) * size_t(t->height) * 4, 0);
    g_surfaces.emplace_back(t);
    return int(g_surfaces.size()) - 1;
}

uint8_t* GR_D3D_ReadTexturePixels(void* texture, int x, int y, int width, int height)
{
    const Texture* t = static_cast<const Texture*>(texture);
    if (!t || width <= 0 || height <= 0) return nullptr;
    uint8_t* out = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(width) * uint64_t(height) * 4, __FILE__, __LINE__, true));
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            const int sx = x + col, sy = y + row;
            // The result keeps the requested size. With x = -1 and width 3 on a wide enough
            // texture, column 0 stays zero and columns 1 and 2 take texture columns 0 and 1.
            if (sx < 0 || sy < 0 || sx >= t->width || sy >= t->height) continue;
            std::memcpy(out + (size_t(row) * size_t(width) + size_t(col)) * 4,
                        &t->pixels[(size_t(sy) * size_t(t->width) + size_t(sx)) * 4], 4);
        }
    return out;
}

void GR_D3D_WriteTexturePixels(const uint8_t* rgba, void* texture, int x, int y, int width, int height)
{
    Texture* t = static_cast<Texture*>(texture);
    if (!t || !rgba) return;
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            const int dx = x + col, dy = y + row;
            if (dx < 0 || dy < 0 || dx >= t->width || dy >= t->height) continue;
            // The source offset counts the full rectangle width even where columns are clipped, so
            // rgba must hold width * height * 4 bytes.
            std::memcpy(&t->pixels[(size_t(dy) * size_t(t->width) + size_t(dx)) * 4],
                        rgba + (size_t(row) * size_t(width) + size_t(col)) * 4, 4);
        }
}

VertexBuffer* VertexBuffer_Get(int index)
{
    return index >= 0 && index < int(g_vertexBuffers.size()) ? g_vertexBuffers[size_t(index)] : nullptr;
}
VertexFormat* VertexFormat_Get(int id) { return id >= 0 && id < int(g_formats.size()) ? g_formats[size_t(id)].get() : nullptr; }
int VertexBuffer_Add(VertexBuffer* record)
{
    g_vertexBuffers.push_back(record);
    return int(g_vertexBuffers.size()) - 1;
}
int VertexFormat_Add(int stride)
{
    g_formats.emplace_back(new VertexFormat{stride});
    return int(g_formats.size()) - 1;
}

// Vector sprites: frames of tessellated shapes (already cut into triangles, with anti-aliasing
// fringes, gradient and bitmap fills) placed by a timeline of frames whose objects carry a matrix,
// a colour transform and a clip depth, and optional run-length-coded collision masks.
//
// The blob is little-endian 32-bit words (floats IEEE single); shape and timeline coordinates are
// twentieths of a pixel. Every count and length is checked against the blob: a blob that runs out
// loads nothing and says where (the sprite is left without vector data).
#pragma once

#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CSprite;
struct D3DTexture;

struct VectorStop {
    int32_t ratio;
    uint32_t colour;        // bytes in memory order red, green, blue, alpha
};
struct VectorGradient {
    int32_t count = 0;
    const VectorStop* stops = nullptr;
};
// The gradient's colour at a ratio (0 for no gradient or no stops).
uint32_t VectorSprite_GradientColour(const VectorGradient* gradient, int ratio);

struct VectorFill {
    int32_t kind = 0;                   // 1 solid, 2 gradient, 3 bitmap
    uint32_t colour = 0;                // solid
    int32_t gradientKind = 0;           // 0 linear, 1 radial
    int32_t pageEntry = -1;             // gradient: baked texture's page entry index (-1 none)
    std::vector<VectorStop> stops;
    int32_t bitmapKind = 0, bitmapId = 0, bitmapItem = -1;
    Matrix44 matrix{};
    int32_t textureId = -1;             // gradient texture made at load
};

struct VectorMesh {
    int32_t first = 0, fillStyle = -1, lineStyle = -1;
    std::vector<float> vertices, lineVertices, fillFringe, lineFringe;   // x, y pairs
    std::vector<int32_t> edges, fillTriangles, lineTriangles, fillFringePairs, lineFringePairs;
};

struct VectorSubShape {
    std::vector<VectorMesh> meshes;
    std::vector<VectorFill*> fillStyles;    // owned; null for a fill kind that is not read
    std::vector<uint32_t> lineColours;
};

struct VectorItem {
    int32_t kind = 0, id = 0;               // 1 shape, 2 bitmap
    int32_t stored[4] = {};
    std::vector<VectorSubShape> subShapes;
    int32_t bitmapType = 0, width = 0, height = 0, pageEntry = -1, textureId = -1;
};

struct VectorObject {
    int32_t kind = 0, item = 0, depth = 0, clipDepth = 0;
    int32_t multiplier[4] = {256, 256, 256, 256};   // r, g, b, a (256 = 1.0)
    int32_t addition[4] = {};
    int32_t fringeAddition[4] = {};
    Matrix44 matrix{};
};

struct VectorFrame {
    std::vector<VectorObject> objects;
    float left = 0, right = 0, top = 0, bottom = 0;
};

struct VectorSpriteData {
    int32_t version = 4;
    std::vector<VectorItem> vectorItems;
    std::vector<VectorFrame> frames;        // the timeline
    float left = 0, right = 0, top = 0, bottom = 0;
    std::vector<struct TPageEntry*> pageEntries;   // the data file's entries for baked fills
    TPageEntry* PageEntry(int index) const
    {
        return index >= 0 && size_t(index) < pageEntries.size() ? pageEntries[size_t(index)] : nullptr;
    }
    ~VectorSpriteData();
};

// Builds a 4 x 4 matrix from (a, c, tx, b, d, ty): row 0 (a, b), row 1 (c, d), row 3 (tx, ty).
Matrix44 VectorMatrix(float a, float c, float tx, float b, float d, float ty);

// Nine-slice settings of a sprite and their drawing.
//
// Four insets cut a frame into a 3 x 3 grid; the corners keep their size, the edges and the centre
// fill the drawn size by stretching (mode 0), repeating (1), mirrored repeating (2), one copy at
// natural size (3) or not at all (4). With every mode 0 the grid is computed at each draw (54
// vertices); otherwise the triangles are cached in `geometry`, rebuilt only when the drawn size,
// frame, sprite or a setting changes (any setter marks it dirty), and copied into the batch in
// batch-sized chunks. Scripts see the settings as the struct "NineSlice".
//
// Insets that cover the whole frame (left + right >= width, or top + bottom >= height) leave no
// centre to scale: the centre scale is then 0 instead of a division by zero.
#pragma once

#include "Files/Code/Code_Object.h"

#include <cstdint>
#include <vector>

class CSprite;

struct NineSliceGeometry {
    uint8_t dirty = 1;
    float width = 0, height = 0;            // drawn size of the last build
    int32_t spriteIndex = -1;
    int32_t frame = -1;
    float xOrigin = 0, yOrigin = 0;         // origin scaled to the drawn size, signed by the scale
    std::vector<float> positions;           // x, y pairs relative to the drawing point
    std::vector<float> uvs;                 // u, v pairs
    void AddVertex(float x, float y, float u, float v);
    int Count() const { return int(positions.size() / 2); }
};

class CNineSliceData : public KKObjectBase {
public:
    CNineSliceData();
    ~CNineSliceData() override;
    void Free(bool keepMap) override;       // the collector's release: destroyed with its geometry
    static CNineSliceData* CopyOf(const CNineSliceData& other);   // settings only, geometry dirty

    // Width and height may be negative (mirrored); angle in degrees.
    void Draw(float x, float y, float width, float height, float angle, uint32_t colour, float alpha, int frame,
              CSprite* sprite, bool ignoreOrigin);
    void BuildGeometry(float width, float height, int frame, CSprite* sprite);
    void DrawGeometry(float x, float y, float angle, uint32_t colour, float alpha, CSprite* sprite, bool ignoreOrigin);

    int32_t left = 0, top = 0, right = 0, bottom = 0;
    uint8_t enabled = 0;
    int32_t tileMode[5] = {0, 0, 0, 0, 0};  // left, top, right, bottom edge, centre
    NineSliceGeometry geometry;
};

// Attaches (or, with null, detaches) a sprite's nine-slice settings; see the sprite table's notes
// on the collector proxy.
void Sprite_SetNineSlice(CSprite* sprite, CNineSliceData* data);

// The fraction of the centre's source span that a drawn span covers: (drawn - a - b) / (source -
// a - b), 0 when the insets leave no centre in the source or the drawn span.
float NineSlice_CentreScale(float drawn, float source, float a, float b);

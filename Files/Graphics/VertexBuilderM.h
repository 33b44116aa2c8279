// Minimal stand-in for the vertex batch, to be replaced by the device layer's VertexBuilder: the
// reserved vertices of the current frame are kept so that tests can read what was drawn.
#pragma once

#include <cstdint>
#include <vector>

struct VertexDefault2D {        // the default 2D vertex, 24 bytes
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(VertexDefault2D) == 24, "default 2D vertex");

constexpr int PRIMITIVE_TRIANGLE_LIST = 4;

// Space for count vertices of the primitive type (texture null = none; stride 24).
VertexDefault2D* VertexBuilder_AllocVerts(int primitiveType, void* texture, int stride, int count);
const std::vector<VertexDefault2D>& VertexBuilder_StandInVertices();
void VertexBuilder_StandInClear();

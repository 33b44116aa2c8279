// Minimal stand-in for the vertex batch, to be replaced by the device layer's VertexBuilder.
#include "Files/Graphics/VertexBuilderM.h"

#include <cstddef>

namespace {
std::vector<VertexDefault2D> g_vertices;
} // namespace

VertexDefault2D* VertexBuilder_AllocVerts(int primitiveType, void* texture, int stride, int count)
{
    (void)primitiveType, (void)texture, (void)stride;
    if (count <= 0) return nullptr;
    const size_t at = g_vertices.size();
    g_vertices.resize(at + static_cast<size_t>(count));
    return g_vertices.data() + at;
}

const std::vector<VertexDefault2D>& VertexBuilder_StandInVertices() { return g_vertices; }
void VertexBuilder_StandInClear() { g_vertices.clear(); }

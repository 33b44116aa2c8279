// Minimal stand-in for the vertex-buffer and vertex-format records that the buffer built-ins copy from, to be replaced.
#include "Files/Buffer/StandIn_VertexBuffer.h"

#include <memory>
#include <vector>

namespace {
std::vector<VertexBuffer*> g_vertexBuffers;
std::vector<std::unique_ptr<VertexFormat>> g_formats;
} // namespace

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

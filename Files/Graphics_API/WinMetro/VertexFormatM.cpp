// Minimal stand-in for the vertex-format module's lookups (no custom formats yet), to be replaced.
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"

int VertexFormat_GetStride(uint32_t) { return 0; }
uint32_t VertexFormat_GetUsageMask(uint32_t) { return 0; }

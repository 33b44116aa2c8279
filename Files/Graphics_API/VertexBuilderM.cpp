// Minimal stand-in for the vertex batcher, to be replaced.
#include "Files/Graphics_API/VertexBuilderM.h"

int g_VertexBuilderStandInFlushes = 0;

void VertexBuilder_Flush() { ++g_VertexBuilderStandInFlushes; }

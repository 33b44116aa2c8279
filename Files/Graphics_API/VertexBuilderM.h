// Minimal stand-in for the vertex batcher (the flush), to be replaced.
#pragma once

void VertexBuilder_Flush();
extern int g_VertexBuilderStandInFlushes;   // stand-in only: flushes so far

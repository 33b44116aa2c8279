// Minimal stand-in for the asynchronous event queue's map-and-buffer post, to be replaced by the
// request list: the map is posted as a plain map event and the buffer index remembered.
#include "Files/Sound/AsyncEvent_MapAndBuffer.h"

#include "Files/Run/Run_Async.h"

namespace {
int g_lastBuffer = -1;
}

void AsyncEvent_PostMapAndBuffer(int mapIndex, int bufferIndex, int subtype)
{
    g_lastBuffer = bufferIndex;
    AsyncEvent_PostMap(mapIndex, subtype);
}

int AsyncEvent_LastPostedBufferStandIn() { return g_lastBuffer; }

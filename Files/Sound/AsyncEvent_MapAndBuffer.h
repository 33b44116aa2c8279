// Minimal stand-in for the asynchronous event queue's map-and-buffer post, to be replaced by the
// request list: the event carries a map and a buffer, which the event machinery frees after the
// event has run.
#pragma once

void AsyncEvent_PostMapAndBuffer(int mapIndex, int bufferIndex, int subtype);
int AsyncEvent_LastPostedBufferStandIn();     // the buffer of the last post, -1 before any

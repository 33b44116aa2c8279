// Posting a finished asynchronous result: the producer's entry into the request list.
//
// A producer that already holds its result (a dialog, a device notice, the input playback) builds a
// ds_map (DsMap_CreateWithPairs) and posts it here from any thread. The map, and the buffer of
// the second form, belong to the request list from then on: they exist until the Other event of
// the given subtype has been dispatched in a later frame, and are destroyed after it.
#pragma once

struct HTTP_REQ_CONTEXT;

HTTP_REQ_CONTEXT* AsyncEvent_PostMap(int mapIndex, int subtype);
HTTP_REQ_CONTEXT* AsyncEvent_PostMapAndBuffer(int mapIndex, int bufferIndex, int subtype);

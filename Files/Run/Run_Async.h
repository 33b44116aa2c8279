// The frame's asynchronous step: finished requests of the request list become Other events.
#pragma once

#include "Files/IO/AsyncEvent.h"

// Once per frame, during the update: walks the request list (progress reports, completions) and
// performs each resulting asynchronous event on the instances, `async_load` naming its map.
void Run_AsyncStep();

// Where the step sends its events; by default AsyncEvent_Dispatch.
// A null hook restores the default.
using TAsyncEventDispatch = void (*)(int subtype);
void Run_SetAsyncDispatch(TAsyncEventDispatch dispatch);

// Minimal stand-in for the asynchronous request list's id counter, to be replaced by the request list.
#include "Files/Extension/StandIn_AsyncRequestCounter.h"

namespace {
int32_t g_counter = 0;
}

int32_t* AsyncRequest_CounterAddress() { return &g_counter; }

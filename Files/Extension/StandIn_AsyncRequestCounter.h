// Minimal stand-in for the asynchronous request list's id counter, to be replaced by the request list.
#pragma once

#include <cstdint>

// The counter from which request ids are taken (each new request takes the value and increments it).
int32_t* AsyncRequest_CounterAddress();
inline int32_t AsyncRequest_NextId() { return *AsyncRequest_CounterAddress(); }

// Allocation-capture sink.
//
// MemCapture_LogEvent (MemoryManager.h) is the hook through which the runtime marks moments of
// interest in an allocation capture: room switches and debug commands. The runtime never opens a
// capture sink, so the hook normally returns at once; a sink installed here receives each event's
// formatted text (cut at 1023 bytes). Tests install one to read what is logged.
#pragma once

using MemCaptureSink = void (*)(const char* text);
void MemCapture_SetSink(MemCaptureSink sink);     // null: none

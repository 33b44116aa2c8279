// The interpreter's instruction trace (-vmtrace, debug_event "VMTraceOn"): its lines go to the
// debug console in blocks. A line per instruction written and flushed alone costs a system call,
// so a traced loop of a few million instructions took minutes; gathered, the lines are written
// when a block is full, before any other console line (the order stays the order of events) and
// when the outermost running code ends.
#pragma once

// Gathers one trace line (formatted as printf does).
void Console_Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes the gathered lines now.
void Console_FlushTrace();

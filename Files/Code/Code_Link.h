// The stack-trace chain: compiled functions push a frame named after themselves on entry.
#pragma once

struct StackTraceFrame {
    StackTraceFrame* previous;
    const char* name;
    int line;                   // negative: printed as the name alone
};

StackTraceFrame* StackTrace_Top();          // innermost frame, null when none
void StackTrace_Push(StackTraceFrame* frame);
void StackTrace_Pop(StackTraceFrame* frame);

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
int StackTrace_Count();                     // frames on the chain

// A frame pushed for the life of a compiled function, popped on exit and while an exception
// unwinds it, so a native catch finds the chain as it was at its own level.
struct StackTraceScope {
    explicit StackTraceScope(const char* name, int line = 0) : frame{nullptr, name, line} { StackTrace_Push(&frame); }
    ~StackTraceScope() { StackTrace_Pop(&frame); }
    StackTraceScope(const StackTraceScope&) = delete;
    StackTraceScope& operator=(const StackTraceScope&) = delete;
    StackTraceFrame frame;      // the function updates frame.line as it runs
};

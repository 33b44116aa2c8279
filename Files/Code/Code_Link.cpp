// Minimal stand-in for the script link: only the stack-trace chain.
#include "Files/Code/Code_Link.h"

namespace {
StackTraceFrame* g_top = nullptr;
}

StackTraceFrame* StackTrace_Top() { return g_top; }
void StackTrace_Push(StackTraceFrame* frame)
{
    frame->previous = g_top;
    g_top = frame;
}
void StackTrace_Pop(StackTraceFrame* frame) { g_top = frame->previous; }
int StackTrace_Count()
{
    int n = 0;
    for (const StackTraceFrame* f = g_top; f; f = f->previous) ++n;
    return n;
}

// Naming and prioritising the calling thread (best effort; refusals are ignored).
#pragma once

void CompatAudio_SetCurrentThreadName(const char* name);   // cut to the system's 15 characters
void CompatAudio_SetCurrentThreadPriority(int priority);   // 0 below normal, 1 normal, 2 time-critical

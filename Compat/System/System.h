// The operating system as the runtime's host code asks about it: helper programs of the desktop
// (the browser, the file manager), the kernel's version, the user's locale, the machine's id and
// the network state.
//
// The target (a URL or a path) is always handed over as one argument of the program's argument
// vector: no shell ever parses it, so quotes, spaces, ';' or '$(...)' in it mean nothing.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

// Starts `program` (looked up in PATH when it holds no '/') with the one argument `argument`,
// detached: the call does not wait for it. True when the program was started.
bool System_SpawnDetached(const char* program, const char* argument);

// Opens a URL or a path with the desktop's opener ("xdg-open", one argument). True when the
// opener was started.
bool System_OpenInDesktop(const char* target);

// The kernel's release as major and minor number ("6.1.0-13-amd64" gives 6 and 1). False when it
// cannot be read.
bool System_OsVersion(int* major, int* minor);
// The user's locale name from the environment (LC_ALL, then LC_MESSAGES, then LANG), as given,
// e.g. "da_DK.UTF-8"; "" when none is set.
std::string System_LocaleName();
// The machine's id (/etc/machine-id, else /var/lib/dbus/machine-id) without its line end; ""
// when neither can be read.
std::string System_MachineId();
// True when an interface other than loopback is up and running.
bool System_NetworkUp();
// Bytes of memory this process holds privately (its own clean and dirty pages, as the kernel's
// memory map summary counts them); -1 when the kernel does not say.
long long System_PrivateBytes();
// The processor time the calling thread has used, in microseconds.
int64_t System_ThreadCpuMicros();
// Whether the processor runs AVX2 instructions (callable before main: it initialises the
// feature reading itself).
bool System_CpuHasAvx2();

// Names a thread for the system's tools (its /proc "comm"), cut to the system's 15 characters:
// the calling thread, or the given one.
void System_SetCurrentThreadName(const char* name);
void System_SetThreadName(std::thread& thread, const char* name);

// The calling thread's stack: its lowest usable address and the address just past its highest
// (the stack grows down towards `low`). False when the system does not say.
bool System_CurrentThreadStack(uintptr_t* low, uintptr_t* high);

// Waits until every child process of this process has ended (tests: the opener has run).
void System_WaitChildren();

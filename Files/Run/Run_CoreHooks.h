// The world's side of the core's hooks (Code_Hooks.h): the error report's names, the instance walks
// the interpreter asks for, and the runtime's instances as roots of every collection.
#pragma once

// Fills g_ErrorNames and g_WorldHooks and registers the runtime's root source; start-up calls it.
void Run_InstallCoreHooks();
// The root source: while a room is current, the three runtime-held dummy instances (layer scripts,
// camera scripts, the debugger's evaluator).
void Run_AddRuntimeRoots();

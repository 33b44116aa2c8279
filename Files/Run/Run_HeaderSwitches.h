// Minimal stand-in for the switches the data-file loader derives from the game header, to be
// replaced by the loader's header reader: the current-generation switch (header major version 2 or
// more), which selects chunk layouts and behaviours throughout the runtime.
#pragma once

extern bool g_CurrentGeneration;    // true: every file the builder writes has major version 2 or more

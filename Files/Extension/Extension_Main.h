// Native extension libraries: their functions by name.
#pragma once

// Index of the extension function with this name; -1 when none.
int Extension_FindFunction(const char* name);

// Minimal stand-in for the header switches, to be replaced by the loader's header reader.
#include "Files/Run/Run_HeaderSwitches.h"

bool g_CurrentGeneration = true;

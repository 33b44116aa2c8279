// Minimal stand-in for the host platform's message box service, to be replaced by the host module.
#include "Win32/Win32_MessageBox.h"

#include "Compat/Host/Host.h"

void ShowMessageBox(const char* text) { Host_MessageBox(nullptr, text, "Made with Playforge", 0); }

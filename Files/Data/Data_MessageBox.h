// The runtime's message box: the text in a modal box with an OK button, on top, captioned with
// the game's display name (headless: answered and logged by the host layer). It sits beside the
// header record its caption comes from, below the core and the loader, which both show it.
#pragma once

void ShowMessageBox(const char* text);

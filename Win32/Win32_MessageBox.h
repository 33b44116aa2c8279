// The runtime's message box: the text in a modal box with an OK button, on top, captioned with
// the game's display name (headless: answered and logged by the host layer).
#pragma once

void ShowMessageBox(const char* text);

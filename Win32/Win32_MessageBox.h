// Minimal stand-in for the host platform's message box service, to be replaced by the host module.
#pragma once

// Modal message box with the game's display name as caption (headless: answers and logs).
void ShowMessageBox(const char* text);

// Minimal stand-in for the system dialogs the interaction built-ins open, over the host's message
// box, text entry and file dialogs; to be replaced by the dialog module.
#pragma once

#include <string>

void ShowMessageBox(const char* text);
bool InputQuery_ShowQuestion(const char* caption, const char* prompt);          // true after Yes
bool InputQuery_GetString(const char* caption, const char* prompt, const char* defaultText, std::string* answer);
int  InputQuery_RequestInput(const char* caption, const char* prompt, const char* defaultText);
int  InputQuery_RequestQuestion(const char* caption, const char* prompt);
int  InputQuery_RequestMessage(const char* caption, const char* prompt);
int  InputQuery_RequestLogin(const char* userName, const char* password);
// The chosen path, or "" when cancelled (the real module returns null).
std::string Dialog_GetOpenFilename(const char* filter, const char* fileName, const char* folder, const char* title);
std::string Dialog_GetSaveFilename(const char* filter, const char* fileName, const char* folder, const char* title);

// Minimal stand-in for the system dialogs, to be replaced by the dialog module.
#include "Files/Debug/InputQuery.h"

#include "Compat/Host/Host.h"
#include "Files/Run/Run_GameHeader.h"

namespace {
int g_nextRequest = 0;
const char* Caption() { return GameHeaderInfo.displayName != nullptr ? GameHeaderInfo.displayName : "Made with Playforge"; }
} // namespace

void ShowMessageBox(const char* text) { Host_MessageBox(nullptr, text, Caption(), MB_OK | MB_TOPMOST); }

bool InputQuery_ShowQuestion(const char* caption, const char* prompt)
{
    return Host_MessageBox(nullptr, prompt, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool InputQuery_GetString(const char* caption, const char* prompt, const char* defaultText, std::string* answer)
{
    return Host_InputBox(caption, prompt, defaultText, false, answer);
}

int InputQuery_RequestInput(const char*, const char*, const char*) { return g_nextRequest++; }
int InputQuery_RequestQuestion(const char*, const char*) { return g_nextRequest++; }
int InputQuery_RequestMessage(const char*, const char*) { return g_nextRequest++; }
int InputQuery_RequestLogin(const char*, const char*) { return g_nextRequest++; }

std::string Dialog_GetOpenFilename(const char* filter, const char* fileName, const char* folder, const char* title)
{
    return Host_FileDialog(HostFileDialogKind::Open, filter, fileName, folder, title).value_or(std::string());
}

std::string Dialog_GetSaveFilename(const char* filter, const char* fileName, const char* folder, const char* title)
{
    return Host_FileDialog(HostFileDialogKind::Save, filter, fileName, folder, title).value_or(std::string());
}

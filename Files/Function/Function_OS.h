// The host's answers to the runtime's questions about the operating system, the text clipboard
// and the built-ins of other Windows platforms.
//
// On this platform the answers are decided as follows (the functions below document each):
//   - screen density: always 96 dots per inch (the host layer draws at scale 1);
//   - language and region: from the user's locale name in the environment (LC_ALL, LC_MESSAGES,
//     LANG): "da_DK.UTF-8" gives the language "da" and the region "DK";
//   - OS version: the kernel release as major × 65536 + minor;
//   - machine id: the system's machine id file, else "NOT SUPPORTED";
//   - network: connected while an interface other than loopback is up;
//   - URLs open in the desktop's default browser through xdg-open, the URL handed over as one
//     argument and never through a shell.
#pragma once

#include <string>

#include "Files/Code/Code_Function.h"

float OS_GetDpiX();                 // 96
float OS_GetDpiY();                 // 96
double OS_GetBrowserWidth();        // the main window's client width (0 without a window)
double OS_GetBrowserHeight();       // its client height
int OS_GetDeviceType();             // -1
double OS_GetVersion();             // major × 65536 + minor, -1 when unknown
// The primary language identifier of a locale name's language ("nb_NO" → 0x14), -1 when unknown.
int OS_PrimaryLanguageOfLocale(const char* localeName);
// The language code for a locale name: the first row of the language table with the locale's
// primary language ("de_AT.UTF-8" → "de", "nb_NO" → "no"); "--" when the table has no row for it.
// The text belongs to the table.
const char* OS_LanguageForLocale(const char* localeName);
const char* OS_GetLanguage();       // of the user's locale
// The region part of a locale name ("de_AT.UTF-8" → "AT"), at most 9 characters; "" without one.
std::string OS_RegionForLocale(const char* localeName);
std::string OS_GetRegion();
bool OS_IsInternetConnected();
int OS_GetInfoMap();                // a new ds_map of the graphics adapter and device
std::string OS_GetDeviceId();       // the machine's id, or "NOT SUPPORTED"
bool Window_HasFocus();             // the main window has the keyboard focus

// The URL as it reaches the browser: '\' made '/', and doubled slashes collapsed except the two
// after the scheme's ':'.
std::string OpenURL_Normalise(const char* url);
// Opens the URL in the user's browser: 0 after the browser was started, 1 after a failure (logged).
int OpenURL(const char* url);
// The program that opens URLs ("xdg-open"); tests point it at a recorder. Null restores it.
void OpenURL_SetOpener(const char* program);

// Shared stub bodies of features this platform lacks.
void Stub_ReturnZeroReal(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Registers clipboard_has_text, clipboard_set_text and clipboard_get_text (the misc group).
void F_ClipboardHasText(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ClipboardSetText(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ClipboardGetText(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_WindowHandle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_WindowDevice(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

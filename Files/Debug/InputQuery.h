// The runtime's own dialogs: modal text entry and question, the asynchronous input, question,
// message and login dialogs, the open and save file dialogs and the game-file picker, all over
// the host layer's message box, text entry and file dialogs (headless: answered by the input
// script or by their default, and logged).
//
// Asynchronous dialogs. A request is a record of the asynchronous request list (which gives it
// its id) and joins a queue; the call returns the id at once. Requests are answered one at a time,
// oldest first: the oldest one's dialog is shown without waiting (Host_ShowModelessDialog), the
// user's answer is written into its record at a later message pump, and the next pump of the
// request list builds the result map, posts the "Dialog" event (subtype 63), takes the request
// out of the queue and shows the next one. States of a request: queued -> shown -> answered ->
// event posted -> gone. Clearing the request list forgets the queue with it.
//
// Answers are bounded: an entered text keeps at most 4097 UTF-16 units and at most 8193 bytes of
// UTF-8, cut at a character boundary, whatever the host hands back.
#pragma once

#include <string>

#include "Files/Data/Data_MessageBox.h"   // ShowMessageBox, the plain message box

constexpr int kDialogAsyncSubtype = 63;

bool InputQuery_ShowQuestion(const char* caption, const char* prompt);          // true after Yes
// True after OK with *answer replaced by the entered text; false after Cancel.
bool InputQuery_GetString(const char* caption, const char* prompt, const char* defaultText, std::string* answer);
int  InputQuery_RequestInput(const char* caption, const char* prompt, const char* defaultText);
int  InputQuery_RequestQuestion(const char* caption, const char* prompt);
int  InputQuery_RequestMessage(const char* caption, const char* prompt);
int  InputQuery_RequestLogin(const char* userName, const char* password);
int  InputQuery_QueuedRequests();   // requests not answered yet

// The chosen path, or "" when cancelled.
std::string Dialog_GetOpenFilename(const char* filter, const char* fileName, const char* folder, const char* title);
std::string Dialog_GetSaveFilename(const char* filter, const char* fileName, const char* folder, const char* title);
// The extension a save dialog proposes: the text after the first '.' that follows the first '|'
// of the filter, up to the next ';' or '|' ("Text|*.txt|All|*.*" gives "txt").
std::string Dialog_DefaultExtension(const char* filter);
// Asks for the game file at start-up; "" when the user cancels.
std::string Host_PickGameFile();

// The answer bound: at most 4097 UTF-16 units and 8193 bytes, cut before a whole character.
std::string InputQuery_BoundText(const std::string& text);
// The number an answer reads as: its longest leading decimal number, 0 when there is none.
double InputQuery_LeadingNumber(const char* text);

// Host services the core calls (through Code_Hooks.h's HostServices): start-up, input reset,
// quitting, and the "Code Error" dialog.
#pragma once

void IO_Clear();                        // clears keyboard string, keys, buttons and wheel
void Window_PostQuit();                 // asks the main loop to end
bool Window_QuitPosted();

// The modal "Code Error" dialog: 1 after "Abort", 0 after "Ignore".
int ErrorDialog_Show(const char* text, bool ignoreAllowed);
// Headless, without an answer from the input script, the dialog answers this (default 1, Abort).
void ErrorDialog_SetHeadlessAnswer(int answer);

// The host's part of the early start-up: clears the live input block and turns the allocator's
// size-class pools on (blocks made before stay heap blocks).
void Host_InitPlatform();

// Drains the window's message queue; does nothing off the main thread.
void ProcessMessages();

// Hands the core the host services above (g_HostServices); start-up calls it.
void Win32_InstallHostServices();

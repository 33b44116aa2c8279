/*
 * Defines the main window's shared record and focus flag.
 */
#include "Files/IO/IO_Window.h"

MainWindowState g_MainWindow;
bool g_WindowHasFocus = true;

HostWindow Window_GetHandle() { return g_MainWindow.handle; }

// The file group of built-ins: INI files, text and binary files, files and folders, file names,
// parameters and the environment, HTTP requests, JSON and zip extraction.
#pragma once

#include <cstdint>

void InitFunctions_File();   // registers the group's built-ins in their fixed order

// ---- Command line -----------------------------------------------------------------------------
// The tokens the program entry split the command line into; the file group only reads them.
void CommandLine_SetTokens(int count, const char* const* tokens);
int GetCommandLineArgCount();
void CommandLine_GetArg(char** out, int index);   // new copy (MemoryManager) or null out of range

// ---- Text and binary files --------------------------------------------------------------------
// Shutdown: every open binary and text file is closed and written back (a text file the game left
// open keeps what was written to it: nothing the game wrote is lost at its end), and the
// asynchronous request list is emptied.
void FileBin_CloseAll();

// ---- JSON -------------------------------------------------------------------------------------
// When the map exists, replaces *text (freed through MemoryManager) by the map's JSON text.
void Json_MapToText(int mapIndex, char** text);
// Parses an object text into a new map (negative index: its index is returned) or into an
// existing map (present keys keep their values; -1 is returned). -1 when it does not parse.
int Json_TextToMap(const char* text, int mapIndex);
// Reads a CSV file (the save area's copy when there is one, else the game bundle's) into a new
// grid as Csv_LoadTextToGrid does; -1 when the file is missing or empty.
int Csv_LoadToGrid(const char* fileName);

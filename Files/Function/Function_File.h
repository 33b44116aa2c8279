// Minimal stand-in for the JSON conversion of maps (Function_File), to be replaced by the file built-ins module.
#pragma once

// When the map exists, replaces *text (freed through MemoryManager) by the map's JSON text.
void Json_MapToText(int mapIndex, char** text);
// Parses an object text; with a negative index into a new map whose index is returned, else -1.
int Json_TextToMap(const char* text, int mapIndex);

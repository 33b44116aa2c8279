// Files held whole in memory: the stdio-like layer under the script's file handles.
//
// A LoadSaveFile never keeps an operating-system file open. Opening reads the whole file into a
// grow buffer (bundle area first, then the save area); every read, write and seek works on that
// buffer, whose size is the file's length and whose position is the file position. A file opened
// for writing is written back whole, through the save-area layer (atomically), when it is closed;
// nothing reaches the disk before that. Used by the text and binary file built-ins, buffer saves,
// game saves and the PNG writer.
#pragma once

#include <cstdint>

class IBuffer;

struct LoadSaveFile {
    IBuffer* m_pData;       // grow buffer, alignment 1, owned
    uint8_t m_text;         // opened with 't'
    char* m_pPath;          // write-back path (own copy), or null
    int32_t m_writeBack;    // 1: written to the path when closed
};

// Mode letters 't', 'r', 'w', 'a' and '+' in any order; others are ignored. Null when a reading
// mode finds no such file.
LoadSaveFile* LoadSave_fopen(const char* path, const char* mode);
// A file in memory over a copy of the bytes: read only, no path, no write-back.
LoadSaveFile* LoadSave_fopenBytes(const void* bytes, int length);
// Writes back when due, then frees the file. False when the write-back failed (the layer has
// logged why); the file's memory is freed in every case.
bool LoadSave_fclose(LoadSaveFile* file);
int LoadSave_fread(void* destination, int size, int count, LoadSaveFile* file);
int LoadSave_fwrite(const void* source, int size, int count, LoadSaveFile* file);
int LoadSave_fseek(LoadSaveFile* file, int offset, int origin);   // 0 start, 1 position, 2 back from the end
int LoadSave_ftell(LoadSaveFile* file);
int LoadSave_fsize(LoadSaveFile* file);
bool LoadSave_feof(LoadSaveFile* file);
bool LoadSave_feoln(LoadSaveFile* file);
int LoadSave_fgetc(LoadSaveFile* file);                           // -1 at the end (the position still moves)
int LoadSave_ReadReal(LoadSaveFile* file, double* out);           // characters consumed; 0 and 0 when none
int LoadSave_WriteText(LoadSaveFile* file, const char* text);     // a lone LF becomes CR LF

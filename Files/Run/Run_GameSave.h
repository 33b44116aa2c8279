// Game save and load: the whole running game into a stream and back.
//
// The stream: magic 852, the run's status values (game id, room, pending room change, score,
// lives, health and their captions, cursor, drawn frames, drawing switch), the global variables,
// the cameras, the room slots with the two id counters and each live room's record (its settings,
// layers and instance records), and the virtual keys.
//
// Saving happens at once. Loading is queued (one load at most) and applied at the start of the
// next frame body, when no event runs; the queue holds its own copy of the stream (a file's bytes,
// or the buffer's as they are when the load is asked for), so a buffer deleted or changed after
// game_load_buffer does not reach the load. A save file is outside input: the load bounds every count
// by the bytes that remain and reads the rooms into fresh records before anything is replaced;
// a damaged stream is refused with a message and the running game stays as it was (the globals,
// cameras and virtual keys read before the damage are put back). A stream that does not start
// with the magic number is ignored. A save file is written whole to a temporary file and renamed,
// so an interrupted save never leaves a half-written file under the name.
#pragma once

#include <cstdint>

class IBuffer;

constexpr int32_t kGameSaveMagic = 852;

bool SaveGame_ToFile(const char* fileName);
bool SaveGame_ToBuffer(int32_t bufferIndex);     // false when there is no such buffer
void SaveGame_Write(IBuffer* buffer);            // the whole stream at the buffer's position
bool LoadGame_FromFile(const char* fileName);    // true when queued
bool LoadGame_FromBuffer(int32_t bufferIndex);   // true when queued
bool LoadGame_Pending();
// Applies a queued load (start of the frame body); true when a load was applied whole.
bool LoadGame_Apply();
// Reads a whole stream at the buffer's position now; false (and nothing replaced) when refused.
bool LoadGame_Read(IBuffer* buffer);

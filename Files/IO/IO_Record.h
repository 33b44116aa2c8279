// Repeatable input: the command-line recording file and the script-driven input replay.
//
// The recording file (-record / -playback) is a raw dump of the frame input, one 5146-byte
// record per frame, no header. The input replay records chosen parts of the frame input with the
// random generator's state into a buffer, saves it zlib-compressed into the save area and plays
// it back later; the end of a playback posts the System Event "ReplayPlaybackStopped".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// ---- Recording file ---------------------------------------------------------------------------
constexpr int RECORD_FILE_FRAME_SIZE = 5146;

// Opens the file named by -record ("w+b", truncating) or -playback ("rb"; wins, recording is then
// off). Empty names open nothing; a file already open is closed first.
void RecordFile_Open(const char* recordFile, const char* playbackFile);
void RecordFile_Close();            // and -record / -playback are no longer in force
bool RecordFile_Playing();          // -playback is in force (even after the file's end, until closed)
bool RecordFile_Recording();        // -record is in force and its file is open
void RecordFile_ReadFrame();        // one record into g_FrameInput, unless at the end
void RecordFile_WriteFrame();       // one record from g_FrameInput, flushed

// The record of the current frame input, and its inverse (false when size is wrong).
void RecordFile_Encode(uint8_t out[RECORD_FILE_FRAME_SIZE]);
bool RecordFile_Decode(const uint8_t* data, size_t size);

// ---- Input replay -----------------------------------------------------------------------------
constexpr int32_t INPUT_REPLAY_VERSION = 20817;
constexpr int32_t INPUT_REPLAY_DEVICE0 = 1;     // flag bits
constexpr int32_t INPUT_REPLAY_ALL_DEVICES = 2;
constexpr int32_t INPUT_REPLAY_KEYBOARD = 4;

void InputReplay_StartRecording(int32_t flags);
void InputReplay_RecordFrame();
void InputReplay_Save(const char* fileName);
void InputReplay_Load(const char* fileName);
void InputReplay_StartPlayback();
void InputReplay_PlayFrame();
bool InputReplay_Recording();
bool InputReplay_Playing();
int32_t InputReplay_FrameCount();
// The uncompressed bytes recorded so far (empty when no record buffer exists).
const std::vector<uint8_t>& InputReplay_RecordBytes();
// Idle, no record or play buffer, no replay name: the input's end (a game's end).
void InputReplay_Reset();

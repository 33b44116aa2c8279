// The video player: one file at a time, decoded on the main thread as the runtime clock passes
// each picture's time.
//
// There are no media threads here: what a media session would report from its own threads
// (started, reached the end, closed) happens inside Video_Update, once per frame, so the states
// and the "video_start" / "video_end" events (asynchronous Social events, subtype 70, map key
// "type") come in the same order a script expects. Pictures are 32-bit pixels, bytes red,
// green, blue, alpha, as surfaces hold them. The sound track plays through the audio layer when
// it is up: one non-positional source, fed with 50 ms buffers kept a quarter second ahead, paused,
// restarted and silenced with the picture and set to the video volume. A name of a file in the
// game's folder opens there; any other name opens as a local file as given (never a network
// address or a device).
#pragma once

#include <cstdint>

enum VideoState : int32_t {
    VIDEO_NEW = 0, VIDEO_STARTING = 1, VIDEO_PLAYING = 2, VIDEO_STOPPED = 4, VIDEO_PAUSED = 5,
    VIDEO_CLOSE_REQUESTED = 6, VIDEO_CLOSING = 7, VIDEO_CLOSED = 8, VIDEO_SHUT_DOWN = 9,
};
constexpr int kVideoEventSubtype = 70;

void Video_Open(const char* path);
void Video_Update();                              // per frame, in the view-scroll step
void Video_Close();                               // video_close: asks for the close
void Video_Pause();
void Video_Resume();
void Video_Seek(double ms);
void Video_SetLoop(bool loop);
bool Video_IsLooping();
void Video_SetVolume(double v);
double Video_GetVolume();
double Video_GetDuration();                       // milliseconds
double Video_GetPosition();                       // milliseconds
int Video_GetStatus();                            // 0 none, 1 starting, 2 playing, 3 paused
int Video_GetState();                             // the VideoState, VIDEO_NEW without a player
int Video_GetWidth();
int Video_GetHeight();
int Video_IsClosed();                             // 0 while a player is not shut down, else -1
bool Video_CopyFrame(uint8_t* destination, int width, int height);
void Video_Reset();                               // forgets the player (shutdown, tests)

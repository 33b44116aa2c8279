// The video built-ins over the player (Files/Sound/Video_Player.h); registered with the maker-facing rows.
#pragma once

class CInstance;
struct RValue;

// The row table takes these names as function pointers, so they must keep the signature of the
// other built-in bodies. The macro keeps that signature in one place and is undefined after the
// last declaration.
#define KK_VIDEO_ROUTINE(name) void name(RValue& result, CInstance*, CInstance*, int, RValue* args)
KK_VIDEO_ROUTINE(F_VideoOpen);
KK_VIDEO_ROUTINE(F_VideoClose);
KK_VIDEO_ROUTINE(F_VideoDraw);
KK_VIDEO_ROUTINE(F_VideoSetVolume);
KK_VIDEO_ROUTINE(F_VideoPause);
KK_VIDEO_ROUTINE(F_VideoResume);
KK_VIDEO_ROUTINE(F_VideoEnableLoop);
KK_VIDEO_ROUTINE(F_VideoSeekTo);
KK_VIDEO_ROUTINE(F_VideoGetDuration);
KK_VIDEO_ROUTINE(F_VideoGetPosition);
KK_VIDEO_ROUTINE(F_VideoGetStatus);
KK_VIDEO_ROUTINE(F_VideoIsLooping);
KK_VIDEO_ROUTINE(F_VideoGetVolume);
#undef KK_VIDEO_ROUTINE

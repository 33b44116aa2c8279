#include "Files/Function/Function_Video.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/IO/Video_Player.h"

// Commands set a result of 0; queries a number.
void F_VideoOpen(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Video_Open(KKGS(args, 0));
    Result_SetReal(result, 0);
}
void F_VideoClose(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Video_Close();
    Result_SetReal(result, 0);
}
void F_VideoSetVolume(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Video_SetVolume(KKGR(args, 0));
    Result_SetReal(result, 0);
}
void F_VideoPause(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Video_Pause();
    Result_SetReal(result, 0);
}
void F_VideoResume(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Video_Resume();
    Result_SetReal(result, 0);
}
void F_VideoEnableLoop(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Video_SetLoop(KKGR(args, 0) > 0.5);
    Result_SetReal(result, 0);
}
void F_VideoSeekTo(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Video_Seek(KKGR(args, 0));
    Result_SetReal(result, 0);
}
void F_VideoGetDuration(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, Video_GetDuration()); }
void F_VideoGetPosition(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, Video_GetPosition()); }
void F_VideoGetStatus(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, Video_GetStatus()); }
void F_VideoIsLooping(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, Video_IsLooping() ? 1 : 0); }
void F_VideoGetVolume(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, Video_GetVolume()); }

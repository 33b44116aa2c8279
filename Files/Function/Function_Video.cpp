/*
 * Forwards the video calls of scripts to the one player behind the Video_ functions and turns its
 * current picture into a surface. Between calls F_VideoDraw keeps g_target, a surface paired with
 * a buffer of the same size; a picture goes from the player into the buffer and from there to the
 * surface. The pair is remade when the video's size changes. Closing the video does not free it:
 * that happens on the next F_VideoDraw.
 */
#include "Files/Function/Function_Video.h"

#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_SurfaceBuffer.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/IO/LoadSave.h"
#include "Files/Sound/Video_Player.h"

// Commands set a result of 0; queries a number.
void F_VideoOpen(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A file of the game's own folder opens there; any other name opens as given.
    const char* path = KKGS(args, 0);
    // Declared outside the test because path may point into it until Video_Open has run. If any
    // step of the mapping fails, path keeps the name as given.
    char mapped[1024];
    if (path && LoadSave_BundleFileExists(path) && LoadSave_MapBundlePath(mapped, sizeof mapped, path) == 0 && mapped[0])
        path = mapped;
    Video_Open(path);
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
    // Any number above 0.5 turns looping on; 0.5 itself turns it off.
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

// ---- video_draw: the latest picture into a surface that follows the video's size ---------------

namespace {
// -1 marks a surface or buffer that does not exist, which is also the state DropTarget returns to.
struct VideoDrawTarget {
    int surface = -1, buffer = -1, width = 0, height = 0;
} g_target;

void DropTarget()
{
    // The script receives the surface id and may have freed it already, so existence is checked
    // before freeing.
    if (g_target.surface >= 0 && Surface_Exists(g_target.surface)) Surface_Free(g_target.surface, false);
    if (g_target.buffer >= 0 && Buffer_Get(g_target.buffer)) Buffer_Delete(g_target.buffer);
    g_target = VideoDrawTarget{};
}
} // namespace

void F_VideoDraw(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The closed state is signalled by -1, not by true.
    if (Video_IsClosed() == -1) {
        DropTarget();
        RValue_CreateArrayOfReals(&result, 3, -1.0, -1.0, -1.0);
        return;
    }
    if (g_target.surface < 0 || !Surface_Exists(g_target.surface)) {
        DropTarget();
        // A one-pixel target, four bytes, stands in until the player reports a real size.
        g_target.width = g_target.height = 1;
        g_target.surface = Surface_Create(1, 1, -1);
        g_target.buffer = Buffer_Create(4, eBuffer_Fixed, 1);
    }
    const int w = Video_GetWidth(), h = Video_GetHeight();
    // A size of zero keeps the present target rather than making an empty surface.
    if (w > 0 && h > 0 && (w != g_target.width || h != g_target.height)) {
        Surface_Free(g_target.surface, false);
        if (Buffer_Get(g_target.buffer)) Buffer_Delete(g_target.buffer);
        // The setting is global, so it is put back right after this surface is made.
        const bool depth = g_SurfaceDepth;
        g_SurfaceDepth = false;            // a picture needs no depth buffer
        g_target.surface = Surface_Create(w, h, -1);
        g_SurfaceDepth = depth;
        // Four bytes a pixel: 1920 by 1080 takes 8294400 bytes. Video_CopyFrame fills this memory
        // directly, so the stored width and height must match it.
        g_target.buffer = Buffer_Create(w * h * 4, eBuffer_Fixed, 1);
        g_target.width = w;
        g_target.height = h;
    }
    // Fetched after the resize, which may have deleted the earlier buffer.
    IBuffer* buffer = Buffer_Get(g_target.buffer);
    if (buffer && g_target.surface >= 0 && Video_CopyFrame(buffer->m_data, g_target.width, g_target.height)) {
        Surface_FromBuffer(g_target.surface, buffer, 0);
        // A first element of 0 means success, and the second is the surface to draw.
        RValue_CreateArrayOfReals(&result, 3, 0.0, double(g_target.surface), -1.0);
        return;
    }
    // No picture could be copied; the target is kept for the next call.
    RValue_CreateArrayOfReals(&result, 3, -1.0, -1.0, -1.0);
}

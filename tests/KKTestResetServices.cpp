// The reset of the test programs of the services (Files/Support up to Files/Extension) that link
// their own area and what lies below it: the services' part of what the program entry runs between
// two games, in its order (Runner_EndIO, Runner_Shutdown's calls into the services, those of
// Runner_ResetModules and Runner_ResetHooks, the host's end, then the services' switches as the
// options of an empty command line set them), run by the core's reset (tests/KKTestResetCore.cpp)
// ahead of the core's own part: none of it touches the core's state. Test programs of higher areas
// link tests/KKTestReset.cpp instead, which runs the whole shutdown.
//
// Every reset is referenced weakly: a program that does not link a module holds none of its state,
// and the linker leaves its reset out with it, so one list serves every service area's program.
// Each reset lives in the object file of the state it resets.
#include "tests/KKTestReset.h"

#include "Compat/Host/Host.h"
#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Extension/Extension_Interface.h"
#include "Files/Extension/Support_DLLM.h"
#include "Files/IO/Buffer_Async.h"
#include "Files/IO/IO_Main.h"
#include "Files/IO/LoadSave.h"
#include "Files/IO/PlayforgeM.h"
#include "Files/Networking/Network_Main.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/Video_Player.h"
#include "Files/Support/Support_Data_Structures.h"

// The same declarations as the headers', made weak: a signature that changes in its header makes
// a second overload here, and taking the address below an ambiguous one, so this list cannot miss
// it.
#define KK_WEAK_RESET(name) void name() __attribute__((weak))
KK_WEAK_RESET(IO_End);
KK_WEAK_RESET(Network_Shutdown);
KK_WEAK_RESET(Audio_Shutdown);
KK_WEAK_RESET(Video_Reset);
KK_WEAK_RESET(DS_FreeAll);
KK_WEAK_RESET(BufferAsync_Reset);
KK_WEAK_RESET(Buffer_DeleteAll);
KK_WEAK_RESET(DLL_FreeAll);
KK_WEAK_RESET(LoadSave_Reset);
KK_WEAK_RESET(Extension_ResetProvidedEntries);
KK_WEAK_RESET(HostPaths_Reset);
KK_WEAK_RESET(Host_Shutdown);
void IO_SetRecordingOptions(const char* recordFile, const char* playbackFile) __attribute__((weak));
extern bool g_AudioNoAudio __attribute__((weak));
extern bool g_DllCallsDisabled __attribute__((weak));
#undef KK_WEAK_RESET

#define KK_RESET(name) \
    if (&name) name()

void KKTest_ResetServices()
{
    KK_RESET(IO_End);   // the host's end of the input (Runner_EndIO)
    // Runner_Shutdown: the sockets and HTTP workers first, then the audio.
    KK_RESET(Network_Shutdown);
    KK_RESET(Audio_Shutdown);
    // Runner_ResetModules: what the game made while it ran.
    KK_RESET(Video_Reset);
    KK_RESET(DS_FreeAll);
    KK_RESET(BufferAsync_Reset);
    KK_RESET(Buffer_DeleteAll);
    KK_RESET(DLL_FreeAll);
    // The shutdown's last step (after the collector's, which needs none of them): the folders.
    KK_RESET(LoadSave_Reset);
    KK_RESET(Extension_ResetProvidedEntries);   // Runner_ResetHooks
    // The host's end, as the program entry runs it after the shutdown.
    KK_RESET(HostPaths_Reset);
    KK_RESET(Host_Shutdown);
    // Runner_ApplyOptions with the options of an empty command line.
    if (&IO_SetRecordingOptions) IO_SetRecordingOptions("", nullptr);
    if (&g_AudioNoAudio) g_AudioNoAudio = false;
    if (&g_DllCallsDisabled) g_DllCallsDisabled = false;
}
#undef KK_RESET

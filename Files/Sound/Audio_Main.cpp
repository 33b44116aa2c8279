// Minimal stand-in for the audio engine's services used by the mixer layer, to be replaced by the engine.
#include "Files/Sound/Audio_Main.h"

#include "Files/Code/Code_Console.h"
#include "Files/Sound/ZODevoRA/ALCdevice.h"

namespace {
int64_t g_tickTime = 0;
}

int64_t Audio_GetTickTime() { return g_tickTime; }
void Audio_SetTickTime(int64_t micros) { g_tickTime = micros; }

int Audio_GetOutputChannels()
{
    ALCcontext* c = alcGetCurrentContext();
    return c && c->device ? c->device->outputChannels : 2;
}

int Audio_GetOutputSampleRate()
{
    ALCcontext* c = alcGetCurrentContext();
    return c && c->device ? static_cast<int>(c->device->frequency) : 48000;
}

int Audio_CheckALError(const char* label)
{
    const int code = alGetError();
    if (code != 0) {
        if (label) g_ErrorConsole.Output("OpenAL error: %d (%s)\n", code, label);
        else g_ErrorConsole.Output("OpenAL error: %d\n", code);
    }
    return code;
}

void Audio_ReleaseVoice(CNoise* voice)
{
    if (voice) voice->active = false;
}

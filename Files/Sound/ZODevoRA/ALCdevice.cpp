/*
 * Opens and closes the mixer's output device and sets up the default context. alcOpenDevice takes
 * the real endpoint through its start-up steps and, if one fails, replaces it with the silent
 * device. alInitDefaultDevice builds on that with a context made current, and publishes the
 * context only once everything has succeeded.
 */
#include "Files/Sound/ZODevoRA/ALCdevice.h"

#include "Files/Code/Code_Console.h"
#include "Files/Sound/ZODevoRA/ALCdevice_null.h"
#include "Files/Sound/ZODevoRA/ALCdevice_wasapi.h"
#include "Files/Sound/ZODevoRA/ZODevoRA_Panning.h"

namespace {
bool g_initialised = false;
ALCcontext* g_defaultContext = nullptr;
bool g_frameStepped = false;

ALCdevice* OpenSilent()
{
    auto* silent = new ALCdevice_null();
    // Copied at opening, so a later alcSetFrameStepped does not change a device already open.
    silent->frameStepped = g_frameStepped;
    silent->OpenPlayback("null");
    Panning_Init(silent);
    silent->StartPlayback();
    silent->StartMixerThread();
    return silent;
}
} // namespace

void alcSetFrameStepped(bool on) { g_frameStepped = on; }

void alcStepFrame(ALCdevice* device, int64_t now)
{
    // The cast gives null for a null pointer or a real device, and the call then does nothing.
    if (auto* silent = dynamic_cast<ALCdevice_null*>(device); silent && silent->frameStepped) silent->Step(now);
}

ALCdevice* alcOpenDevice(const char*)
{
    alGetError();       // an earlier caller's pending code must not fail the open
    if (g_frameStepped) return OpenSilent();
    auto* real = new ALCdevice_wasapi();
    bool ok = true;
    real->OpenPlayback("null");
    // The steps return nothing and report through alGetError, which clears the code as it is read,
    // so each is checked before the next begins.
    ok = alGetError() == AL_NO_ERROR;
    if (ok) {
        Panning_Init(real);
        ok = alGetError() == AL_NO_ERROR;
    }
    if (ok) {
        real->StartPlayback();
        ok = alGetError() == AL_NO_ERROR;
    }
    if (ok) {
        real->StartMixerThread();
        ok = alGetError() == AL_NO_ERROR;
    }
    if (ok) return real;

    delete real;
    g_DebugConsole.Output("Could not initialize audio output device.  Falling back to use dummy output.\n");
    return OpenSilent();
}

ALCboolean alcCloseDevice(ALCdevice* device)
{
    if (!device) return 0;
    device->StopMixerThread();
    device->StopPlayback();
    delete device;
    return 1;
}

bool alInitDefaultDevice(int* argumentCount, char** argumentVector)
{
    if (g_initialised) return false;
    // Both arguments are given or neither is.
    if ((argumentCount == nullptr) != (argumentVector == nullptr)) return false;
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (!context) {
        alcCloseDevice(device);
        return false;
    }
    if (!alcMakeContextCurrent(context)) {
        // Undone in reverse order: the context goes before the device it was created on.
        alcDestroyContext(context);
        alcCloseDevice(device);
        return false;
    }
    g_defaultContext = context;
    g_initialised = true;
    return true;
}

ALCcontext* alGetDefaultContext() { return g_defaultContext; }

/*
 * Feeds mixed audio to the default render endpoint from a playback thread. OpenPlayback creates
 * client and fixes frequency, outputFormat and outputChannels; it has to come before
 * StartMixerThread, which starts nothing without a client. Each pass of the thread waits, then
 * RenderPass fills the free room and advances the sources by the same frame count. StopMixerThread
 * only requests the stop; the destructor joins the thread before it frees what the thread uses.
 */
#include "Files/Sound/ZODevoRA/ALCdevice_wasapi.h"

#include "Compat/Audio/AudioEndpoint.h"
#include "Files/Sound/ZODevoRA/ZODevoRA_Mixer.h"
#include "Files/Sound/ZODevoRA/ZODevoRA_Panning.h"

void ZODevoRA_SetError(ALenum code);

ALenum ALCdevice_FormatForMix(int channels, int bits, bool isFloat)
{
    struct Row {
        int channels;
        ALenum f32, s16, u8;
    };
    static constexpr Row kRows[] = {
        {2, AL_FORMAT_STEREO_FLOAT32, AL_FORMAT_STEREO16, AL_FORMAT_STEREO8},
        {4, AL_FORMAT_QUAD32, AL_FORMAT_QUAD16, AL_FORMAT_QUAD8},
        {6, AL_FORMAT_51CHN32, AL_FORMAT_51CHN16, AL_FORMAT_51CHN8},
        {7, AL_FORMAT_61CHN32, AL_FORMAT_61CHN16, AL_FORMAT_61CHN8},
        {8, AL_FORMAT_71CHN32, AL_FORMAT_71CHN16, AL_FORMAT_71CHN8},
    };
    static constexpr Row kOther = {0, AL_FORMAT_MONO_FLOAT32, AL_FORMAT_MONO16, AL_FORMAT_MONO8};
    // A count without a row, such as 5, keeps the mono row; OpenPlayback then refuses that
    // endpoint because the channel counts do not match.
    const Row* row = &kOther;
    for (const Row& r : kRows) {
        if (r.channels == channels) row = &r;
    }
    if (isFloat) return row->f32;
    if (bits == 16) return row->s16;
    if (bits == 8) return row->u8;
    return AL_FORMAT_STEREO_FLOAT32;
}

ALCdevice_wasapi::~ALCdevice_wasapi()
{
    thread.RequestStop();
    if (client) client->Stop();         // wakes a thread waiting for the event
    thread.thread.Join();
    delete client;
    Panning_Free(this);
}

void ALCdevice_wasapi::OpenPlayback(const char*)
{
    client = AudioRenderClient::OpenDefault();
    if (!client) return ZODevoRA_SetError(AL_INVALID_VALUE);
    const AudioMixFormat mix = client->GetMixFormat();
    const ALenum format = ALCdevice_FormatForMix(mix.channels, mix.bitsPerSample, mix.isFloat);
    // The endpoint must take exactly the frames the mixer writes; anything else is refused.
    if (ALFormat_Channels(format) != mix.channels || ALFormat_Bytes(format) * 8 != mix.bitsPerSample) {
        // Clearing client leaves the device as after a failed open, which the start and stop
        // methods test for.
        delete client;
        client = nullptr;
        return ZODevoRA_SetError(AL_INVALID_VALUE);
    }
    // The free part of the endpoint buffer starts silent.
    uint32_t padding = 0;
    if (client->GetCurrentPadding(&padding) && client->GetBufferSize() > padding) {
        const uint32_t n = client->GetBufferSize() - padding;
        if (client->GetBuffer(n)) client->ReleaseBuffer(n, true);
    }
    frequency = static_cast<uint32_t>(mix.samplesPerSec);
    outputFormat = format;
    outputChannels = mix.channels;
}

void ALCdevice_wasapi::StopPlayback()
{
    if (client) client->Stop();
}

void ALCdevice_wasapi::StartPlayback()
{
    if (client) client->Start();
}

bool ALCdevice_wasapi::RenderPass()
{
    uint32_t padding = 0;
    if (!client->GetCurrentPadding(&padding)) return false;
    // With a buffer of 1056 frames and 576 still waiting, n is 480; the mix, the source advance
    // and the release must all use that count.
    const uint32_t n = client->GetBufferSize() - padding;
    if (n == 0) return true;
    uint8_t* p = client->GetBuffer(n);
    if (!p) return false;
    Mixer_MixBlock(this, p, static_cast<int>(n), true);
    Mixer_AdvanceSources(this, static_cast<int>(n));
    return client->ReleaseBuffer(n, false);
}

void ALCdevice_wasapi::StartMixerThread()
{
    if (!client) return;
    thread.thread.Start("ALCdevice_wasapi playback", 2, [this] {
        while (!thread.StopRequested()) {
            client->WaitForEvent(2000);
            // A stop requested during the wait ends the loop here, before another block is mixed.
            if (thread.StopRequested()) break;
            if (!RenderPass()) break;
        }
    });
}

void ALCdevice_wasapi::StopMixerThread()
{
    thread.RequestStop();
}

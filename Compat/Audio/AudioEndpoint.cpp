/*
 * Links SDL's audio callbacks to the threads that make or take sound, with a locked byte ring
 * between the two sides. For playback the device thread fills a staging block, ReleaseBuffer
 * queues it, and the callback drains the ring through Consume and raises the event that
 * WaitForEvent sleeps on. Capture runs the other way: Produce stores what the callback delivers
 * and GetBuffer takes it out in whole packets. An open client holds one reference on SDL's audio
 * subsystem, which its destructor gives back. SDL opens devices paused, so no callback runs before
 * Start.
 */
#include "Compat/Audio/AudioEndpoint.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>

// ---- AudioByteRing ---------------------------------------------------------------------------
void AudioByteRing::Reset(size_t capacity)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_data.assign(capacity, 0);
    // Equal positions mean an empty ring, so a reset drops whatever was queued.
    m_read = m_write = 0;
}

size_t AudioByteRing::Stored() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_data.empty()) return 0;
    // The size is added before the subtraction so that the unsigned value cannot wrap once the
    // writer has gone round: with size 10, read 8 and write 3, (3 + 10 - 8) % 10 gives 5.
    return (m_write + m_data.size() - m_read) % m_data.size();
}

size_t AudioByteRing::Free() const
{
    const size_t cap = Capacity();
    // Stored takes the non-recursive lock itself, so it must not be held here. The answer can be
    // outdated on return; Write works out the room again under its own lock.
    return cap ? cap - 1 - Stored() : 0;
}

size_t AudioByteRing::Write(const void* data, size_t bytes)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const size_t cap = m_data.size();
    if (cap == 0) return 0;
    // One byte stays unused, because a completely full ring would have m_write equal to m_read and
    // pass for empty.
    const size_t room = cap - 1 - (m_write + cap - m_read) % cap;
    const size_t n = std::min(bytes, room);
    const auto* in = static_cast<const uint8_t*>(data);
    // The copy splits where the array ends: with cap 10, m_write 8 and n 5, two bytes go to the
    // end and three to the start.
    const size_t first = std::min(n, cap - m_write);
    std::memcpy(m_data.data() + m_write, in, first);
    std::memcpy(m_data.data(), in + first, n - first);
    m_write = (m_write + n) % cap;
    return n;
}

size_t AudioByteRing::Read(void* out, size_t bytes)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const size_t cap = m_data.size();
    if (cap == 0) return 0;
    const size_t n = std::min(bytes, (m_write + cap - m_read) % cap);
    auto* o = static_cast<uint8_t*>(out);
    const size_t first = std::min(n, cap - m_read);
    std::memcpy(o, m_data.data() + m_read, first);
    std::memcpy(o + first, m_data.data(), n - first);
    m_read = (m_read + n) % cap;
    return n;
}

// ---- Host audio ------------------------------------------------------------------------------
namespace {

bool HostAudioUp()
{
    // SDL counts these starts, so each success needs exactly one HostAudioDown.
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void HostAudioDown() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

AudioMixFormat FormatOf(const SDL_AudioSpec& spec)
{
    AudioMixFormat f;
    f.channels = spec.channels;
    f.samplesPerSec = spec.freq;
    f.bitsPerSample = SDL_AUDIO_BITSIZE(spec.format);
    f.isFloat = SDL_AUDIO_ISFLOAT(spec.format);
    return f;
}

void SDLCALL RenderCallback(void* user, Uint8* stream, int len)
{
    // Runs on SDL's audio thread, so the client has to outlive the open device.
    static_cast<AudioRenderClient*>(user)->Consume(stream, static_cast<size_t>(len));
}

void SDLCALL CaptureCallback(void* user, Uint8* stream, int len)
{
    static_cast<AudioCaptureClient*>(user)->Produce(stream, static_cast<size_t>(len));
}

} // namespace

// ---- AudioRenderClient -------------------------------------------------------------------------
AudioRenderClient* AudioRenderClient::OpenDefault()
{
    if (!HostAudioUp()) return nullptr;
    // From here on the client's destructor calls HostAudioDown, so the failure path below needs
    // nothing but the delete.
    auto* client = new AudioRenderClient();
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;     // one period, about 10 ms
    want.callback = RenderCallback;
    want.userdata = client;
    // Rate and channel count may come back different from the request, but the sample format may
    // not. Sizes below therefore come from `have`, and samples stay 32-bit float.
    client->m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                           SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (client->m_device == 0 || have.channels < 1 || have.freq < 1) {
        delete client;
        return nullptr;
    }
    client->m_format = FormatOf(have);
    client->m_frameBytes = static_cast<uint32_t>(have.channels) * (SDL_AUDIO_BITSIZE(have.format) / 8);
    client->m_bufferFrames = std::max<uint32_t>(have.samples, 64) * 2;      // two periods of room
    // The extra byte makes up for the one the ring keeps free, so a full m_bufferFrames fits.
    // Stereo float at 512 samples gives 8-byte frames, 1024 frames and 8193 bytes.
    client->m_ring.Reset(size_t(client->m_bufferFrames) * client->m_frameBytes + 1);
    client->m_staging.assign(size_t(client->m_bufferFrames) * client->m_frameBytes, 0);
    return client;
}

AudioRenderClient::~AudioRenderClient()
{
    // The device goes first, since its callback uses the ring and the event that are destroyed
    // with this object.
    if (m_device) {
        SDL_CloseAudioDevice(m_device);     // waits for a running callback
        m_device = 0;
    }
    HostAudioDown();
}

bool AudioRenderClient::GetCurrentPadding(uint32_t* frames) const
{
    if (!frames || m_frameBytes == 0) return false;
    *frames = static_cast<uint32_t>(m_ring.Stored() / m_frameBytes);
    return true;
}

uint8_t* AudioRenderClient::GetBuffer(uint32_t frames)
{
    uint32_t padding = 0;
    // The ring holds at most m_bufferFrames frames, so the subtraction cannot wrap. With 1024
    // frames and 600 queued, a request for 425 gets null.
    if (!GetCurrentPadding(&padding) || frames > m_bufferFrames - padding) return nullptr;
    return m_staging.data();
}

bool AudioRenderClient::ReleaseBuffer(uint32_t frames, bool silent)
{
    const size_t bytes = size_t(frames) * m_frameBytes;
    if (bytes > m_staging.size()) return false;
    if (silent) std::memset(m_staging.data(), 0, bytes);
    // With one filling thread, an amount GetBuffer granted still fits here, because the callback
    // can only have made more room since.
    return m_ring.Write(m_staging.data(), bytes) == bytes;
}

void AudioRenderClient::WaitForEvent(int timeoutMs)
{
    std::unique_lock<std::mutex> hold(m_eventLock);
    // The flag remembers a signal raised before the wait began. Several periods consumed meanwhile
    // merge into one wake-up, and a timeout returns the same way, so the caller has to go by the
    // padding, not by the number of wake-ups.
    m_event.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return m_signalled; });
    m_signalled = false;
}

void AudioRenderClient::Start()
{
    if (m_device) SDL_PauseAudioDevice(m_device, 0);
}

void AudioRenderClient::Stop()
{
    if (m_device) SDL_PauseAudioDevice(m_device, 1);
    std::lock_guard<std::mutex> hold(m_eventLock);
    m_signalled = true;                 // a waiting device thread looks at its stop flag
    m_event.notify_all();
}

void AudioRenderClient::Consume(uint8_t* out, size_t bytes)
{
    const size_t got = m_ring.Read(out, bytes);
    // Zero bytes are silence in the float format this device is opened with.
    if (got < bytes) std::memset(out + got, 0, bytes - got);
    std::lock_guard<std::mutex> hold(m_eventLock);
    m_signalled = true;
    m_event.notify_all();
}

// ---- AudioCaptureClient ------------------------------------------------------------------------
std::vector<std::string> AudioCaptureClient::EnumerateDevices()
{
    std::vector<std::string> names;
    if (!HostAudioUp()) return names;
    const int n = SDL_GetNumAudioDevices(1);
    // SDL answers -1 when it cannot list the devices; the loop then does not run.
    for (int i = 0; i < n; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 1);
        names.emplace_back(name ? name : "");
    }
    HostAudioDown();
    return names;
}

AudioCaptureClient* AudioCaptureClient::Open(const char* name, int frequency, int bufferBytes)
{
    // The subsystem starts last, so refused arguments leave no reference to give back.
    if (frequency < 1 || bufferBytes < 1 || !HostAudioUp()) return nullptr;
    auto* client = new AudioCaptureClient();
    SDL_AudioSpec want{}, have{};
    want.freq = frequency;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 256;
    want.callback = CaptureCallback;
    want.userdata = client;
    // With no changes allowed, SDL converts to exactly the requested rate, format and channel
    // count.
    client->m_device = SDL_OpenAudioDevice(name, 1, &want, &have, 0);
    if (client->m_device == 0) {
        delete client;
        return nullptr;
    }
    client->m_format = FormatOf(have);
    client->m_frameBytes = static_cast<uint32_t>(have.channels) * (SDL_AUDIO_BITSIZE(have.format) / 8);
    client->m_packetFrames = std::max<uint32_t>(have.samples, 1);
    client->m_ring.Reset(size_t(bufferBytes) * 4 + 1);
    client->m_packet.assign(size_t(client->m_packetFrames) * client->m_frameBytes, 0);
    return client;
}

AudioCaptureClient::~AudioCaptureClient()
{
    if (m_device) SDL_CloseAudioDevice(m_device);
    HostAudioDown();
}

bool AudioCaptureClient::GetNextPacketSize(uint32_t* frames) const
{
    if (!frames) return false;
    *frames = m_ring.Stored() >= m_packet.size() ? m_packetFrames : 0;
    return true;
}

bool AudioCaptureClient::GetBuffer(const uint8_t** data, uint32_t* frames, uint32_t* flags)
{
    if (!data || !frames || !flags) return false;
    if (m_ring.Stored() < m_packet.size()) return false;
    // The packet leaves the ring here, so the pointer handed out stays good until the next
    // GetBuffer overwrites m_packet, and ReleaseBuffer has nothing to free.
    m_ring.Read(m_packet.data(), m_packet.size());
    *data = m_packet.data();
    *frames = m_packetFrames;
    *flags = 0;
    return true;
}

bool AudioCaptureClient::ReleaseBuffer(uint32_t frames) { return frames <= m_packetFrames; }

void AudioCaptureClient::WaitForPacket(int timeoutMs)
{
    std::unique_lock<std::mutex> hold(m_eventLock);
    m_event.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return m_ring.Stored() >= m_packet.size(); });
}

void AudioCaptureClient::Start()
{
    if (m_device) SDL_PauseAudioDevice(m_device, 0);
}

void AudioCaptureClient::Stop()
{
    if (m_device) SDL_PauseAudioDevice(m_device, 1);
    std::lock_guard<std::mutex> hold(m_eventLock);
    m_event.notify_all();
}

void AudioCaptureClient::Produce(const uint8_t* data, size_t bytes)
{
    // The bytes go in before m_eventLock is taken, so a waiter either finds them in its check or
    // is already asleep and gets the notify. Whatever does not fit in the ring is dropped.
    m_ring.Write(data, bytes);
    std::lock_guard<std::mutex> hold(m_eventLock);
    m_event.notify_all();
}

// Audio endpoints: a shared-mode, event-driven render client and a polled capture client over
// the host's audio layer, plus the byte ring both keep between their callback and the mixer or
// capture thread.
//
// The render client models the endpoint buffer of a shared-mode client: GetBufferSize frames of
// room, of which GetCurrentPadding are queued and not yet played. The device thread waits for the
// event (signalled after every period the host consumes), asks for the padding, fills
// (buffer size - padding) frames through GetBuffer / ReleaseBuffer, and waits again. When the
// host runs dry the missing frames are played as silence.
//
// The capture client delivers packets of a fixed frame count in the format it was opened with
// (the host converts); GetNextPacketSize answers 0 until a whole packet is stored.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct AudioMixFormat {
    int channels = 0;
    int samplesPerSec = 0;
    int bitsPerSample = 0;
    bool isFloat = false;
};

// Bytes in flight between a producer and a consumer thread; never blocks, keeps one byte free.
class AudioByteRing {
public:
    explicit AudioByteRing(size_t capacity = 0) { Reset(capacity); }
    void Reset(size_t capacity);
    size_t Capacity() const { return m_data.size(); }
    size_t Stored() const;                              // bytes that Read can take
    size_t Free() const;                                // bytes that Write can store
    size_t Write(const void* data, size_t bytes);       // stores what fits, returns it
    size_t Read(void* out, size_t bytes);               // takes up to bytes, returns them

private:
    mutable std::mutex m_lock;
    std::vector<uint8_t> m_data;
    size_t m_read = 0, m_write = 0;
};

class AudioRenderClient {
public:
    // The default render endpoint, or null when the host has no audio output.
    static AudioRenderClient* OpenDefault();
    ~AudioRenderClient();
    AudioRenderClient(const AudioRenderClient&) = delete;
    AudioRenderClient& operator=(const AudioRenderClient&) = delete;

    AudioMixFormat GetMixFormat() const { return m_format; }
    uint32_t GetBufferSize() const { return m_bufferFrames; }     // frames
    bool GetCurrentPadding(uint32_t* frames) const;               // frames queued, not yet played
    uint8_t* GetBuffer(uint32_t frames);                          // room for frames, or null
    bool ReleaseBuffer(uint32_t frames, bool silent);             // queues what GetBuffer gave
    void WaitForEvent(int timeoutMs);                             // until a period was consumed
    void Start();
    void Stop();

    // The host's side: takes bytes for playback (silence where none are queued), signals the event.
    void Consume(uint8_t* out, size_t bytes);

private:
    AudioRenderClient() = default;
    uint32_t m_device = 0;
    AudioMixFormat m_format;
    uint32_t m_bufferFrames = 0;
    uint32_t m_frameBytes = 0;
    AudioByteRing m_ring;
    std::vector<uint8_t> m_staging;
    std::mutex m_eventLock;
    std::condition_variable m_event;
    bool m_signalled = false;
};

class AudioCaptureClient {
public:
    static std::vector<std::string> EnumerateDevices();           // friendly names of the inputs
    // Opens the named input for float mono at frequency; null when it cannot be opened.
    static AudioCaptureClient* Open(const char* name, int frequency, int bufferBytes);
    ~AudioCaptureClient();
    AudioCaptureClient(const AudioCaptureClient&) = delete;
    AudioCaptureClient& operator=(const AudioCaptureClient&) = delete;

    AudioMixFormat GetMixFormat() const { return m_format; }
    bool GetNextPacketSize(uint32_t* frames) const;
    bool GetBuffer(const uint8_t** data, uint32_t* frames, uint32_t* flags);
    bool ReleaseBuffer(uint32_t frames);
    void WaitForPacket(int timeoutMs);
    void Start();
    void Stop();

    void Produce(const uint8_t* data, size_t bytes);             // the host's side

private:
    AudioCaptureClient() = default;
    uint32_t m_device = 0;
    AudioMixFormat m_format;
    uint32_t m_packetFrames = 0;
    uint32_t m_frameBytes = 0;
    AudioByteRing m_ring;
    std::vector<uint8_t> m_packet;
    std::mutex m_eventLock;
    std::condition_variable m_event;
};

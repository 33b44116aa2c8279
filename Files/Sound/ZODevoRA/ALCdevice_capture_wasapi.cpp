/*
 * Records from a capture endpoint into a ring of 16-bit mono samples that the caller reads at its
 * own pace. OpenCapture starts a thread that takes each packet, and HandlePacket converts it
 * through the device's input and output blocks and writes the result to the ring. Float input is
 * resampled to 16000 Hz on the way. Opening by name searches the list left by the last
 * Capture_EnumerateDevices, so a listing must come first.
 */
#include "Files/Sound/ZODevoRA/ALCdevice_capture_wasapi.h"

#include "Files/Code/Code_Console.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kListBytes = 1024;
char g_deviceList[kListBytes];
// Kept in step with the names in g_deviceList, so a position found there selects the endpoint
// here.
std::vector<std::string> g_collection;     // the endpoints of the last listing, by position

int16_t ToSample(float v)
{
    float s = v * 32767.0f;
    // Beyond full scale the 16-bit conversion would be undefined: limit first.
    s = s < -32768.0f ? -32768.0f : (s > 32767.0f ? 32767.0f : s);
    return static_cast<int16_t>(s);
}

} // namespace

// Returns the number of samples written to `out`, which must hold CAPTURE_BLOCK_SAMPLES; 0 also
// when the result would not fit, and -1 for a format it does not handle.
int Capture_ConvertPacket(const void* input, uint32_t frames, int channels, int bits, int frequency, int16_t* out)
{
    // Copied as it is, without using the frequency; frames beyond the block are cut off.
    if (channels == 1 && bits == 16) {
        const uint32_t n = frames < CAPTURE_BLOCK_SAMPLES ? frames : CAPTURE_BLOCK_SAMPLES;
        std::memcpy(out, input, size_t(n) * 2);
        return static_cast<int>(n);
    }
    if ((channels == 1 || channels == 2) && bits == 32) {
        const auto* in = static_cast<const float*>(input);
        // Input frames per output sample, times 16384. At 48000 Hz this is 49152, exactly 3
        // frames; at 44100 Hz it is 45158, which picks frames 0, 2, 5, 8 and so on, with no
        // interpolation.
        const uint64_t step = static_cast<uint64_t>(float(frequency) / 16000.0f * 16384.0f);
        // A zero step would never move the position, and the loop below would not advance through
        // the input.
        if (step == 0) return 0;
        uint64_t pos = 0;       // 14-bit fixed point, in frames
        int count = 0;
        while ((pos >> 14) < frames) {
            if (count >= CAPTURE_BLOCK_SAMPLES) return 0;   // would overflow the block: dropped
            const uint64_t i = pos >> 14;
            if (channels == 1) {
                out[count++] = ToSample(in[i]);
            } else {
                const float left = in[i * 2], right = in[i * 2 + 1];
                // The mean of both channels: left 1.0 with right 0.0 gives 16383.5, stored as
                // 16383.
                float s = (right * 32767.0f + left * 32767.0f) * 0.5f;
                s = s < -32768.0f ? -32768.0f : (s > 32767.0f ? 32767.0f : s);
                out[count++] = static_cast<int16_t>(s);
            }
            pos += step;
        }
        return count;
    }
    return -1;
}

ALCdevice_capture_wasapi::ALCdevice_capture_wasapi()
{
    frequency = 16000;
}

ALCdevice_capture_wasapi::~ALCdevice_capture_wasapi()
{
    // After alcCaptureCloseDevice this is a second call, which finds the client already null.
    CloseCapture();
}

void ALCdevice_capture_wasapi::HandlePacket(const uint8_t* data, uint32_t frames, bool silentFlag)
{
    // For example, 480 stereo frames of 32 bits take 480 * 2 * 32 / 8 = 3840 bytes.
    const size_t bytes = size_t(frames) * size_t(channels) * size_t(bitsPerSample) / 8;
    if (bytes > sizeof inputBlock) {
        // Larger than the input block: handled in pieces would split the resampling; dropped.
        g_ErrorConsole.Output("m_captureClient->GetBuffer returning pNumFramesToRead not as expected (%d != %d)",
                              static_cast<int>(frames), static_cast<int>(sizeof inputBlock / (size_t(channels) * bitsPerSample / 8)));
        return;
    }
    // Packets that arrive while not capturing, or are flagged silent, become zeros and are still
    // converted and stored, so the ring keeps filling at the same pace.
    if (capturing.load(std::memory_order_relaxed) == 1 && !silentFlag && data) std::memcpy(inputBlock, data, bytes);
    else std::memset(inputBlock, 0, bytes);
    const int count = Capture_ConvertPacket(inputBlock, frames, channels, bitsPerSample, captureFrequency, outputBlock);
    if (count < 0) {
        g_ErrorConsole.Output("Unhandled input format : %d channels, %d bits per sample\n", channels, bitsPerSample);
        return;
    }
    // Whole samples only: a full ring never takes half a sample.
    const size_t room = ring.Free() & ~size_t(1);
    size_t want = size_t(count) * 2;
    // When the ring is short of room the end of this packet is lost; samples already stored stay.
    if (want > room) want = room;
    ring.Write(outputBlock, want);
}

void ALCdevice_capture_wasapi::OpenCapture(int requestedFrequency, int bufferBytes)
{
    client = AudioCaptureClient::Open(endpointName.c_str(), requestedFrequency, bufferBytes);
    if (!client) {
        g_ErrorConsole.Output("m_pDevice->Activate failed with return 0x%08x\n", 0x80004005u);
        return;
    }
    // The format has to be known before the thread starts, since HandlePacket reads these fields
    // on it.
    const AudioMixFormat mix = client->GetMixFormat();
    captureFrequency = mix.samplesPerSec;
    channels = mix.channels;
    bitsPerSample = mix.bitsPerSample;
    client->Start();
    // Twice the requested size: 32000 bytes give a ring of 64000, two seconds of 16-bit mono at
    // 16000 Hz.
    ring.Reset(size_t(bufferBytes) * 2);
    // CloseCapture leaves the flag set, so it is cleared before the thread begins to test it.
    thread.stop.store(false);
    thread.thread.Start("ALCdevice_capture_wasapi recording", 1, [this] {
        while (!thread.StopRequested()) {
            uint32_t n = 0;
            if (!client->GetNextPacketSize(&n)) {
                g_ErrorConsole.Output("m_captureClient->GetNextPacketSize failed : 0x%08x\n", 0x80004005u);
                break;
            }
            if (n == 0) {
                client->WaitForPacket(10);      // no packet yet: wait for the endpoint, not a spin
                continue;
            }
            // Takes all packets already waiting before going back to wait for more.
            while (n != 0 && !thread.StopRequested()) {
                const uint8_t* data = nullptr;
                uint32_t frames = 0, flags = 0;
                if (!client->GetBuffer(&data, &frames, &flags)) {
                    g_ErrorConsole.Output("m_captureClient->GetBuffer failed to read data : 0x%08x\n", 0x80004005u);
                    break;      // a failed read has no data to store
                }
                HandlePacket(data, frames, (flags & 2u) != 0);
                if (!client->ReleaseBuffer(frames)) {
                    g_ErrorConsole.Output("m_captureClient->ReleaseBuffer failed to release data : 0x%08x\n", 0x80004005u);
                }
                if (!client->GetNextPacketSize(&n)) break;
            }
        }
    });
}

void ALCdevice_capture_wasapi::CloseCapture()
{
    if (client) client->Stop();
    thread.RequestStop();
    thread.thread.Join();
    // Only after the join, because the recording thread uses the client until it ends.
    delete client;
    client = nullptr;
}

void ALCdevice_capture_wasapi::ReadCaptureSamples(void* buffer, int count)
{
    // Callers count in samples, the ring in bytes, two to a sample.
    if (buffer && count > 0) ring.Read(buffer, size_t(count) * 2);
}

int ALCdevice_capture_wasapi::AvailableCaptureSamples() { return static_cast<int>(ring.Stored() / 2); }

// Packs the names one after another, each ended by a zero byte, with an empty name closing the
// list: "Mic" takes bytes 0 to 3 and the next name starts at 4. The result is a shared buffer that
// the next call overwrites.
const char* Capture_EnumerateDevices()
{
    std::memset(g_deviceList, 0, sizeof g_deviceList);
    g_collection = AudioCaptureClient::EnumerateDevices();
    size_t offset = 0;
    for (size_t i = 0; i < g_collection.size(); ++i) {
        std::string name = g_collection[i].substr(0, 1023);
        // A name's zero byte lands at 1022 at the latest, so byte 1023 stays zero and ends the
        // list.
        if (offset + name.size() >= kListBytes - 1) {       // room for the list's final empty name
            g_ErrorConsole.Output("out of space for device string %d\n", static_cast<int>(i));
            break;
        }
        std::memcpy(g_deviceList + offset, name.c_str(), name.size() + 1);
        offset += name.size() + 1;
    }
    return g_deviceList;
}

ALCdevice* Capture_OpenByName(const char* name)
{
    if (!name) name = "";
    int index = -1;
    size_t offset = 0;
    // Steps from name to name and stops at the empty one, so an empty or null name matches
    // nothing.
    for (int i = 0; offset < kListBytes && g_deviceList[offset] != '\0'; ++i) {
        if (std::strcmp(g_deviceList + offset, name) == 0) {
            index = i;
            break;
        }
        offset += std::strlen(g_deviceList + offset) + 1;
    }
    if (index < 0 || size_t(index) >= g_collection.size()) {
        g_ErrorConsole.Output("could not find device %s\n", name);
        return nullptr;
    }
    auto* device = new ALCdevice_capture_wasapi();
    device->endpointName = g_collection[size_t(index)];
    // 32000 bytes hold one second of 16-bit mono at 16000 Hz.
    device->OpenCapture(16000, 32000);
    // OpenCapture returns nothing; a null client is how its failure shows.
    if (!device->client) {
        delete device;
        return nullptr;
    }
    return device;
}

// The requested frequency, format and size are ignored; every device opens with the fixed values
// in Capture_OpenByName.
ALCdevice* alcCaptureOpenDevice(const char* name, uint32_t, ALenum, ALsizei) { return Capture_OpenByName(name); }

void alcCaptureStart(ALCdevice* device)
{
    if (device) device->StartCapture();
}

void alcCaptureStop(ALCdevice* device)
{
    if (device) device->StopCapture();
}

void alcCaptureSamples(ALCdevice* device, void* buffer, ALsizei samples)
{
    if (device) device->ReadCaptureSamples(buffer, samples);
}

ALCboolean alcCaptureCloseDevice(ALCdevice* device)
{
    if (!device) return 0;
    device->StopCapture();
    device->CloseCapture();
    delete device;      // closed devices are released here rather than leaked
    return 1;
}

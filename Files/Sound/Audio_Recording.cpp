// Recording on the capture devices: 16000 samples per second, mono, signed 16-bit. Each tick,
// a recorder holding more than a tenth of a second of samples hands them to scripts in a new
// buffer with an asynchronous event.
#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Console.h"
#include "Files/IO/AsyncEvent.h"
#include "Files/Sound/Audio_Engine.h"
#include "Files/Sound/ZODevoRA/ALCdevice_capture_wasapi.h"
#include "Files/Support/Support_Data_Structures.h"

#include <cstring>

namespace {

// Lists capture devices, opens them by name and keeps the open ones in g_Audio.recorders, whose
// slot number is the recorder index scripts hold. Audio_GetRecorderCount has to run first, because
// it fills the device list that the other device calls index. Audio_StartRecording then opens or
// restarts a recorder, Audio_TickRecording drains it, and Audio_StopRecording or
// Audio_StopAllRecordings closes it. Listing and opening go through the g_capture table, while
// starting, reading and closing call the mixer directly.
const char* MixerDeviceNames() { return alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER); }

const AudioCaptureCalls kMixerCapture = {MixerDeviceNames, alcCaptureOpenDevice};
const AudioCaptureCalls* g_capture = &kMixerCapture;

// The device index as the script sees it: -1 out of range, -2 no longer listed.
int DeviceCheck(int device)
{
    // With two devices listed, 0 and 1 pass, 2 gives -2 and 3 gives -1. Before any listing the
    // table is empty, so device 0 gives -2.
    if (device < 0 || device > int(g_Audio.recordingDevices.size())) return -1;
    if (device == int(g_Audio.recordingDevices.size())) return -2;
    return device;
}

} // namespace

// Only the pointer is kept, so the caller's table must outlive its use here. Null puts the mixer's
// own calls back.
void Audio_SetCaptureCalls(const AudioCaptureCalls* calls) { g_capture = calls ? calls : &kMixerCapture; }

int Audio_GetRecorderCount()
{
    g_Audio.recordingDevices.clear();
    const char* names = g_capture->deviceNames();
    // The names come as one block of strings, each ended by a zero byte, with an empty string
    // closing the list: "Mic", "Line", "" gives two devices. A null list gives none.
    for (const char* p = names; p && *p; p += std::strlen(p) + 1) g_Audio.recordingDevices.emplace_back(p);
    return int(g_Audio.recordingDevices.size());
}

int Audio_GetRecorderInfo(int device)
{
    const int d = DeviceCheck(device);
    if (d == -1) {
        g_ErrorConsole.Output("audio_get_recorder_info: device %d not available\n", device);
        return -1;
    }
    if (d == -2) {
        g_ErrorConsole.Output("audio_get_recorder_info: device %d no longer attached\n", device);
        return -1;
    }
    const char* none = nullptr;
    // Each of the five entries is a key, a number and a string; none fills the string place of the
    // numeric ones. The caller receives the new map's id.
    return DsMap_CreateWithPairs(5, "name", 0.0, g_Audio.recordingDevices[size_t(d)].c_str(), "index", double(device), none,
                                 "data_format", 4.0, none, "sample_rate", 16000.0, none, "channels", 0.0, none);
}

int Audio_StartRecording(int device)
{
    const int d = DeviceCheck(device);
    if (d == -1) {
        g_ErrorConsole.Output("audio_start_recording: device %d out of range\n", device);
        return -1;
    }
    if (d == -2) {
        g_ErrorConsole.Output("audio_start_recording: device %d not available\n", device);
        return -1;
    }
    const std::string& name = g_Audio.recordingDevices[size_t(d)];
    auto& table = g_Audio.recorders;
    int slot = -1;
    // An open recorder is matched by device name, not by index, because a new listing can change
    // the indices while a recorder stays open.
    for (size_t i = 0; i < table.size() && slot < 0; ++i)
        if (table[i] && table[i]->deviceName == name) slot = int(i);
    if (slot < 0) {
        // A gap left by a stopped recorder is reused before the table grows, so the indices of the
        // other recorders never move.
        for (size_t i = 0; i < table.size() && slot < 0; ++i)
            if (!table[i]) slot = int(i);
        if (slot < 0) {
            slot = int(table.size());
            table.push_back(nullptr);
        }
        // The device is asked to hold 32000 samples, two seconds at this rate, which is how long
        // the ticks may be delayed before captured sound is lost.
        ALCdevice* dev = g_capture->open(name.c_str(), 16000, AL_FORMAT_MONO16, 32000);
        Audio_CheckALError("alcCaptureOpenDevice");
        if (!dev) {
            g_ErrorConsole.Output("audio_start_recording : Unable to open recording device '%s'\n", name.c_str());
            // The slot was never filled, so it stays null and the next start can take it.
            return -1;
        }
        auto* r = new SRecordingInfo();
        r->device = dev;
        r->deviceName = name;
        table[size_t(slot)] = r;
    } else if (table[size_t(slot)]->recording) {
        g_ErrorConsole.Output("audio_start_recording: device %d already recording\n", device);
        return -1;
    }
    alcCaptureStart(table[size_t(slot)]->device);
    Audio_CheckALError("alcCaptureStart");
    table[size_t(slot)]->recording = true;
    return slot;
}

int Audio_StopRecording(int recorder)
{
    auto& table = g_Audio.recorders;
    SRecordingInfo* r = recorder >= 0 && size_t(recorder) < table.size() ? table[size_t(recorder)] : nullptr;
    if (!r || !r->recording) {
        g_ErrorConsole.Output("audio_stop_recording : recorder %d is not currently recording\n", recorder);
        return -1;
    }
    alcCaptureStop(r->device);
    alcCaptureCloseDevice(r->device);
    delete r;
    // The slot is emptied rather than erased, since erasing would shift the indices scripts hold
    // for later recorders.
    table[size_t(recorder)] = nullptr;
    return 0;
}

void Audio_StopAllRecordings()
{
    for (size_t i = 0; i < g_Audio.recorders.size(); ++i) {
        SRecordingInfo* r = g_Audio.recorders[i];
        if (!r) continue;
        if (r->recording) alcCaptureStop(r->device);
        alcCaptureCloseDevice(r->device);
        delete r;
    }
    g_Audio.recorders.clear();
    g_Audio.recordingDevices.clear();   // the next game lists the devices again before it records
}

void Audio_TickRecording()
{
    for (size_t i = 0; i < g_Audio.recorders.size(); ++i) {
        SRecordingInfo* r = g_Audio.recorders[i];
        if (!r || !r->recording) continue;
        ALCint n = 0;
        alcGetIntegerv(r->device, ALC_CAPTURE_SAMPLES, 1, &n);
        // At 16000 samples per second, 1600 samples are exactly a tenth and still wait; 1601 are
        // taken. Samples not read stay in the device for a later tick. If the query fails, n
        // remains 0 and the recorder is skipped.
        if (!(float(n) / float(r->sampleRate) > 0.1f)) continue;
        // Each sample takes two bytes, so 1700 samples need a buffer of 3400 bytes, the same
        // figure sent as data_len.
        const int buffer = Buffer_Create(2 * n, eBuffer_Fast, 0);
        IBuffer* b = Buffer_Get(buffer);
        if (!b) continue;
        // Exactly the number of samples reported above is requested, because asking for more than
        // the device holds is an error and delivers nothing.
        alcCaptureSamples(r->device, b->m_data, n);
        b->m_usedSize = 2 * n < b->m_size ? 2 * n : b->m_size;
        const char* none = nullptr;
        const int map = DsMap_CreateWithPairs(3, "buffer_id", double(buffer), none, "channel_index", double(i), none, "data_len",
                                              double(2 * n), none);
        // The map and the buffer are handed over with the event and are not touched here again;
        // the next tick makes new ones.
        AsyncEvent_PostMapAndBuffer(map, buffer, 73);
    }
}

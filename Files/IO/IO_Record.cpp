// Recording file and input replay.
//
// Recording file. States: closed -> recording (each frame: encode, write, flush) or playing
// (each frame: read one whole record and decode it; a short read ends the playback for good, and
// a partial last record is reported as damage and not applied). The stream is unbuffered.
//
// Input replay. States: idle -> recording (StartRecording: header written, one block per frame)
// -> idle (Save: frame count patched, buffer compressed into the save area, record buffer gone).
// idle -> loaded (Load: file inflated into the play buffer, header read, random state restored)
// -> playing (StartPlayback; one block per frame) -> idle (end of the buffer: System Event
// "ReplayPlaybackStopped"). Playing and recording exclude each other. Every read from the play
// buffer is bounds-checked: a damaged replay ends the playback with a message, never reads past
// the buffer.
#include "Files/IO/IO_Record.h"

#include "Compat/FileSystem/FileSystem.h"
#include "Files/Base/Common.h"
#include "Files/Code/Code_Console.h"
#include "Files/IO/IO_Main.h"
#include "Files/IO/LoadSave.h"
#include "Files/IO/AsyncEvent.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/MemoryManager.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

// ---- Recording file ---------------------------------------------------------------------------

namespace {

// Both directions share this stream; the two switches below say which one is in force.
FILE* g_recordFile = nullptr;
bool g_recordSwitch = false;
// Set from the name given, not from a successful open, so it can be true while g_recordFile is
// null.
bool g_playbackSwitch = false;
// Latched by the first short read, so a damaged last record is reported once and not on each later
// frame.
bool g_playbackEnded = false;

// The record's fields in order; each entry copies between the record and g_FrameInput.
struct Cursor {
    // One of out and in is set, never both: out selects encoding, in selects decoding.
    uint8_t* out = nullptr;
    const uint8_t* in = nullptr;
    size_t pos = 0;

    // Makes no bounds check, so the buffer behind out or in must hold a whole record before the
    // walk starts.
    void Bytes(void* field, size_t n)
    {
        if (out != nullptr) std::memcpy(out + pos, field, n);
        else std::memcpy(field, in + pos, n);
        pos += n;
    }
    void I32(int32_t& v) { Bytes(&v, 4); }
    void Flags(uint8_t* flags, size_t n)
    {
        Bytes(flags, n);
        if (in != nullptr)
            for (size_t i = 0; i < n; ++i) flags[i] = flags[i] != 0;   // a damaged byte reads as set
    }
};

// One walk serves both directions, so encoding and decoding cannot differ in field order. The
// bytes add up to RECORD_FILE_FRAME_SIZE: 4 + 4100 text + 8 + 768 key flags + 80 button numbers +
// 150 button flags + 20 wheel flags + 16 positions = 5146. Adding, removing or resizing a field
// changes that sum and the meaning of existing files.
void WalkRecord(Cursor& c)
{
    FrameInput& f = g_FrameInput;
    c.I32(f.lastChar);
    c.Bytes(f.text, sizeof f.text);
    c.I32(f.lastKey);
    c.I32(f.key);
    c.Flags(f.down, IO_KEY_COUNT);
    c.Flags(f.released, IO_KEY_COUNT);
    c.Flags(f.pressed, IO_KEY_COUNT);
    for (FrameDevice& d : f.devices) c.I32(d.lastButton);
    for (FrameDevice& d : f.devices) c.I32(d.button);
    // The + 1 skips the unused slot 0, so each device gives 5 bytes for buttons 1 to 5.
    for (FrameDevice& d : f.devices) c.Flags(d.down + 1, IO_BUTTON_COUNT);
    for (FrameDevice& d : f.devices) c.Flags(d.released + 1, IO_BUTTON_COUNT);
    for (FrameDevice& d : f.devices) c.Flags(d.pressed + 1, IO_BUTTON_COUNT);
    for (FrameDevice& d : f.devices) c.Flags(&d.wheelUp, 1);
    for (FrameDevice& d : f.devices) c.Flags(&d.wheelDown, 1);
    c.I32(f.cursorScreenX);
    c.I32(f.cursorScreenY);
    c.I32(f.mouseX);
    c.I32(f.mouseY);
}

} // namespace

// With in left null the walk only reads g_FrameInput; the caller's array must have room for all
// 5146 bytes.
void RecordFile_Encode(uint8_t out[RECORD_FILE_FRAME_SIZE])
{
    Cursor c;
    c.out = out;
    WalkRecord(c);
}

bool RecordFile_Decode(const uint8_t* data, size_t size)
{
    // The exact size is required before the walk, because Cursor::Bytes would read past a shorter
    // buffer.
    if (data == nullptr || size != RECORD_FILE_FRAME_SIZE) return false;
    Cursor c;
    c.in = data;
    WalkRecord(c);
    // The text must end inside its 1025 codes; the shared length follows the played text.
    g_FrameInput.text[IO_STRING_CAPACITY] = 0;
    // Counts codes up to the first 0, so a text of "abc" gives 3 and a full one stops at 1024, the
    // terminator's index.
    int32_t n = 0;
    while (n < IO_STRING_CAPACITY && g_FrameInput.text[n] != 0) ++n;
    g_KeyboardStringLength = n;
    return true;
}

void RecordFile_Open(const char* recordFile, const char* playbackFile)
{
    // Must come before the switches are set, since closing clears all three flags.
    RecordFile_Close();
    const bool play = playbackFile != nullptr && playbackFile[0] != 0;
    const bool record = recordFile != nullptr && recordFile[0] != 0;
    g_playbackSwitch = play;
    // With both names given, playback is in force and the recording file is not even opened, so
    // its old content survives.
    g_recordSwitch = record && !play;
    g_playbackEnded = false;
    if (play) {
        // A pipe or device would block the start-up on its open or never end: only a regular file
        // plays; anything else is refused as a file that does not open.
        FS_Kind kind = FS_Kind::None;
        g_recordFile = FS_OpenRegularForReading(playbackFile, &kind);
        if (g_recordFile == nullptr && (kind == FS_Kind::Other || kind == FS_Kind::Directory))
            g_DebugConsole.Output("Playback file is not a regular file: %s\n", playbackFile);
    } else if (record)
        g_recordFile = std::fopen(recordFile, "w+b");
    // setvbuf has to be the first operation on the freshly opened stream, before any read or
    // write.
    if (g_recordFile != nullptr) std::setvbuf(g_recordFile, nullptr, _IONBF, 0);
}

// Can be called repeatedly: the null handle skips the fclose, and the flags are cleared either
// way.
void RecordFile_Close()
{
    if (g_recordFile != nullptr) std::fclose(g_recordFile);
    g_recordFile = nullptr;
    g_recordSwitch = g_playbackSwitch = g_playbackEnded = false;
}

bool RecordFile_Playing() { return g_playbackSwitch; }
bool RecordFile_Recording() { return g_recordSwitch && g_recordFile != nullptr; }

// When there is nothing more to read, g_FrameInput is left as the caller prepared it.
void RecordFile_ReadFrame()
{
    if (g_recordFile == nullptr || g_playbackEnded || std::feof(g_recordFile)) return;
    uint8_t record[RECORD_FILE_FRAME_SIZE];
    // An element size of 1 makes the result a byte count, which tells a clean end (0) from a cut
    // record. A file of 10392 bytes plays two records (10292 bytes), then this read returns 100
    // and the damage is reported.
    const size_t got = std::fread(record, 1, sizeof record, g_recordFile);
    if (got == sizeof record) {
        RecordFile_Decode(record, got);
        return;
    }
    g_playbackEnded = true;
    if (got != 0)
        g_DebugConsole.Output("Input playback file is damaged: its last record holds %d of %d bytes\n",
                              static_cast<int>(got), RECORD_FILE_FRAME_SIZE);
}

void RecordFile_WriteFrame()
{
    if (!RecordFile_Recording()) return;
    uint8_t record[RECORD_FILE_FRAME_SIZE];
    RecordFile_Encode(record);
    std::fwrite(record, 1, sizeof record, g_recordFile);
    // Each record is pushed out of the stream at once, so the frames written so far do not wait
    // for the close.
    std::fflush(g_recordFile);
}

// ---- Input replay -----------------------------------------------------------------------------

namespace {

// The single replay state, used for both directions. StartRecording and a successful Load each
// overwrite flags and frameCount, so these describe whichever came last.
struct InputReplay {
    std::string name;                       // from a loaded replay; written into new recordings
    int32_t reserved = 0;
    std::optional<std::vector<uint8_t>> record;     // the record buffer, when it exists
    std::optional<std::vector<uint8_t>> play;       // the play buffer, when it exists
    // Next unread byte of play. PlayReader holds a reference to it, so each read moves it on.
    size_t playPos = 0;
    int32_t frameCount = 0;
    // Offset of the frame count within the record buffer, kept so that Save can patch it.
    size_t frameCountPos = 0;
    // Playable size, kept apart from play->size(): 0 means the buffer exists but must end on its
    // first frame.
    size_t playSize = 0;
    int32_t flags = 0;
    bool playing = false;
    bool recording = false;
} g_replay;

// InputReplay_RecordBytes returns a reference, so the empty answer needs an object that outlives
// the call.
const std::vector<uint8_t> kNoBytes;

// Low byte first, whatever the machine's own order: 1000 (0x3E8) becomes E8 03 00 00.
// PlayReader::U32 is the inverse.
void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutS32(std::vector<uint8_t>& b, int32_t v) { Put32(b, static_cast<uint32_t>(v)); }

// Bounds-checked reader over the play buffer.
struct PlayReader {
    const std::vector<uint8_t>& bytes;
    size_t& pos;
    // Once false it stays false and U32 returns 0, so callers can read a whole block and test it
    // once at the end.
    bool ok = true;

    uint32_t U32()
    {
        // The size test comes first because size() - 4 would wrap for a shorter buffer. With 10
        // bytes, position 6 is the last that can be read; a failed read does not move the
        // position.
        if (!ok || bytes.size() < 4 || pos > bytes.size() - 4) {
            ok = false;
            return 0;
        }
        // The top byte is widened to unsigned before the shift, as a promoted int shifted by 24
        // could reach the sign bit.
        const uint32_t v = bytes[pos] | (bytes[pos + 1] << 8) | (bytes[pos + 2] << 16) |
                           (static_cast<uint32_t>(bytes[pos + 3]) << 24);
        pos += 4;
        return v;
    }
    int32_t S32() { return static_cast<int32_t>(U32()); }
    // Anything above zero reads as set; zero and negative values read as clear.
    bool Flag() { return S32() > 0; }
    // Consumes the terminating zero too, leaving the position on the next field; a missing
    // terminator clears ok.
    std::string String()
    {
        std::string s;
        while (ok) {
            if (pos >= bytes.size()) {
                ok = false;
                break;
            }
            const char c = static_cast<char>(bytes[pos++]);
            if (c == 0) break;
            s.push_back(c);
        }
        return s;
    }
};

// The all-devices bit wins over the device 0 bit: flags 3 gives 10 devices, 1 gives 1, and 4 gives
// none.
int RecordedDevices(int32_t flags)
{
    if (flags & INPUT_REPLAY_ALL_DEVICES) return IO_DEVICE_COUNT;
    return (flags & INPUT_REPLAY_DEVICE0) ? 1 : 0;
}

// Every field takes four bytes, flags included: 21 values (84 bytes) per device and 773 values
// (3092 bytes) for the keyboard. Flags 5, device 0 with the keyboard, make blocks of 3176 bytes.
// ReadFrameBlock must read in exactly this order, as nothing in the block marks its fields.
void AppendFrameBlock(std::vector<uint8_t>& b)
{
    const FrameInput& f = g_FrameInput;
    const int devices = RecordedDevices(g_replay.flags);
    for (int d = 0; d < devices; ++d) {
        const FrameDevice& dev = f.devices[d];
        PutS32(b, dev.x);
        PutS32(b, dev.y);
        PutS32(b, dev.lastButton);
        PutS32(b, dev.button);
        for (int k = 1; k <= IO_BUTTON_COUNT; ++k) {
            PutS32(b, dev.down[k]);
            PutS32(b, dev.released[k]);
            PutS32(b, dev.pressed[k]);
        }
        PutS32(b, dev.wheelUp);
        PutS32(b, dev.wheelDown);
    }
    if (g_replay.flags & INPUT_REPLAY_KEYBOARD) {
        PutS32(b, f.lastKey);
        PutS32(b, f.key);
        for (int k = 0; k < IO_KEY_COUNT; ++k) {
            PutS32(b, f.down[k]);
            PutS32(b, f.released[k]);
            PutS32(b, f.pressed[k]);
        }
        PutS32(b, f.anyPressed);
        PutS32(b, f.anyReleased);
        PutS32(b, f.anyDown);
    }
}

// Reads one frame block into a copy of the frame input, so that a damaged block changes nothing.
bool ReadFrameBlock(PlayReader& r)
{
    // Starting from the current frame means that whatever the flags leave out, such as the text or
    // the other devices, keeps its present value.
    FrameInput f = g_FrameInput;
    const int devices = RecordedDevices(g_replay.flags);
    for (int d = 0; d < devices; ++d) {
        FrameDevice& dev = f.devices[d];
        dev.x = r.S32();
        dev.y = r.S32();
        dev.lastButton = r.S32();
        dev.button = r.S32();
        for (int k = 1; k <= IO_BUTTON_COUNT; ++k) {
            dev.down[k] = r.Flag();
            dev.released[k] = r.Flag();
            dev.pressed[k] = r.Flag();
        }
        dev.wheelUp = r.Flag();
        dev.wheelDown = r.Flag();
    }
    if (g_replay.flags & INPUT_REPLAY_KEYBOARD) {
        f.lastKey = r.S32();
        f.key = r.S32();
        for (int k = 0; k < IO_KEY_COUNT; ++k) {
            f.down[k] = r.Flag();
            f.released[k] = r.Flag();
            f.pressed[k] = r.Flag();
        }
        f.anyPressed = r.Flag();
        f.anyReleased = r.Flag();
        f.anyDown = r.Flag();
    }
    if (!r.ok) return false;
    g_FrameInput = f;
    return true;
}

// Leaves the play buffer and position alone, so starting again without a new Load ends on the next
// played frame.
void EndPlayback()
{
    g_replay.playing = false;
    const int map = DsMap_CreateWithPairs(1, "type", 0.0, "ReplayPlaybackStopped");
    AsyncEvent_PostMap(map, 75);
}

} // namespace

bool InputReplay_Recording() { return g_replay.recording; }
bool InputReplay_Playing() { return g_replay.playing; }
// Counts up while recording; after a successful Load it is the count stored in the file, and
// playing does not change it.
int32_t InputReplay_FrameCount() { return g_replay.frameCount; }
const std::vector<uint8_t>& InputReplay_RecordBytes() { return g_replay.record ? *g_replay.record : kNoBytes; }

void InputReplay_Reset() { g_replay = InputReplay{}; }

void InputReplay_StartRecording(int32_t flags)
{
    if (g_replay.playing) {
        g_DebugConsole.Output("Input already playing back, can't record\n");
        return;
    }
    if (g_replay.recording) {
        g_DebugConsole.Output("Input already recording, can't record\n");
        return;
    }
    // A buffer without a running recording is left when Save could not compress it; refusing here
    // keeps those bytes from being replaced.
    if (g_replay.record) {
        g_DebugConsole.Output("Record buffer already set, can't record\n");
        return;
    }
    std::vector<uint8_t>& b = g_replay.record.emplace();
    b.reserve(1024);
    g_replay.recording = true;
    g_replay.flags = flags;
    g_replay.frameCount = 0;

    // The header's order is fixed by InputReplay_Load: version, seed, index, generator state,
    // reserved value, frame count, flags, name. The generator's state is taken at the start so
    // that playback can resume from the same random sequence.
    PutS32(b, INPUT_REPLAY_VERSION);
    RandomState rs;
    Random_GetState(&rs);
    Put32(b, rs.seed);
    Put32(b, rs.index);
    for (uint32_t w : rs.state) Put32(b, w);
    PutS32(b, g_replay.reserved);
    g_replay.frameCountPos = b.size();
    // A placeholder, since the number of frames is known only when Save runs.
    PutS32(b, 0);
    PutS32(b, flags);
    b.insert(b.end(), g_replay.name.begin(), g_replay.name.end());
    b.push_back(0);
}

// Appends the frame copy as it stands at the call, so the call belongs after the frame's input has
// been settled.
void InputReplay_RecordFrame()
{
    if (!g_replay.recording) {
        g_DebugConsole.Output("Not recording, can't record frame\n");
        return;
    }
    if (!g_replay.record) {
        g_DebugConsole.Output("Unable to find RecordBuffer, can't record frame\n");
        return;
    }
    ++g_replay.frameCount;
    AppendFrameBlock(*g_replay.record);
}

void InputReplay_Save(const char* fileName)
{
    // Recording stops even if the save then fails.
    g_replay.recording = false;
    if (!g_replay.record) {
        g_DebugConsole.Output("Unable to find RecordBuffer, can't save recording\n");
        return;
    }
    std::vector<uint8_t>& b = *g_replay.record;
    const uint32_t count = static_cast<uint32_t>(g_replay.frameCount);
    // Overwrites the placeholder in Put32's byte order, so 300 frames are stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) b[g_replay.frameCountPos + i] = static_cast<uint8_t>(count >> (8 * i));

    // Passed in as the room available and returned by compress as the bytes really used;
    // compressBound gives the largest size the result can need.
    uLongf packedSize = compressBound(static_cast<uLong>(b.size()));
    std::vector<uint8_t> packed(packedSize);
    // On failure the record buffer is kept, so Save can be called again.
    if (b.empty() || compress(packed.data(), &packedSize, b.data(), static_cast<uLong>(b.size())) != Z_OK ||
        packedSize == 0) {
        g_DebugConsole.Output("Unable to Compress buffer\n");
        return;
    }
    LoadSave_WriteSaveFile(fileName != nullptr ? fileName : "", packed.data(), static_cast<uint32_t>(packedSize));
    g_replay.record.reset();
}

namespace {

// Inflates a whole zlib stream; nothing when it is not one.
std::optional<std::vector<uint8_t>> Inflate(const uint8_t* data, size_t size)
{
    // Zeroed fields make zlib use its default allocator.
    z_stream z{};
    const int init = inflateInit(&z);
    if (init != Z_OK) {
        g_DebugConsole.Output("inflateInit failed with error:%d\n", init);
        return std::nullopt;
    }
    std::vector<uint8_t> out;
    uint8_t chunk[16384];
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        // Only the filled part of the chunk is appended: with 6384 bytes still available, 10000 of
        // the 16384 were produced.
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;    // truncated stream
    }
    inflateEnd(&z);
    // Output gathered before an error or a missing end is dropped, so the caller never sees part
    // of a replay.
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

} // namespace

void InputReplay_Load(const char* fileName)
{
    const char* name = fileName != nullptr ? fileName : "";
    uint32_t size = 0;
    // The bundle is searched before the save area, so a bundled file hides a saved one of the same
    // name.
    uint8_t* data = LoadSave_ReadBundleFile(name, &size);
    if (data == nullptr) data = LoadSave_ReadSaveFile(name, &size);
    if (data == nullptr) {
        g_DebugConsole.Output("Unable to load file unable to playback input %s\n", name);
        return;
    }
    std::optional<std::vector<uint8_t>> inflated = Inflate(data, size);
    // The inflated copy stands alone, so the file's bytes are released before the result is
    // tested, on both paths.
    MemoryManager::Free(data);
    if (!inflated) {
        // Keep an empty play buffer: a playback started now ends on its first frame.
        g_DebugConsole.Output("Input playback file %s is damaged: it is not a compressed replay\n", name);
        g_replay.play.emplace();
        g_replay.playPos = 0;
        g_replay.playSize = 0;
        return;
    }
    g_replay.play = std::move(inflated);
    g_replay.playPos = 0;
    // The reader works on g_replay.playPos itself, so after the header the position already stands
    // at the first frame block.
    PlayReader r{*g_replay.play, g_replay.playPos};

    const int32_t version = r.S32();
    if (version != INPUT_REPLAY_VERSION) {
        g_DebugConsole.Output("Version mismatch in input playback %d to %d \n", version, INPUT_REPLAY_VERSION);
        return;
    }
    // The header is read into locals and applied only once it proved complete; a short one leaves
    // the random generator, flags and name untouched.
    RandomState rs;
    rs.seed = r.U32();
    rs.index = r.U32();
    for (uint32_t& w : rs.state) w = r.U32();
    (void)r.S32();                           // reserved
    const int32_t frames = r.S32();
    const int32_t flags = r.S32();
    std::string replayName = r.String();
    if (!r.ok) {
        g_DebugConsole.Output("Input playback file %s is damaged: its header is cut short\n", name);
        g_replay.playSize = 0;
        return;
    }
    Random_SetState(&rs);
    // Informational: PlayFrame stops by the buffer's size, not by this count.
    g_replay.frameCount = frames;
    g_replay.flags = flags;
    g_replay.name = std::move(replayName);
    g_replay.playSize = g_replay.play->size();
    g_DebugConsole.Output("Found input playback of %d frames \n", frames);
}

// Checks neither for a play buffer nor for its content, and does not rewind; PlayFrame deals with
// a missing or exhausted buffer.
void InputReplay_StartPlayback()
{
    if (g_replay.playing) {
        g_DebugConsole.Output("Input already playing back\n");
        return;
    }
    if (g_replay.recording) {
        g_DebugConsole.Output("Input already recording, can't playback\n");
        return;
    }
    g_replay.playing = true;
}

void InputReplay_PlayFrame()
{
    if (g_replay.recording) {
        g_DebugConsole.Output("Recording, can't playback frame\n");
        return;
    }
    if (!g_replay.play) {
        g_DebugConsole.Output("Unable to find PlayBuffer, can't playback frame\n");
        return;
    }
    const size_t size = g_replay.playSize;
    // Sixteen or fewer bytes left count as the end: at position 3000 a size of 3016 ends the
    // playback, while 3017 goes on to read. Adding to the position, rather than subtracting from
    // the size, keeps an empty buffer from wrapping.
    if (g_replay.playPos + 16 >= size) {
        g_DebugConsole.Output("Ending playback as we have reached the end of the buffer %d\n", static_cast<int>(size));
        EndPlayback();
        return;
    }
    // Reading moves playPos on, so the next call continues with the following block.
    PlayReader r{*g_replay.play, g_replay.playPos};
    if (!ReadFrameBlock(r)) {
        g_DebugConsole.Output("Input playback is damaged: its last frame is cut short\n");
        EndPlayback();
    }
}

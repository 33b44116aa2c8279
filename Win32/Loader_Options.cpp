// Game options: the OPTN chunk and options.ini applied (design note in the header).
#include "Win32/Loader_Options.h"
#include "Files/Code/VM_Exec.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Data/Data_File.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/IO/IniFile.h"
#include "Files/IO/LoadSave.h"
#include "Files/Physics/PhysicsWorld_Class.h"
#include "Files/Data/Data_GameHeader.h"
#include "Files/Run/Run_Main.h"
#include "Platform/Timing.h"

#include <cstdlib>
#include <cstring>

namespace {
// Newer-layout flag bits with a reader in the runtime; the others named in kStoredBits are kept.
enum : uint32_t {
    // These bits are tested against the flags word at +8 of the newer layout only; LoadOlder finds
    // the same kind of switch in separate 32-bit fields. None of them appears in kStoredBits, so a
    // bit is either decoded into its own option or kept raw in storedFlags.
    kFullscreen = 1u << 0,
    kAudio = 1u << 2,
    kShowCursor = 1u << 4,
    kAltEnter = 1u << 9,
    kFreeze = 1u << 15,
    kErrorsAbort = 1u << 21,
    kBoundingBoxEdge = 1u << 27,
    kSandboxOff = 1u << 28,
    kCopyOnWrite = 1u << 29,
};
constexpr uint32_t kStoredBits = (1u << 1) | (1u << 3) | (1u << 5) | (1u << 6) | (1u << 8) | (0x1Fu << 10) | (1u << 16) |
                                 (1u << 17) | (1u << 18) | (1u << 20) | (1u << 22) | (1u << 23) | (1u << 24) | (1u << 25);
// Stored bits that Option_Init sets (10-14, 16, 18) and clears (1, 3, 5, 6, 8, 17, 20, 22); 23-25 kept.
constexpr uint32_t kInitSet = (0x1Fu << 10) | (1u << 16) | (1u << 18);
constexpr uint32_t kInitKept = (1u << 23) | (1u << 24) | (1u << 25);

// Hands the options to the modules they govern.
void Apply()
{
    // Runs from Option_Init with the defaults and again from Option_Load after a chunk is read, so
    // g_Options must be filled in before the call.
    GameOptions.showCursor = g_Options.showCursor;
    GameOptions.allowFullscreenSwitch = g_Options.altEnterFullscreen;
    g_ArrayCopyOnWrite = g_Options.arrayCopyOnWrite;
    LoadSave_SetSandboxOff(g_Options.sandboxOff);
    Error_SetAbortOnAllErrors(g_Options.errorsAbort);
    // -sleepmargin outranks the game's own margin.
    if (!g_OptionCommandLine.sleepMarginGiven) Timing_ConfigureSleepMargin(g_Options.sleepMargin);
    Frame_PauseWhenInactive = g_Options.freezeUnfocused;
}

// Shared by both layouts: at points to a 32-bit count, followed by pairs of 8 bytes, the name's
// string field at +0 and the value's at +4.
bool Constants(const DataBlock& block, uint64_t at, uint64_t end)
{
    uint32_t count;
    if (at + 4 > end || !block.U32(at, &count)) return Data_Complain("the constant count lies past the chunk"), false;
    at += 4;
    // Bounds the loop before anything is cleared. A newer chunk of 64 bytes has nothing left after
    // its count, so only a count of 0 passes; one of 80 bytes has 16 left and holds at most two
    // pairs.
    if (count > (end - at) / 8) return Data_Complain("%u constants do not fit the chunk", count), false;
    g_Options.constantNames.clear();
    g_Options.constantValues.clear();
    for (uint32_t i = 0; i < count; ++i, at += 8) {
        const char *name, *value;
        // StringField can succeed and still yield null, so the pointers are tested too: strcmp and
        // atoi need real strings. A failure here leaves the pairs already read in the lists.
        if (!block.StringField(at, &name) || !block.StringField(at + 4, &value) || !name || !value)
            return Data_Complain("constant %u names no string", i), false;
        // The two @@ names set options and are not added to the constant lists.
        if (std::strcmp(name, "@@SleepMargin") == 0) {
            g_Options.sleepMargin = std::atoi(value);
        } else if (std::strcmp(name, "@@DrawColour") == 0) {
            g_Options.drawColour = g_Options.defaultDrawColour = uint32_t(Option_ParseAutoBase(value));
        } else {
            // Names and values are parallel lists, so one index must address both. The version
            // constants are listed like the others and also parsed into numbers.
            g_Options.constantNames.emplace_back(name);
            g_Options.constantValues.emplace_back(value);
            if (std::strcmp(name, "VersionMajor") == 0) g_Options.versionMajor = std::atoi(value);
            if (std::strcmp(name, "VersionMinor") == 0) g_Options.versionMinor = std::atoi(value);
        }
    }
    return true;
}

bool LoadNewer(const DataBlock& block, uint64_t at, uint32_t length)
{
    uint32_t version;
    if (length < 8 || !block.U32(at + 4, &version)) return Data_Complain("the chunk is %u bytes long", length), false;
    // This counts as success, so Option_Load still applies g_Options, with whatever values it held
    // before the chunk.
    if (version != 2) return true;   // another layout version: nothing is read
    // The last fixed field is the constant count at +60, which ends at byte 64.
    if (length < 64) return Data_Complain("the chunk is %u bytes long", length), false;
    GameOptionValues& o = g_Options;
    uint32_t f, w;
    block.U32(at + 8, &f);
    o.fullscreen = (f & kFullscreen) && !g_OptionCommandLine.inAWindow;
    o.audioEnabled = f & kAudio;
    o.showCursor = f & kShowCursor;
    o.altEnterFullscreen = f & kAltEnter;
    o.freezeUnfocused = f & kFreeze;
    o.errorsAbort = f & kErrorsAbort;
    o.boundingBoxEdgeMode = f & kBoundingBoxEdge;
    o.sandboxOff = f & kSandboxOff;
    o.arrayCopyOnWrite = f & kCopyOnWrite;
    // Only bits in this mask are replaced by the chunk's; the rest of storedFlags survives the
    // merge. With bytecode 4 or lower, bit 23 drops out of the mask and keeps its earlier value.
    uint32_t stored = kStoredBits;
    if (g_BytecodeVersion <= 4) stored &= ~(1u << 23);
    o.storedFlags = (o.storedFlags & ~stored) | (f & stored);
    block.U32(at + 16, &o.value16);
    block.U32(at + 20, &w);
    o.windowColour = w;
    block.U32(at + 36, &o.value36);
    block.U32(at + 40, &o.value40);
    if (!block.StringField(at + 52, &o.storedString)) return Data_Complain("the string field at +52 names no string"), false;
    block.U32(at + 56, &w);
    o.value56 = w != 0;
    return Constants(block, at + 60, at + length);
}

bool LoadOlder(const DataBlock& block, uint64_t at, uint32_t length)
{
    if (length < 144) return Data_Complain("the chunk is %u bytes long", length), false;
    GameOptionValues& o = g_Options;
    // Any non-zero word counts as set. The result of U32 is not tested, so the length check above
    // must stay ahead of every use.
    auto flag = [&](uint32_t offset) {
        uint32_t v;
        block.U32(at + offset, &v);
        return v != 0;
    };
    o.fullscreen = flag(0) && !g_OptionCommandLine.inAWindow;
    o.audioEnabled = flag(8);
    o.showCursor = flag(16);
    block.U32(at + 20, &o.value16);
    block.U32(at + 32, &o.windowColour);
    o.altEnterFullscreen = flag(60);
    o.freezeUnfocused = flag(88);
    if (!block.StringField(at + 104, &o.storedString)) return Data_Complain("the string field at +104 names no string"), false;
    o.errorsAbort = flag(128);
    // This layout has no flags word to supply these bits, and Option_Init carries them over, so
    // without this line they would keep the values of an earlier load.
    o.storedFlags &= ~((1u << 24) | (1u << 25));
    return Constants(block, at + 140, at + length);
}

// "True" sets, "False" clears, anything else sets when its integer value is not zero.
bool Orientation(const char* text) { return std::strcmp(text, "True") == 0 || (std::strcmp(text, "False") != 0 && std::atoi(text) != 0); }
} // namespace

void Option_Init()
{
    GameOptionValues& o = g_Options;
    o.fullscreen = false;
    o.showCursor = true;
    o.altEnterFullscreen = true;
    o.freezeUnfocused = false;
    o.errorsAbort = false;
    o.windowColour = 0xFFFFFF;
    o.constantNames.clear();
    o.constantValues.clear();
    o.value16 = 100;
    o.value56 = 255;
    o.value36 = o.value40 = 0;
    // Bits 23 to 25 survive and all others take their defaults: 0x01800002 becomes 0x01857C00,
    // losing bit 1 and gaining 10-14, 16 and 18.
    o.storedFlags = kInitSet | (o.storedFlags & kInitKept);
    Error_SetShowDialogs(true);
    Apply();
}

bool Option_Load(const DataBlock& block, uint64_t at, uint32_t length)
{
    int32_t marker;
    if (!block.I32(at, &marker)) return Data_Complain("the chunk is %u bytes long", length), false;
    // The sign of the first word picks the layout. 0xFFFFFFFF reads as -1 and means the newer one;
    // in the older layout the same word is the fullscreen flag, so 0 or 1 goes to LoadOlder.
    const bool ok = marker < 0 ? LoadNewer(block, at, length) : LoadOlder(block, at, length);
    // Options read before the failure stay in g_Options, but are not handed to the modules here.
    if (!ok) return false;
    Window_SetColour(g_Options.windowColour);   // the game's window colour reaches the window
    Apply();
    return true;
}

void ReadOptionsIniPreGraphics(IniFile* ini)
{
    if (!ini) return;
    // Sections newest first in the file object: collect, then take them in file order.
    std::vector<IniSection*> sections;
    // Inserting at the front reverses the list: C, B, A becomes A, B, C.
    for (IniSection* s = ini->GetSections(); s; s = s->m_pNext) sections.insert(sections.begin(), s);
    for (IniSection* s : sections) {
        const char* file = nullptr;
        const char* arg = "";
        for (IniKey* k = s->m_pKeys; k; k = k->m_pNext) {
            // Within a section the first file key met wins, while a later argument key replaces an
            // earlier one.
            if (!file && std::strcmp(k->m_pName, "PreGraphicsInitFile") == 0) file = k->m_pValue;
            if (std::strcmp(k->m_pName, "PreGraphicsInitArg") == 0) arg = k->m_pValue;
        }
        // An argument without a file is dropped, and a file without an argument still adds to both
        // lists, which keeps their indexes matched.
        if (file) {
            g_Options.preGraphicsInitFiles.emplace_back(file);
            g_Options.preGraphicsInitArgs.emplace_back(arg);
        }
    }
    if (IniKey* k = ini->FindKey("Windows", "VertexBufferMethod"); k && !g_OptionCommandLine.multivb && !g_OptionCommandLine.novb) {
        // Values other than 0, 1 and 2 change nothing, but text that is not a number parses as 0
        // and clears both switches.
        const int m = std::atoi(k->m_pValue);
        if (m == 0) g_Options.multiVertexBuffers = g_Options.noVertexBuffers = false;
        if (m == 1) g_Options.multiVertexBuffers = true, g_Options.noVertexBuffers = false;
        if (m == 2) g_Options.multiVertexBuffers = g_Options.noVertexBuffers = true;
    }
    if (IniKey* k = ini->FindKey("Windows", "AlternateSyncMethod"); k && !g_OptionCommandLine.manualvsync)
        if (std::atoi(k->m_pValue) != 0) g_Options.manualVSync = true;
    if (IniKey* k = ini->FindKey("Windows", "SleepMargin"); k && !g_OptionCommandLine.sleepMarginGiven) {
        const int m = std::atoi(k->m_pValue);
        // Negative margins become 0: -5 gives 0, 10 stays 10. The margin is passed on at once,
        // without waiting for Apply; an @@SleepMargin constant loaded later replaces it.
        g_Options.sleepMargin = m < 1 ? 0 : m;
        Timing_ConfigureSleepMargin(g_Options.sleepMargin);
    }
}

void ReadOptionsIni(IniFile* ini)
{
    if (!ini) return;
    ReadOptionsIniPreGraphics(ini);
    static const char* const kOrientation[4] = {"OrientLandscape", "OrientLandscapeFlipped", "OrientPortrait", "OrientPortraitFlipped"};
    // The index ties each key name to its orientation slot, so the order of the names matters. A
    // missing key leaves its slot unchanged.
    for (int i = 0; i < 4; ++i)
        if (IniKey* k = ini->FindKey("DEFAULT", kOrientation[i])) g_Options.orientation[i] = Orientation(k->m_pValue);
    if (IniKey* k = ini->FindKey("DEFAULT", "Debug")) {
        g_Options.debug = std::atoi(k->m_pValue) != 0;
        if (g_Options.debug) Physics_InstallLogHook();
    }
    // This can only switch tracing on; a zero or missing key leaves both flags as they were.
    if (IniKey* k = ini->FindKey("DEFAULT", "Trace"); k && std::atoi(k->m_pValue) != 0) g_Options.trace = g_ScriptTrace = true;
}

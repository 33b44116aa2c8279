// The game data file: block, pre-scan, chunk walk, header chunk, debug side file.
#include "Files/Sequence/Sequence_Model.h"
#include "Files/Data/Data_File.h"
#include "Files/Code/Code_GCThread.h"

#include "Files/Code/VM_Exec.h"
#include "Files/Graphics/Graphics_Camera.h"

#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Extension/Extension_Main.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Data/Data_Binding.h"
#include "Files/Data/Data_Language.h"
#include "Files/Data/Data_Options.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_TextureGroup.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics_API/WinMetro/ShaderM.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Shader/EffectsManager.h"
#include "Files/IO/IniFile.h"
#include "Files/IO/LoadSave.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Timeline_Class.h"
#include "Files/Path/Path_Main.h"
#include "Files/Room/Room_Resource.h"
#include "Files/Code/Code_RunState.h"
#include "Files/Data/Data_GameHeader.h"
#include "Files/Run/Run_Room.h"
#include "Files/Code/Script_Main.h"
#include "Files/Sound/Audio_Group.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Tags/Tags_Manager.h"
#include "Platform/MemoryManager.h"
#include "Platform/Timing.h"
#include "Compat/FileSystem/FileSystem.h"
#include "Compat/Host/Host.h"
#include "Files/Debug/InputQuery.h"
#include "Files/Data/Data_MessageBox.h"

#include <cstdarg>
#include <optional>
#include <cstdio>
#include <cstring>

uint8_t* g_pWADBaseAddress = nullptr;
int32_t g_WADSize = 0;
uint8_t* g_pCodeChunk = nullptr;
int32_t g_BytecodeVersion = 17;
int32_t g_GlobalInitCount = 0;
int32_t* g_GlobalInitCodes = nullptr;
GameHeader g_GameHeader;
bool g_CurrentGeneration = true;

namespace {
std::vector<uint8_t> g_held;                    // the block, when copied in by DataFile_Hold
uint8_t* g_read = nullptr;                      // the block, when read by RunnerLoadGame (MemoryManager)
std::vector<DataChunk> g_chunks;                // layout of the pre-scanned block
std::string g_error;                            // first failure of the current step
std::string g_complaint;                        // reason given by the failing loader
std::vector<int32_t> g_globalInit;              // GLOB
std::vector<int32_t> g_gameEnd;                 // PFEN
std::vector<const char*> g_features;            // FEAT
uint64_t g_stringList = 0;                      // STRG: block offset of the offset list
int32_t g_stringCount = 0;

uint64_t g_lastNul = UINT64_MAX;                // offset of the block's last NUL (none: past the end)

DataBlock HeldBlock() { return DataBlock{g_pWADBaseAddress, g_pWADBaseAddress ? uint64_t(g_WADSize) : 0, g_lastNul}; }

void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Fail(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_ErrorConsole.Output("%s\n", text);
    if (g_error.empty()) g_error = text;
}

void ReleaseBlock()
{
    MemoryManager::Free(g_read);
    g_read = nullptr;
    g_held.clear();
    g_held.shrink_to_fit();
}

void SetBlock(uint8_t* data, uint64_t size)
{
    g_pWADBaseAddress = data;
    g_WADSize = int32_t(size);
    // Found from the end, usually within a few bytes: with it, a text's end check reads no text.
    const void* nul = data && size ? memrchr(data, 0, size_t(size)) : nullptr;
    g_lastNul = nul ? uint64_t(static_cast<const uint8_t*>(nul) - data) : UINT64_MAX;
}

// ---- Chunks no loader owns -------------------------------------------------------------------------
bool CodeIdList(const DataBlock& block, uint64_t at, uint32_t length, std::vector<int32_t>* out)
{
    uint32_t count;
    if (length < 4 || !block.U32(at, &count)) return Data_Complain("the count is missing"), false;
    if (count > (length - 4) / 4) return Data_Complain("%u code ids do not fit the chunk", count), false;
    out->resize(count);
    for (uint32_t i = 0; i < count; ++i) block.I32(at + 4 + 4 * uint64_t(i), &(*out)[i]);
    return true;
}

bool GLOB_Load(const DataBlock& block, uint64_t at, uint32_t length)
{
    if (!CodeIdList(block, at, length, &g_globalInit)) return false;
    g_GlobalInitCount = int32_t(g_globalInit.size());
    g_GlobalInitCodes = g_globalInit.empty() ? nullptr : g_globalInit.data();
    return true;
}

bool PFEN_Load(const DataBlock& block, uint64_t at, uint32_t length) { return CodeIdList(block, at, length, &g_gameEnd); }

bool FEAT_Load(const DataBlock& block, uint64_t at, uint32_t length)
{
    DataEntryList list;
    if (!DataBlock_EntryList(block, at, length, &list)) return Data_Complain("the feature list does not fit the chunk"), false;
    g_features.clear();
    for (uint32_t i = 0; i < list.count; ++i) {
        const char* text;
        if (!block.StringField(list.offsetsAt + 4 * uint64_t(i), &text)) return Data_Complain("feature %u names no string", i), false;
        g_features.push_back(text);
    }
    return true;
}

// STRG: the entries are {u32 length, text, NUL}; every one must end inside the block.
bool STRG_Load(const DataBlock& block, uint64_t at, uint32_t length)
{
    DataEntryList list;
    const uint64_t bound = block.TextBound();   // the check writes nothing into the block
    const bool ok = Data_CheckedEntryList(block, at, length, "string list", &list, [&](uint32_t i, uint32_t entry) {
        if (uint64_t(entry) + 4 < bound || block.String(uint64_t(entry) + 4)) return true;
        Data_Complain("string %u does not end inside the file", i);
        return false;
    });
    if (!ok) return false;
    g_stringList = list.offsetsAt;
    g_stringCount = int32_t(list.count);
    return true;
}

bool SCPT_Load(const DataBlock& block, uint64_t at, uint32_t length)
{
    DataEntryList list;
    const bool ok = Data_CheckedEntryList(block, at, length, "script list", &list, [&](uint32_t i, uint32_t entry) {
        const char* name;
        if (block.Contains(entry, 8) && block.StringField(entry, &name) && name) return true;
        Data_Complain("script %u lies outside the file or has no name", i);
        return false;
    });
    return ok && Script_Load(block.base + at);
}

bool NINE_Load(const DataBlock&, uint64_t, uint32_t)
{
    g_ErrorConsole.Output("Nine-slice resource type not handled yet\n");
    return true;
}

// One row per tag the walk recognises; null: taken by the pre-scan or needing nothing.
const DataChunkHandler kHandlers[] = {
    {DataTag("GEN8"), GEN8_Load, "header"},
    {DataTag("OPTN"), Option_Load, "options"},
    {DataTag("LANG"), Language_Load, "language table"},
    {DataTag("EXTN"), nullptr, "extensions (pre-scan)"},
    {DataTag("STRG"), nullptr, "strings (pre-scan)"},
    {DataTag("VARI"), nullptr, "variables (pre-scan)"},
    {DataTag("DAFL"), nullptr, "not used"},
    {DataTag("HELP"), nullptr, "not used"},
    {DataTag("RASP"), nullptr, "not used"},
    {DataTag("PSPS"), nullptr, "not used"},
    {DataTag("STAT"), nullptr, "not used"},
    {DataTag("SOND"), Audio_Load, "sounds"},
    {DataTag("AGRP"), AudioGroup_Load, "audio groups"},
    {DataTag("SPRT"), Sprite_Load, "sprites"},
    {DataTag("BGND"), Background_Load, "backgrounds"},
    {DataTag("PATH"), Path_Load, "paths"},
    {DataTag("SCPT"), SCPT_Load, "scripts"},
    {DataTag("GLOB"), GLOB_Load, "global initialisation"},
    {DataTag("PFEN"), PFEN_Load, "game-end scripts"},
    {DataTag("SHDR"), SHDR_Load, "shaders"},
    {DataTag("FONT"), Font_Load, "fonts"},
    {DataTag("TMLN"), TimeLine_Load, "timelines"},
    {DataTag("OBJT"), Object_Load, "object types"},
    {DataTag("FEDS"), FEDS_Load, "effects"},
    {DataTag("ACRV"), AnimCurve_LoadChunk, "animation curves"},
    {DataTag("SEQN"), Sequence_LoadChunk, "sequences"},
    {DataTag("TAGS"), Tags_Load, "asset tags"},
    {DataTag("ROOM"), Room_Load, "rooms"},
    {DataTag("TPAG"), TPAG_Load, "texture-page entries"},
    {DataTag("TXTR"), TXTR_Load, "texture pages"},
    {DataTag("TGIN"), TextureGroup_Load, "texture groups"},
    {DataTag("EMBI"), EmbeddedImages_Load, "embedded images"},
    {DataTag("AUDO"), Audio_WAVsChunk, "audio data"},
    {DataTag("FUNC"), FUNC_Load, "functions"},
    {DataTag("CODE"), CODE_Load, "code"},
    {DataTag("FEAT"), FEAT_Load, "features"},
    {DataTag("NINE"), NINE_Load, "nine-slice"},
};

bool IsHeaderTag(uint32_t tag) { return tag == DataTag("GEN8") || tag == DataTag("GEN7") || tag == DataTag("GENL"); }

// ---- Header ------------------------------------------------------------------------------------------
// Reads of the header chunk: every field must lie inside the chunk.
struct HeaderReader {
    const DataBlock& block;
    uint64_t at;
    uint32_t length;
    bool ok = true;

    bool Has(uint32_t offset, uint32_t width)
    {
        if (uint64_t(offset) + width > length) ok = false;
        return ok;
    }
    uint32_t U32(uint32_t offset)
    {
        uint32_t v = 0;
        if (Has(offset, 4)) block.U32(at + offset, &v);
        return v;
    }
    uint64_t U64(uint32_t offset)
    {
        uint64_t v = 0;
        if (Has(offset, 8)) block.U64(at + offset, &v);
        return v;
    }
    const char* String(uint32_t offset)
    {
        const char* text = nullptr;
        if (Has(offset, 4) && !block.StringField(at + offset, &text)) {
            Data_Complain("the string field at +%u names no string", offset);
            ok = false;
        }
        return text;
    }
};

// The fields the pre-scan takes, each under its version condition.
bool PreScanHeader(const DataBlock& block, uint64_t at, uint32_t length)
{
    HeaderReader r{block, at, length};
    GameHeader& h = g_GameHeader;
    h = GameHeader{};
    h.present = true;
    if (!r.Has(0, 48)) return Data_Complain("the header chunk is %u bytes long", length), false;
    h.debuggerDisabled = block.base[at];
    h.bytecodeVersion = block.base[at + 1];
    const int32_t v = h.bytecodeVersion;
    h.fileName = r.String(4);
    const char* config = r.String(8);
    h.configName = config ? config : "Default";
    h.gameId = int32_t(r.U32(20));
    h.gameName = r.String(40);
    h.majorVersion = int32_t(r.U32(44));
    // Bits 12 and 16 of the flags are read whatever the version; an older header may end before.
    uint32_t flags = 0;
    if (length >= 72) block.U32(at + 68, &flags);
    h.infoFlags = flags;
    if (v >= 8) {
        h.windowWidth = int32_t(r.U32(60));
        h.windowHeight = int32_t(r.U32(64));
        h.infoFlags = r.U32(68);
        if (g_OptionCommandLine.inAWindow) h.infoFlags &= ~1u;
    } else {
        h.infoFlags = 2 | (h.infoFlags & 0x11000);
    }
    if (v >= 10) h.displayName = r.String(100);
    if (v >= 11) h.kept104 = r.U64(104);
    if (v >= 12) h.featureMask = r.U64(112);
    if (v >= 13) h.kept120 = r.U32(120);
    if (v >= 14) h.kept124 = r.U32(124);
    if (!r.ok) return Data_Complain("the header chunk is too short for bytecode version %d", v), false;
    h.bytecode15 = v >= 15;
    h.currentGeneration = h.majorVersion >= 2;
    g_CurrentGeneration = h.currentGeneration;
    g_BytecodeVersion = v;
    g_VariableBytecodeVersion = v;
    Console_SetHeaderMajorVersion(h.majorVersion);
    GameHeaderInfo.headerVersion2 = h.currentGeneration;
    GameHeaderInfo.firstFlagByte = h.debuggerDisabled;
    GameHeaderInfo.displayName = h.displayName;
    GameHeaderInfo.windowWidth = h.windowWidth;
    GameHeaderInfo.windowHeight = h.windowHeight;
    GameHeaderInfo.windowFlags = h.infoFlags;
    return true;
}
} // namespace

bool IsPointerInWad(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return g_pWADBaseAddress && b >= g_pWADBaseAddress && b <= g_pWADBaseAddress + g_WADSize;
}

DataBlock DataFile_Block() { return HeldBlock(); }

void Data_Complain(const char* format, ...)
{
    if (!g_complaint.empty()) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_complaint = text;
}

const std::string& DataFile_Error() { return g_error; }

std::string DataTag_Text(uint32_t tag)
{
    std::string s(4, '?');
    for (int i = 0; i < 4; ++i) {
        const char c = char(tag >> (8 * i));
        if (c >= 0x20 && c < 0x7F) s[size_t(i)] = c;
    }
    return s;
}

void GameHeader_RoomOrderPlace(int32_t v, uint32_t* countAt, uint32_t* firstAt)
{
    uint32_t c = 128;
    if (v <= 7) c = 44;
    else if (v <= 9) c = 100;
    else if (v == 10) c = 104;
    else if (v == 11) c = 112;
    else if (v == 12) c = 120;
    else if (v == 13) c = 124;
    *countAt = c;
    *firstAt = c + 4;
}

bool GEN8_Load(const DataBlock& block, uint64_t at, uint32_t length)
{
    HeaderReader r{block, at, length};
    GameHeader& h = g_GameHeader;
    if (!r.Has(0, 48)) return Data_Complain("the header chunk is %u bytes long", length), false;
    const int32_t v = block.base[at + 1];
    h.gameId = int32_t(r.U32(20));
    std::memcpy(h.guid, block.base + at + 24, 16);
    h.lastInstanceId = int32_t(r.U32(12));
    h.lastTileId = int32_t(r.U32(16));
    Room_SetLastInstanceId(h.lastInstanceId);
    Room_SetLastTileId(h.lastTileId);
    if (v >= 8) {
        h.windowWidth = int32_t(r.U32(60));
        h.windowHeight = int32_t(r.U32(64));
        h.infoFlags = r.U32(68);
        if (g_OptionCommandLine.inAWindow) h.infoFlags &= ~1u;
    }
    uint32_t countAt, firstAt;
    GameHeader_RoomOrderPlace(v, &countAt, &firstAt);
    const uint32_t count = r.U32(countAt);
    if (!r.ok || count > (length - firstAt) / 4)
        return Data_Complain("the room order (%u rooms at +%u) does not fit the header chunk", count, countAt), false;
    std::vector<int32_t> order(count);
    for (uint32_t i = 0; i < count; ++i) block.I32(at + firstAt + 4 * uint64_t(i), &order[i]);
    Room_SetOrder(order.data(), int32_t(count));
    if (v >= 14 && h.majorVersion >= 2) {
        const uint32_t fpsAt = firstAt + 4 * count + 40;
        float fps;
        if (!r.Has(fpsAt, 4)) return Data_Complain("the frame rate after the room order lies past the chunk"), false;
        block.F32(at + fpsAt, &fps);
        h.fps = fps;
        g_GameClock.SetFPS(h.fps);
    }
    return true;
}

bool DataFile_Layout(const DataBlock& block, std::vector<DataChunk>* chunks, std::string* error)
{
    chunks->clear();
    uint32_t form, formLength;
    if (!block.U32(0, &form) || !block.U32(4, &formLength) || (form != DataTag("FORM") && form != DataTag("MROF"))) {
        *error = "the file is not a game data file (no FORM container)";
        return false;
    }
    if (uint64_t(formLength) + 8 != block.size) {
        char text[160];
        std::snprintf(text, sizeof text, "the container says %llu bytes but the file has %llu",
                      (unsigned long long)formLength + 8, (unsigned long long)block.size);
        *error = text;
        return false;
    }
    uint64_t at = 8;
    while (at < block.size) {
        uint32_t tag, length;
        if (!block.U32(at, &tag) || !block.U32(at + 4, &length)) {
            *error = "the chunk header at offset " + std::to_string(at) + " runs past the end of the file";
            return false;
        }
        if (!block.Contains(at + 8, length)) {
            *error = "the " + DataTag_Text(tag) + " chunk at offset " + std::to_string(at) + " is " + std::to_string(length) +
                     " bytes long, past the end of the file";
            return false;
        }
        chunks->push_back(DataChunk{tag, at + 8, length});
        at += 8 + uint64_t(length);
    }
    return true;
}

const std::vector<DataChunk>& DataFile_Chunks() { return g_chunks; }

const DataChunk* DataFile_FindChunk(uint32_t tag)
{
    for (const DataChunk& c : g_chunks)
        if (c.tag == tag && c.length) return &c;
    return nullptr;
}

const DataChunkHandler* DataFile_Handlers(int* count)
{
    *count = int(sizeof kHandlers / sizeof kHandlers[0]);
    return kHandlers;
}

const DataChunkHandler* DataFile_Handler(uint32_t tag)
{
    for (const DataChunkHandler& h : kHandlers)
        if (h.tag == tag) return &h;
    return nullptr;
}

std::string DataFile_GamePath(const char* gameOption, const char* executablePath)
{
    if (gameOption && *gameOption) return gameOption;
    std::string exe = executablePath ? executablePath : "";
    const size_t slash = exe.find_last_of("/\\");
    return slash == std::string::npos ? std::string("data.win") : exe.substr(0, slash + 1) + "data.win";
}

void DataFile_Hold(const uint8_t* data, uint64_t size)
{
    if (data && g_pWADBaseAddress == data) return;
    std::vector<uint8_t> copy(data, data + size);
    ReleaseBlock();
    g_held = std::move(copy);
    g_held.push_back(0);   // one zero byte after the data, never part of the block
    SetBlock(g_held.data(), size);
}

namespace {
// Where the game file is read: the bundle (the game's folder) when the file is there, else the
// same name in the save area. Until a game names its save area that area is the user's data
// folder itself. "" when the save area refuses the name.
std::string MapGamePath(const std::string& gamePath)
{
    if (FS_GetKind(gamePath.c_str()) == FS_Kind::Regular) return gamePath;
    g_LoaderConsole->Output("not in bundle\n");
    char mapped[LOADSAVE_MAX_PATH];
    if (LoadSave_MapSavePath(mapped, sizeof mapped, gamePath.c_str()) == 0 && mapped[0]) return mapped;
    if (*LoadSave_GetSaveFolder()) return std::string();
    const std::string root = FS_UserDataDirectory();
    const size_t cut = gamePath.find_last_of("/\\");
    return root.empty() ? std::string() : root + "/" + gamePath.substr(cut == std::string::npos ? 0 : cut + 1);
}

void SetWorkingDirectoryFrom(const std::string& gamePath)
{
    if (const size_t cut = gamePath.find_last_of("/\\"); cut != std::string::npos)
        LoadSave_SetWorkingDirectory(gamePath.substr(0, cut + 1).c_str());
}
} // namespace

bool RunnerLoadGame(const char* gamePath)
{
    std::string game = gamePath ? gamePath : "";
    g_LoaderConsole->Output("RunnerLoadGame: %s\n", game.c_str());
    // The game's folder is the bundle and the source of `working_directory`.
    std::string path;
    if (!game.empty()) {
        SetWorkingDirectoryFrom(game);
        path = MapGamePath(game);
        g_LoaderConsole->Output("RunnerLoadGame() - %s\n", path.c_str());
    } else if (!g_pWADBaseAddress) {
        // No game named on the command line and none beside the program: a run with a window asks
        // for one (the choice is read where it is); -headless, or the dialog cancelled, ends the
        // program with exit code 1 and nothing to report. A named file that is missing is not
        // asked for: it is reported below.
        std::string picked = Headless ? std::string() : Host_PickGameFile();
        if (picked.empty()) {
            Run_ExitCode = 1;
            return false;
        }
        game = path = std::move(picked);
        SetWorkingDirectoryFrom(game);
    }
    g_LoaderConsole->Output("KKG Game launching. Game file: %s\n", path.c_str());

    // options.ini beside the game file; none when the path has no separator.
    size_t sep = path.rfind('/');
    if (sep == std::string::npos) sep = path.rfind('\\');
    if (sep != std::string::npos) {
        const std::string ini = path.substr(0, sep) + "/options.ini";
        g_LoaderConsole->Output("Checking if INIFile exists at %s\n", ini.c_str());
        uint32_t size = 0;
        if (uint8_t* text = LoadSave_ReadFile(ini.c_str(), &size)) {
            g_LoaderConsole->Output("INIFile %s Exists, loading....\n", ini.c_str());
            IniFile file;
            file.OpenFromString(reinterpret_cast<const char*>(text));
            MemoryManager::Free(text);
            ReadOptionsIni(&file);
        }
    }
    // The debug side file: the extension replaced by ".kkdebug".
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) {
        const std::string side = path.substr(0, dot) + ".kkdebug";
        uint32_t size = 0;
        if (uint8_t* data = LoadSave_ReadFile(side.c_str(), &size)) {
            DebugInfo_Load(data, size);
            MemoryManager::Free(data);
        }
    }
    g_LoaderConsole->Output("Reading File %s\n", path.c_str());
    if (g_pWADBaseAddress) return true;   // a block from an earlier load is reused
    uint32_t size = 0;
    uint8_t* data = path.empty() ? nullptr : LoadSave_ReadFile(path.c_str(), &size);
    if (!data) {
        g_DebugConsole.Output("FAILED to load File %s\n", (path.empty() ? game : path).c_str());
        char text[1024];
        std::snprintf(text, sizeof text, "Unable to find game!!: %s", game.c_str());
        Fail("%s", text);
        ShowMessageBox(text);
        Run_ExitCode = 1;   // the program ends without a game: a failure, not a finished run
        return false;
    }
    g_LoaderConsole->Output("Loaded File %s(%d)\n", path.c_str(), int(size));
    ReleaseBlock();
    g_read = data;   // kept as read (with its zero byte after the data): no copy
    SetBlock(data, size);
    if (size >= 4 && (std::memcmp(g_pWADBaseAddress, "FORM", 4) == 0 || std::memcmp(g_pWADBaseAddress, "MROF", 4) == 0))
        g_LoaderConsole->Output("IFF wad found\n");
    return true;
}

bool PreScanGameData(uint8_t* data, uint64_t size)
{
    g_error.clear();
    g_chunks.clear();
    g_pCodeChunk = nullptr;
    g_GameHeader = GameHeader{};
    if (!data || size > uint64_t(INT32_MAX)) {
        Fail("The game data file is missing or too large");
        return false;
    }
    SetBlock(data, size);
    const DataBlock block = HeldBlock();
    uint32_t formLength = 0;
    block.U32(4, &formLength);
    if (size < 8 || uint64_t(formLength) + 8 != size) {
        Fail("Error attempting to load wad file with unexpected size %d szFORM %d", int(size), int(formLength));
        return false;
    }
    std::string why;
    if (!DataFile_Layout(block, &g_chunks, &why)) {
        Fail("The game data file is damaged: %s", why.c_str());
        g_chunks.clear();
        return false;
    }
    bool header = false;
    for (const DataChunk& c : g_chunks) {
        if (c.length == 0) continue;
        g_complaint.clear();
        bool ok = true;
        const bool needsHeader = c.tag == DataTag("VARI") || c.tag == DataTag("CODE") || c.tag == DataTag("FUNC");
        if (needsHeader && !header) {
            Data_Complain("it comes before the header chunk, whose bytecode version selects its layout");
            ok = false;
        } else if (c.tag == DataTag("STRG")) {
            g_LoaderConsole->Output("ID_STRG\n");
            ok = STRG_Load(block, c.offset, c.length);
        } else if (IsHeaderTag(c.tag)) {
            g_LoaderConsole->Output("Get Header Information\n");
            ok = PreScanHeader(block, c.offset, c.length);
            if (ok) {
                header = true;
                g_LoaderConsole->Output("InitPFLFunctions\n");
                if (!InitPFLFunctions_Done()) InitPFLFunctions();
            }
        } else if (c.tag == DataTag("CODE")) {
            g_LoaderConsole->Output("Code_Load()\n");
            ok = CODE_Check(block, c.offset, c.length);
            if (ok) g_pCodeChunk = g_pWADBaseAddress + c.offset;
        } else if (c.tag == DataTag("VARI")) {
            g_LoaderConsole->Output("VARI_Load()\n");
            ok = VARI_Load(block, c.offset, c.length);
        } else if (c.tag == DataTag("EXTN")) {
            ok = Extension_LoadChunk(block, c.offset, c.length);   // before FUNC binds its functions
        }
        if (!ok) {
            Fail("The %s chunk at offset %llu is damaged: %s", DataTag_Text(c.tag).c_str(),
                 (unsigned long long)(c.offset - 8), g_complaint.c_str());
            return false;
        }
    }
    return true;
}

bool ProcessChunks(uint8_t* data, uint64_t size)
{
    g_LoaderConsole->Output("initialise everything! %p, %u\n", static_cast<void*>(data), unsigned(size));
    Script_Init();
    Room_Init();
    Option_Init();
    Language_Free();
    g_globalInit.clear();
    g_gameEnd.clear();
    g_features.clear();
    g_GlobalInitCount = 0;
    g_GlobalInitCodes = nullptr;
    if (g_pScriptLink) ScriptLink_BindVariables(g_pScriptLink);
    GC_SetLoading(true);
    if (!g_pGlobal) {
        Variable_Global_CreateObject();
        // From here the collector may hand what it finds dead to its thread (only objects whose
        // freeing touches nothing of the main thread).
        if (g_GCOn) GC_StartThread();
    }

    bool result = data != nullptr && data == g_pWADBaseAddress && size == uint64_t(g_WADSize);
    const DataBlock block = HeldBlock();
    std::vector<DataChunk> chunks;
    std::string why;
    if (!result) {
        Fail("The game data was not pre-scanned");
    } else if (!DataFile_Layout(block, &chunks, &why)) {
        // The pre-scan has rejected such a file already; loading nothing is a failed load.
        Fail("The game data file is damaged: %s", why.c_str());
        result = false;
    }
    for (const DataChunk& c : chunks) {
        const std::string tag = DataTag_Text(c.tag);
        g_LoaderConsole->Output("Process Chunk: %s   %u  (%4.2fMB)\n", tag.c_str(), c.length, double(float(c.length) * (1.0f / 1048576.0f)));
        if (c.length == 0) continue;
        const DataChunkHandler* handler = DataFile_Handler(c.tag);
        if (!handler) {
            g_ErrorConsole.Output("unknown Chunk %s:%d\n", tag.c_str(), int32_t(c.tag));
            if (g_error.empty()) g_error = "unknown Chunk " + tag;
            result = false;
            continue;
        }
        g_complaint.clear();
        if (handler->load && !handler->load(block, c.offset, c.length)) {
            Fail("The %s chunk at offset %llu is damaged: %s", tag.c_str(), (unsigned long long)(c.offset - 8),
                 g_complaint.empty() ? "it could not be read" : g_complaint.c_str());
            result = false;
            break;
        }
    }
    if (result && g_pScriptLink) ScriptLink_BindLate(g_pScriptLink);
    GC_SetLoading(false);
    return result;
}

bool LoadGameData()
{
    g_LoaderConsole->Output("LoadGameData()\n");
    const bool ok = ProcessChunks(g_pWADBaseAddress, uint64_t(g_WADSize));
    if (!ok) g_ErrorConsole.Output("Failed to load the game\n");
    else if (g_CurrentGeneration) Camera_LoadReset();
    return ok;
}

namespace {
// A prepare step failed: the game does not start, and the user is told why.
bool PrepareFailed(const char* text)
{
    Fail("%s", text);
    ShowMessageBox(text);
    return false;
}
} // namespace

bool PrepareGame()
{
    g_DebugConsole.Output("Audio_Init()\n");
    Audio_Init();               // nothing unless the options carry the audio flag (and no -noaudio)
    g_DebugConsole.Output("Game_Prepare()\n");
    Game_Prepare();
    g_DebugConsole.Output("Script_Prepare() \n");
    if (!Script_Prepare()) return PrepareFailed("Failed to compile the scripts.");
    g_DebugConsole.Output("TimeLine_Prepare() \n");
    if (!TimeLine_Prepare()) return PrepareFailed("Failed to compile the actions in the time lines.");
    g_DebugConsole.Output("Object_Prepare() \n");
    if (!Object_Prepare()) return PrepareFailed("Failed to compile the actions in the objects.");
    g_DebugConsole.Output("Room_Prepare() \n");
    if (!Sequence_Prepare()) return PrepareFailed("Failed to prepare Sequences");
    Audio_PrepareSounds();
    g_RenderStateManager.PushStates();   // the prepared GPU state, which every game start returns to
    g_DebugConsole.Output("Finished PrepareGame() \n");
    return true;
}

void UnloadGameData()
{
    // The tables read out of the file go with it: their entries point into its bytes. Objects
    // first, whose events run code of the scripts' kind.
    Room_Init();            // the room table: the file's rooms, in their one block, and those added
    Object_FreeAll();
    TimeLine_FreeAll();
    Script_Free();
    Sequence_Clear();
    Path_FreeAll();
    Shader_FreeAll();
    Extension_Free();
    Font_Reset();           // the file's fonts and those the game added
    Sprite_FreeAll();       // so too its sprites
    TextureGroup_Reset();   // and its texture groups and embedded images, whose names lie in it
    GR_Texture_ForgetPageEntries();   // its page entries and the added sprites' are gone
    DebugInfo_Free();
    Language_Free();
    Binding_Reset();
    Variable_ResetNames();  // the names it gave ids, and those added while it ran
    g_chunks.clear();
    g_globalInit.clear();
    g_gameEnd.clear();
    g_features.clear();
    g_GlobalInitCount = 0;
    g_GlobalInitCodes = nullptr;
    g_pCodeChunk = nullptr;
    g_stringList = 0;
    g_stringCount = 0;
    g_pWADBaseAddress = nullptr;
    g_WADSize = 0;
    g_lastNul = UINT64_MAX;
    // The header records' texts point into the file; the next file fills them again.
    g_GameHeader = GameHeader{};
    GameHeaderInfo = GameHeaderInfoRecord{};
    GameOptions = GameOptionsRecord{};
    ReleaseBlock();
}

const std::vector<int32_t>& DataFile_GameEndScripts() { return g_gameEnd; }
const std::vector<const char*>& DataFile_Features() { return g_features; }
int32_t DataFile_StringCount() { return g_stringCount; }

const char* DataFile_String(int32_t index)
{
    const DataBlock block = HeldBlock();
    uint32_t entry;
    if (index < 0 || index >= g_stringCount || !block.U32(g_stringList + 4 * uint64_t(index), &entry) || !entry) return nullptr;
    return block.String(uint64_t(entry) + 4);
}

// ---- Debug side file ---------------------------------------------------------------------------------
namespace {
struct SideFile {
    std::vector<uint8_t> bytes;
    uint64_t dbgi = 0;              // offset of the DBGI data; 0 = none
    uint32_t firstCount = 0, secondCount = 0;
    uint64_t first = 0, second = 0; // offsets of the two lists
    uint64_t scpt = 0;
    uint32_t scptCount = 0;
    uint32_t instCount = 0;
    uint64_t inst = 0;
} g_side;

DataBlock SideBlock() { return DataBlock{g_side.bytes.data(), g_side.bytes.size()}; }
} // namespace

bool DebugInfo_Load(const uint8_t* data, uint64_t size)
{
    DebugInfo_Free();
    if (!data) return false;
    g_side.bytes.assign(data, data + size);
    const DataBlock b = SideBlock();
    std::vector<DataChunk> chunks;
    std::string why;
    if (!DataFile_Layout(b, &chunks, &why)) {
        DebugInfo_Free();
        return false;
    }
    for (const DataChunk& c : chunks) {
        if (c.length == 0) continue;
        g_LoaderConsole->Output("Process Chunk: %s   %d\n", DataTag_Text(c.tag).c_str(), int(c.length));
        const uint64_t end = c.offset + c.length;
        if (c.tag == DataTag("DBGI")) {
            uint32_t n, m;
            if (!b.U32(c.offset, &n) || c.offset + 4 + 4 * uint64_t(n) + 4 > end) continue;
            const uint64_t second = c.offset + 8 + 4 * uint64_t(n);
            if (!b.U32(second - 4, &m) || second + 4 * uint64_t(m) > end) continue;
            g_side.dbgi = c.offset;
            g_side.firstCount = n;
            g_side.first = c.offset + 4;
            g_side.secondCount = m;
            g_side.second = second;
        } else if (c.tag == DataTag("SCPT")) {
            uint32_t n;
            if (!b.U32(c.offset, &n) || c.offset + 4 + 4 * uint64_t(n) > end) continue;
            g_side.scpt = c.offset + 4;
            g_side.scptCount = n;
        } else if (c.tag == DataTag("INST")) {
            uint32_t n;
            if (!b.U32(c.offset, &n)) continue;
            g_side.instCount = n;
            g_side.inst = c.offset + 4;
        }
    }
    return true;
}

const uint8_t* DebugInfo_FindCode(int32_t codeIndex)
{
    const DataBlock b = SideBlock();
    if (!g_side.dbgi || codeIndex < 0 || uint32_t(codeIndex) >= g_side.firstCount) return nullptr;
    int32_t j;
    uint32_t record;
    b.I32(g_side.first + 4 * uint64_t(codeIndex), &j);
    if (j < 0 || uint32_t(j) >= g_side.secondCount) return nullptr;
    b.U32(g_side.second + 4 * uint64_t(j), &record);
    return b.Contains(record, 4) ? b.base + record : nullptr;
}

const uint8_t* DebugInfo_SourceRecord(int32_t codeIndex)
{
    const DataBlock b = SideBlock();
    uint32_t record;
    if (!g_side.scpt || codeIndex < 0 || uint32_t(codeIndex) >= g_side.scptCount) return nullptr;
    b.U32(g_side.scpt + 4 * uint64_t(codeIndex), &record);
    return b.Contains(record, 4) ? b.base + record : nullptr;
}

const char* DebugInfo_SourceText(int32_t codeIndex)
{
    const DataBlock b = SideBlock();
    const uint8_t* record = DebugInfo_SourceRecord(codeIndex);
    uint32_t text;
    if (!record || !b.U32(b.OffsetOf(record), &text) || !b.Contains(text, 1)) return nullptr;
    // The text must end inside the side file.
    if (!std::memchr(b.base + text, 0, size_t(b.size - text))) return nullptr;
    return reinterpret_cast<const char*>(b.base + text);
}

int32_t DebugInfo_LineWords(int32_t codeIndex, const uint8_t** words)
{
    const DataBlock b = SideBlock();
    const uint8_t* record = DebugInfo_FindCode(codeIndex);
    uint32_t count;
    if (!record || !b.U32(b.OffsetOf(record), &count) || !b.Contains(b.OffsetOf(record) + 4, 4 * uint64_t(count))) return 0;
    *words = record + 4;
    return int32_t(count & ~1u);   // whole pairs
}

int32_t DebugInfo_InstanceCount() { return int32_t(g_side.instCount); }

const char* DebugInfo_InstanceName(int32_t n)
{
    const DataBlock b = SideBlock();
    uint32_t record;
    const char* name = nullptr;
    if (!g_side.inst || n < 0 || uint32_t(n) >= g_side.instCount || !b.U32(g_side.inst + 4 * uint64_t(n), &record)) return nullptr;
    return b.StringField(record, &name) ? name : nullptr;
}

void DebugInfo_Free()
{
    g_side = SideFile{};
    DebugInfo_ResetLineTables();   // keyed by the texts that went with the file
}

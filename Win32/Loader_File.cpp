// The data-file loader: the chunk handler table, the header chunk, the pre-scan, the chunk walk,
// game preparation and unloading.
#include "Win32/Loader_File.h"
#include "Files/Sequence/Sequence_Model.h"
#include "Files/Code/Code_GCThread.h"

#include "Files/Code/VM_Exec.h"
#include "Files/Graphics/Graphics_Camera.h"

#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_GC.h"
#include "Files/Extension/Extension_Main.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Data/Data_Binding.h"
#include "Win32/Loader_Binding.h"
#include "Files/Data/Data_Language.h"
#include "Files/Data/Data_Options.h"
#include "Win32/Loader_Options.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_TextureGroup.h"
#include "Files/Font/Font_FreeType.h"
#include "Files/Font/Font_Main.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Graphics_API/WinMetro/ShaderM.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Shader/EffectsManager.h"
#include "Files/IO/IniFile.h"
#include "Files/IO/LoadSave.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Timeline_Class.h"
#include "Files/Path/Path_Main.h"
#include "Files/Run/Room_Resource.h"
#include "Files/Code/Code_Reset.h"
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

namespace {
void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Fail(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_ErrorConsole.Output("%s\n", text);
    DataFile_SetError(text);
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

// The shader table, then the distance-field fonts' shader looked up in it.
bool SHDR_Load(const DataBlock& block, uint64_t at, uint32_t length)
{
    const bool ok = Shader_LoadChunk(block, at, length);
    Font_FindSDFShader();
    return ok;
}

// The embedded images, then the particle shapes drawn with those of their names.
bool EMBI_Load(const DataBlock& block, uint64_t at, uint32_t length)
{
    const bool ok = EmbeddedImages_Load(block, at, length);
    if (ok) Particle_FindShapeSprites();
    return ok;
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
    {DataTag("EMBI"), EMBI_Load, "embedded images"},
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
            if (DebugInfo_Load(data, size)) {
                std::vector<DataChunk> chunks;
                std::string why;
                DataFile_Layout(DebugInfo_Block(), &chunks, &why);
                for (const DataChunk& c : chunks)
                    if (c.length) g_LoaderConsole->Output("Process Chunk: %s   %d\n", DataTag_Text(c.tag).c_str(), int(c.length));
            }
            DebugInfo_ResetLineTables();   // keyed by the texts of the side file they were made from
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
    DataFile_TakeBlock(data, size);   // kept as read (with its zero byte after the data): no copy
    if (size >= 4 && (std::memcmp(g_pWADBaseAddress, "FORM", 4) == 0 || std::memcmp(g_pWADBaseAddress, "MROF", 4) == 0))
        g_LoaderConsole->Output("IFF wad found\n");
    return true;
}

bool PreScanGameData(uint8_t* data, uint64_t size)
{
    DataFile_ResetScan();
    g_pCodeChunk = nullptr;
    g_GameHeader = GameHeader{};
    if (!data || size > uint64_t(INT32_MAX)) {
        Fail("The game data file is missing or too large");
        return false;
    }
    DataFile_UseBlock(data, size);
    const DataBlock block = DataFile_Block();
    uint32_t formLength = 0;
    block.U32(4, &formLength);
    if (size < 8 || uint64_t(formLength) + 8 != size) {
        Fail("Error attempting to load wad file with unexpected size %d szFORM %d", int(size), int(formLength));
        return false;
    }
    std::string why;
    if (!DataFile_LayOutHeld(&why)) {
        Fail("The game data file is damaged: %s", why.c_str());
        return false;
    }
    bool header = false;
    for (const DataChunk& c : DataFile_Chunks()) {
        if (c.length == 0) continue;
        Data_ClearComplaint();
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
                 (unsigned long long)(c.offset - 8), Data_Complaint().c_str());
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
    DataFile_ClearLists();
    if (g_pScriptLink) ScriptLink_BindVariables(g_pScriptLink);
    GC_SetLoading(true);
    if (!g_pGlobal) {
        Variable_Global_CreateObject();
        // From here the collector may hand what it finds dead to its thread (only objects whose
        // freeing touches nothing of the main thread).
        if (g_GCOn) GC_StartThread();
    }

    bool result = data != nullptr && data == g_pWADBaseAddress && size == uint64_t(g_WADSize);
    const DataBlock block = DataFile_Block();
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
            DataFile_SetError(("unknown Chunk " + tag).c_str());
            result = false;
            continue;
        }
        Data_ClearComplaint();
        if (handler->load && !handler->load(block, c.offset, c.length)) {
            Fail("The %s chunk at offset %llu is damaged: %s", tag.c_str(), (unsigned long long)(c.offset - 8),
                 Data_Complaint().empty() ? "it could not be read" : Data_Complaint().c_str());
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
    Code_UnloadData();      // the core's tables of the file, and the file itself
}

// The data-file tool:
//   datafile build MANIFEST -o FILE    writes the game data file the manifest describes; a call to a
//                                      function the runtime does not have is refused (naming it)
//                                      unless --allow-unknown-functions comes after FILE, and so is a
//                                      game without a room to start in (no rooms, no "room_order", or
//                                      an order naming a room the manifest lacks) unless --no-rooms
//                                      does (a file of resources for the dump and tests, which no
//                                      program runs)
//   datafile builtins                  prints the runtime's built-in functions, one "name argc" line
//                                      each in table order (argc -1: any number of arguments)
//   datafile dump FILE                 loads FILE through the runtime's loader and prints its
//                                      header, chunk table and resource counts
// Exit code 0 on success (a warning about the content is a line on standard error); 1 with one
// line on standard error otherwise.
#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Data/Data_Binding.h"
#include "Files/Data/Data_File.h"
#include "Win32/Loader_File.h"
#include "Files/Font/Font_Main.h"
#include "Files/Data/Data_Language.h"
#include "Files/Data/Data_Options.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_TextureGroup.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Timeline_Class.h"
#include "Files/Path/Path_Main.h"
#include "Files/Run/Room_Resource.h"
#include "Files/Run/Run_Room.h"
#include "Win32/Startup.h"
#include "Files/Code/Script_Main.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_NineSlice.h"
#include "Files/Tags/Tags_Manager.h"
#include "tools/datafile/Datafile_Builder.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {
int Usage()
{
    std::fprintf(stderr, "usage: datafile build MANIFEST -o FILE [--allow-unknown-functions] [--no-rooms]\n"
                         "       datafile dump FILE\n       datafile builtins\n");
    return 2;
}

// The runtime's built-in table, registered as a game's start-up registers it.
void RegisterBuiltins()
{
    if (BuiltinTable_Count() > 0) return;
    Console_SetSilent(true);
    InitFunctions_CameraGroup();
    InitPFLFunctions();
    Console_SetSilent(false);
}

// The names the file's code calls that are neither its own scripts, its extensions' functions nor
// the runtime's built-ins: the runner would refuse to load the file.
std::vector<std::string> UnknownFunctions(const datafile::DataDesc& desc)
{
    std::set<std::string> own;
    for (const datafile::ScriptDesc& s : desc.scripts) own.insert(s.name);
    for (const datafile::ExtensionDesc& e : desc.extensions)
        for (const datafile::ExtensionFileDesc& f : e.files)
            for (const datafile::ExtensionFunctionDesc& fn : f.functions) own.insert(fn.name);
    RegisterBuiltins();
    std::vector<std::string> unknown;
    for (const datafile::FunctionDesc& f : desc.functions) {
        int id;
        if (!own.count(f.name) && !BuiltinTable_Find(f.name.c_str(), &id)) unknown.push_back(f.name);
    }
    return unknown;
}

int Builtins()
{
    RegisterBuiltins();
    for (int i = 0; i < BuiltinTable_Count(); ++i) {
        const BuiltinFunction* f = BuiltinTable_Record(i);
        std::printf("%s %d\n", f->name, f->argCount);
    }
    return 0;
}

// Why the runner could not start the game: it starts in the first room of the room order.
std::string NoStartRoom(const datafile::DataDesc& desc)
{
    bool any = false;
    for (const datafile::RoomDesc& r : desc.rooms) any = any || r.present;
    if (!any) return "the game has no rooms (\"rooms\")";
    if (desc.roomOrder.empty()) return "the game has no \"room_order\": it names the rooms to play, the first one first";
    for (int32_t r : desc.roomOrder)
        if (r < 0 || size_t(r) >= desc.rooms.size() || !desc.rooms[size_t(r)].present)
            return "\"room_order\" names room " + std::to_string(r) + ", which \"rooms\" does not hold";
    return "";
}

int Build(const std::string& manifest, const std::string& out, bool allowUnknown, bool noRooms)
{
    datafile::DataDesc desc;
    std::string error;
    if (!datafile::DataDesc_ReadManifest(manifest, &desc, &error)) {
        std::fprintf(stderr, "datafile: %s: %s\n", manifest.c_str(), error.c_str());
        return 1;
    }
    if (!allowUnknown) {
        const std::vector<std::string> unknown = UnknownFunctions(desc);
        for (const std::string& name : unknown)
            std::fprintf(stderr, "datafile: %s: the code calls \"%s\", which is not a built-in function, a script of the "
                                 "game or an extension function\n", manifest.c_str(), name.c_str());
        if (!unknown.empty()) return 1;
    }
    if (const std::string why = NoStartRoom(desc); !noRooms && !why.empty()) {
        std::fprintf(stderr, "datafile: %s: %s, so no program could run it (--no-rooms writes it anyway)\n",
                     manifest.c_str(), why.c_str());
        return 1;
    }
    for (const std::string& w : datafile::Rooms_Warnings(desc.rooms)) std::fprintf(stderr, "datafile: %s: warning: %s\n", manifest.c_str(), w.c_str());
    if (!datafile::DataFile_WriteBytes(out, datafile::DataFile_Build(desc))) {
        std::fprintf(stderr, "datafile: cannot write %s\n", out.c_str());
        return 1;
    }
    // The debug side file beside it, where the runtime looks (the extension replaced by ".kkdebug"):
    // written when the code carries lines, else an older one is removed so no stale lines are read.
    const size_t slash = out.rfind('/'), dot = out.rfind('.');
    const std::string side = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? out.substr(0, dot) : out) + ".kkdebug";
    const std::vector<uint8_t> lines = datafile::DataFile_DebugSideFile(desc);
    if (lines.empty()) {
        std::remove(side.c_str());
    } else if (!datafile::DataFile_WriteBytes(side, lines)) {
        std::fprintf(stderr, "datafile: cannot write %s\n", side.c_str());
        return 1;
    }
    return 0;
}

const char* Or(const char* text, const char* none) { return text ? text : none; }

// Every field of every sprite, as loaded.
void DumpSprites()
{
    for (int32_t i = 0; i < Sprite_TableSize(); ++i) {
        const CSprite* s = Sprite_GetByIndex(i);
        if (!s) continue;
        std::printf("sprite %d \"%s\": %dx%d origin %d,%d bbox %g,%g,%g,%g mode %d, precise %d rotated %d, transparent %d "
                    "smooth %d preload %d, speed %g type %d, frames %d, masks %d%s\n",
                    i, Sprite_GetName(i), s->width, s->height, s->xOrigin, s->yOrigin, s->bboxLeft, s->bboxTop, s->bboxRight,
                    s->bboxBottom, s->bboxMode, s->precise, s->rotatedRect, s->transparent, s->smooth, s->preload,
                    s->playbackSpeed, s->playbackSpeedType, s->frameCount, s->dataMaskCount,
                    s->separateMasks ? " (per frame)" : "");
        for (int f = 0; f < s->frameCount; ++f)
            if (const TPageEntry* e = s->GetPageEntry(f))
                std::printf("  frame %d: source %d,%d %dx%d, target %d,%d %dx%d, frame %dx%d, texture %d\n", f, e->sourceX,
                            e->sourceY, e->sourceWidth, e->sourceHeight, e->targetX, e->targetY, e->targetWidth,
                            e->targetHeight, e->boundingWidth, e->boundingHeight, e->texturePage);
        const int maskBytes = s->height * ((s->width + 7) >> 3);
        for (int m = 0; s->dataMasks && m < s->dataMaskCount; ++m) {
            std::printf("  mask %d:", m);
            for (int k = 0; k < maskBytes; ++k) std::printf(" %02x", s->dataMasks[size_t(m) * size_t(maskBytes) + size_t(k)]);
            std::printf("\n");
        }
        if (const CNineSliceData* n = s->nineSlice)
            std::printf("  nine-slice %d,%d,%d,%d enabled %d modes %d %d %d %d %d\n", n->left, n->top, n->right, n->bottom,
                        n->enabled, n->tileMode[0], n->tileMode[1], n->tileMode[2], n->tileMode[3], n->tileMode[4]);
    }
}

void DumpTextureGroups()
{
    auto list = [](const std::vector<int32_t>& v) {
        std::string text;
        for (int32_t x : v) text += (text.empty() ? "" : " ") + std::to_string(x);
        return text;
    };
    for (int g = 0; g < TextureGroup_Count(); ++g) {
        const TextureGroup* t = TextureGroup_Get(g);
        std::printf("texture group %d \"%s\": load type %d, directory \"%s\", extension \"%s\", textures [%s], sprites [%s], "
                    "fonts [%s], tilesets [%s]\n",
                    g, t->name, t->loadType, t->directory, t->extension, list(t->textures).c_str(), list(t->sprites).c_str(),
                    list(t->fonts).c_str(), list(t->tilesets).c_str());
    }
    if (const TPageEntry* e = EmbeddedImage_FindFallback()) std::printf("fallback image: texture %d\n", e->texturePage);
}

int Dump(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!datafile::DataFile_ReadBytes(path, &bytes)) {
        std::fprintf(stderr, "datafile: cannot read %s\n", path.c_str());
        return 1;
    }
    // What the load takes, the program's own teardown gives back when the dump ends either way
    // (its console lines are no part of the dump).
    struct Unload {
        ~Unload()
        {
            Console_SetSilent(true);
            Runner_Shutdown();
            Run_ResetGlobals();
            Console_SetSilent(false);
        }
    } unload;
    Console_SetSilent(true);
    Variable_BuiltIn_Init();
    DataFile_Hold(bytes.data(), bytes.size());
    const bool ok = PreScanGameData(g_pWADBaseAddress, uint64_t(g_WADSize)) && LoadGameData();
    Console_SetSilent(false);
    if (!ok) {
        std::fprintf(stderr, "datafile: %s: %s\n", path.c_str(), DataFile_Error().c_str());
        return 1;
    }
    const GameHeader& h = g_GameHeader;
    std::printf("file %s, %llu bytes\n", path.c_str(), (unsigned long long)bytes.size());
    std::printf("header: game \"%s\", display \"%s\", config \"%s\", bytecode %d, major %d, game id %d\n", Or(h.gameName, ""),
                Or(h.displayName, "Made with Playforge"), h.configName, h.bytecodeVersion, h.majorVersion, h.gameId);
    std::printf("        window %dx%d flags 0x%x, fps %g, last instance id %d, last tile id %d, room order %d\n", h.windowWidth,
                h.windowHeight, h.infoFlags, h.fps, h.lastInstanceId, h.lastTileId, Room_OrderCount());
    std::printf("chunks:\n");
    for (const DataChunk& c : DataFile_Chunks()) {
        const DataChunkHandler* handler = DataFile_Handler(c.tag);
        std::printf("  %s  offset %10llu  length %10u  %s\n", DataTag_Text(c.tag).c_str(), (unsigned long long)(c.offset - 8),
                    c.length, handler ? handler->owner : "unrecognised");
    }
    std::printf("resources: rooms %d, scripts %d, code entries %d, global init %d, strings %d, languages %d x %d texts,\n",
                Room_Number(), Script_Count(), Binding_CodeCount(), g_GlobalInitCount, DataFile_StringCount(), Language_Count(),
                Language_EntryCount());
    std::printf("           constants %zu, texture pages %d, texture entries %d, functions %d, variables %d, built-ins %d\n",
                g_Options.constantNames.size(), Binding_TexturePageCount(), Binding_TextureEntryCount(), Binding_FunctionCount(),
                Binding_VariableCount(), BuiltinTable_Count());
    // The internal object type made after loading is not one of the file's.
    const int32_t objects = DataFile_FindChunk(DataTag("OBJT")) ? Object_InternalIndex() : 0;
    std::printf("           object types %d, timelines %d, paths %d, backgrounds %d, tagged assets %d with %d tags\n",
                objects, DataFile_FindChunk(DataTag("TMLN")) ? TimeLine_Count() : 0, Path_Number(), Background_Number(),
                TagManager::AssetCount(), TagManager::TagCount());
    std::printf("           sprites %d, texture groups %d\n", Sprite_Count(), TextureGroup_Count());
    DumpSprites();
    DumpTextureGroups();
    std::printf("           fonts %d\n", Font_Count());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc >= 5 && std::strcmp(argv[1], "build") == 0 && std::strcmp(argv[3], "-o") == 0) {
        bool allowUnknown = false, noRooms = false;
        for (int i = 5; i < argc; ++i) {
            if (std::strcmp(argv[i], "--allow-unknown-functions") == 0) allowUnknown = true;
            else if (std::strcmp(argv[i], "--no-rooms") == 0) noRooms = true;
            else return Usage();
        }
        const int code = Build(argv[2], argv[4], allowUnknown, noRooms);
        BuiltinTable_Free();
        return code;
    }
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "builtins") == 0) {
        const int code = Builtins();
        BuiltinTable_Free();
        return code;
    }
    return Usage();
}

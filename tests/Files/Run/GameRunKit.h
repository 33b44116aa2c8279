// A builder-made game run through the real start-up and frame loop on the headless host with its
// virtual clock. Every event of object type "Rec" runs one compiled handler that records
// "frame:type:subtype:id" and then calls the test's hook; a global script places the instances
// the test asks for into the room resources before the first room starts.
#pragma once

#include "Compat/FileSystem/FileSystem.h"
#include "Compat/Host/Host.h"
#include "Files/Code/Code_Link.h"
#include "Files/Object/Object_Class.h"
#include "Files/Run/Room_Resource.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Platform/MemoryManager.h"
#include "Platform/Timing.h"
#include "Win32/PlayforgeM.h"
#include "tools/datafile/Datafile_Builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace gamerun {

struct Placement {
    int room, object, x, y, id;
};

struct Recorded {
    int64_t frame;
    int type, subtype, id;
    int64_t time;                                   // Timing_Time when it ran
};

inline std::vector<Recorded>& Events()
{
    static std::vector<Recorded> events;
    return events;
}
inline std::function<void(CInstance* self, int type, int subtype)>& OnEvent()
{
    static std::function<void(CInstance*, int, int)> hook;
    return hook;
}
inline std::vector<Placement>& Placements()
{
    static std::vector<Placement> placements;
    return placements;
}

inline void RecordEvent(CInstance* self, CInstance*)
{
    Events().push_back({Host_FrameNumber(), EventContext.eventType, EventContext.eventNumber, self ? self->id : -1, Timing_Time()});
    if (OnEvent()) OnEvent()(self, EventContext.eventType, EventContext.eventNumber);
}

inline RValue& PlaceInstances(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    for (const Placement& p : Placements()) {
        RoomInstanceRecord s;
        s.x = p.x;
        s.y = p.y;
        s.objectIndex = p.object;
        s.id = p.id;
        Room_Data(p.room)->instanceRecords.push_back(s);
    }
    return result;
}

inline int& GameEndCodeRuns()
{
    static int runs = 0;
    return runs;
}
inline RValue& CountGameEndCode(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    ++GameEndCodeRuns();
    return result;
}

// Code entries: 0 the recorder (every event), 1 the placement script (global init), 2 a script
// that counts its runs (for the game-end code list).
inline void BindLink()
{
    static CompiledScriptEntry entries[3] = {
        {"pfl_Object_Rec_Event", reinterpret_cast<void*>(&RecordEvent), nullptr},
        {"pfl_GlobalScript_Place", reinterpret_cast<void*>(&PlaceInstances), nullptr},
        {"pfl_GlobalScript_GameEnd", reinterpret_cast<void*>(&CountGameEndCode), nullptr},
    };
    static ScriptLink link{};
    link.compiledScriptCount = 3;
    link.compiledScripts = entries;
    g_pScriptLink = &link;
}

// Every (type, subtype) the recorder handles.
inline std::vector<datafile::EventDesc> RecorderEvents(std::vector<std::pair<int, int>> keys)
{
    std::vector<datafile::EventDesc> events;
    for (auto [type, subtype] : keys) events.push_back({type, subtype, 0});
    return events;
}

// Adds a sprite of one opaque size x size frame, on a page of its own, with its full box; its index.
inline int32_t AddOpaqueSprite(datafile::DataDesc& desc, const char* name, int size)
{
    std::vector<uint8_t> page(16 + size_t(size) * size_t(size) * 4, 0xFF);
    const uint32_t header[4] = {0x20574152u, uint32_t(size), uint32_t(size), 0};
    std::memcpy(page.data(), header, sizeof header);
    desc.pages.push_back({page, uint32_t(size), uint32_t(size), 0});
    const uint16_t s = uint16_t(size);
    desc.textureEntries.push_back({0, 0, s, s, 0, 0, s, s, s, s, int16_t(desc.pages.size() - 1)});
    datafile::SpriteDesc sprite;
    sprite.name = name;
    sprite.width = sprite.height = size;
    sprite.bboxRight = sprite.bboxBottom = size - 1;
    sprite.frames = {int32_t(desc.textureEntries.size() - 1)};
    desc.sprites.push_back(sprite);
    return int32_t(desc.sprites.size() - 1);
}

class GameRun : public testing::Test {
protected:
    void SetUp() override
    {
        // Parameterised tests are named "Name/N": one folder per case, not a folder below a missing one.
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        folder = testing::TempDir() + "gamerun_" + name;
        FS_MakeDirectory(folder.c_str());
        desc.header.gameName = "Run Test";
        desc.header.fps = 30;
        desc.rooms = {{true, "rm_first"}, {true, "rm_second"}};
        desc.roomOrder = {0, 1};
        desc.code = {{"pfl_Object_Rec_Event", {}, 0, 0}, {"pfl_GlobalScript_Place", {}, 0, 0},
                     {"pfl_GlobalScript_GameEnd", {}, 0, 0}};
        desc.globalInit = {1};
        BindLink();
        Events().clear();
        HostOptions host;
        host.kind = HostBackendKind::Headless;
        Host_Init(host);
    }
    void TearDown() override
    {
        OnEvent() = nullptr;
        Host_Shutdown();
    }

    // Writes the game, runs `frames` main-loop turns (or until the game ends); the exit code.
    int Run(int frames, const std::string& options = "", const std::string& script = "")
    {
        if (!script.empty()) {
            // The host again, driven by the input script.
            const std::string path = folder + "/input.txt";
            EXPECT_TRUE(datafile::DataFile_WriteBytes(path, std::vector<uint8_t>(script.begin(), script.end())));
            Host_Shutdown();
            HostOptions host;
            host.kind = HostBackendKind::Headless;
            host.inputScript = path;
            Host_Init(host);
        }
        const std::string game = folder + "/game.win";
        EXPECT_TRUE(datafile::DataFile_WriteBytes(game, datafile::DataFile_Build(desc)));
        Program_SetHeadlessLastFrame(frames - 1);
        const std::string line = "-game \"" + game + "\" -debugoutput \"" + folder + "/trace.txt\" " + options;
        return Program_Main(line.c_str(), (folder + "/map-creator").c_str());
    }

    std::string Trace()
    {
        uint32_t size = 0;
        uint8_t* bytes = FS_ReadWholeFile((folder + "/trace.txt").c_str(), &size);
        std::string text(reinterpret_cast<char*>(bytes), size);
        MemoryManager::Free(bytes);
        return text;
    }

    // The recorded events as "type:subtype:id" of one frame (all frames: -1).
    static std::vector<std::string> Of(int64_t frame)
    {
        std::vector<std::string> out;
        for (const Recorded& r : Events())
            if (frame < 0 || r.frame == frame)
                out.push_back(std::to_string(r.type) + ":" + std::to_string(r.subtype) + ":" + std::to_string(r.id));
        return out;
    }

    datafile::DataDesc desc;
    std::string folder;
};

} // namespace gamerun

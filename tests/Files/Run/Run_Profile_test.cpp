// A bytecode game run through the real start-up and frame loop on the headless host: the profile
// dump names the game's events, scripts and built-ins, and the engine phases they ran in.
#include "tests/Files/Run/GameRunKit.h"

#include "Files/Code/Code_Main.h"
#include "Files/Debug/Debug_Profiler.h"
#include "tools/assembler/Asm_Assembler.h"

#include <fstream>
#include <sstream>

namespace {

const char* kGame = R"(
.script counter
    push.d 2
    ret.v
.code obj_worker_step
    push.d -3
    call.i abs 1
    popz.v
    call.i counter 0
    popz.v
    exit.i
)";

class DebugGameRun : public gamerun::GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        // The game's own bytecode runs, as the runner runs it.
        g_CompiledBuild = false;
        g_pScriptLink = nullptr;
        desc.code.clear();
        desc.globalInit.clear();
        desc.header.debuggerDisabled = 0;
        datafile::BytecodeDesc b;
        std::string error;
        ASSERT_TRUE(kkasm::Assemble(kGame, "game.s", &b, &error)) << error;
        datafile::DataDesc_AddBytecode(&desc, b);
        datafile::ObjectDesc worker;
        worker.name = "obj_worker";
        worker.events.push_back({3, 0, 1});   // Step: code 1
        desc.objects = {worker};
        datafile::RoomInstanceDesc at;
        at.object = 0;
        at.id = 100001;
        desc.rooms[0].instances = {at};
    }
    void TearDown() override
    {
        g_CompiledBuild = true;
        GameRun::TearDown();
    }
};

// Rows of the table: each row's first word.
std::vector<std::string> Rows(const std::string& text)
{
    std::vector<std::string> rows;
    std::istringstream in(text);
    std::string line;
    bool table = false;
    while (std::getline(in, line)) {
        if (line.rfind("CALL", 0) == 0) {
            table = true;
            continue;
        }
        if (table && !line.empty()) rows.push_back(line.substr(0, line.find(' ')));
    }
    return rows;
}

TEST_F(DebugGameRun, ProfileDumpNamesTheGamesEventsScriptsAndBuiltins)
{
    const std::string dump = folder + "/profile.txt";
    EXPECT_EQ(Run(45, "-profiledump \"" + dump + "\" 1"), 0);
    std::ifstream file(dump);
    ASSERT_TRUE(file.good()) << Trace();
    std::stringstream text;
    text << file.rdbuf();
    const std::string s = text.str();
    EXPECT_EQ(s.rfind("Run Test (Win32)\n", 0), 0u) << s;
    EXPECT_NE(s.find("Frame Count:"), std::string::npos) << s;
    const std::vector<std::string> rows = Rows(s);
    for (const char* name : {"[DoAStep]", "[HandleStep]", "[DrawRoom]", "obj_worker_step", "counter", "abs"})
        EXPECT_NE(std::find(rows.begin(), rows.end(), name), rows.end()) << name << "\n" << s;
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "<?>"), rows.end()) << s;
}

} // namespace

// A bytecode game run through the real start-up and frame loop on the headless host: an IDE on
// another thread drives it through the debugger link (breakpoint, a local, a step, resume), and
// the profile dump names the game's events, scripts and built-ins, and the engine phases.
#include "tests/Files/Run/GameRunKit.h"
#include "tests/Files/Debug/DebugLinkKit.h"
#include "tests/Files/Debug/SideFileKit.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Main.h"
#include "Files/Debug/Debug_Profiler.h"
#include "tools/assembler/Asm_Assembler.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace {

// The order matters: counter is assembled first and becomes code 0, the step event becomes code 1,
// the index SetUp binds to the event. The local n ends up as 3, which the debugger test reads
// back.
const char* kGame = R"(
.script counter
    push.d 2
    ret.v
.code obj_worker_step
    .local n
    push.d -3
    call.i abs 1
    pop.v.v local.n
    call.i counter 0
    popz.v
    push.v local.n
    popz.v
    exit.i
)";
// The step event's source: lines start at offsets 0, 28 and 40.
const char* kStepSource = "n = abs(-3);\ncounter();\nn;";
constexpr int32_t kLine2 = 28, kLine3 = 40;

class DebugGameRun : public gamerun::GameRun {
protected:
    void SetUp() override
    {
        // The base set-up has to run first: the lines below replace parts of desc and already
        // index rooms[0].
        GameRun::SetUp();
        // The game's own bytecode runs, as the runner runs it.
        g_CompiledBuild = false;
        g_pScriptLink = nullptr;
        // The description's own code is dropped before the assembled code is added, so that the
        // indices start at 0 and the step event is code 1.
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
        // The flag is process-wide, so it is put back for tests of other fixtures in the same
        // program.
        g_CompiledBuild = true;
        GameRun::TearDown();
    }
};

// Rows of the table: each row's first word.
std::vector<std::string> Rows(const std::string& text)
{
    // Lines before the one that starts with CALL are ignored, so the dump's title and totals never
    // count as rows. A row without a space is taken whole, since substr accepts npos as the
    // length.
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
    // The path is quoted on the command line so that a folder with spaces stays one argument.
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
    // Finding the expected names is not enough: a row called <?> would mean some entry was listed
    // without its name.
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "<?>"), rows.end()) << s;
}

// ---- The engine phases ---------------------------------------------------------------------------

// Calls a built-in of the table as compiled code does, with self as the instance.
double CallByName(const char* name, CInstance* self, std::vector<RValue> args)
{
    int id = -1;
    // A name missing from the table gives -1 and no call, while a result that is not a number
    // gives 0. The event handlers below ignore both, so a built-in that did not run shows up only
    // as a missing phase row.
    if (!BuiltinTable_Find(name, &id)) return -1;
    RValue result;
    result.kind = RVK_UNDEFINED;
    BuiltinTable_CallByIndex(id, result, self, self, int(args.size()), args.data());
    const double r = RValue_GetKind(&result) == RVK_NUMBER ? result.real : 0;
    // The number is copied out before this, because the result may hold a reference that has to be
    // released here.
    RValue_FreeIfRef(&result);
    return r;
}

// A room with a physics world: a precisely masked instance asks for a collision with another,
// draws a sprite in its Draw event, and the other is drawn from its sprite.
class PhaseGameRun : public gamerun::GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        desc.header.debuggerDisabled = 0;
        const int32_t sprite = gamerun::AddOpaqueSprite(desc, "spr_block", 8);
        desc.sprites[size_t(sprite)].collisionKind = 1;
        // Eight bytes of 0xFF are 64 set bits, a completely solid mask for the 8-pixel sprite.
        desc.sprites[size_t(sprite)].masks = {std::vector<uint8_t>(8, 0xFF)};
        datafile::ObjectDesc seeker;
        seeker.name = "obj_seeker";
        seeker.sprite = sprite;
        seeker.events = gamerun::RecorderEvents({{EVENT_STEP, 0}, {EVENT_DRAW, 0}});
        datafile::ObjectDesc block;
        block.name = "obj_block";
        block.sprite = sprite;
        desc.objects = {seeker, block};
        desc.rooms[0].physicsWorld = true;
        // The two instances share one sprite and stand 2 pixels apart on both axes, so their
        // 8-pixel boxes overlap and the collision question goes on to the precise masks. Moving
        // them 8 or more apart would lose that phase.
        gamerun::Placements() = {{0, 0, 40, 40, 100001}, {0, 1, 42, 42, 100002}};
        gamerun::OnEvent() = [](CInstance* self, int type, int) {
            if (type == EVENT_STEP) CallByName("place_meeting", self, {RValue(double(self->x)), RValue(double(self->y)), RValue(1.0)});
            if (type == EVENT_DRAW) CallByName("draw_sprite", self, {RValue(0.0), RValue(0.0), RValue(10.0), RValue(10.0)});
        };
        ::setenv("XDG_DATA_HOME", (folder + "/xdg").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("XDG_DATA_HOME");
        // The placements are reached through a free function and outlive the fixture, so they have
        // to be emptied by hand.
        gamerun::Placements().clear();
        GameRun::TearDown();
    }
    std::string SaveFile(const char* name) const { return folder + "/xdg/Run Test/" + name; }
};

// A bare dump file name lands in the save area; the dump names every phase the frame opened.
TEST_F(PhaseGameRun, ProfileDumpInTheSaveAreaNamesTheEnginePhases)
{
    EXPECT_EQ(Run(40, "-profiledump profile.txt 1"), 0);
    std::ifstream file(SaveFile("profile.txt"));
    ASSERT_TRUE(file.good()) << Trace();
    std::stringstream text;
    text << file.rdbuf();
    const std::vector<std::string> rows = Rows(text.str());
    for (const char* name : {"[Collision_Instance]", "[Compute_BoundingBox]", "[PreciseCollision]", "[PhysicsWorldUpdate]",
                             "[ParticleSystem_UpdateAll]", "[DrawTheRoom]", "[SpriteDraw]", "[SpriteDrawSimple]",
                             "[Start_Frame]", "[End_Frame]"})
        EXPECT_NE(std::find(rows.begin(), rows.end(), name), rows.end()) << name << "\n" << text.str();
    // The working folder must stay without the file; otherwise the bare name was taken as an
    // ordinary relative path.
    EXPECT_FALSE(std::ifstream(folder + "/profile.txt").good());
}

// A game whose data disables the debugger has no profiler: no dump, and the console says why.
TEST_F(PhaseGameRun, ProfileDumpOfAGameWithoutDebuggerIsRefusedOnTheConsole)
{
    desc.header.debuggerDisabled = 1;
    testing::internal::CaptureStdout();
    // The refusal is not an error of the game: the run still ends with 0.
    EXPECT_EQ(Run(5, "-profiledump profile.txt 1"), 0);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(std::ifstream(SaveFile("profile.txt")).good());
    EXPECT_NE(console.find("No profile dump: this game's data disables the debugger and the profiler\n"), std::string::npos)
        << console;
}

// ---- Through the debugger link -------------------------------------------------------------------

struct Ide {
    NetSocket socket = kNetInvalidSocket;
    // One receive may deliver only part of the data, so it is repeated until n bytes are there. A
    // closed socket, an error or a timeout ends it early, and callers recognise that by a result
    // shorter than n.
    std::vector<uint8_t> Read(size_t n)
    {
        std::vector<uint8_t> bytes(n);
        size_t got = 0;
        for (int turn = 0; turn < 100 && got < n; ++turn) {
            const int r = Net_Recv(socket, bytes.data() + got, int(n - got));
            if (r <= 0) break;
            got += size_t(r);
        }
        bytes.resize(got);
        return bytes;
    }
    void Send(const std::vector<uint8_t>& packet) { Net_Send(socket, packet.data(), int(packet.size())); }
    std::vector<uint8_t> Ask(const std::vector<uint8_t>& packet)
    {
        Send(packet);
        std::vector<uint8_t> reply = Read(8);
        // The word at offset 4 is the length of the whole reply, these 8 bytes included. A value
        // below 8 would wrap around in the subtraction below, and one above 16 MB would ask for an
        // absurd buffer; then only the header is returned. A length of 40 makes the next read 32
        // bytes.
        if (reply.size() < 8 || Word(reply, 4) < 8 || Word(reply, 4) > (1u << 24)) return reply;
        std::vector<uint8_t> rest = Read(Word(reply, 4) - 8);
        reply.insert(reply.end(), rest.begin(), rest.end());
        return reply;
    }
};

std::vector<uint8_t> Packet(uint32_t command, const DebugWriter& body)
{
    DebugWriter w;
    w.U32(kDebugMagic);
    w.U32(kDebugRequestWord);
    w.U32(0);
    w.U32(command);
    w.Raw(body.bytes.data(), body.bytes.size());
    // The length at offset 8 is written as 0 first and filled in once the body is there. It counts
    // the 16 header bytes too: the 20-byte breakpoint body makes a packet of 36.
    w.Patch(8, uint32_t(w.bytes.size()));
    return w.bytes;
}

// The code address of an object's event, from the game information the runner sends (command 2).
uint64_t EventAddress(const std::vector<uint8_t>& b, const std::string& object, int eventType)
{
    // The records vary in length, so everything before the wanted event has to be read in order. A
    // read past the end moves the position to the end and yields 0, which stops the loops on a
    // cut-off reply; the result is then 0, meaning not found. A text's length includes its
    // terminating zero.
    size_t at = 12 + 4 + 4 + 4;   // the header, then the version block
    auto u32 = [&]() -> uint32_t { if (at + 4 > b.size()) return at = b.size(), 0; const uint32_t v = Word(b, at); at += 4; return v; };
    auto text = [&]() { const uint32_t n = u32(); std::string s; if (n && at + n <= b.size()) s.assign(reinterpret_cast<const char*>(b.data() + at), n - 1); at += n; return s; };
    if (u32() != 0x434F4445u) return 0;
    for (uint32_t i = 0, n = u32(); i < n && at < b.size(); ++i) {
        u32();
        text();
    }
    if (u32() != 0x4F424A5Fu) return 0;
    for (uint32_t o = 0, n = u32(); o < n && at < b.size(); ++o) {
        for (int k = 0; k < 6; ++k) u32();
        const std::string name = text();
        for (int type = 0; type < 15; ++type)
            for (uint32_t e = 0, events = u32(); e < events && at < b.size(); ++e) {
                u32();
                u32();
                const uint64_t address = uint64_t(u32()) | uint64_t(u32()) << 32;
                text();
                if (name == object && type == eventType) return address;
            }
    }
    return 0;
}

TEST_F(DebugGameRun, AnIdeStopsTheGameAtABreakpointReadsALocalStepsAndResumes)
{
    ASSERT_TRUE(datafile::DataFile_WriteBytes(folder + "/game.kkdebug",
                                              sidefile::Build({{1, kStepSource, {{0, 0}, {kLine2, 12}, {kLine3, 23}}}, {0, "return 2;", {{0, 0}}}})));
    Debug_Reset();
    // Port 0 lets the system choose a free port; the client takes the real one from the listening
    // socket below.
    ASSERT_TRUE(Debug_CreateServer(0));
    g_DebugLink.waitForDebugger = true;   // start-up waits for the IDE's breakpoints
    Ide ide;
    ide.socket = Net_CreateStream();
    // The timeouts keep a silent runner from blocking the client thread, and with it the join, for
    // ever.
    Net_SetTimeouts(ide.socket, 5000, 5000);
    uint32_t loopback = 0;
    ASSERT_TRUE(Net_ParseDotted("127.0.0.1", &loopback));
    ASSERT_EQ(Net_Connect(ide.socket, loopback, uint16_t(g_DebugLink.server->m_listen->m_port)), 0);

    // Only the client thread writes this and the test reads it after the join, so no lock is
    // needed. The initial values stand for steps that were never reached.
    struct Seen {
        uint64_t address = 0;
        std::vector<int32_t> stops;
        double local = -1;
    } seen;
    // Run occupies the test's thread, so the IDE needs its own. Fatal assertions stay before this
    // point: they return from the test, and destroying a thread that was not joined ends the
    // process.
    std::thread client([&] {
        if (ide.Read(18).size() != 18) return;   // the server's greeting, served by the start-up wait
        ide.Send(Words({kClientSignature1, kClientSignature2, 16}));
        if (ide.Read(12).size() != 12) return;
        const std::vector<uint8_t> info = ide.Ask(Request(2, {}));
        seen.address = EventAddress(info, "obj_worker", 3);
        DebugWriter breakpoint;
        breakpoint.U32(1);
        breakpoint.U64(seen.address + kLine2);
        breakpoint.U32(1);
        breakpoint.U32(0);
        ide.Send(Packet(9, breakpoint));
        DebugWriter flags;
        flags.U32(0);
        auto held = [&] {
            // Running data until the game holds at the breakpoint (answered once per frame).
            for (int turn = 0; turn < 200; ++turn) {
                const std::vector<uint8_t> r = ide.Ask(Packet(11, flags));
                if (r.size() >= 40 && Word(r, 12) == 1) return int32_t(Word(r, 36));
                if (r.size() < 16) return -1;
            }
            return -1;
        };
        seen.stops.push_back(held());
        DebugWriter watch;
        watch.U32(1);
        watch.U32(9);
        datafile::BytecodeDesc b;
        std::string error;
        if (kkasm::Assemble(".code expression\npush.v local.n\nret.v\n", "watch.s", &b, &error)) {
            Debug_WriteString(watch, "gml_Expression");
            watch.U32(uint32_t(b.code[0].words.size() * 4));
            for (uint32_t w : b.code[0].words) watch.U32(w);
            watch.U32(uint32_t(b.variables.size()));
            for (const datafile::VariableDesc& v : b.variables) {
                Debug_WriteString(watch, v.name.c_str());
                watch.U32(uint32_t(v.uses.size()));
                for (const datafile::CodeWord& use : v.uses) {
                    watch.U32(0);
                    watch.U32(use.offset - 4);
                }
            }
            for (int k = 0; k < 3; ++k) watch.U32(0);
            const std::vector<uint8_t> r = ide.Ask(Packet(10, watch));
            // The value's kind is at 20 and its double at 24 to 31, hence the 32 bytes. It is
            // copied because the byte buffer promises no alignment for a double.
            if (r.size() >= 32 && Word(r, 20) == RVK_NUMBER) std::memcpy(&seen.local, r.data() + 24, 8);
        }
        ide.Send(Request(6, {1}));                 // step over the call
        // Stepping over the call must land on 40; a stop inside counter would report an offset of
        // that script instead.
        seen.stops.push_back(held());
        // The body holds a 4-byte count and an 8-byte address, so offset 12 is the word that
        // switched the breakpoint on. Left on, it would stop the next frame's Step event with no
        // IDE there to resume it.
        breakpoint.Patch(12, 0);                   // off again, then resume
        ide.Send(Packet(9, breakpoint));
        ide.Send(Request(4, {}));
        Net_Close(ide.socket);
    });
    const int code = Run(40);
    client.join();
    Debug_Reset();
    EXPECT_EQ(code, 0);
    EXPECT_NE(seen.address, 0u);
    EXPECT_EQ(seen.stops, (std::vector<int32_t>{kLine2, kLine3})) << Trace();
    EXPECT_EQ(seen.local, 3);
}

} // namespace

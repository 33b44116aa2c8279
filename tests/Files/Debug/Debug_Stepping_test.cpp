// The interpreter held by the debugger, driven as an IDE drives it: a client on another thread
// sets breakpoints, reads the held call, evaluates watches against its locals, steps and resumes,
// while the main thread runs the script and serves the link from inside the paused loop.
#include "DebugLinkKit.h"
#include "SideFileKit.h"

#include "tests/tools/assembler/AsmKit.h"

#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/VM_Opcodes.h"
#include "Files/Data/Data_File.h"

#include <cstring>
#include <thread>

namespace {

// main sets n, calls helper, adds 1 to n and returns it.
const char* kGame = R"(
.script helper
    push.d 1
    ret.v
.script main
    .local n
    push.d 10
    pop.v.d local.n
    call.i helper 0
    popz.v
    push.v local.n
    push.d 1
    add.d.v
    pop.v.v local.n
    push.v local.n
    ret.v
)";
// Instruction offsets of main by source line (1: 0, 2: 20, 3: 32, 4: 64) and helper's one line.
const char* kMainSource = "n = 10;\nhelper();\nn = n + 1;\nreturn n;";
constexpr int32_t kLine2 = 20, kLine3 = 32;

// Runs main; a script error is reported and gives undefined, so the IDE thread is always joined.
RValue RunMain()
{
    try {
        return Asm_Run("main");
    } catch (const KKPFLException& e) {
        const RValue* m = RValue_GetKind(&e.m_value) == RVK_OBJECT && e.m_value.obj ? e.m_value.obj->FindVarSlotByName("message") : nullptr;
        ADD_FAILURE() << "main raised: " << (m && m->AsString() ? m->AsString() : "<no message>");
    }
    return RValue();
}

CCode* CodeOf(const char* script) { return Script_GetByIndex(Script_FindIndex(script))->GetCode(); }

// An expression as the IDE sends it (watch id first for request 10).
void AddWatch(DebugWriter& w, const std::string& source)
{
    datafile::BytecodeDesc b;
    std::string error;
    ASSERT_TRUE(kkasm::Assemble(".code expression\n" + source, "watch.s", &b, &error)) << error;
    const std::vector<uint32_t>& words = b.code[0].words;
    Debug_WriteString(w, "gml_Expression");
    w.U32(uint32_t(words.size() * 4));
    for (uint32_t word : words) w.U32(word);
    w.U32(uint32_t(b.variables.size()));
    for (const datafile::VariableDesc& v : b.variables) {
        Debug_WriteString(w, v.name.c_str());
        w.U32(uint32_t(v.uses.size()));
        for (const datafile::CodeWord& use : v.uses) {
            w.U32(0);
            w.U32(use.offset - 4);
        }
    }
    w.U32(0);   // functions
    w.U32(0);   // strings
    w.U32(0);   // string pushes
}

std::vector<uint8_t> Packet(uint32_t command, const DebugWriter& body)
{
    DebugWriter w;
    w.U32(kDebugMagic);
    w.U32(kDebugRequestWord);
    w.U32(0);
    w.U32(command);
    w.Raw(body.bytes.data(), body.bytes.size());
    w.Patch(8, uint32_t(w.bytes.size()));
    return w.bytes;
}

double F64At(const std::vector<uint8_t>& b, size_t at)
{
    double d = 0;
    if (at + 8 <= b.size()) std::memcpy(&d, b.data() + at, 8);
    return d;
}

struct DebugStepping : DebugLink {
    void SetUp() override
    {
        DebugLink::SetUp();
        const std::vector<uint8_t> side = sidefile::Build({{1, kMainSource, {{0, 0}, {kLine2, 8}, {kLine3, 18}, {64, 29}}},
                                                            {0, "return 1;", {{0, 0}}}});
        ASSERT_TRUE(DebugInfo_Load(side.data(), side.size()));
        ASSERT_TRUE(Asm_Load(kGame));
        ASSERT_NE(CodeOf("main")->m_pVMDebugInfo, nullptr);
    }
    void TearDown() override
    {
        Debug_ClearBreakpoints();
        DebugLink::TearDown();
        DebugInfo_Free();   // the side file goes as with a data-file unload, and the line tables
        DebugInfo_ResetLineTables();   // made from its texts
    }

    uint32_t* WordAt(const char* script, int32_t offset)
    {
        return reinterpret_cast<uint32_t*>(CodeOf(script)->m_pVM->m_pBuffer + offset);
    }
    void SetBreakpoint(uint32_t* address, bool on)
    {
        DebugWriter body;
        body.U32(1);
        body.U64(uint64_t(uintptr_t(address)));
        body.U32(on ? 1 : 0);
        body.U32(0);   // no condition
        Send(Packet(9, body));
        const int before = VM_BreakpointCount();
        ServeUntil([&] { return VM_BreakpointCount() != before; });
    }
    // The reply to a request, read on the IDE's thread (the main thread serves the link).
    std::vector<uint8_t> AskFromIde(const std::vector<uint8_t>& packet)
    {
        if (Net_Send(client, packet.data(), int(packet.size())) != int(packet.size())) return {};
        std::vector<uint8_t> reply = Read(8);
        if (reply.size() < 8) return reply;
        const uint32_t length = Word(reply, 4);
        if (length < 8 || length > 1 << 20) return reply;
        std::vector<uint8_t> rest = Read(length - 8);
        reply.insert(reply.end(), rest.begin(), rest.end());
        return reply;
    }
    // Request 11 while held: the held code's buffer and the offset of its next instruction.
    // A step resumes the game until it stops again, so the first asks after one may find it still
    // running: ask again (a bounded number of times) until it answers as held.
    std::pair<uint64_t, int32_t> Held()
    {
        DebugWriter flags;
        flags.U32(0);
        for (int ask = 0; ask < 1000; ++ask) {
            const std::vector<uint8_t> r = AskFromIde(Packet(11, flags));
            if (r.size() < 16) break;
            if (Word(r, 12) != 1) continue;
            if (r.size() < 40) break;
            return {uint64_t(Word(r, 28)) | uint64_t(Word(r, 32)) << 32, int32_t(Word(r, 36))};
        }
        return {0, -1};
    }
    double Watch(const std::string& source)
    {
        DebugWriter body;
        body.U32(1);
        body.U32(7);
        AddWatch(body, source);
        const std::vector<uint8_t> r = AskFromIde(Packet(10, body));
        if (r.size() < 24 || Word(r, 16) != 7 || Word(r, 20) != RVK_NUMBER) return -1;
        return F64At(r, 24);
    }
};

TEST_F(DebugStepping, BreakpointStopsStepsOverACallAndWatchesShareTheHeldLocals)
{
    uint32_t* line2 = WordAt("main", kLine2);
    const uint32_t original = *line2;
    SetBreakpoint(line2, true);   // armed before main was ever decoded
    ASSERT_EQ(*line2, VM_BREAKPOINT_WORD);

    std::vector<std::pair<uint64_t, int32_t>> stops;
    std::vector<double> watches;
    std::thread ide([&] {
        stops.push_back(Held());
        watches.push_back(Watch("push.v local.n\nret.v\n"));
        const std::vector<uint8_t> over = Request(6, {1});
        Net_Send(client, over.data(), int(over.size()));
        stops.push_back(Held());   // answered at the next stop
        watches.push_back(Watch("push.d 5\npop.v.d local.n\npush.v local.n\nret.v\n"));
        const std::vector<uint8_t> resume = Request(4, {});
        Net_Send(client, resume.data(), int(resume.size()));
    });
    RValue result = RunMain();
    ide.join();

    const uint64_t buffer = uint64_t(uintptr_t(CodeOf("main")->m_pVM->m_pBuffer));
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0], std::make_pair(buffer, kLine2));
    EXPECT_EQ(stops[1], std::make_pair(buffer, kLine3));   // over the call, on the caller's next line
    EXPECT_EQ(watches, (std::vector<double>{10, 5}));
    EXPECT_EQ(RValue_ToReal(&result), 6);                   // the watch's store reached the held local
    EXPECT_EQ(*line2, VM_BREAKPOINT_WORD);                  // armed again after it ran
    EXPECT_FALSE(g_DebugLink.paused);

    // Decoded code stops again; once removed, the word is the code's own and nothing stops.
    std::thread again([&] {
        stops.push_back(Held());
        const std::vector<uint8_t> resume = Request(4, {});
        Net_Send(client, resume.data(), int(resume.size()));
    });
    RValue second = RunMain();
    again.join();
    ASSERT_EQ(stops.size(), 3u);
    EXPECT_EQ(stops[2].second, kLine2);
    EXPECT_EQ(RValue_ToReal(&second), 11);
    VM_DisarmBreakpoints();
    SetBreakpoint(line2, false);
    EXPECT_EQ(*line2, original);
    RValue third = RunMain();
    EXPECT_EQ(RValue_ToReal(&third), 11);
}

// Stepping into stops at the callee's first line; stepping out returns to the caller.
TEST_F(DebugStepping, StepIntoAndOut)
{
    SetBreakpoint(WordAt("main", kLine2), true);
    std::vector<std::pair<uint64_t, int32_t>> stops;
    std::thread ide([&] {
        stops.push_back(Held());
        const std::vector<uint8_t> into = Request(6, {0});
        Net_Send(client, into.data(), int(into.size()));
        stops.push_back(Held());
        const std::vector<uint8_t> out = Request(6, {2});
        Net_Send(client, out.data(), int(out.size()));
        stops.push_back(Held());
        const std::vector<uint8_t> resume = Request(4, {});
        Net_Send(client, resume.data(), int(resume.size()));
    });
    RValue result = RunMain();
    ide.join();
    const uint64_t main = uint64_t(uintptr_t(CodeOf("main")->m_pVM->m_pBuffer));
    const uint64_t helper = uint64_t(uintptr_t(CodeOf("helper")->m_pVM->m_pBuffer));
    ASSERT_EQ(stops.size(), 3u);
    EXPECT_EQ(stops[0], std::make_pair(main, kLine2));
    EXPECT_EQ(stops[1], std::make_pair(helper, 0));
    // Out of helper: the first instruction back in main (the rest of line 2).
    EXPECT_EQ(stops[2].first, main);
    EXPECT_GT(stops[2].second, kLine2);
    EXPECT_EQ(RValue_ToReal(&result), 11);
}

// A condition decides at the breakpoint: one half does not stop, more does.
TEST_F(DebugStepping, ConditionalBreakpointsStopOnlyWhenTheConditionHolds)
{
    struct Case {
        const char* condition;
        bool stops;
    };
    for (const Case& c : {Case{"push.d 0.5\nret.v\n", false}, Case{"push.d 0.6\nret.v\n", true}}) {
        DebugWriter condition;
        AddWatch(condition, c.condition);
        DebugWriter body;
        body.U32(1);
        body.U64(uint64_t(uintptr_t(WordAt("main", kLine3))));
        body.U32(1);
        body.U32(uint32_t(condition.bytes.size()));
        body.Raw(condition.bytes.data(), condition.bytes.size());
        Send(Packet(9, body));
        ServeUntil([] { return VM_BreakpointCount() == 1; });
        ASSERT_EQ(VM_BreakpointCount(), 1);
        std::vector<std::pair<uint64_t, int32_t>> stops;
        std::thread ide;
        if (c.stops)
            ide = std::thread([&] {
                stops.push_back(Held());
                const std::vector<uint8_t> resume = Request(4, {});
                Net_Send(client, resume.data(), int(resume.size()));
            });
        RValue result = RunMain();
        if (ide.joinable()) ide.join();
        EXPECT_EQ(RValue_ToReal(&result), 11) << c.condition;
        EXPECT_EQ(stops.size(), c.stops ? 1u : 0u) << c.condition;
        if (c.stops && !stops.empty()) EXPECT_EQ(stops[0].second, kLine3);
        VM_DisarmBreakpoints();
        Debug_ClearBreakpoints();
    }
}

} // namespace

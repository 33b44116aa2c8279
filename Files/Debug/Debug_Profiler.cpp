/*
 * Times nested scopes and adds up their calls and microseconds in a call tree, until the figures
 * are written to a file or sent to the debugger. All state sits in the one g, with no locking
 * here. Init has to run before scopes are pushed, because it makes the root, node 0, from which
 * the tree is searched. Within a frame, Push moves g.current down to a child and Pop moves it back
 * to the enclosing scope. EndFrame then adds the frame's totals and may trigger the dump.
 */
#include "Files/Debug/Debug_Profiler.h"
#include "Files/Data/Data_File.h"
#include "Files/Code/Code_Main.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Function.h"
#include "Files/Debug/Debug_Link.h"
#include "Files/IO/LoadSave.h"
#include "Files/IO/Support_FileM.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

struct Scope {
    int32_t kind, index, node;
    int64_t start;
};

struct State {
    int64_t overhead = 0, publishedOverhead = 0;
    std::vector<Scope> scopes;
    std::vector<ProfileNode> nodes;
    bool initialised = false, enabled = false, paused = false, inFrame = false, recordMode = false, dumpMode = false;
    std::string dumpFile, gameName;
    std::vector<const char*> codeNames;   // by code index, made at the first dump
    int64_t lastDumpTime = 0;
    int32_t interval = 0, frameCount = 0;
    int64_t frameStart = 0, frameTotal = 0, wallTotal = 0, stepStart = 0, stepTotal = 0, lastStepTime = 0;
    int32_t current = 0;
    std::vector<int32_t> records;
    const char* (*builtinName)(int) = nullptr;
    const char* (*codeName)(int) = nullptr;
} g;

// Node 0 stands for the frame itself, and -1 marks a missing child or sibling. Its key 0 cannot be
// mistaken for kind 0, index 0, since FindOrAdd compares only children and the dump starts at node
// 1.
void AddRoot()
{
    g.nodes.push_back(ProfileNode{0, 0, 0, -1, -1, 0});
    g.current = 0;
}

int FindOrAdd(int kind, int index)
{
    // The mask keeps a negative index from spilling into the kind bits; kind 1, index 5 gives
    // 0x10000005.
    const uint32_t key = uint32_t(kind) << 28 | (uint32_t(index) & 0x0FFFFFFFu);
    int last = -1;
    for (int c = g.nodes[size_t(g.current)].firstChild; c >= 0; c = g.nodes[size_t(c)].nextSibling) {
        if (g.nodes[size_t(c)].key == key) return c;
        last = c;
    }
    const int added = int(g.nodes.size());
    // Growing the vector may move its nodes, so links and g.current are indices, not pointers.
    g.nodes.push_back(ProfileNode{key, 0, 0, -1, -1, 0});
    if (last < 0) g.nodes[size_t(g.current)].firstChild = added;
    else g.nodes[size_t(last)].nextSibling = added;
    return added;
}

// Kind 6, index 3 becomes 600003; ids stay distinct while indices are below 100000.
int32_t NodeId(const ProfileNode& n) { return int32_t(n.key & 0x0FFFFFFFu) + int32_t(n.key >> 28) * 100000; }

// Adds the newline itself and cuts lines that outgrow the buffer.
void PrintLine(FILE* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PrintLine(FILE* f, const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, 1023, format, args);
    va_end(args);
    std::fprintf(f, "%s\n", line);
}

// An installed code resolver takes precedence over the table built by DumpToFile, even when it
// returns null; a null or empty name shows as "<?>".
std::string RowName(uint32_t key)
{
    const int kind = int(key >> 28), index = int(key & 0x0FFFFFFFu);
    if (kind == kProfileNamed) return std::string("[") + Profiler_NamedScope(index) + "]";
    const char* name = nullptr;
    if (kind == kProfileCode && g.codeName) name = g.codeName(index);
    else if (kind == kProfileCode && index >= 0 && size_t(index) < g.codeNames.size()) name = g.codeNames[size_t(index)];
    if (kind == kProfileBuiltin) {
        if (g.builtinName) name = g.builtinName(index);
        else if (const BuiltinFunction* f = BuiltinTable_Record(index)) name = f->name;
    }
    return name && *name ? name : "<?>";
}

} // namespace

void CProfiler::Init(const char* dumpFile, int intervalSeconds)
{
    // Names and resolvers outlive the reset, so SetNames may be called before Init.
    const auto builtinName = g.builtinName;
    const auto codeName = g.codeName;
    const std::string gameName = g.gameName;
    g = State();
    g.builtinName = builtinName;
    g.codeName = codeName;
    g.gameName = gameName;
    g.initialised = true;
    g.dumpMode = dumpFile != nullptr && *dumpFile != '\0';
    g.recordMode = !g.dumpMode && !Debug_SecondGeneration();
    g.interval = intervalSeconds;
    g.scopes.reserve(10);
    g.nodes.reserve(128);
    AddRoot();
    g_ProfilerActive = false;
    if (g.recordMode) g.records.reserve(32768);
    if (g.dumpMode) {
        // Dump mode switches itself on; otherwise profiling waits for SetEnabled.
        g.enabled = true;
        g.dumpFile = dumpFile;
        // A bare file name goes to the save area.
        if (!std::strchr(dumpFile, '/') && !std::strchr(dumpFile, '\\')) {
            char mapped[LOADSAVE_MAX_PATH];
            if (LoadSave_MapSavePath(mapped, sizeof mapped, dumpFile) == 0 && mapped[0]) {
                g.dumpFile = mapped;
                File_CreateDirectoriesForPath(mapped);   // the save area may not exist yet
            }
        }
    }
}

void CProfiler::SetNames(std::string gameName, const char* (*builtinName)(int), const char* (*codeName)(int))
{
    g.gameName = std::move(gameName);
    g.builtinName = builtinName;
    g.codeName = codeName;
}

void CProfiler::BeginFrame()
{
    if (!g.initialised || !g.enabled || g.paused) {
        g_ProfilerActive = false;
        // Zero marks a gap, so the time spent unprofiled is not added to wallTotal by the next
        // profiled frame.
        g.frameStart = 0;
        return;
    }
    g_ProfilerActive = true;
    g.publishedOverhead = g.overhead;
    g.inFrame = true;
    g.overhead = 0;
    // Scopes left open by the last frame are dropped uncounted, and the new frame starts at the
    // root.
    g.scopes.clear();
    g.current = 0;
    const int64_t now = Timing_Time();
    if (g.frameStart != 0) g.wallTotal += now - g.frameStart;
    g.frameStart = now;
}

void CProfiler::Push(int kind, int index)
{
    const int64_t t0 = Timing_Time();
    const int node = FindOrAdd(kind, index);
    g.current = node;
    // The overhead so far is taken off the start, so Pop removes only what was added since. Pushed
    // at 1000 with overhead 20, start is 980; popped at 1100 with overhead 25, the scope gets 1100
    // - 25 - 980 = 95.
    g.scopes.push_back(Scope{kind, index, node, t0 - g.overhead});
    g.overhead += Timing_Time() - t0;
}

int CProfiler::Pop()
{
    // An unmatched Pop changes nothing, which covers scopes cleared by BeginFrame or
    // SendToDebugger.
    if (g.scopes.empty()) return g.current;
    const int64_t t = Timing_Time();
    const Scope top = g.scopes.back();
    g.scopes.pop_back();
    ProfileNode& n = g.nodes[size_t(top.node)];
    n.calls += 1;
    const uint32_t elapsed = uint32_t(t - g.overhead - top.start);
    // The time includes nested scopes, whose own nodes count it as well.
    n.total += elapsed;
    n.frameTime += int32_t(elapsed);
    g.current = g.scopes.empty() ? 0 : g.scopes.back().node;
    return g.current;
}

void CProfiler::BeginStep()
{
    // Taken before Push, so that the cost of that Push is subtracted again in EndStep.
    g.stepStart = Timing_Time() - g.overhead;
    g.lastStepTime = 0;
    Push(kProfileNamed, kPhaseDoAStep);
}

void CProfiler::EndStep()
{
    Pop();
    const int64_t step = Timing_Time() - (g.overhead + g.stepStart);
    g.stepTotal += step;
    g.lastStepTime = step;
}

void CProfiler::EndFrame()
{
    g.inFrame = false;
    // A frame paused or disabled midway is not counted.
    if (!g_ProfilerActive) return;
    g.frameCount += 1;
    const int64_t now = Timing_Time();
    const int64_t frame = now - g.overhead - g.frameStart;
    g.frameTotal += frame;
    if (g.recordMode) {
        g.records.push_back(int32_t(frame));
        g.records.push_back(int32_t(g.lastStepTime));
        // Each frame's record is its time, step time and node count, then three integers per node;
        // with only the root, no node entries follow.
        g.records.push_back(int32_t(g.nodes.size()));
        if (g.nodes.size() >= 2)
            for (ProfileNode& n : g.nodes) {
                g.records.push_back(NodeId(n));
                g.records.push_back(n.frameTime);
                n.frameTime = 0;
                // Sibling in the high half, child in the low: sibling 3 without a child gives
                // 0x0003FFFF.
                g.records.push_back(int32_t(uint32_t(n.nextSibling) << 16 | (uint32_t(n.firstChild) & 0xFFFFu)));
            }
    }
    if (g.dumpMode && g.interval >= 1) {
        // The first frame only starts the clock, so the first dump waits a full interval.
        if (g.lastDumpTime == 0) g.lastDumpTime = now;
        if (now - g.lastDumpTime > int64_t(g.interval) * 1000000) {
            DumpToFile();
            g.lastDumpTime = now;
        }
    }
}

void CProfiler::SetEnabled(bool on)
{
    g.enabled = on;
    if (!on) g_ProfilerActive = false;
}

void CProfiler::Pause(bool on)
{
    g.paused = on;
    if (on) g_ProfilerActive = false;
}

void CProfiler::SendToDebugger(DebugWriter& out)
{
    // A lone 0 is sent during a frame, since reporting clears the tree that open scopes point
    // into.
    if (g.inFrame || g.frameCount == 0) {
        out.S32(0);
        return;
    }
    out.S32(g.frameCount);
    out.F32(float(double(g.frameTotal) / 1000.0));
    out.F32(float(double(g.stepTotal) / 1000.0));
    out.F32(float(double(g.wallTotal) / 1000.0));
    out.S32(int32_t(g.nodes.size()));
    if (g.nodes.size() >= 2)
        for (const ProfileNode& n : g.nodes) {
            out.U32(uint32_t(NodeId(n)));
            out.U32(uint32_t(n.calls));
            out.U32(uint32_t(n.total));
            out.S32(n.firstChild);
            out.S32(n.nextSibling);
        }
    if (g.recordMode) {
        out.U32(1);
        for (int32_t r : g.records) out.S32(r);
        g.records.clear();
    } else {
        out.U32(0);
    }
    g.frameCount = 0;
    g.frameTotal = g.stepTotal = g.wallTotal = 0;
    g.scopes.clear();
    g.nodes.clear();
    // Push needs node 0 again at once.
    AddRoot();
}

bool CProfiler::DumpToFile()
{
    FILE* f = std::fopen(g.dumpFile.c_str(), "w");
    g_DebugConsole.Output("Dumping profile data to %s\n", g.dumpFile.c_str());
    if (!f) {
        g_DebugConsole.Output("...FAILED to open file\n");
        return false;
    }
    if (g.codeNames.empty()) {
        // The code entries' names by code index, from the code table.
        for (const CCode* code = Code_ChainHead(); code; code = code->m_pNext) {
            if (code->m_index < 0 || code->m_index > 1 << 20) continue;
            if (size_t(code->m_index) >= g.codeNames.size()) g.codeNames.resize(size_t(code->m_index) + 1, nullptr);
            if (!g.codeNames[size_t(code->m_index)]) g.codeNames[size_t(code->m_index)] = code->m_pName;   // the newest entry
        }
        // A null placeholder keeps later dumps from walking an empty table again.
        if (g.codeNames.empty()) g.codeNames.push_back(nullptr);
    }
    if (g.gameName.empty() && g_GameHeader.gameName) g.gameName = g_GameHeader.gameName;
    struct Row {
        uint32_t key;
        int64_t calls, total;
    };
    std::vector<Row> rows;
    std::map<uint32_t, size_t> at;
    for (size_t i = 1; i < g.nodes.size(); ++i) {
        const ProfileNode& n = g.nodes[i];
        // Nodes with the same key under different parents merge into one row: 3 calls and 2 calls
        // show as 5.
        auto [it, added] = at.emplace(n.key, rows.size());
        if (added) rows.push_back(Row{n.key, 0, 0});
        rows[it->second].calls += n.calls;
        rows[it->second].total += n.total;
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.total > b.total; });
    const double frames = g.frameCount;
    PrintLine(f, "%s (%s)\n", g.gameName.c_str(), "Win32");
    PrintLine(f, "%-30s %d", "Frame Count:", g.frameCount);
    PrintLine(f, "%-30s %d", "Frame total ms:", int(g.frameTotal / 1000));
    PrintLine(f, "%-30s %.2f", "Average frame time(ms):", double(g.frameTotal) / 1000.0 / frames);
    PrintLine(f, "%-30s %.2f", "Average step time(ms):", double(g.stepTotal) / 1000.0 / frames);
    PrintLine(f, "%s", "");
    PrintLine(f, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    // For 6000 microseconds and 12 calls over 4 frames, a row shows 1.500 ms per frame, 0.500 ms
    // per call and 3.000 calls per frame.
    for (const Row& r : rows)
        PrintLine(f, "%-50s %-12.3f %-12.3f %.3f", RowName(r.key).c_str(), double(float(double(r.total) / frames * 0.001)),
                  double(float(double(r.total) / double(r.calls) * 0.001)), double(float(double(r.calls) / frames)));
    std::fclose(f);
    return true;
}

// Has to run before Shutdown, which clears the file name and totals.
void CProfiler::DumpAtExit()
{
    if (g.initialised && g.dumpMode && !g.dumpFile.empty()) DumpToFile();
}

void CProfiler::Shutdown()
{
    if (!g.initialised) return;
    // Unlike Init, this also drops the names and resolvers.
    g = State();
    g_ProfilerActive = false;
}

int64_t CProfiler::PublishedOverhead() { return g.publishedOverhead; }
// The next Push may move the nodes, so keep no pointers to elements.
const std::vector<ProfileNode>& CProfiler::Nodes() { return g.nodes; }
bool CProfiler::Initialised() { return g.initialised; }

/*
 * Keeps the game's timelines in an indexed table, each one a time-sorted list of moments whose
 * entry is an owned event or a tagged script number. TimeLine_Load fills the table from the game
 * data and empties it again if any entry is damaged. Run-time edits go through the CTimeLine
 * methods, which find their place by binary search and therefore depend on the times staying
 * sorted. Names live in two vectors beside the table, and adding, deleting and loading must change
 * all three together.
 */
#include "Files/Object/Timeline_Class.h"

#include "Files/Code/Code_Console.h"
#include "Files/Object/Object_Class.h"
#include "Files/Support/Support_ResourceNames.h"
#include "Files/Code/Code_RunState.h"
#include "Platform/cArray.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
cOwningArrayDelete<CTimeLine> g_TimeLines;
std::vector<std::string> g_TimeLineNames;       // parallel to g_TimeLines
std::vector<bool> g_TimeLineNamed;              // the slot has a name
} // namespace

// ---- CTimeLine -----------------------------------------------------------------------------------

CTimeLine::~CTimeLine() { Clear(); }

// A tagged script entry comes back as a null event and an empty entry is null already, so delete
// does nothing for either.
void CTimeLine::Release(TimeLineEntry e) { delete TimeLineEntry_Event(e); }

void CTimeLine::Clear()
{
    for (TimeLineEntry e : entries) Release(e);
    entries.clear();
    times.clear();
}

bool CTimeLine::LoadFromChunk(const DataBlock& block, uint64_t entry, const char** what)
{
    Clear();
    uint32_t count;
    *what = "moment count";
    // The whole moment array is checked against the block before anything is allocated, so a
    // damaged count cannot cause a huge allocation. The 64-bit product keeps a large count from
    // wrapping.
    if (!block.U32(entry + 4, &count) || !block.Contains(entry + 8, uint64_t(count) * 8)) return false;
    // Zero entries let Clear run after a failure halfway: it frees the events stored so far and
    // passes over the rest.
    entries.assign(count, 0);
    times.assign(count, 0);
    *what = "moment event";
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t eventAt = 0;
        // These two reads need no check of their own, because the range test above covers all
        // count * 8 bytes.
        block.I32(entry + 8 + uint64_t(i) * 8, &times[i]);
        block.U32(entry + 12 + uint64_t(i) * 8, &eventAt);
        auto* event = new CEvent();
        if (!event->Load(block, eventAt)) {
            // The event is not in entries yet, so Clear would miss it.
            delete event;
            Clear();
            return false;
        }
        entries[i] = reinterpret_cast<TimeLineEntry>(event);
    }
    // The lookups by time search the moments in order: a file listing them out of order is sorted
    // here (equal times keep their file order).
    if (!std::is_sorted(times.begin(), times.end())) {
        // Sorting an index list lets both arrays follow one order: times {30, 10, 10} give order
        // {1, 2, 0}, hence times {10, 10, 30} with each entry still beside its time.
        std::vector<uint32_t> order(count);
        for (uint32_t i = 0; i < count; ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return times[a] < times[b]; });
        std::vector<int32_t> sortedTimes(count);
        std::vector<TimeLineEntry> sortedEntries(count);
        for (uint32_t i = 0; i < count; ++i) {
            sortedTimes[i] = times[order[i]];
            sortedEntries[i] = entries[order[i]];
        }
        times.swap(sortedTimes);
        entries.swap(sortedEntries);
    }
    return true;
}

void CTimeLine::AddMoment(int32_t time, int32_t script)
{
    if (FindMomentByTime(time) >= 0) return;
    // The same position is used for both inserts, which keeps the arrays parallel: adding 20 to
    // times {10, 30} gives position 1 and {10, 20, 30}.
    const auto at = std::upper_bound(times.begin(), times.end(), time) - times.begin();
    times.insert(times.begin() + at, time);
    entries.insert(entries.begin() + at, TimeLineEntry_FromScript(script));
}

void CTimeLine::SetMomentScript(int32_t time, int32_t script)
{
    const int32_t n = FindMomentByTime(time);
    if (n < 0) return;
    // The old entry may own an event, so it is released before being overwritten.
    Release(entries[size_t(n)]);
    entries[size_t(n)] = TimeLineEntry_FromScript(script);
}

void CTimeLine::SetOrAddMomentScript(int32_t time, int32_t script)
{
    if (FindMomentByTime(time) < 0) AddMoment(time, script);
    else SetMomentScript(time, script);
}

// Clearing 20 in times {10, 20, 30} with entries {a, b, c} leaves times {10, 30, 30} and entries
// {a, c, 0}. A time without a moment changes nothing.
void CTimeLine::ClearMoment(int32_t time)
{
    if (times.empty()) return;
    int32_t n = FindMoment(time);
    // FindMoment returns the count when every time is earlier; stepping back to the last moment
    // keeps the next test in range, and that test then fails.
    if (n >= int32_t(times.size())) n = int32_t(times.size()) - 1;
    if (times[size_t(n)] != time) return;
    Release(entries[size_t(n)]);
    for (size_t i = size_t(n); i + 1 < times.size(); ++i) {
        times[i] = times[i + 1];
        entries[i] = entries[i + 1];
    }
    // After the shift the last two positions hold the same pointer; zeroing the last leaves one
    // owner, so Clear does not delete the event twice.
    entries.back() = 0;
}

int32_t CTimeLine::FindMomentByTime(int32_t time) const
{
    const int32_t n = FindMoment(time);
    return n < int32_t(times.size()) && times[size_t(n)] == time ? n : -1;
}

// With times {10, 20, 20, 30}, 20 gives 1, 25 gives 3 and 31 gives 4, which is one past the end.
int32_t CTimeLine::FindMoment(int32_t t) const
{
    return int32_t(std::lower_bound(times.begin(), times.end(), t) - times.begin());
}

// With times {10, 20, 20, 30}, 20 gives 2, the last of the equal times, and 5 gives -1.
int32_t CTimeLine::FindMomentBefore(int32_t t) const
{
    return int32_t(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
}

TimeLineEntry CTimeLine::GetEvent(int32_t n) const
{
    return n >= 0 && n < int32_t(entries.size()) ? entries[size_t(n)] : 0;
}

int32_t CTimeLine::GetTime(int32_t n) const { return n >= 0 && n < int32_t(times.size()) ? times[size_t(n)] : 0; }

bool CTimeLine::Prepare()
{
    EventContext.eventType = kEventType_TimelineMoment;
    for (int32_t t : times) EventContext.eventNumber = t;
    return true;
}

// ---- The timeline table --------------------------------------------------------------------------

void TimeLine_Init()
{
    g_TimeLines.Clear();
    g_TimeLineNames.clear();
    g_TimeLineNamed.clear();
}

void TimeLine_FreeAll() { TimeLine_Init(); }

bool TimeLine_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength)
{
    // The old table goes first, so timelines from an earlier load are gone even when this one
    // fails.
    TimeLine_Init();
    DataEntryList list;
    if (!DataBlock_EntryList(block, chunkOffset, chunkLength, &list)) {
        g_ErrorConsole.Output("TMLN chunk is damaged: entry list\n");
        return false;
    }
    g_TimeLines.SetLength(list.count);
    g_TimeLineNames.assign(list.count, std::string());
    g_TimeLineNamed.assign(list.count, false);
    for (uint32_t i = 0; i < list.count; ++i) {
        uint32_t at = 0, nameAt = 0;
        const char* what = "entry offset";
        const char* name = nullptr;
        bool ok = list.Entry(block, i, &at);
        // An empty slot keeps its null pointer and its place, so later timelines keep their
        // indices.
        if (ok && at == 0) continue;
        auto* timeline = new CTimeLine();
        timeline->self = timeline;
        if (ok) ok = timeline->LoadFromChunk(block, at, &what);
        if (ok) {
            what = "name";
            // A name offset of 0 is accepted and leaves the timeline unnamed; only an unreadable
            // offset or string counts as damage.
            ok = block.U32(at, &nameAt) && (nameAt == 0 || (name = block.String(nameAt)) != nullptr);
        }
        if (!ok) {
            // The timeline enters the table only once it has loaded fully, so a failed one must be
            // deleted here.
            delete timeline;
            g_ErrorConsole.Output("TMLN chunk is damaged: timeline %u, %s\n", i, what);
            TimeLine_Init();
            return false;
        }
        g_TimeLines.Set(i, timeline);
        if (name) {
            g_TimeLineNames[i] = name;
            g_TimeLineNamed[i] = true;
        }
    }
    return true;
}

CTimeLine* TimeLine_Data(int32_t index) { return g_TimeLines.Get(index); }
bool TimeLine_Exists(int32_t index) { return TimeLine_Data(index) != nullptr; }
int32_t TimeLine_Length() { return int32_t(g_TimeLines.Length()); }

int32_t TimeLine_Count()
{
    int32_t n = 0;
    for (int32_t i = 0; i < TimeLine_Length(); ++i) n += TimeLine_Data(i) ? 1 : 0;
    return n;
}

const char* TimeLine_Name(int index)
{
    if (!TimeLine_Exists(index) || !g_TimeLineNamed[size_t(index)]) return "<undefined>";
    return g_TimeLineNames[size_t(index)].c_str();
}

int32_t TimeLine_FindByName(const char* name)
{
    if (!name) return -1;
    // Empty and unnamed slots are passed over, so an empty search string cannot match the blank
    // text they hold.
    for (size_t i = 0; i < g_TimeLineNames.size(); ++i)
        if (g_TimeLines.Get(int64_t(i)) && g_TimeLineNamed[i] && g_TimeLineNames[i] == name) return int32_t(i);
    return -1;
}

int32_t TimeLine_Add()
{
    const auto index = int32_t(g_TimeLines.Length());
    g_TimeLines.SetLength(index + 1);
    if (g_TimeLines.Length() != index + 1) return -1;   // out of memory
    g_TimeLines.Set(index, new CTimeLine());
    // The new index equals the old length, so appending to both name vectors lands on the same
    // slot.
    g_TimeLineNames.push_back(Resource_NewName("__newtimeline", index));
    g_TimeLineNamed.push_back(true);
    return index;
}

// Deleting index 0 of {A, B, C} leaves {B, C, null}: indices held for later timelines now mean
// their neighbours, and TimeLine_Add still appends at 3.
bool TimeLine_Delete(int32_t index)
{
    if (!TimeLine_Exists(index)) return false;
    g_TimeLines.ReleaseAt(index);
    const auto n = int32_t(g_TimeLines.Length());
    for (int32_t i = index; i + 1 < n; ++i) {
        g_TimeLines[i] = g_TimeLines[i + 1];
        g_TimeLineNames[size_t(i)] = std::move(g_TimeLineNames[size_t(i) + 1]);
        g_TimeLineNamed[size_t(i)] = g_TimeLineNamed[size_t(i) + 1];
    }
    // The last pointer has already moved down one slot, or was released when it was the one
    // deleted, so it is only forgotten here.
    g_TimeLines[n - 1] = nullptr;
    g_TimeLineNames[size_t(n) - 1].clear();
    g_TimeLineNamed[size_t(n) - 1] = false;
    return true;
}

bool TimeLine_Prepare()
{
    // The context names each moment while it is prepared, and is given back afterwards.
    const EventContextState saved = EventContext;
    for (int32_t i = 0; i < TimeLine_Length(); ++i)
        if (CTimeLine* t = TimeLine_Data(i)) {
            // While timelines are prepared, objectIndex carries the timeline's index.
            EventContext.objectIndex = i;
            t->Prepare();
        }
    EventContext = saved;
    return true;
}

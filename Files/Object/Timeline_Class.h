// Timelines: sorted lists of moments.
//
// A moment is a time (a step number) with one entry: an event loaded from the game data (a
// CEvent pointer, bit 0 clear) or a script attached at run time (tagged as index * 2 + 1). An
// instance running a timeline performs every moment whose time it passes. Invariants:
//   1. times[] ascends; every insertion goes through AddMoment. ClearMoment shifts the later
//      moments down and leaves the last position with the old last time and no entry, so the
//      moment count never shrinks there.
//   2. entries[] and times[] have the same length: one entry per moment. A script attached at a
//      time that already has a moment replaces that moment's entry (SetOrAddMomentScript).
//   3. Only CEvent entries are owned; tagged entries are plain numbers.
//
// TMLN chunk: an entry list (u32 count, count u32 entry offsets, 0 = empty slot); slot = timeline
// index. Timeline entry:
//   +0 u32 name (string offset)   +4 u32 moment count n
//   then n x {+0 i32 time, +4 u32 offset of the moment's action list (an entry list of actions;
//   the first action's u32 at +32 is the code id, as for object events)}
#pragma once

#include "Files/Data/Data_Block.h"

#include <cstdint>
#include <vector>

class CEvent;

using TimeLineEntry = uintptr_t;                // CEvent*, or script * 2 + 1; 0 = none

inline bool TimeLineEntry_IsScript(TimeLineEntry e) { return (e & 1) != 0; }
inline int32_t TimeLineEntry_Script(TimeLineEntry e) { return int32_t(e >> 1); }
inline CEvent* TimeLineEntry_Event(TimeLineEntry e) { return (e & 1) ? nullptr : reinterpret_cast<CEvent*>(e); }
inline TimeLineEntry TimeLineEntry_FromScript(int32_t script) { return (TimeLineEntry(uint32_t(script)) << 1) | 1; }

class CTimeLine {
public:
    CTimeLine() = default;
    virtual ~CTimeLine();                       // Clear
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    // Fills the timeline from its TMLN entry; false (and the timeline empty) on an entry that
    // does not fit the block, `what` then naming the damaged part.
    bool LoadFromChunk(const DataBlock& block, uint64_t entry, const char** what);
    void Clear();                               // no moments

    void AddMoment(int32_t time, int32_t script);           // nothing when the time has a moment
    void SetMomentScript(int32_t time, int32_t script);     // replaces that moment's entry
    void SetOrAddMomentScript(int32_t time, int32_t script);  // one of the two: one entry per moment
    void ClearMoment(int32_t time);

    int32_t FindMomentByTime(int32_t time) const;   // index of exactly that time, -1
    int32_t FindMoment(int32_t t) const;            // first index with time >= t (count when none)
    int32_t FindMomentBefore(int32_t t) const;      // last index with time <= t, -1
    TimeLineEntry GetEvent(int32_t n) const;        // 0 out of range
    int32_t GetTime(int32_t n) const;               // 0 out of range
    int32_t MomentCount() const { return int32_t(entries.size()); }
    bool Prepare();                                 // names each moment in the event context in turn

    CTimeLine* self = nullptr;                  // the timeline itself, set when loaded
    std::vector<TimeLineEntry> entries;         // one per moment
    std::vector<int32_t> times;                 // ascending

private:
    static void Release(TimeLineEntry e);
};

// ---- The timeline table --------------------------------------------------------------------------

void TimeLine_Init();                           // destroys the table and the names
// Loads the TMLN chunk at block offset `chunkOffset`. False on a damaged chunk (one line on the
// error console; the table is left empty).
bool TimeLine_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);
CTimeLine* TimeLine_Data(int32_t index);        // null when none
bool TimeLine_Exists(int32_t index);
const char* TimeLine_Name(int index);           // "<undefined>" when none
int32_t TimeLine_Count();                       // filled slots of the table
int32_t TimeLine_Length();                      // table length
int32_t TimeLine_FindByName(const char* name);  // first existing timeline of that name, -1
int32_t TimeLine_Add();                         // "__newtimeline<index>" at index = length
bool TimeLine_Delete(int32_t index);            // later slots move down; the length stays
bool TimeLine_Prepare();
void TimeLine_FreeAll();

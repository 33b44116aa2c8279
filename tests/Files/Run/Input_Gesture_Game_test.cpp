// Gesture events in a running game: the mouse is touch device 0, so a left click is a tap.
#include "Files/Run/Input_Gesture.h"
#include "Files/Run/Run_GameState.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Code/Code_String.h"
#include "tests/Files/Run/GameRunKit.h"

namespace {

using namespace gamerun;

// The two placements of the one object type: a press at (44, 34) falls on kUnder, while kAway
// stands far from every pointer position the scripts use.
constexpr int kUnder = 100001, kAway = 100002;

class GestureGame : public GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        desc.header.windowWidth = 640;
        desc.header.windowHeight = 480;
        datafile::ObjectDesc cell;
        cell.name = "Cell";
        cell.sprite = AddOpaqueSprite(desc, "spr_cell", 16);
        // No handler for the end of a drag or for a flick is registered, so the event records can
        // show just these four subtypes.
        cell.events = RecorderEvents({{kGestureEventType, GESTURE_TAP}, {kGestureEventType, kGestureGlobalBase + GESTURE_TAP},
                                      {kGestureEventType, GESTURE_DRAG_START}, {kGestureEventType, GESTURE_DRAGGING}});
        desc.objects = {cell};
        Placements() = {{0, 0, 40, 30, kUnder}, {0, 0, 300, 200, kAway}};
    }
    // Gives -1 both when no event map is current and when the map lacks the key, which a real
    // count, starting at 1, can't be mistaken for. The key is freed before either return after the
    // lookup.
    static double TapCount()
    {
        CDS_Map* m = DsMap_Get(EventData_Map);
        if (!m) return -1;
        RValue key;
        RValue_InitString(&key, "tapcount");
        CDS_MapEntry* e = m->Find(&key);
        RValue_FreeIfRef(&key);
        return e ? e->m_Value.real : -1;
    }
    static std::string E(int subtype, int id) { return "13:" + std::to_string(subtype) + ":" + std::to_string(id); }
};

TEST_F(GestureGame, TapReachesTheInstanceUnderItAndEveryGlobalHandler)
{
    // Static because the hook captures nothing; cleared because the vector outlives one run of the
    // test.
    static std::vector<double> counts;
    counts.clear();
    OnEvent() = [](CInstance*, int type, int) {
        if (type == kGestureEventType) counts.push_back(TapCount());
    };
    Run(6, "", "frame 1 mousemove 44 34\nframe 2 ldown\nframe 3 lup\n");
    std::vector<std::string> gestures;
    for (const std::string& e : Of(3))
        if (e.rfind("13:", 0) == 0) gestures.push_back(e);
    EXPECT_EQ(gestures, (std::vector<std::string>{E(0, kUnder), E(64, kUnder), E(64, kAway)}));
    EXPECT_EQ(counts, (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(EventData_Map, -1);
}

TEST_F(GestureGame, DraggingFollowsTheInstanceUnderTheDragStart)
{
    // Pressed on the instance, then moved far off it: the drag keeps its instance.
    Run(8, "", "frame 1 mousemove 44 34\nframe 2 ldown\nframe 3 mousemove 120 34\nframe 4 mousemove 200 90\nframe 5 lup\n");
    std::vector<std::string> gestures;
    for (const std::string& e : Of(-1))
        if (e.rfind("13:", 0) == 0) gestures.push_back(e);
    // The later pointer positions (120, 34) and (200, 90) are both off the cell at (40, 30), yet
    // both events name kUnder.
    EXPECT_EQ(gestures, (std::vector<std::string>{E(2, kUnder), E(3, kUnder)}));
}

} // namespace

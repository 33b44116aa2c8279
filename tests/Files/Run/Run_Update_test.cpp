// The update's passes in a running game: image animation, timelines, the keyboard and hover
// passes, asynchronous events and object changes.
#include "GameRunKit.h"

#include "Files/Code/Code_Exception.h"
#include "Files/Function/Kuku_Functions.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/IO/AsyncEvent.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_GameState.h"
#include "Files/Run/Run_Managed.h"
#include "Files/Run/Run_Pause.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_Update.h"
#include "Files/Run/Run_WorldHooks.h"
#include "Files/Support/Support_Data_Structures.h"

#include <algorithm>
#include <bit>
#include <limits>

using namespace gamerun;

namespace {
constexpr int kOther = EVENT_OTHER;
constexpr int kFirst = 100001, kSecond = 100002;
std::string E(int type, int subtype, int id) { return std::to_string(type) + ":" + std::to_string(subtype) + ":" + std::to_string(id); }

// The frames in which an event was recorded for an instance.
std::vector<int64_t> FramesOf(int type, int subtype, int id)
{
    std::vector<int64_t> frames;
    for (const Recorded& r : Events())
        if (r.type == type && r.subtype == subtype && r.id == id) frames.push_back(r.frame);
    return frames;
}
} // namespace

// ---- Image animation -------------------------------------------------------------------------

class ImageAnimation : public GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        datafile::ObjectDesc rec;
        rec.name = "Rec";
        rec.events = RecorderEvents({{EVENT_CREATE, 0}, {kOther, 7}, {EVENT_STEP, 2}});
        desc.objects = {rec};
        Placements() = {{0, 0, 10, 10, kFirst}};
    }
    // A sprite of `frames` frames of one page entry each, with its playback speed.
    int32_t AddSprite(int frames, float speed, int32_t speedType)
    {
        const std::string name = "spr_anim" + std::to_string(desc.sprites.size());
        const int32_t sprite = AddOpaqueSprite(desc, name.c_str(), 4);
        desc.sprites[size_t(sprite)].frames.assign(size_t(frames), desc.sprites[size_t(sprite)].frames[0]);
        desc.sprites[size_t(sprite)].playbackSpeed = speed;
        desc.sprites[size_t(sprite)].playbackSpeedType = speedType;
        return sprite;
    }
    std::vector<float> indices;                     // image_index at each End Step
    void RecordIndices()
    {
        OnEvent() = [this](CInstance* self, int type, int subtype) {
            if (type == EVENT_STEP && subtype == 2) indices.push_back(self->ImageIndex());
        };
    }
};

TEST_F(ImageAnimation, AnInstanceWithoutASpriteEndsItsAnimationEveryStep)
{
    Run(3);
    EXPECT_EQ(FramesOf(kOther, 7, kFirst), (std::vector<int64_t>{0, 1, 2}));
}

TEST_F(ImageAnimation, FourFramesWrapWithAnimationEndInTheSameStep)
{
    desc.objects[0].sprite = AddSprite(4, 1, 1);
    RecordIndices();
    Run(5);
    EXPECT_EQ(indices, (std::vector<float>{1, 2, 3, 0, 1}));
    EXPECT_EQ(FramesOf(kOther, 7, kFirst), std::vector<int64_t>{3});
}

TEST_F(ImageAnimation, ANegativeSpeedWrapsBackToTheLastFrame)
{
    desc.objects[0].sprite = AddSprite(4, 1, 1);
    RecordIndices();
    std::function<void(CInstance*, int, int)> record = OnEvent();
    OnEvent() = [record](CInstance* self, int type, int subtype) {
        if (type == EVENT_CREATE) self->SetImageSpeed(-1);
        record(self, type, subtype);
    };
    Run(2);
    EXPECT_EQ(indices, (std::vector<float>{3, 2}));
    EXPECT_EQ(FramesOf(kOther, 7, kFirst), std::vector<int64_t>{0});
}

// The sprite's playback speed scales the step: per game frame, or per second of the game clock.
struct SpeedCase {
    float speed;
    int32_t type;
    float perStep;
};
class SpriteSpeed : public ImageAnimation, public testing::WithParamInterface<SpeedCase> {};

TEST_P(SpriteSpeed, ScalesTheImageStep)
{
    desc.objects[0].sprite = AddSprite(8, GetParam().speed, GetParam().type);
    RecordIndices();
    Run(2);
    EXPECT_EQ(indices, (std::vector<float>{GetParam().perStep, 2 * GetParam().perStep}));
}
INSTANTIATE_TEST_SUITE_P(Types, SpriteSpeed,
                         testing::Values(SpeedCase{2, 1, 2},          // two frames per game frame
                                         SpeedCase{15, 0, 0.5f},      // 15 per second at 30 frames a second
                                         SpeedCase{60, 0, 2}));

TEST_F(ImageAnimation, ANewSpriteRestartsAnIndexPastItsFrames)
{
    const int32_t big = AddSprite(8, 1, 1), small = AddSprite(2, 1, 1);
    desc.objects[0].sprite = big;
    std::vector<float> after;
    OnEvent() = [&](CInstance* self, int type, int subtype) {
        if (type != EVENT_STEP || subtype != 2 || Host_FrameNumber() != 4) return;
        // image_index is 5 here.
        self->SetSpriteIndex(big);              // the same sprite: nothing changes
        after.push_back(self->ImageIndex());
        self->SetSpriteIndex(small);
        after.push_back(self->ImageIndex());
        self->SetImageIndex(1.5f);
        self->SetSpriteIndex(-1);               // no sprite has no frames
        after.push_back(self->ImageIndex());
    };
    Run(5);
    EXPECT_EQ(after, (std::vector<float>{5, 0, 0}));
}

// ---- Images stepped lazily -------------------------------------------------------------------

// Between two whole image walks the walks leave instances without a sprite alone; whatever reads
// or changes their previous position or image sees what stepping them at every walk would have
// left. The model steps every instance of the walked room at each frame's walk.
class LazyImages : public GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        datafile::ObjectDesc rec;
        rec.name = "Rec";
        rec.events = RecorderEvents({{EVENT_STEP, 0}, {EVENT_STEP, 2}});
        desc.objects = {rec};
    }
    struct Model {
        CInstance* instance;
        CRoom* room;                                // stepped while its room is the one walked
        float x, y, xprevious, yprevious, index = 0, speed = 1;
    };
    std::vector<Model> models;
    int64_t walked = -1;
    // The walks since the last handler, up to this frame's; an instance met for the first time
    // enters with the state this frame's walk left.
    void WalkTo(CInstance* self)
    {
        for (; walked < Host_FrameNumber(); ++walked)
            for (Model& m : models)
                if (m.room == Run_CurrentRoom && !(m.instance->flags & INSTANCE_IN_DEACTIVATED_LIST))
                    m.xprevious = m.x, m.yprevious = m.y, m.index += m.speed;
        if (std::none_of(models.begin(), models.end(), [&](const Model& m) { return m.instance == self; }))
            models.push_back({self, Run_CurrentRoom, self->x, self->y, self->XPrevious(), self->YPrevious(), self->ImageIndex(),
                              self->image_speed});
    }
    Model& Of(const CInstance* self)
    {
        return *std::find_if(models.begin(), models.end(), [&](const Model& m) { return m.instance == self; });
    }
    // The instance's state against its model: previous position and image index, bit for bit.
    std::vector<std::string> mismatches;
    bool sawLagging = false;
    void Check(const CInstance* i)
    {
        const Model& m = Of(i);
        sawLagging |= i->ImageLagging();
        if (std::bit_cast<uint32_t>(i->XPrevious()) != std::bit_cast<uint32_t>(m.xprevious) ||
            std::bit_cast<uint32_t>(i->YPrevious()) != std::bit_cast<uint32_t>(m.yprevious) ||
            std::bit_cast<uint32_t>(i->ImageIndex()) != std::bit_cast<uint32_t>(m.index))
            mismatches.push_back(std::to_string(Host_FrameNumber()) + ":" + std::to_string(i->id) + " " +
                                 std::to_string(i->XPrevious()) + "," + std::to_string(i->ImageIndex()) + " want " +
                                 std::to_string(m.xprevious) + "," + std::to_string(m.index));
    }
};

TEST_F(LazyImages, ReadsAndWritesSeeTheStepOfEveryWalk)
{
    // Speeds that add exactly and that do not, across the whole walks that renew the sets.
    const float speeds[] = {1, 0.5f, 0.1f, -0.25f, 0, 3, 1.0f / 3};
    for (int k = 0; k < 7; ++k) Placements().push_back({0, 0, 10 * k, 5, kFirst + k});
    OnEvent() = [&](CInstance* self, int type, int subtype) {
        if (type != EVENT_STEP) return;
        WalkTo(self);
        Model& m = Of(self);
        const int k = self->id - kFirst;
        const int64_t f = Host_FrameNumber();
        if (subtype == 2) return Check(self);
        if (f == 0) self->SetImageSpeed(m.speed = speeds[k]);
        // A script moves it, sets its image, its speed, its previous position.
        if (f % 7 == k) self->SetPosition(m.x += 1, m.y), Check(self);
        if (f == 45 && k == 2) self->SetImageIndex(m.index = 2.5f);
        if (f == 50 && k == 3) self->SetImageSpeed(m.speed = 0.75f);
        if (f == 60 && k == 4) self->SetXPrevious(m.xprevious = -4);
    };
    Run(80);
    EXPECT_EQ(mismatches, std::vector<std::string>{});
    EXPECT_TRUE(sawLagging);                        // the walks did leave them alone
}

TEST_F(LazyImages, ADeactivatedInstanceKeepsItsStateUntilItIsActivated)
{
    Placements() = {{0, 0, 10, 10, kFirst}, {0, 0, 20, 10, kSecond}};
    CInstance* first = nullptr;
    OnEvent() = [&](CInstance* self, int type, int subtype) {
        if (type != EVENT_STEP) return;
        WalkTo(self);
        if (self->id == kFirst) {
            first = self;
            if (Host_FrameNumber() == 0) self->SetImageSpeed(Of(self).speed = 0.1f);
            if (Host_FrameNumber() == 18) self->SetPosition(Of(self).x = 30, 10);
            return;
        }
        if (subtype == 2) return Check(first);
        if (Host_FrameNumber() == 5) Instance_DeactivateTarget(self, self, kFirst);
        if (Host_FrameNumber() == 15) Instance_ActivateTarget(self, self, kFirst);
    };
    Run(24);
    EXPECT_EQ(mismatches, std::vector<std::string>{});
    EXPECT_EQ(FramesOf(EVENT_STEP, 0, kFirst).size(), 6u + 8u);   // frames 0-5 and 16-23
}

TEST_F(LazyImages, AnInstanceOfAKeptRoomKeepsItsStateWhileAway)
{
    desc.rooms[0].persistent = true;
    Placements() = {{0, 0, 10, 10, kFirst}, {1, 0, 10, 10, kSecond}};
    OnEvent() = [&](CInstance* self, int type, int subtype) {
        if (type != EVENT_STEP) return;
        WalkTo(self);
        if (subtype == 2) return Check(self);
        if (self->id == kFirst && Host_FrameNumber() == 0) self->SetImageSpeed(Of(self).speed = 0.1f);
        if (self->id == kFirst && Host_FrameNumber() == 5) Command_GotoRoom(1);
        if (self->id == kSecond && Host_FrameNumber() == 10) Command_GotoRoom(0);
    };
    Run(20);
    EXPECT_EQ(mismatches, std::vector<std::string>{});
    EXPECT_FALSE(FramesOf(EVENT_STEP, 2, kSecond).empty());
    EXPECT_GT(FramesOf(EVENT_STEP, 2, kFirst).back(), 10);
}

TEST_F(ImageAnimation, ASpriteGivenToAnInstanceSteppedLazilyWrapsByItsFrames)
{
    const int32_t sprite = AddSprite(4, 1, 1);
    desc.objects[0].events = RecorderEvents({{EVENT_STEP, 0}, {EVENT_STEP, 2}});   // no Animation End
    RecordIndices();
    std::function<void(CInstance*, int, int)> record = OnEvent();
    OnEvent() = [record, sprite](CInstance* self, int type, int subtype) {
        if (type == EVENT_STEP && subtype == 0 && Host_FrameNumber() == 10) self->SetSpriteIndex(sprite);
        record(self, type, subtype);
    };
    Run(17);
    // Eleven steps without frames, the new sprite restarts the index past its frames, then it wraps.
    EXPECT_EQ(std::vector<float>(indices.begin() + 8, indices.end()), (std::vector<float>{9, 10, 0, 1, 2, 3, 0, 1, 2}));
}

TEST(ImageSteps, ManyStepsAtOnceAddAsOneAtATime)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct { float value, speed; uint32_t steps; } cases[] = {
        {0, 1, 31}, {-0.0f, 0, 3}, {-0.0f, 1, 1}, {-2, 1, 2}, {0.1f, 0.1f, 30}, {16777200, 1, 31}, {0.5f, 0.25f, 20},
        {3, -0.75f, 17}, {1.0f / 3, 1, 9}, {nan, 1, 2}, {inf, 1, 2}, {1e30f, 1, 5}, {5, 0.5f, 0}, {0.00390625f, 0.001953125f, 7},
    };
    for (const auto& c : cases) {
        float one = c.value;
        for (uint32_t n = 0; n < c.steps; ++n) one += c.speed;
        EXPECT_EQ(std::bit_cast<uint32_t>(Instance_ImageAfterSteps(c.value, c.speed, c.steps)), std::bit_cast<uint32_t>(one))
            << c.value << " + " << c.steps << " x " << c.speed;
    }
}

// ---- Timelines -------------------------------------------------------------------------------

class Timelines : public GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        datafile::ObjectDesc rec;
        rec.name = "Rec";
        rec.events = RecorderEvents({{EVENT_CREATE, 0}});
        desc.objects = {rec};
        desc.timelines = {{true, "tl", {{0, 0}, {10, 0}, {20, 0}}}};
        Placements() = {{0, 0, 10, 10, kFirst}};
    }
    void StartOnCreate(float speed, bool loop)
    {
        OnEvent() = [speed, loop](CInstance* self, int type, int) {
            if (type != EVENT_CREATE) return;
            InstancePathState* t = self->PathState();
            t->timelineIndex = 0;
            t->timelineSpeed = speed;
            t->timelinePosition = speed < 0 ? 20 : 0;
            self->flags |= INSTANCE_TIMELINE_RUNNING | (loop ? INSTANCE_TIMELINE_LOOP : 0);
        };
    }
    // "frame:moment" of every moment that ran.
    static std::vector<std::string> Moments()
    {
        std::vector<std::string> out;
        for (const Recorded& r : Events())
            if (r.type == kEventType_TimelineMoment) out.push_back(std::to_string(r.frame) + ":" + std::to_string(r.subtype));
        return out;
    }
};

TEST_F(Timelines, MomentsRunAsThePositionPassesThemAndALoopStartsAgain)
{
    StartOnCreate(1, true);
    Run(23);
    EXPECT_EQ(Moments(), (std::vector<std::string>{"0:0", "10:10", "20:20", "21:0"}));
}

TEST_F(Timelines, WithoutLoopTheTimelineRunsOut)
{
    StartOnCreate(1, false);
    Run(25);
    EXPECT_EQ(Moments(), (std::vector<std::string>{"0:0", "10:10", "20:20"}));
}

TEST_F(Timelines, ANegativeSpeedRunsTheMomentsDownwards)
{
    StartOnCreate(-5, false);
    Run(6);
    // Positions 20, 15, 10, 5, 0, -5: each step runs the moments in (p - 5, p], highest first.
    EXPECT_EQ(Moments(), (std::vector<std::string>{"0:20", "2:10", "4:0"}));
}

// ---- Keyboard and hover ----------------------------------------------------------------------

class InputPasses : public GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        desc.header.windowWidth = 640;
        desc.header.windowHeight = 480;
        datafile::ObjectDesc rec;
        rec.name = "Rec";
        rec.sprite = AddOpaqueSprite(desc, "spr_cell", 16);
        rec.events = RecorderEvents({{EVENT_KEYBOARD, 0}, {EVENT_KEYBOARD, 1}, {EVENT_KEYBOARD, 0x41}, {EVENT_KEYPRESS, 0},
                                     {EVENT_KEYPRESS, 1}, {EVENT_KEYPRESS, 0x41}, {EVENT_KEYPRESS, 0x42},
                                     {EVENT_KEYRELEASE, 0}, {EVENT_KEYRELEASE, 1}, {EVENT_KEYRELEASE, 0x41},
                                     {EVENT_MOUSE, 10}, {EVENT_MOUSE, 11}});
        desc.objects = {rec};
        Placements() = {{0, 0, 40, 30, kFirst}};
    }
};

TEST_F(InputPasses, KeysRaiseTheirOwnAndTheAnyKeyEvents)
{
    Run(4, "", "frame 0 mousemove 300 300\nframe 1 key down a\nframe 1 key down b\nframe 2 key up a\nframe 2 key up b\n");
    // No key: the subtype-0 events of all three kinds.
    EXPECT_EQ(Of(0), (std::vector<std::string>{E(EVENT_KEYBOARD, 0, kFirst), E(EVENT_KEYPRESS, 0, kFirst), E(EVENT_KEYRELEASE, 0, kFirst)}));
    // Two keys pressed in one frame: a Key Press each and one Key Press for any key.
    EXPECT_EQ(Of(1), (std::vector<std::string>{E(EVENT_KEYBOARD, 0x41, kFirst), E(EVENT_KEYPRESS, 0x41, kFirst),
                                               E(EVENT_KEYPRESS, 0x42, kFirst), E(EVENT_KEYBOARD, 1, kFirst),
                                               E(EVENT_KEYPRESS, 1, kFirst), E(EVENT_KEYRELEASE, 0, kFirst)}));
    EXPECT_EQ(Of(2), (std::vector<std::string>{E(EVENT_KEYRELEASE, 0x41, kFirst), E(EVENT_KEYBOARD, 0, kFirst),
                                               E(EVENT_KEYPRESS, 0, kFirst), E(EVENT_KEYRELEASE, 1, kFirst)}));
}

TEST_F(InputPasses, KeysOnBothSidesOfBlockEdgesRaiseTheirEventsInKeyOrder)
{
    // Backspace (8), space (32), numpad 0 (96), F16 (127) and F17 (128), pressed in one frame
    // in another order; the A key (65) is held alone in the next.
    desc.objects[0].events = RecorderEvents({{EVENT_KEYPRESS, 8}, {EVENT_KEYPRESS, 32}, {EVENT_KEYPRESS, 96},
                                             {EVENT_KEYPRESS, 127}, {EVENT_KEYPRESS, 128}, {EVENT_KEYBOARD, 0x41}});
    Run(3, "", "frame 1 key down f17\nframe 1 key down kp0\nframe 1 key down backspace\nframe 1 key down f16\n"
               "frame 1 key down space\nframe 2 key down a\n");
    EXPECT_EQ(Of(1), (std::vector<std::string>{E(EVENT_KEYPRESS, 8, kFirst), E(EVENT_KEYPRESS, 32, kFirst), E(EVENT_KEYPRESS, 96, kFirst),
                                               E(EVENT_KEYPRESS, 127, kFirst), E(EVENT_KEYPRESS, 128, kFirst)}));
    EXPECT_EQ(Of(2), (std::vector<std::string>{E(EVENT_KEYBOARD, 0x41, kFirst)}));
}

TEST_F(InputPasses, TheMouseEntersAndLeavesOnce)
{
    desc.objects[0].events = RecorderEvents({{EVENT_MOUSE, 10}, {EVENT_MOUSE, 11}});
    Run(6, "", "frame 0 mousemove 300 300\nframe 1 mousemove 45 35\nframe 2 mousemove 46 36\nframe 3 mousemove 300 300\n");
    EXPECT_EQ(Of(-1), (std::vector<std::string>{E(EVENT_MOUSE, 10, kFirst), E(EVENT_MOUSE, 11, kFirst)}));
    EXPECT_EQ(FramesOf(EVENT_MOUSE, 10, kFirst), std::vector<int64_t>{1});
    EXPECT_EQ(FramesOf(EVENT_MOUSE, 11, kFirst), std::vector<int64_t>{3});
}

// ---- Asynchronous events ---------------------------------------------------------------------

class AsyncEvents : public GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        datafile::ObjectDesc rec;
        rec.name = "Rec";
        rec.events = RecorderEvents({{EVENT_CREATE, 0}, {EVENT_STEP, 0}, {kOther, 4}, {kOther, 5}, {kOther, 65},
                                     {kOther, 70}, {kOther, 72}});
        desc.objects = {rec};
        Placements() = {{0, 0, 10, 10, kFirst}, {1, 0, 20, 20, kSecond}};
    }
};

TEST_F(AsyncEvents, AllPostedEventsArriveEvenAfterARoomChangeIsAsked)
{
    OnEvent() = [](CInstance*, int type, int subtype) {
        if (type == EVENT_STEP && Host_FrameNumber() == 1) {
            for (int sub : {70, 65, 72}) AsyncEvent_PostMap(DsMap_CreateWithPairs(0), sub);
        }
        if (type == kOther && subtype == 70) Command_GotoRoom(1);
    };
    Run(3);
    // Subtype 65 is never dispatched; 72 still reaches the instances though a change is pending.
    EXPECT_EQ(Of(1), (std::vector<std::string>{E(EVENT_STEP, 0, kFirst), E(kOther, 70, kFirst), E(kOther, 72, kFirst),
                                               E(kOther, 5, kFirst), E(EVENT_CREATE, 0, kSecond), E(kOther, 4, kSecond)}));
}

// ---- Object changes --------------------------------------------------------------------------

class ObjectChange : public GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        desc.header.windowWidth = 640;
        datafile::ObjectDesc from, to;
        from.name = "Rec";
        from.events = RecorderEvents({{EVENT_STEP, 0}, {EVENT_STEP, 2}});
        to.name = "Target";
        to.sprite = AddOpaqueSprite(desc, "spr_target", 8);
        to.mask = to.sprite;
        to.visible = false;
        to.solid = true;
        to.persistent = true;
        to.depth = 7;
        to.events = RecorderEvents({{EVENT_STEP, 2}});
        desc.objects = {from, to};
        Placements() = {{0, 0, 10, 10, kFirst}};
    }
};

TEST_F(ObjectChange, TheNewTypesPropertiesApplyAtOnceAndItsListsAtTheFlush)
{
    struct Seen {
        int32_t sprite, mask, flags;
        float imageIndex;
        size_t fromCount, toCount;
    };
    auto count = [](CObject* o, CInstance* i) {
        return size_t(std::count(o->ownInstances.items.begin(), o->ownInstances.items.end(), i));
    };
    std::vector<Seen> seen;
    OnEvent() = [&](CInstance* self, int type, int subtype) {
        if (type != EVENT_STEP || subtype != 0 || Host_FrameNumber() != 1) return;
        self->SetImageIndex(3);
        Command_Change(self, 1, false);
        CObject* from = Object_Find(0);
        CObject* to = Object_Find(1);
        seen.push_back({self->sprite_index, self->mask_index, self->flags, self->ImageIndex(), count(from, self), count(to, self)});
    };
    Run(3);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].sprite, 0);
    EXPECT_EQ(seen[0].mask, 0);
    EXPECT_EQ(seen[0].imageIndex, 0);                       // past the new sprite's one frame
    EXPECT_FALSE(seen[0].flags & INSTANCE_VISIBLE);
    EXPECT_TRUE(seen[0].flags & INSTANCE_SOLID);
    EXPECT_TRUE(seen[0].flags & INSTANCE_PERSISTENT);
    EXPECT_TRUE(seen[0].flags & INSTANCE_OBJECT_CHANGE_PENDING);
    EXPECT_EQ(seen[0].fromCount, 1u);                       // still among the old type's until the flush
    EXPECT_EQ(seen[0].toCount, 0u);
    // From the flush on it is one of the new type's: the End Step of that frame is the new type's.
    EXPECT_EQ(Of(1), (std::vector<std::string>{E(EVENT_STEP, 0, kFirst), E(EVENT_STEP, 2, kFirst)}));
}

// The particle step comes after the End Step's flush, and not at all once a room change is asked.
TEST_F(ObjectChange, ParticlesStepAfterTheLastFlushAndNotWhenTheRoomChanges)
{
    static std::vector<std::pair<int64_t, bool>> steps;   // frame, the End Step's change applied
    static CInstance* changed = nullptr;
    steps.clear();
    changed = nullptr;
    ParticleWorldHooks saved{};
    bool hooked = false;
    OnEvent() = [&](CInstance* self, int type, int subtype) {
        if (!hooked) {   // the game's start installs the particle hooks: take the step over after it
            hooked = true;
            saved = g_ParticleHooks;
            g_ParticleHooks.updateAll = [] {
                steps.push_back({Host_FrameNumber(), changed && !(changed->flags & INSTANCE_OBJECT_CHANGE_PENDING)});
            };
        }
        if (type != EVENT_STEP || subtype != 2) return;
        if (Host_FrameNumber() == 1 && !changed) {
            changed = self;
            Command_Change(self, 1, false);
        }
        if (Host_FrameNumber() == 2) Command_GotoRoom(1);
    };
    Run(4);
    if (hooked) g_ParticleHooks.updateAll = saved.updateAll;
    bool sawFrame1 = false;
    for (const auto& s : steps) {
        EXPECT_NE(s.first, 2) << "the particles stepped in the frame that left the room";
        if (s.first != 1) continue;
        sawFrame1 = true;
        EXPECT_TRUE(s.second) << "the End Step's object change was not applied before the particle step";
    }
    EXPECT_TRUE(sawFrame1);
}

TEST_F(ObjectChange, AManagedInstanceKeepsItsTypeWhileTheLockIsHeld)
{
    desc.objects[0].managed = true;
    std::string error;
    int32_t object = -1;
    OnEvent() = [&](CInstance* self, int type, int subtype) {
        if (type != EVENT_STEP || subtype != 0 || Host_FrameNumber() != 1) return;
        ++g_ManagedChangeLock;
        const char* previous = g_ManagedChangeReason;
        g_ManagedChangeReason = "Managed object can't be changed during the draw event";
        try {
            Command_Change(self, 1, false);
        } catch (const KKPFLException&) {
            error = "raised";
        }
        g_ManagedChangeReason = previous;
        --g_ManagedChangeLock;
        object = self->objectIndex;
    };
    Run(2);
    EXPECT_EQ(object, 0);
    EXPECT_EQ(error, "raised");
}

// An instance deactivated and changed to another type in one frame joins the new type's list once,
// when it is activated again: before that no pass of the new type meets it, after it each meets it
// once.
TEST_F(ObjectChange, AnInstanceChangedWhileDeactivatedJoinsItsNewTypeOnceWhenActivated)
{
    desc.objects[1].events = RecorderEvents({{EVENT_STEP, 0}, {EVENT_STEP, 2}});
    Placements() = {{0, 0, 10, 10, kFirst}, {0, 1, 20, 10, kSecond}};
    std::vector<long> listed;                       // how often type 1's list holds it, at each End Step
    OnEvent() = [&](CInstance* self, int type, int subtype) {
        if (self->id != kSecond || type != EVENT_STEP) return;
        if (subtype == 2) {
            const std::vector<CInstance*>& items = Object_Find(1)->ownInstances.items;
            listed.push_back(std::count(items.begin(), items.end(), Instance_FindById(kFirst)));
        }
        if (subtype != 0) return;
        if (Host_FrameNumber() == 0) {
            // The first instance, of type 0, is deactivated, and then changed to type 1.
            CInstance* first = Instance_FindById(kFirst);
            Instance_DeactivateTarget(self, self, kFirst);
            Command_Change(first, 1, false);
        }
        if (Host_FrameNumber() == 2) Instance_ActivateTarget(self, self, kFirst);
    };
    Run(5);
    // Frame 0: its own type's Step ran before the change; frames 1 and 2 none (deactivated until
    // the Step of frame 2); frames 3 and 4 one Step and one End Step a frame, as the new type.
    EXPECT_EQ(FramesOf(EVENT_STEP, 0, kFirst), (std::vector<int64_t>{0, 3, 4}));
    EXPECT_EQ(FramesOf(EVENT_STEP, 2, kFirst), (std::vector<int64_t>{2, 3, 4}));
    EXPECT_EQ(listed, (std::vector<long>{0, 0, 1, 1, 1}));
}

// ---- Passes over long lists ------------------------------------------------------------------

// One type with more instances than a pass looks ahead. In frame 1 the Step (or Alarm 0) handler
// of the instance at `at` acts; the passes run the rest of the list as before. Every instance
// sets its Alarm 0 to 1 in its frame 0 Step, so that all of them are due in frame 1.
enum class LongAct { AskRoomChange, DestroyTwoAhead, DeactivateTwoAhead, Create };
struct LongRow {
    const char* what;
    int type, at;
    LongAct act;
};

void PrintTo(const LongRow& row, std::ostream* os) { *os << row.what; }

class LongPasses : public GameRun, public testing::WithParamInterface<LongRow> {
protected:
    static constexpr int kCount = 48;
    void SetUp() override
    {
        GameRun::SetUp();
        datafile::ObjectDesc rec;
        rec.name = "Rec";
        rec.events = RecorderEvents({{EVENT_STEP, 0}, {EVENT_ALARM, 0}});
        desc.objects = {rec};
        Placements().clear();
        for (int n = 0; n < kCount; ++n) Placements().push_back({0, 0, n, 0, kFirst + n});
    }
    // The ids with an event (type, 0) in `frame`, in order.
    static std::vector<int> IdsOf(int64_t frame, int type)
    {
        std::vector<int> ids;
        for (const Recorded& r : Events())
            if (r.frame == frame && r.type == type && r.subtype == 0) ids.push_back(r.id);
        return ids;
    }
};

TEST_P(LongPasses, AHandlerEarlyOrLateInTheListChangesOnlyWhatItTouches)
{
    const LongRow& row = GetParam();
    int made = -1;
    OnEvent() = [&](CInstance* self, int type, int subtype) {
        if (type == EVENT_STEP && Host_FrameNumber() == 0) self->SetAlarm(0, 1);
        if (type != row.type || subtype != 0 || Host_FrameNumber() != 1 || self->id != kFirst + row.at) return;
        switch (row.act) {
        case LongAct::AskRoomChange: Command_GotoRoom(1); break;
        case LongAct::DestroyTwoAhead: Command_Destroy(Instance_FindById(kFirst + row.at + 2)); break;
        case LongAct::DeactivateTwoAhead: Instance_DeactivateTarget(self, self, kFirst + row.at + 2); break;
        case LongAct::Create: made = Command_Create(0, 0, 0, 0, nullptr, nullptr)->id; break;
        }
    };
    Run(3);
    std::vector<int> all;
    for (int n = 0; n < kCount; ++n) all.push_back(kFirst + n);
    const std::vector<int> upToAt(all.begin(), all.begin() + row.at + 1);
    std::vector<int> withoutVictim = all;
    withoutVictim.erase(withoutVictim.begin() + row.at + 2);
    std::vector<int> withMade = all;
    withMade.push_back(made);
    const std::vector<int> none;
    // What the pass that acted runs in frame 1, and what the Step pass runs in frame 2.
    const std::vector<int>* acting = nullptr;
    const std::vector<int>* next = nullptr;
    switch (row.act) {
    case LongAct::AskRoomChange: acting = &upToAt, next = &none; break;       // the new room is empty
    case LongAct::DestroyTwoAhead:
    case LongAct::DeactivateTwoAhead: acting = &withoutVictim, next = &withoutVictim; break;
    case LongAct::Create: acting = &all, next = &withMade; break;
    }
    EXPECT_EQ(IdsOf(1, row.type), *acting);
    EXPECT_EQ(IdsOf(2, EVENT_STEP), *next);
    // Alarms all ran before the Step pass: a Step handler's act leaves them whole.
    if (row.type == EVENT_STEP) EXPECT_EQ(IdsOf(1, EVENT_ALARM), all);
    // A room change asked in the alarm pass holds back the Step pass of that frame.
    if (row.type == EVENT_ALARM && row.act == LongAct::AskRoomChange) EXPECT_EQ(IdsOf(1, EVENT_STEP), none);
}

const LongRow kLongRows[] = {
    {"Step early asks a room change", EVENT_STEP, 3, LongAct::AskRoomChange},
    {"Step late asks a room change", EVENT_STEP, 40, LongAct::AskRoomChange},
    {"Step early destroys an instance ahead", EVENT_STEP, 3, LongAct::DestroyTwoAhead},
    {"Step late destroys an instance ahead", EVENT_STEP, 40, LongAct::DestroyTwoAhead},
    {"Step early deactivates an instance ahead", EVENT_STEP, 3, LongAct::DeactivateTwoAhead},
    {"Step late deactivates an instance ahead", EVENT_STEP, 40, LongAct::DeactivateTwoAhead},
    {"Step early creates an instance", EVENT_STEP, 3, LongAct::Create},
    {"Alarm early asks a room change", EVENT_ALARM, 3, LongAct::AskRoomChange},
    {"Alarm late asks a room change", EVENT_ALARM, 40, LongAct::AskRoomChange},
    {"Alarm early destroys an instance ahead", EVENT_ALARM, 3, LongAct::DestroyTwoAhead},
};

INSTANTIATE_TEST_SUITE_P(UpdatePasses, LongPasses, testing::ValuesIn(kLongRows));

// ---- The frame body --------------------------------------------------------------------------

class FrameBody : public GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        datafile::ObjectDesc rec;
        rec.name = "Rec";
        rec.events = RecorderEvents({{EVENT_CREATE, 0}, {EVENT_STEP, 0}});
        desc.objects = {rec};
        Placements() = {{0, 0, 10, 10, kFirst}};
    }
    void TearDown() override
    {
        g_DrawEventEnabled = true;
        GameRun::TearDown();
    }
    static bool StepOf(int type, int subtype) { return type == EVENT_STEP && subtype == 0; }
};

TEST_F(FrameBody, AFrameWithoutDrawingIsNotPresented)
{
    std::vector<int64_t> presented;                 // the last presented frame, seen at each Step
    OnEvent() = [&](CInstance*, int type, int subtype) {
        if (!StepOf(type, subtype)) return;
        presented.push_back(Host_GetPresentedFrame().frameNumber);
        g_DrawEventEnabled = Host_FrameNumber() != 1;
    };
    Run(4);
    ASSERT_EQ(presented.size(), 4u);
    EXPECT_EQ(presented[2], presented[1]);          // frame 1 drew nothing and showed nothing
    EXPECT_NE(presented[3], presented[2]);
}

TEST_F(FrameBody, APauseReportLastsOneFrame)
{
    std::vector<bool> paused;
    OnEvent() = [&](CInstance*, int type, int subtype) {
        if (!StepOf(type, subtype)) return;
        paused.push_back(OS_IsPaused());
        if (Host_FrameNumber() == 1) OS_RequestPause();
    };
    Run(4);
    EXPECT_EQ(paused, (std::vector<bool>{false, false, true, false}));
}

TEST_F(FrameBody, LegacyBackgroundsScrollAtTheDrawStep)
{
    std::vector<float> xs;
    OnEvent() = [&](CInstance*, int type, int subtype) {
        if (type == EVENT_CREATE) Run_CurrentRoom->backgrounds[0].hspeed = 2;
        if (!StepOf(type, subtype)) return;
        xs.push_back(Run_CurrentRoom->backgrounds[0].x);
    };
    Run(3);
    EXPECT_EQ(xs, (std::vector<float>{0, 2, 4}));
}

TEST(SleepMargin, TheDisplaysMarginIsTheFrameTimersMargin)
{
    const int saved = Timing_GetSleepMargin();
    GR_D3D_SetSleepMargin(3);
    EXPECT_EQ(Timing_GetSleepMargin(), 3);
    Timing_SetSleepMargin(-2);                      // no range check
    EXPECT_EQ(GR_D3D_GetSleepMargin(), -2);
    Timing_SetSleepMargin(saved);
}

// Gestures come first in the mouse step: a tap reaches the instance before its mouse events.
TEST_F(InputPasses, AGestureIsDispatchedBeforeTheMouseEventsOfItsFrame)
{
    desc.objects[0].events = RecorderEvents({{13, 0}, {EVENT_MOUSE, 3}});
    Run(12, "", "frame 1 mousemove 45 35\nframe 2 ldown\nframe 3 lup\n");
    const std::vector<int64_t> taps = FramesOf(13, 0, kFirst);
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(Of(taps[0]), (std::vector<std::string>{E(13, 0, kFirst), E(EVENT_MOUSE, 3, kFirst)}));
}

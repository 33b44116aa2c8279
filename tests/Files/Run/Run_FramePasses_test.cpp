// The "other" pass's room and view events: Outside Room, Intersect Boundary, Outside View and
// Boundary View, for instances judged by their bounding box (with a sprite) or by their position.
#include "Files/Data/Data_File.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Object/Object_EventLists.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_FramePasses.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Sprite/Sprite_Class.h"
#include "tests/Files/Object/ObjectChunks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

enum Code { kOutsideRoom = 1, kBoundary, kOutsideView0, kBoundaryView0 };

struct Box {
    int left, top, right, bottom;
};

class OtherPass : public testing::Test {
protected:
    void SetUp() override
    {
        Headless = true;
        g_CurrentGeneration = false;                        // the views' own rectangles
        BindRecordingCode();
        ObjectSpec watcher;
        watcher.name = "Watcher";
        watcher.events = {{EVENT_OTHER, 0, kOutsideRoom}, {EVENT_OTHER, 1, kBoundary},
                          {EVENT_OTHER, 40, kOutsideView0}, {EVENT_OTHER, 50, kBoundaryView0}};
        ASSERT_TRUE(LoadObjects(writer, {watcher}));
        ObjectLists();
        room.width = 1000;
        room.height = 1000;
        room.viewsEnabled = true;
        room.views[0].visible = true;
        room.views[0].xview = room.views[0].yview = 0;
        room.views[0].wview = room.views[0].hview = 100;
        Run_CurrentRoom = &room;
        CodeRuns().clear();
    }
    void TearDown() override
    {
        g_CameraManager.DestroyAll();
        Run_CurrentRoom = nullptr;
    }

    CInstance* At(float x, float y) { return Command_Create(0, x, y, 0, nullptr, nullptr); }
    CInstance* WithBox(Box b)
    {
        CInstance* i = At(float(b.left), float(b.top));
        i->sprite_index = Sprite_AddEmpty();
        i->bbox_left = b.left;
        i->bbox_top = b.top;
        i->bbox_right = b.right;
        i->bbox_bottom = b.bottom;
        i->flags &= ~INSTANCE_BBOX_DIRTY;
        return i;
    }

    // The codes run by one pass.
    std::vector<int> Pass()
    {
        CodeRuns().clear();
        HandleOther();
        std::vector<int> codes;
        for (const CodeRun& r : CodeRuns()) codes.push_back(r.codeId);
        return codes;
    }

    ChunkWriter writer;
    CRoom room;
};

using Codes = std::vector<int>;

} // namespace

TEST_F(OtherPass, ViewEventsByBoxOrPositionInPlainAndRotatedViews)
{
    // View 0 covers (0, 0)-(100, 100); turned by 45 degrees, its edges cut the corners off, so a
    // point near a corner of the bounds lies outside.
    const struct {
        float angle;
        bool shaped;
        Box box;            // the box; without a sprite, (left, top) is the position
        Codes codes;
    } rows[] = {
        {0, false, {50, 50, 50, 50}, {}},
        {0, false, {150, 50, 150, 50}, {kOutsideView0}},
        {0, true, {40, 40, 60, 60}, {}},
        {0, true, {90, 40, 110, 60}, {kBoundaryView0}},
        {0, true, {0, 40, 20, 60}, {kBoundaryView0}},          // touching the edge is not inside
        {0, true, {200, 200, 210, 210}, {kOutsideView0}},
        {45, false, {50, 50, 50, 50}, {}},
        {45, false, {2, 2, 2, 2}, {kOutsideView0}},
        {45, true, {45, 45, 55, 55}, {}},
        {45, true, {10, 10, 30, 30}, {kBoundaryView0}},
        {45, true, {0, 0, 10, 10}, {kOutsideView0}},          // wholly beyond one edge
    };
    for (const auto& row : rows) {
        room.views[0].angle = row.angle;
        CInstance* i = row.shaped ? WithBox(row.box) : At(float(row.box.left), float(row.box.top));
        EXPECT_EQ(Pass(), row.codes) << row.angle << " " << row.box.left << "," << row.box.top;
        Command_Destroy(i);
    }
}

TEST_F(OtherPass, CameraViewsUseTheCameraCornersAndHiddenViewsNothing)
{
    CCamera* camera = g_CameraManager.CreateCamera();      // u = (50, 0), v = (0, 50), centre (50, 50)
    camera->viewWidth = camera->viewHeight = 100;
    camera->viewDirty = true;
    room.views[0].cameraId = camera->id;
    g_CurrentGeneration = true;
    At(150, 50);
    EXPECT_EQ(Pass(), Codes{kOutsideView0});
    EXPECT_FALSE(camera->viewDirty);                        // rebuilt, when changed
    camera->viewX = 100;                                    // not marked: the old matrices hold
    EXPECT_EQ(Pass(), Codes{kOutsideView0});
    camera->viewDirty = true;
    EXPECT_EQ(Pass(), Codes{});
    g_CameraManager.DestroyCamera(camera->id);
    EXPECT_EQ(Pass(), Codes{});                             // no camera: no area to test
    camera = g_CameraManager.CreateCamera();
    camera->viewWidth = camera->viewHeight = 100;
    camera->viewDirty = true;
    room.views[0].cameraId = camera->id;
    room.views[0].visible = false;
    EXPECT_EQ(Pass(), Codes{});
}

TEST_F(OtherPass, RoomEventsOfAnInstanceWithABox)
{
    room.viewsEnabled = false;
    CInstance* i = WithBox({990, 10, 1010, 20});            // across the right edge
    EXPECT_EQ(Pass(), Codes{kBoundary});
    EXPECT_EQ(Pass(), Codes{kBoundary});
    i->bbox_left = 1001;                                    // wholly outside: Outside Room once
    EXPECT_EQ(Pass(), (Codes{kOutsideRoom, kBoundary}));
    EXPECT_EQ(Pass(), Codes{kBoundary});
    i->bbox_left = 500;
    i->bbox_right = 510;
    EXPECT_EQ(Pass(), Codes{});
    i->bbox_left = i->bbox_right = -5;
    EXPECT_EQ(Pass(), (Codes{kOutsideRoom, kBoundary}));
}

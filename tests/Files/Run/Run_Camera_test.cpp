// The cameras' world half: following a target instance.
#include "Files/Run/Run_Camera.h"

#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"

#include <gtest/gtest.h>

namespace {

// A followed instance: the view keeps its border, is clamped to the room, and moves at most its speed.
TEST(CameraFollow, BorderClampAndSpeed)
{
    const struct {
        float x, border, speed, viewW, roomW, startX, expected;
    } rows[] = {
        {1000, 32, -1, 640, 2000, 0, 392},      // 32 from the right edge
        {1000, 32, 4, 640, 2000, 0, 4},         // at most 4 per update
        {400, 32, 4, 640, 2000, 500, 496},      // also backwards
        {100, 32, -1, 640, 2000, 500, 68},      // 32 from the left edge
        {1000, 320, -1, 640, 2000, 0, 680},     // border x 2 >= width: centred
        {1990, 32, -1, 640, 2000, 0, 1360},     // clamped to the room's right
        {10, 32, -1, 640, 2000, 300, 0},        // clamped to 0
        {100, 32, -1, 640, 500, 0, -140},       // wider than the room: ends negative
        {300, 32, -1, 640, 2000, 0, 0},         // inside the borders: stays
    };
    for (const auto& row : rows) {
        CRoom room;
        room.width = int32_t(row.roomW);
        room.height = 2000;
        Run_CurrentRoom = &room;
        CInstance* i = Instance_Create(-1, row.x, 50.7f, 100000 + int32_t(row.x));
        CCamera c;
        c.viewX = row.startX;
        c.viewWidth = row.viewW;
        c.viewHeight = 480;
        c.borderX = row.border;
        c.borderY = 0;
        c.speedX = row.speed;
        c.speedY = -1;
        c.target = i->id;
        Camera_Update(&c);
        EXPECT_FLOAT_EQ(c.viewX, row.expected) << row.x << " " << row.border << " " << row.speed;
        EXPECT_FALSE(c.viewDirty);
        Instance_Remove(i);
        Run_CurrentRoom = nullptr;
    }
}

TEST(CameraFollow, GoneTargetsAreNotFollowed)
{
    CRoom room;
    room.width = room.height = 2000;
    Run_CurrentRoom = &room;
    CInstance* i = Instance_Create(-1, 1000, 1000, 100500);
    CCamera c;
    c.viewWidth = 640;
    c.viewHeight = 480;
    c.speedX = c.speedY = -1;
    c.target = i->id;
    i->flags |= INSTANCE_DEACTIVATED;
    Camera_Update(&c);
    EXPECT_EQ(c.viewX, 0);
    c.target = 100501;                                      // no such instance
    Camera_Update(&c);
    EXPECT_EQ(c.viewX, 0);
    i->flags &= ~INSTANCE_DEACTIVATED;
    c.target = i->id;
    Camera_Update(&c);
    EXPECT_GT(c.viewX, 0);
    Instance_Remove(i);
    Run_CurrentRoom = nullptr;
}

} // namespace

#include "Files/Run/Room_Resource.h"

#include "Files/Data/Data_File.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Run/Room_Class.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class RoomTable : public ::testing::Test {
protected:
    void SetUp() override { Room_Init(); }
    void TearDown() override { Room_Init(); }
    static void Order(std::initializer_list<int32_t> rooms) { Room_SetOrder(rooms.begin(), int32_t(rooms.size())); }
};

TEST_F(RoomTable, NextAndPreviousFollowTheOrder)
{
    for (int i = 0; i < 4; ++i) Room_Add();
    Order({3, 1, 2});
    struct Case { int32_t room, next, previous; };
    for (Case c : {Case{1, 2, 3}, Case{2, -1, 1}, Case{3, 1, -1}, Case{0, -1, -1}, Case{99, -1, -1}}) {
        EXPECT_EQ(Room_Next(c.room), c.next) << c.room;
        EXPECT_EQ(Room_Previous(c.room), c.previous) << c.room;
    }
    EXPECT_EQ(Room_First(), 3);
    EXPECT_EQ(Room_Last(), 2);

    Order({1});
    EXPECT_EQ(Room_Next(1), -1);
    EXPECT_EQ(Room_Previous(1), -1);
}

TEST_F(RoomTable, EmptyOrderHasNoFirstOrLast)
{
    EXPECT_EQ(Room_First(), -1);
    EXPECT_EQ(Room_Last(), -1);
    EXPECT_EQ(Room_Next(0), -1);
}

TEST_F(RoomTable, AddDuplicateAssignAndNames)
{
    for (int i = 0; i < 5; ++i) Room_Add();
    EXPECT_EQ(Room_Add(), 5);
    EXPECT_STREQ(Room_Name(5), "__newroom5");
    EXPECT_EQ(Room_Data(5)->speed, 30);
    EXPECT_EQ(Room_FindByName("__newroom3"), 3);
    EXPECT_EQ(Room_FindByName("__newroom"), -1);
    EXPECT_STREQ(Room_Name(-1), "<undefined>");
    EXPECT_STREQ(Room_Name(6), "<undefined>");
    EXPECT_EQ(Room_Data(6), nullptr);

    Room_Data(2)->width = 333;
    Room_Data(2)->AddInstanceRecord(4, 5, 7);
    const int32_t copy = Room_Duplicate(2);
    EXPECT_EQ(copy, 6);
    EXPECT_STREQ(Room_Name(copy), "__newroom6");
    EXPECT_EQ(Room_Data(copy)->width, 333);
    EXPECT_TRUE(Room_Data(copy)->instanceRecords.empty());
    EXPECT_EQ(Room_Duplicate(42), -1);

    EXPECT_TRUE(Room_Assign(0, 2));
    EXPECT_EQ(Room_Data(0)->width, 333);
    EXPECT_EQ(Room_Data(0)->instanceRecords.size(), 1u);
    EXPECT_FALSE(Room_Assign(0, 42));
    EXPECT_FALSE(Room_Assign(42, 0));
    EXPECT_EQ(Room_Number(), 7);

    // Added rooms keep their names as the table grows (a short name lives inside its string).
    while (Room_Number() < 300) Room_Add();
    for (int32_t i = 0; i < 300; ++i) EXPECT_EQ(std::string(Room_Name(i)), "__newroom" + std::to_string(i)) << i;
}

// The copy's views have cameras of their own (clones of the source's in layer mode), which are not
// the room's: ending a room leaves them alone. The source's cameras keep their mark.
TEST_F(RoomTable, DuplicateTakesTheRoomMarkOffTheCamerasOfItsViews)
{
    const bool layers = g_CurrentGeneration;
    g_CurrentGeneration = true;   // a game of layers, whatever a test before left
    Room_Add();
    CCamera* viewed = g_CameraManager.CreateCamera();
    viewed->roomOwned = true;
    Room_Data(0)->views[3].cameraId = viewed->id;
    Room_Data(0)->views[5].cameraId = 999;   // names no camera
    ASSERT_EQ(Room_Duplicate(0), 1);
    CCamera* copied = g_CameraManager.GetCamera(Room_Data(1)->views[3].cameraId);
    ASSERT_NE(copied, nullptr);
    EXPECT_FALSE(copied->roomOwned);
    EXPECT_TRUE(viewed->roomOwned);
    if (copied != viewed) g_CameraManager.DestroyCamera(copied->id);
    g_CameraManager.DestroyCamera(viewed->id);
    g_CurrentGeneration = layers;
}

} // namespace

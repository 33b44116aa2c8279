// Cameras: the camera table, the orthographic matrix cache, reading the view area back from the
// matrices, script values and the saved form.
#include "Files/Graphics/Graphics_Camera.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_String.h"
#include "Files/Graphics/DebugOverlay.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(CameraTable, IdsAreIndicesAndFreedIdsAreReused)
{
    CCameraManager m;
    EXPECT_EQ(m.CreateCamera()->id, 0);
    EXPECT_EQ(m.Capacity(), 1);
    EXPECT_EQ(m.CreateCamera()->id, 1);                     // the table doubles from 1 to 2
    EXPECT_EQ(m.Capacity(), 2);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(m.CreateCamera()->id, i);
    m.DestroyCamera(3);
    EXPECT_EQ(m.GetCamera(3), nullptr);
    EXPECT_EQ(m.FindIndex(3), -1);
    // The gap at 3 is filled before a new id 5 is handed out, and camera 4 above the gap must not
    // be disturbed by it.
    EXPECT_EQ(m.CreateCamera()->id, 3);
    EXPECT_NE(m.GetCamera(4), nullptr);
    EXPECT_EQ(m.GetCamera(-1), nullptr);
    m.DestroyCamera(77);                                    // no such camera: nothing
    m.DestroyAll();
}

TEST(CameraTable, DestroyingTheActiveOrASlottedCameraLeavesNothingBehind)
{
    CCameraManager m;
    CCamera* c = m.CreateCamera();
    m.SetActiveCamera(c->id);
    EXPECT_EQ(m.GetActiveCamera(), c);
    m.DestroyCamera(c->id);
    EXPECT_EQ(m.GetActiveCamera(), nullptr);

    // Without a room the slots are not rebuilt: a slot naming a destroyed camera must not survive.
    CRoom room;
    // Views count from 0 and slots from 1 here, so view 2 is read back as slot 3. RebuildViewSlots
    // takes the cameras from the current room, so the room is made current just for that call; it
    // is a local and must not stay behind in the global.
    room.views[2].cameraId = m.CreateCamera()->id;
    Run_CurrentRoom = &room;
    m.RebuildViewSlots();
    Run_CurrentRoom = nullptr;
    ASSERT_NE(m.Slot(3), nullptr);
    m.DestroyCamera(room.views[2].cameraId);
    EXPECT_EQ(m.Slot(3), nullptr);
    EXPECT_EQ(m.GetCamera(room.views[2].cameraId), nullptr);
}

TEST(CameraTable, RoomEndDestroysRoomOwnedCamerasUnlessKept)
{
    CCameraManager m;
    CCamera* own = m.CreateCamera();
    CCamera* kept = m.CloneCamera(own->id);
    CCamera* dropped = m.CloneCamera(own->id);
    ASSERT_TRUE(kept && dropped);
    EXPECT_TRUE(dropped->roomOwned);
    kept->keepWithRoom = true;
    // The ids are copied while both cameras exist: EndRoom destroys the dropped one, and reading
    // its id through the pointer afterwards would touch a dead object.
    const int32_t keptId = kept->id, droppedId = dropped->id;
    m.EndRoom();
    EXPECT_NE(m.GetCamera(own->id), nullptr);
    EXPECT_NE(m.GetCamera(keptId), nullptr);
    EXPECT_EQ(m.GetCamera(droppedId), nullptr);
    EXPECT_EQ(m.CloneCamera(droppedId), nullptr);
}

TEST(CameraMatrices, ApplyReadsTheViewAreaBackFromTheMatrices)
{
    const struct {
        float x, y, w, h, angle;
    } rows[] = {{10, 20, 400, 320, 0}, {0, 0, 800, 640, 90}, {-50, 30, 200, 100, 30}};
    for (const auto& row : rows) {
        CCamera c;
        c.viewX = row.x;
        c.viewY = row.y;
        c.viewWidth = row.w;
        c.viewHeight = row.h;
        c.angle = row.angle;
        c.viewDirty = true;
        c.Apply();
        EXPECT_FALSE(c.viewDirty);
        // Only the row with angle 0 tests is2D; for the turned views the second half of the
        // condition is already true.
        EXPECT_TRUE(c.is2D || row.angle != 0);
        const ViewArea& a = GR_D3D_GetViewArea();
        EXPECT_NEAR(a.x, row.x, 0.01) << row.angle;
        EXPECT_NEAR(a.y, row.y, 0.01) << row.angle;
        EXPECT_NEAR(a.width, row.w, 0.01) << row.angle;
        // A camera angle of 30 reads back as 330 and 90 as 270; the outer fmod turns the 360 that
        // an angle of 0 gives into 0.
        EXPECT_NEAR(a.height, row.h, 0.01) << row.angle;
        // The angle is read as the turn of the view's up direction, counted the other way round.
        EXPECT_NEAR(a.angle, std::fmod(360.0f - row.angle, 360.0f), 0.01) << row.angle;
    }
}

TEST(CameraMatrices, PerspectiveCamerasReportTheWholeRoomAndZeroSizesStayFinite)
{
    CRoom room;
    room.width = 1500;
    room.height = 900;
    Run_CurrentRoom = &room;
    CCamera c;
    Matrix44 p;
    Matrix_BuildPerspective(p, 1, -0.75f, 1, 32000);
    c.SetProjMatrix(p);
    // The flag follows from the projection matrix handed in. With no flat rectangle to read back,
    // Apply reports the size of the current room, 1500 by 900.
    EXPECT_FALSE(c.is2D);
    c.Apply();
    const ViewArea& a = GR_D3D_GetViewArea();
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.width, 1500);
    EXPECT_EQ(a.height, 900);
    Run_CurrentRoom = nullptr;

    // A camera of no height (or no size at all) has no angle to read: 0, and nothing infinite.
    for (float w : {400.0f, 0.0f}) {
        CCamera flat;
        flat.viewWidth = w;
        flat.viewHeight = 0;
        flat.viewDirty = true;
        flat.Apply();
        const ViewArea& f = GR_D3D_GetViewArea();
        EXPECT_TRUE(std::isfinite(f.angle) && std::isfinite(f.x) && std::isfinite(f.width)) << w;
        EXPECT_EQ(f.angle, 0) << w;
        CCamera deep;
        deep.viewWidth = w;
        deep.viewHeight = 0;
        // The perspective projection is set first so that the rebuild works on a 3D camera, where
        // an unguarded aspect ratio would divide by the height of 0.
        deep.SetProjMatrix(p);
        deep.RebuildMatrices();
        for (float e : deep.projection.m) EXPECT_TRUE(std::isfinite(e)) << w;
    }
}

TEST(CameraMatrices, MatrixCacheBuildsEachRectangleOnceAndReplacesTheOldest)
{
    CCamera c;
    // The build counter is global, so only differences from this starting value are compared.
    const int64_t start = g_CameraMatrixBuilds;
    g_DebugOverlayFrame = 1;
    Camera_SetViewArea(0, 0, 400, 320, 0, &c);
    Camera_SetViewArea(0, 0, 400, 320, 0, &c);
    EXPECT_EQ(g_CameraMatrixBuilds - start, 1);
    Camera_SetViewArea(0, 0, 400.000001f, 320, 0, &c);      // within the comparison epsilon
    EXPECT_EQ(g_CameraMatrixBuilds - start, 1);
    EXPECT_FLOAT_EQ(GR_D3D_GetViewArea().width, 400);
    // 16 more rectangles, each in a later frame: the 17th distinct one replaces the first.
    for (int i = 1; i <= 16; ++i) {
        // Advancing the frame gives the entries different ages. With x = 0 from frame 1 and x = 1
        // to 16 from frames 2 to 17 there are 17 rectangles for 16 places, so x = 0, the oldest,
        // has to go.
        g_DebugOverlayFrame = 1 + i;
        Camera_SetViewArea(float(i), 0, 400, 320, 0, &c);
    }
    EXPECT_EQ(g_CameraMatrixBuilds - start, 17);
    Camera_SetViewArea(2, 0, 400, 320, 0, &c);              // still cached
    EXPECT_EQ(g_CameraMatrixBuilds - start, 17);
    // A cache hit must still write the rectangle to the camera, which the loop left at x = 16.
    EXPECT_FLOAT_EQ(c.viewX, 2);
    Camera_SetViewArea(0, 0, 400, 320, 0, &c);              // was replaced
    EXPECT_EQ(g_CameraMatrixBuilds - start, 18);
    Camera_SetViewArea(5, 5, 5, 5, 0, nullptr);   // no camera: nothing
    EXPECT_EQ(g_CameraMatrixBuilds - start, 18);
    Camera_Reset();                                         // the game's end empties the cache
    // x = 2 was still cached before the reset, so the extra build shows that the entries are gone.
    Camera_SetViewArea(2, 0, 400, 320, 0, &c);
    EXPECT_EQ(g_CameraMatrixBuilds - start, 19);
}

TEST(CameraScripts, ScriptValuesAreCheckedAndMethodsAreNotSaved)
{
    CCameraManager& m = g_CameraManager;
    CCamera* c = m.CreateCamera();
    const int32_t id = c->id;
    c->viewX = 12;
    c->target = 100123;
    RValue method;
    RValue_NewMethod(&method);
    EXPECT_TRUE(c->SetUpdateScript(method));
    EXPECT_NE(c->gcProxy, nullptr);
    EXPECT_TRUE(c->SetBeginScript(RValue(7.0)));
    Error_ClearLast();
    RValue text;
    RValue_SetString(&text, "not a script");
    EXPECT_FALSE(c->SetEndScript(text));
    EXPECT_STREQ(Error_LastMessage(), "camera_set_end_script :: invalid script reference");
    EXPECT_EQ(c->endScript.AsInt32(), -1);                 // not stored

    IBuffer saved;
    m.Serialise(&saved);
    RValue_FreeIfRef(&method);
    RValue_FreeIfRef(&text);
    saved.Seek(0, 0);
    m.Deserialise(&saved);
    // The camera is looked up again by id, because loading may replace the object that c points
    // to.
    CCamera* back = m.GetCamera(id);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->viewX, 12);
    EXPECT_EQ(back->target, 100123);
    // A method value comes back as the number -1, meaning no script, while a plain script index
    // such as 7 survives the round trip.
    EXPECT_EQ(RValue_GetKind(&back->updateScript), RVK_NUMBER);
    EXPECT_EQ(back->updateScript.AsInt32(), -1);
    EXPECT_EQ(back->beginScript.AsInt32(), 7);
    EXPECT_FALSE(back->RunScript(back->updateScript));   // nothing to run
    // This test works on the global manager, so its cameras are removed before another test can
    // meet them.
    m.DestroyAll();
}

} // namespace

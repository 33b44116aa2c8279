// The room's draw pass in a builder-made game on the headless host: the order of the draw-family
// events with and without views, the view being drawn, and the mouse mapped through a view.
#include "GameRunKit.h"

#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Data/Data_File.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Run/Run_Camera.h"
#include "Files/Run/Run_ViewMapping.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_DrawRoom.h"
#include "Files/Run/Run_GameState.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace gamerun;

namespace {

constexpr int kDraw = EVENT_DRAW, kRec = 100001;
const std::vector<std::pair<int, int>> kDrawFamily = {{kDraw, DRAW_EVENT_PRE},       {kDraw, DRAW_EVENT_BEGIN},
                                                      {kDraw, DRAW_EVENT_DRAW},      {kDraw, DRAW_EVENT_END},
                                                      {kDraw, DRAW_EVENT_POST},      {kDraw, DRAW_EVENT_GUI_BEGIN},
                                                      {kDraw, DRAW_EVENT_GUI},       {kDraw, DRAW_EVENT_GUI_END}};

std::string E(int subtype, int view) { return std::to_string(subtype) + "@" + std::to_string(view); }

// Draw-family events of one frame as "subtype@view_current".
std::vector<std::string>& Drawn()
{
    static std::vector<std::string> drawn;
    return drawn;
}

// A 400 x 320 view shown in an 800 x 640 port at (x, 0), through a camera of its own.
void AddView(CRoom* room, int index, int portX)
{
    RoomView& v = room->views[index];
    v.visible = true;
    v.xview = v.yview = 0;
    v.wview = 400;
    v.hview = 320;
    v.xport = portX;
    v.yport = 0;
    v.wport = 800;
    v.hport = 640;
    v.object = -1;
    v.cameraId = Camera_CreateFromView(v)->id;
}

class DrawPass : public GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        desc.header.windowWidth = 800;
        desc.header.windowHeight = 640;
        datafile::ObjectDesc rec;
        rec.name = "Rec";
        rec.events = RecorderEvents(kDrawFamily);
        rec.events.push_back({EVENT_OTHER, 4, 0});
        rec.events.push_back({EVENT_STEP, 0, 0});
        desc.objects = {rec};
        Placements() = {{0, 0, 10, 10, kRec}};
        Drawn().clear();
    }
    static void Record(int type, int subtype)
    {
        if (type == kDraw && Host_FrameNumber() == 1) Drawn().push_back(E(subtype, View_CurrentIndex));
    }
};

TEST_F(DrawPass, WithoutViewsTheRoomIsDrawnOnceBetweenPreAndPostDraw)
{
    OnEvent() = [](CInstance*, int type, int subtype) { Record(type, subtype); };
    Run(3);
    EXPECT_EQ(Drawn(), (std::vector<std::string>{E(DRAW_EVENT_PRE, 0), E(DRAW_EVENT_BEGIN, 0), E(DRAW_EVENT_DRAW, 0),
                                                 E(DRAW_EVENT_END, 0), E(DRAW_EVENT_POST, 0), E(DRAW_EVENT_GUI_BEGIN, 0),
                                                 E(DRAW_EVENT_GUI, 0), E(DRAW_EVENT_GUI_END, 0)}));
}

TEST_F(DrawPass, EachVisibleViewRunsDrawBeginTheLayersAndDrawEnd)
{
    OnEvent() = [](CInstance*, int type, int subtype) {
        if (type == EVENT_OTHER && subtype == 4) {
            Run_CurrentRoom->viewsEnabled = true;
            AddView(Run_CurrentRoom, 0, 0);
            AddView(Run_CurrentRoom, 3, 0);
            g_CameraManager.RebuildViewSlots();
        }
        Record(type, subtype);
    };
    Run(3);
    EXPECT_EQ(Drawn(), (std::vector<std::string>{E(DRAW_EVENT_PRE, 0), E(DRAW_EVENT_BEGIN, 0), E(DRAW_EVENT_DRAW, 0),
                                                 E(DRAW_EVENT_END, 0), E(DRAW_EVENT_BEGIN, 3), E(DRAW_EVENT_DRAW, 3),
                                                 E(DRAW_EVENT_END, 3), E(DRAW_EVENT_POST, 3), E(DRAW_EVENT_GUI_BEGIN, 3),
                                                 E(DRAW_EVENT_GUI, 3), E(DRAW_EVENT_GUI_END, 3)}));
    // view_current goes back to 0 only when the pass ends.
}

// The unhandled error ends the game (the process, with exit code 1); a GUI event in that frame
// would end it otherwise.
TEST_F(DrawPass, ASurfaceLeftSetEndsThePassBeforeTheCopyAndTheGuiEvents)
{
    OnEvent() = [](CInstance*, int type, int subtype) {
        if (type != kDraw || Host_FrameNumber() != 1) return;
        if (subtype == DRAW_EVENT_END) Surface_SetTarget(0, Surface_Create(8, 8, -1));   // never reset
        if (subtype == DRAW_EVENT_POST) std::fputs("post-draw ran\n", stderr);
        if (subtype == DRAW_EVENT_GUI_BEGIN || subtype == DRAW_EVENT_GUI) std::_Exit(7);
    };
    EXPECT_EXIT(
        {
            dup2(2, 1);   // the report goes to the console, on standard output
            Run(3);
        },
        ::testing::ExitedWithCode(1),
        "post-draw ran(.|\n)*ERROR!!! :: (.|\n)*Unbalanced surface stack. You MUST use surface_reset_target\\(\\) for each set.");
}

// The editor's view: 400 x 320 of the room shown in an 800 x 640 port of an 800 x 640 window. A
// window pixel covers half a room unit; the mapping rounds to the nearest unit, halves upwards.
TEST_F(DrawPass, TheMouseMapsThroughTheViewIntoTheRoom)
{
    static const struct {
        int x, y, rx, ry;
    } rows[] = {{33, 49, 17, 25}, {32, 48, 16, 24}, {31, 47, 16, 24}, {0, 0, 0, 0}, {799, 639, 400, 320}, {400, 320, 200, 160}};
    static int got[6][2];
    static int portScale = -1;
    OnEvent() = [](CInstance*, int type, int subtype) {
        if (type == EVENT_OTHER && subtype == 4) {
            Run_CurrentRoom->viewsEnabled = true;
            AddView(Run_CurrentRoom, 0, 0);
            g_CameraManager.RebuildViewSlots();
        }
        if (type == EVENT_STEP && subtype == 0 && Host_FrameNumber() == 2) {
            for (int k = 0; k < 6; ++k) Window_WindowToRoom(rows[k].x, rows[k].y, &got[k][0], &got[k][1]);
            portScale = int(g_RoomToPortScaleX * 100);
        }
    };
    Run(3);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(got[k][0], rows[k].rx) << rows[k].x << "," << rows[k].y;
        EXPECT_EQ(got[k][1], rows[k].ry) << rows[k].x << "," << rows[k].y;
    }
    EXPECT_EQ(portScale, 100);
}

} // namespace

// ---- A room without layers -------------------------------------------------------------------

#include "Files/Run/Run_Command.h"
#include "Files/Object/Object_EventLists.h"
#include "tests/Files/Object/ObjectChunks.h"

namespace {

// Without layers the room's instances are drawn, and receive draw-type events, deepest first.
TEST(DrawPassWithoutLayers, InstancesDrawDeepestFirst)
{
    Headless = true;
    g_CurrentGeneration = false;                            // a game of rooms without layers
    BindRecordingCode();
    ChunkWriter writer;
    ObjectSpec painter;
    painter.name = "Painter";
    painter.events = {{kDraw, DRAW_EVENT_DRAW, 1}, {kDraw, DRAW_EVENT_BEGIN, 2}};
    ASSERT_TRUE(LoadObjects(writer, {painter}));
    ObjectLists();
    CRoom room;
    Run_CurrentRoom = &room;
    const float depths[] = {5, -20, 40, 0};
    std::vector<CInstance*> made;
    for (float d : depths) made.push_back(Command_Create(0, 10, 10, int32_t(d), nullptr, nullptr));
    ASSERT_EQ(room.layerHead, nullptr);
    CodeRuns().clear();
    Room_DrawView({0, 0, 640, 480});
    std::vector<CInstance*> begin, draw;
    for (const CodeRun& r : CodeRuns()) (r.codeId == 2 ? begin : draw).push_back(r.self);
    const std::vector<CInstance*> deepestFirst = {made[2], made[0], made[3], made[1]};
    EXPECT_EQ(begin, deepestFirst);
    EXPECT_EQ(draw, deepestFirst);
    Run_CurrentRoom = nullptr;
}

// With layers the room's layers are drawn from the deepest to the nearest, each at its own depth,
// so that without a depth test (its default) what is nearer is painted over what lies behind.
TEST(DrawPassWithLayers, LayersDrawDeepestFirst)
{
    Headless = true;
    g_CurrentGeneration = true;
    BindRecordingCode();
    ChunkWriter writer;
    ObjectSpec painter;
    painter.name = "Painter";
    painter.events = {{kDraw, DRAW_EVENT_DRAW, 1}};
    ASSERT_TRUE(LoadObjects(writer, {painter}));
    ObjectLists();
    CRoom room;
    Run_CurrentRoom = &room;
    const int32_t depths[] = {5, -20, 40};
    std::vector<CInstance*> made;
    for (int32_t d : depths) {
        made.push_back(Command_Create(0, 10, 10, d, nullptr, nullptr));
        Layer_AddInstanceByDepth(&room, made.back());
    }
    ASSERT_NE(room.layerHead, nullptr);
    EXPECT_EQ(room.layerHead->depth, -20) << "the list is in ascending depth";
    CodeRuns().clear();
    Room_DrawView({0, 0, 640, 480});
    std::vector<CInstance*> draw;
    for (const CodeRun& r : CodeRuns()) draw.push_back(r.self);
    EXPECT_EQ(draw, (std::vector<CInstance*>{made[2], made[0], made[1]}));
    for (CInstance* i : made) Layer_RemoveInstance(&room, i);
    Run_CurrentRoom = nullptr;
    g_CurrentGeneration = false;
}

} // namespace

namespace {

// The views' ports are scaled onto the application surface by their bounding rectangle, and each
// visible view is registered for the mouse mapping with its own port.
TEST(DrawPassViews, PortsScaleOntoTheApplicationSurfaceAndAreRegistered)
{
    g_CurrentGeneration = false;
    CRoom room;
    room.viewsEnabled = true;
    for (int i = 0; i < 2; ++i) {
        RoomView& v = room.views[i];
        v.visible = true;
        v.xport = 320 * i;
        v.yport = 0;
        v.wport = 320;
        v.hport = 240;
    }
    Run_CurrentRoom = &room;
    g_ApplicationSurfaceWidth = 1280;
    g_ApplicationSurfaceHeight = 480;
    Window_SetViewPort(5, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1, -1);    // an old registration of a hidden view
    Room_UpdateViews();
    EXPECT_FLOAT_EQ(g_RoomToPortScaleX, 2);                 // the second port starts at 640
    EXPECT_FLOAT_EQ(g_RoomToPortScaleY, 2);
    EXPECT_TRUE(g_ViewPorts[1].inUse);
    EXPECT_FLOAT_EQ(g_ViewPorts[1].portX, 320);
    EXPECT_FALSE(g_ViewPorts[5].inUse);
    room.viewsEnabled = false;
    Room_UpdateViews();
    EXPECT_FALSE(g_ViewPorts[0].inUse);
    Run_CurrentRoom = nullptr;
}

// The render size follows the visible ports' far edges; a port at the end of its numbers' range
// (a save's or a script's) gives the largest size rather than an overflowed sum.
TEST(DrawPassViews, RenderSizeOfPortsAtTheEndOfTheirRange)
{
    CRoom room;
    room.viewsEnabled = true;
    room.views[0].visible = true;
    room.views[0].xport = INT32_MAX - 10;
    room.views[0].wport = 256;
    room.views[0].yport = -256;
    room.views[0].hport = INT32_MIN;
    room.views[1].visible = true;
    room.views[1].xport = 0;
    room.views[1].wport = 300;
    room.views[1].yport = 20;
    room.views[1].hport = 200;
    Run_CurrentRoom = &room;
    Room_UpdateRenderSize();
    int w = 0, h = 0;
    GR_D3D_GetRenderSize(&w, &h);
    EXPECT_EQ(w, INT32_MAX);
    EXPECT_EQ(h, 220);
    Run_CurrentRoom = nullptr;
}

} // namespace

// Without a device the application surface cannot be bound; the frame then draws nothing and does
// not reset a target it never set (that raised "Unbalanced surface stack" every frame).
TEST_F(DrawPass, FramesWithoutADeviceDrawNothingAndRaiseNothing)
{
    OnEvent() = [](CInstance*, int type, int) {
        if (type == EVENT_STEP && Host_FrameNumber() == 1) GR_D3D_Shutdown();
    };
    EXPECT_EQ(Run(4), 0);
    EXPECT_EQ(Trace().find("Unbalanced surface stack"), std::string::npos);
}

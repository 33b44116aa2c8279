// Virtual keys: touches inside a key become that key's edges; slots from 32 on never fire.
#include "Files/Run/Input_VirtualKey.h"

#include "Compat/Host/Host.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Graphics/Graphics_GUI.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"
#include "Files/IO/IO_Main.h"
#include "Win32/PlayforgeM.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct VirtualKeys : ::testing::Test {
    void SetUp() override
    {
        HostOptions o;
        o.kind = HostBackendKind::Headless;
        Window_Destroy();   // what earlier tests left: their window and host
        Host_Shutdown();
        Host_Init(o);
        IO_Init();
        IO_StartFrame();
    }
    void TearDown() override
    {
        IO_End();
        Window_Destroy();
    }
    // One frame with the given contacts held (window coordinates; the GUI transform is identity).
    static void Frame(std::initializer_list<std::pair<int, int>> touches)
    {
        int id = 1;
        for (auto [x, y] : touches) IO_RecordPointerDown(static_cast<uint32_t>(id++), x, y);
        IO_CopyInputBlock();
        IO_StartFrame();
        for (int i = 1; i < id; ++i) IO_RecordPointerUp(static_cast<uint32_t>(i), 0, 0);
    }
};

TEST_F(VirtualKeys, HeldTouchGivesPressedThenDownThenReleased)
{
    ASSERT_EQ(VirtualKey_Add(100, 100, 50, 50, 'J'), 1);     // hidden keys react too
    const char* expected[] = {"100", "010", "010", "001", "000"};
    for (int f = 0; f < 5; ++f) {
        if (f < 3) Frame({{120, 130}, {125, 131}});            // two contacts, one hit
        else Frame({});
        const std::string got = std::to_string(IO_KeyPressed('J')) + std::to_string(IO_KeyDown('J')) +
                                std::to_string(IO_KeyReleased('J'));
        EXPECT_EQ(got, expected[f]) << "frame " << f;
    }
    Frame({{150, 120}});                                       // right edge is outside
    EXPECT_FALSE(IO_KeyPressed('J'));
}

TEST_F(VirtualKeys, SlotsFromThirtyTwoNeverFire)
{
    for (int i = 0; i < 40; ++i) VirtualKey_Add(1000, 1000, 1, 1, 'A');
    for (int i = 1; i <= 40; ++i) VirtualKey_Delete(i);
    for (int i = 0; i < 40; ++i) VirtualKey_Add(0, 0, 10, 10, i == 39 ? 'M' : 0);
    VirtualKey_Show(40);
    Frame({{5, 5}});
    EXPECT_FALSE(IO_KeyPressed('M'));
    // A key code 0 with button 0 names no button and touches nothing.
    for (int b = 1; b <= IO_BUTTON_COUNT; ++b) EXPECT_FALSE(IO_MouseButtonPressed(b, 0));

    HostWindowDesc window;   // the keys are drawn over the main window's client area
    window.style = WS_POPUP;
    window.width = 400;
    window.height = 300;
    window.proc = [](HostWindow, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
    g_MainWindow.handle = Host_CreateWindow(window);
    ASSERT_NE(g_MainWindow.handle, nullptr);
    std::vector<VertexBatchRecord> drawn;
    VertexBuilder_SetCapture(&drawn);
    VirtualKey_DrawAll();
    VertexBuilder_Flush();
    VertexBuilder_SetCapture(nullptr);
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].count, 6);     // the shown slot 39 is drawn
    EXPECT_EQ(drawn[0].primType, PRIM_TRIANGLELIST);
    const auto* v = reinterpret_cast<const SVertex*>(drawn[0].bytes.data());
    EXPECT_FLOAT_EQ(v[2].x, 10.0f);
    EXPECT_FLOAT_EQ(v[2].y, 10.0f);
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);

    Host_DestroyWindow(g_MainWindow.handle);
    g_MainWindow.handle = nullptr;

    VirtualKey_ClearAll();
    EXPECT_EQ(VirtualKey_Add(0, 0, 1, 1, 'A'), 1);
}

// In a frame whose GUI pass left a GUI of half the window's size (its view scales by 2), a shown
// key still lands on the window pixels of its GUI rectangle, and the GUI's matrices come back.
TEST_F(VirtualKeys, ShownKeysDrawInWindowPixelsAfterAGuiPassWithAnotherProjection)
{
    using Screen = HeadlessScreen<400, 300>;
    g_MainWindow.handle = HeadlessMainWindow(400, 300);
    ASSERT_NE(g_MainWindow.handle, nullptr);
    Screen::Open();
    g_GUIWidth = 200;
    g_GUIHeight = 150;
    GUI_ResetTransform();                       // the GUI pass's set-up
    Matrix44 guiView, guiProjection;
    GR_D3D_GetMatrix(MATRIX_VIEW, guiView);
    GR_D3D_GetMatrix(MATRIX_PROJECTION, guiProjection);
    ASSERT_FLOAT_EQ(guiView.m[0], 2.0f);

    // GUI (50, 25)-(75, 50) is window (100, 50)-(150, 100).
    ASSERT_EQ(VirtualKey_Add(50, 25, 25, 25, 'A'), 1);
    VirtualKey_Show(1);
    VirtualKey_DrawAll();
    VertexBuilder_Flush();
    const std::vector<uint32_t> screen = Screen::Read();
    const uint32_t white = ScreenRgba(255, 255, 255);
    int lit = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const bool inside = x >= 100 && x < 150 && y >= 50 && y < 100;
            const uint32_t c = Screen::At(screen, x, y);
            if (inside) lit += c == white;
            else ASSERT_EQ(c, Screen::kBlack) << x << "," << y;
        }
    EXPECT_EQ(lit, 50 * 50);

    Matrix44 view, projection;
    GR_D3D_GetMatrix(MATRIX_VIEW, view);
    GR_D3D_GetMatrix(MATRIX_PROJECTION, projection);
    EXPECT_EQ(std::memcmp(&view, &guiView, sizeof view), 0);
    EXPECT_EQ(std::memcmp(&projection, &guiProjection, sizeof projection), 0);
    Screen::Close();
    Host_DestroyWindow(g_MainWindow.handle);
    g_MainWindow.handle = nullptr;
}

TEST_F(VirtualKeys, SaveAndLoadRestoreTheTable)
{
    VirtualKey_Add(3, 4, 5, 6, 'Z');
    VirtualKey_Add(7, 8, 9, 10, 'Y');
    VirtualKey_Show(2);
    IBuffer buffer;
    ASSERT_TRUE(IO_SaveVirtualKeys(&buffer));
    EXPECT_EQ(buffer.m_usedSize, 8 + VIRTUAL_KEY_SLOTS * 44);

    VirtualKey_ClearAll();
    buffer.m_position = 0;
    ASSERT_TRUE(IO_LoadVirtualKeys(&buffer));
    const VirtualKey* k = VirtualKey_Slot(1);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->flags, VIRTUAL_KEY_ACTIVE | VIRTUAL_KEY_SHOWN);
    EXPECT_EQ(k->slotIndex, 1);
    EXPECT_EQ(k->right, 16);
    EXPECT_EQ(k->bottom, 18);
    EXPECT_EQ(k->key, 'Y');

    // Each field is its own typed write: flags and index as s16, so a buffer that aligns its
    // typed writes pads them as the reader's typed reads expect.
    IBuffer aligned(64, eBuffer_Grow, 4);
    ASSERT_TRUE(IO_SaveVirtualKeys(&aligned));
    aligned.m_position = 0;
    const int types[] = {eBuffer_S32, eBuffer_S32, eBuffer_S16, eBuffer_S16, eBuffer_S32, eBuffer_S32, eBuffer_S32};
    std::vector<double> read;
    for (int t : types) {
        RValue value;
        ASSERT_EQ(aligned.ReadTyped(t, &value), 0);
        read.push_back(RValue_ToReal(&value));
    }
    EXPECT_EQ(read, (std::vector<double>{852, VIRTUAL_KEY_SLOTS, VIRTUAL_KEY_ACTIVE, 0, 3, 4, 8})) << "marker, count, slot 0";
    aligned.m_position = 0;
    VirtualKey_ClearAll();
    ASSERT_TRUE(IO_LoadVirtualKeys(&aligned));
    EXPECT_EQ(VirtualKey_Slot(1)->key, 'Y');

    // A wrong marker or a save cut short leaves the table as it is.
    IBuffer wrong;
    RValue v;
    v = 851.0;
    wrong.WriteTyped(eBuffer_S32, v);
    wrong.m_position = 0;
    EXPECT_FALSE(IO_LoadVirtualKeys(&wrong));
    IBuffer cut(buffer.m_data, 200, eBuffer_Fixed, 1, false);
    VirtualKey_ClearAll();
    EXPECT_FALSE(IO_LoadVirtualKeys(&cut));
    EXPECT_EQ(VirtualKey_Slot(0)->flags, 0);
    EXPECT_EQ(VirtualKey_SlotCount(), VIRTUAL_KEY_SLOTS);
}

} // namespace

// Input state: the recorders write only the pending copy; the frame step turns it into the
// frame's down, pressed and released states, which last one frame.
#include "Files/IO/IO_Main.h"

#include "Compat/Host/Host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Input : ::testing::Test {
    void SetUp() override
    {
        HostOptions o;
        o.kind = HostBackendKind::Headless;
        Host_Init(o);
        IO_Init();
        IO_StartFrame();    // the first snapshot starts the pending copy from the cleared state
    }
    void TearDown() override { IO_End(); }
    static void Frame() { IO_StartFrame(); }
};

TEST_F(Input, KeyEdgesBetweenFrames)
{
    // Pressed and released between two frames: pressed and released, not down.
    IO_RecordKeyDown('A', 0, false);
    IO_RecordKeyUp('A', 0);
    Frame();
    EXPECT_TRUE(IO_KeyPressed('A'));
    EXPECT_TRUE(IO_KeyReleased('A'));
    EXPECT_FALSE(IO_KeyDown('A'));
    Frame();
    EXPECT_FALSE(IO_KeyPressed('A'));
    EXPECT_FALSE(IO_KeyReleased('A'));

    // Held with auto-repeat: pressed once, then down only.
    IO_RecordKeyDown('B', 0, false);
    Frame();
    EXPECT_TRUE(IO_KeyPressed('B') && IO_KeyDown('B'));
    IO_RecordKeyDown('B', 0, true);
    Frame();
    EXPECT_FALSE(IO_KeyPressed('B'));
    EXPECT_TRUE(IO_KeyDown('B'));
    EXPECT_FALSE(IO_KeyDown(300));
    EXPECT_FALSE(IO_KeyDown(-1));
}

TEST_F(Input, CurrentKeyFollowsTheKeysStillHeld)
{
    IO_RecordKeyDown('A', 0, false);
    IO_RecordKeyDown('B', 0, false);
    IO_RecordKeyUp('B', 0);
    Frame();
    EXPECT_EQ(IO_KeyboardKey(), 'A');           // B released before it repeated

    IO_RecordKeyDown('B', 0, false);
    IO_RecordKeyDown('B', 0, true);             // B repeated
    IO_RecordKeyUp('B', 0);
    Frame();
    EXPECT_EQ(IO_KeyboardKey(), 0);

    IO_RecordKeyDown('B', 0, false);
    IO_RecordKeyUp('A', 0);                     // releasing another key leaves B current
    Frame();
    EXPECT_EQ(IO_KeyboardKey(), 'B');
    EXPECT_EQ(IO_LastKey(), 'B');
}

TEST_F(Input, KeyMapAppliesToRecordedKeys)
{
    IO_SetKeyMap('A', 'B');
    IO_SetKeyMap('C', 400);                     // mapped above 255: dropped
    IO_RecordKeyDown('A', 0, false);
    IO_RecordKeyDown('C', 0, false);
    Frame();
    EXPECT_TRUE(IO_KeyDown('B'));
    EXPECT_FALSE(IO_KeyDown('A'));
    EXPECT_FALSE(IO_KeyDown('C'));
    EXPECT_EQ(IO_GetKeyMap(300), 300);
    EXPECT_EQ(IO_GetKeyMap(-4), -4);
    IO_ResetKeyMap();
    EXPECT_EQ(IO_GetKeyMap('A'), 'A');
}

TEST_F(Input, KeyboardStringRules)
{
    for (int i = 0; i < 1023; ++i) IO_RecordChar(i == 1022 ? 'Z' : 'a');
    IO_RecordChar('!');
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "Z!");

    IO_SetKeyboardString("");
    IO_RecordChar(8);                            // backspace on empty text
    IO_RecordChar(13);
    IO_RecordChar(9);
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    EXPECT_EQ(IO_LastChar(), 9);

    IO_RecordChar('x');
    IO_RecordChar(8);
    IO_RecordChar(0xD83D);                       // one character outside the basic plane
    IO_RecordChar(0xDE00);
    IO_RecordChar(0xE9);
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "\xF0\x9F\x98\x80\xC3\xA9");

    IO_SetKeyboardString("K\xC3\xB6ln\xFF");     // a bad byte becomes U+FFFD
    EXPECT_STREQ(IO_GetKeyboardString(), "K\xC3\xB6ln\xEF\xBF\xBD");
    IO_RecordChar('!');                          // the pending copy holds the set text too
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "K\xC3\xB6ln\xEF\xBF\xBD!");

    std::string tooLong(1500, 'q');
    IO_SetKeyboardString(tooLong.c_str());
    EXPECT_EQ(std::string(IO_GetKeyboardString()).size(), 1024u);
}

TEST_F(Input, MouseButtons)
{
    // A click between two frames shows released only.
    IO_RecordMouseDown(1, 10, 20);
    IO_RecordMouseUp(1, 10, 20);
    Frame();
    EXPECT_FALSE(IO_MouseButtonPressed(1, 0));
    EXPECT_TRUE(IO_MouseButtonReleased(1, 0));
    EXPECT_FALSE(IO_MouseButtonDown(1, 0));
    EXPECT_EQ(g_InputBlock.records[0].state, POINTER_STATE_FREE);

    IO_RecordMouseMove(33, -4);
    IO_RecordMouseDown(2, 33, -4);
    Frame();
    EXPECT_TRUE(IO_MouseButtonPressed(2, 0) && IO_MouseButtonDown(2, 0));
    EXPECT_EQ(IO_MouseButton(0), 2);
    EXPECT_EQ(IO_DeviceX(0), 33);
    EXPECT_EQ(IO_DeviceY(0), -4);

    // A script write lasts until the next snapshot; invalid values are ignored.
    IO_SetMouseButton(3, 0);
    EXPECT_EQ(IO_MouseButton(0), 3);
    IO_SetMouseButton(0, 0);
    EXPECT_EQ(IO_MouseButton(0), 3);
    Frame();
    EXPECT_EQ(IO_MouseButton(0), 2);

    IO_RecordWheelUp(0, 0, 0);
    IO_RecordWheelUp(0, 0, 0);
    Frame();
    EXPECT_TRUE(IO_MouseWheelUp(0));
    Frame();
    EXPECT_FALSE(IO_MouseWheelUp(0));

    EXPECT_FALSE(IO_MouseButtonDown(6, 0));
    EXPECT_FALSE(IO_MouseButtonDown(2, 10));
    EXPECT_EQ(IO_MouseButton(12), 0);
}

TEST_F(Input, TouchContactsDriveDevices)
{
    // Record 0 is the mouse's; fill the rest, then one more is dropped.
    IO_RecordMouseDown(1, 1, 1);
    for (int i = 1; i < IO_POINTER_RECORD_COUNT; ++i) EXPECT_EQ(IO_RecordPointerDown(100 + i, i, 2 * i), i);
    EXPECT_EQ(IO_RecordPointerDown(999, 5, 5), -1);
    EXPECT_EQ(IO_RecordPointerUp(999, 5, 5), -1);           // no record carries this id

    Frame();
    EXPECT_TRUE(IO_MouseButtonPressed(1, 3));
    EXPECT_EQ(IO_DeviceX(3), 3);
    EXPECT_EQ(IO_DeviceY(3), 6);
    EXPECT_EQ(IO_RecordPointerUpdate(103, 7, 8), 3);
    EXPECT_EQ(IO_RecordPointerUpdate(150, 7, 8), 50);       // records 10-127 move no device
    Frame();
    EXPECT_TRUE(IO_MouseButtonDown(1, 3));
    EXPECT_FALSE(IO_MouseButtonPressed(1, 3));
    EXPECT_EQ(IO_DeviceX(3), 7);

    EXPECT_EQ(IO_RecordPointerUp(103, 9, 9), 3);
    Frame();
    EXPECT_TRUE(IO_MouseButtonReleased(1, 3));
    EXPECT_FALSE(IO_MouseButtonDown(1, 3));
    EXPECT_EQ(IO_RecordPointerDown(777, 0, 0), 3);          // the freed record is reused
}

TEST_F(Input, ClearsTouchBothCopies)
{
    IO_RecordKeyDown('K', 0, false);
    IO_RecordMouseDown(1, 0, 0);
    IO_RecordChar('t');
    Frame();
    IO_Clear();
    EXPECT_FALSE(IO_KeyDown('K'));
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    Frame();                                    // the pending copy was cleared too
    EXPECT_FALSE(IO_KeyDown('K'));
    EXPECT_FALSE(IO_MouseButtonDown(1, 0));

    IO_RecordKeyDown('K', 0, false);
    Frame();
    IO_ClearKey('K');
    Frame();
    EXPECT_FALSE(IO_KeyDown('K'));

    IO_RecordMouseDown(3, 0, 0);
    Frame();
    IO_ClearMouseButton(7, 0);                  // out of range: nothing
    EXPECT_TRUE(IO_MouseButtonDown(3, 0));
    IO_ClearMouseButton(3, 0);
    Frame();
    EXPECT_FALSE(IO_MouseButtonDown(3, 0));

    IO_SetKeyboardLastKey('Q');
    IO_SetLastChar(static_cast<int8_t>(-56));
    Frame();
    EXPECT_EQ(IO_LastKey(), 'Q');
    EXPECT_EQ(IO_LastChar(), -56);
    IO_SetKeyboardKey(300);
    EXPECT_EQ(IO_KeyboardKey(), 0);
}

TEST_F(Input, ShiftSidesComeFromTheSystemState)
{
    // The headless host knows which Shift is held once a window has seen its key events.
    HostWindowDesc d;
    d.proc = [](HostWindow, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
    ASSERT_NE(Host_CreateWindow(d), nullptr);
    Host_SendKeyInput(VK_LSHIFT, false);
    EXPECT_NE(Host_GetAsyncKeyState(VK_LSHIFT) & 0x8000, 0);
    IO_RecordKeyDown(VK_SHIFT, 0, false);
    Frame();
    EXPECT_TRUE(IO_KeyDown(VK_LSHIFT) && IO_KeyPressed(VK_LSHIFT));
    EXPECT_FALSE(IO_KeyDown(VK_RSHIFT));
    EXPECT_FALSE(IO_KeyReleased(VK_RSHIFT));    // never down: never released
    Frame();
    EXPECT_TRUE(IO_KeyDown(VK_LSHIFT));
    EXPECT_FALSE(IO_KeyPressed(VK_LSHIFT));

    Host_SendKeyInput(VK_LSHIFT, true);
    Host_GetAsyncKeyState(VK_LSHIFT);
    IO_RecordKeyUp(VK_SHIFT, 0);
    Frame();
    EXPECT_FALSE(IO_KeyDown(VK_LSHIFT));
    EXPECT_TRUE(IO_KeyReleased(VK_LSHIFT));

    // Without the generic Shift down a side is up, and released whenever the system's state
    // differs from its previous frame: held by the system alone it reads released.
    Host_SendKeyInput(VK_RSHIFT, false);
    Host_GetAsyncKeyState(VK_RSHIFT);
    Frame();
    EXPECT_FALSE(IO_KeyDown(VK_RSHIFT));
    EXPECT_TRUE(IO_KeyReleased(VK_RSHIFT));
    // Down with the generic Shift, then the generic one lets go while the system still holds the
    // side: up, and not released, the system's state being what it was.
    IO_RecordKeyDown(VK_SHIFT, 0, false);
    Frame();
    EXPECT_TRUE(IO_KeyDown(VK_RSHIFT));
    IO_RecordKeyUp(VK_SHIFT, 0);
    Frame();
    EXPECT_FALSE(IO_KeyDown(VK_RSHIFT));
    EXPECT_FALSE(IO_KeyReleased(VK_RSHIFT));
    Host_SendKeyInput(VK_RSHIFT, true);
    Host_GetAsyncKeyState(VK_RSHIFT);
}

} // namespace

// Built-in global variables: arguments bounded by the passed count, room changes, status values
// and their events, constants, captions and directory texts.
#include "VariableTestKit.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_String.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Font/Font_FreeType.h"
#include "Files/Run/Room_Resource.h"
#include "Files/Function/Function_Date.h"
#include "Files/Run/Run_FrameTiming.h"
#include "Files/Data/Data_GameHeader.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Variable/Variable_Global.h"
#include "tests/Files/Object/ObjectChunks.h"

#include <cmath>
#include <cstring>

namespace {
// Gives each test a script call with two arguments, 10 and 11. The globals point straight at the
// fixture's array, so a write through a variable shows up in args.
struct GlobalVariables : BuiltinVariables {
    RValue args[2];
    void SetUp() override
    {
        BuiltinVariables::SetUp();
        args[0] = 10.0;
        args[1] = 11.0;
        g_ScriptArguments = args;
        g_ScriptArgumentCount = 2;
    }
    // The array goes away with the fixture, so the global pointer must not outlive it.
    void TearDown() override
    {
        g_ScriptArguments = nullptr;
        g_ScriptArgumentCount = 0;
    }
};
} // namespace

TEST_F(GlobalVariables, ArgumentsStayWithinThePassedCount)
{
    // One argument can be reached in two ways: "argument" takes its number as the array index,
    // while "argument1" has it in the name. No instance is needed, hence the null.
    EXPECT_EQ(Num(nullptr, "argument", 1), 11);
    EXPECT_EQ(Num(nullptr, "argument1"), 11);
    EXPECT_EQ(Num(nullptr, "argument_count"), 2);

    // Reads past the count: argument raises, argumentN gives undefined.
    for (int index : {2, 3, -1, ARRAY_INDEX_NONE}) {
        // Starts as true, so the check below passes only if the read itself reports the failure.
        bool ok = true;
        Get(nullptr, "argument", index, &ok);
        EXPECT_FALSE(ok) << index;
        EXPECT_STREQ(Error_LastMessage(), "illegal access of argument, argument is not provided to script");
    }
    RValue r = Get(nullptr, "argument3");
    EXPECT_EQ(RValue_GetKind(&r), RVK_UNDEFINED);

    // Writes: within the count they replace the argument; past it they are refused.
    EXPECT_TRUE(Set(nullptr, "argument", RValue(20.0), 1));
    EXPECT_EQ(args[1].real, 20);
    EXPECT_TRUE(Set(nullptr, "argument0", RValue(30.0)));
    EXPECT_EQ(args[0].real, 30);
    // The refused reads above left this same text. Without clearing it, the next check could pass
    // on the old message.
    Error_ClearLast();
    EXPECT_FALSE(Set(nullptr, "argument", RValue(1.0), 5));
    EXPECT_STREQ(Error_LastMessage(), "illegal access of argument, argument is not provided to script");
    Error_ClearLast();
    EXPECT_FALSE(Set(nullptr, "argument2", RValue(1.0)));
    EXPECT_STREQ(Error_LastMessage(), "illegal access of argument, argument is not provided to script");
    // An index of 16 or more writes argument 0.
    EXPECT_TRUE(Set(nullptr, "argument", RValue(40.0), 16));
    EXPECT_EQ(args[0].real, 40);
}

TEST_F(GlobalVariables, ArgumentNReadsAnElementOfAnArrayArgument)
{
    // With an index, the name picks the argument and the index an element of it. Writing element 2
    // of a plain number turns that argument into an array.
    EXPECT_TRUE(Set(nullptr, "argument1", RValue(5.0), 2));   // the argument becomes an array
    ASSERT_EQ(RValue_GetKind(&args[1]), RVK_ARRAY);
    EXPECT_EQ(Num(nullptr, "argument1", 2), 5);
    // The array belongs to the argument, so it is released here, and the kind goes back to a
    // number so that args keeps no reference to the freed array.
    RValue_FreeIfRef(&args[1]);
    args[1].kind = RVK_NUMBER;
}

TEST_F(GlobalVariables, RoomChangesRoundAndAbortOnMissingRooms)
{
    Room_Init();
    const int32_t a = Room_Add();
    const int32_t b = Room_Add();
    // The value lies halfway between the two rooms and goes to the even one: with rooms 0 and 1,
    // 0.5 gives 0; with 1 and 2, 1.5 gives 2.
    EXPECT_TRUE(Set(nullptr, "room", RValue(b - 0.5)));   // halves to even
    EXPECT_EQ(NewRoom, (b % 2 == 0) ? b : a);
    // Set to a value other than 0 to show that a room change puts it back to 0.
    Game_TransitionKind = 3;
    EXPECT_TRUE(Set(nullptr, "room", RValue(double(a))));
    EXPECT_EQ(NewRoom, a);
    EXPECT_EQ(Game_TransitionKind, 0);

    // The write itself counts as handled although the room is missing. -3.5 rounds to the even -4,
    // which is the number in the message, and NewRoom is set to the abort value.
    EXPECT_TRUE(Set(nullptr, "room", RValue(-3.5)));
    EXPECT_STREQ(Error_LastMessage(), "Unexisting room number: -4");
    EXPECT_EQ(NewRoom, kNewRoom_Abort);
    // While aborting, further changes are refused.
    EXPECT_TRUE(Set(nullptr, "room", RValue(double(a))));
    EXPECT_EQ(NewRoom, kNewRoom_Abort);
    // The abort state is global and would make later room changes fail.
    ClearAbort();
}

TEST_F(GlobalVariables, RoomSettingsWithAndWithoutARoom)
{
    // Without a current room, reads give the fallback and writes are accepted without effect.
    const struct { const char* name; double fallback; } rows[] = {
        {"room_width", -1}, {"room_height", -1}, {"room_speed", -1}, {"room_persistent", -1}, {"instance_count", -1},
    };
    for (const auto& row : rows) EXPECT_EQ(Num(nullptr, row.name), row.fallback) << row.name;
    EXPECT_TRUE(Set(nullptr, "room_width", RValue(5.0)));
    EXPECT_EQ(Text(nullptr, "room_caption"), "");

    CRoom room;
    // The current room is a local object here, so the global pointer has to be cleared before the
    // test ends.
    Run_CurrentRoom = &room;
    // The speed loses its fraction before it is checked: 0.4 becomes 0 and is refused, while 1.9
    // becomes 1 and is taken.
    EXPECT_FALSE(Set(nullptr, "room_speed", RValue(0.4)));
    EXPECT_STREQ(Error_LastMessage(), "Trying to set the room speed to a value <= 0.");
    EXPECT_TRUE(Set(nullptr, "room_speed", RValue(1.9)));
    EXPECT_EQ(room.speed, 1);
    EXPECT_TRUE(Set(nullptr, "room_width", RValue(100.5)));
    EXPECT_EQ(room.width, 100);
    // 0.5 is not enough to count as true here, unlike for "error_occurred" further down.
    EXPECT_TRUE(Set(nullptr, "room_persistent", RValue(0.5)));
    EXPECT_FALSE(room.persistent);
    RValue caption;
    RValue_InitString(&caption, "Level");
    EXPECT_TRUE(Set(nullptr, "room_caption", caption));
    EXPECT_EQ(Text(nullptr, "room_caption"), "Level");
    // A value that is no string empties the caption instead of being turned into text.
    EXPECT_TRUE(Set(nullptr, "room_caption", RValue(3.0)));
    EXPECT_EQ(room.caption, "");
    RValue_FreeIfRef(&caption);

    // instance_id walks the active list; anything outside it is -4.
    CInstance* first = Instance_Create(0, 0, 0);
    CInstance* second = Instance_Create(0, 0, 0);
    EXPECT_EQ(Num(nullptr, "instance_count"), 2);
    EXPECT_EQ(Num(nullptr, "instance_id", 1), second->id);
    EXPECT_EQ(Num(nullptr, "instance_id", 0), first->id);
    // The list has two entries, so 2 is the first index past its end. An access without an index
    // is answered like a wrong one.
    for (int index : {-1, 2, ARRAY_INDEX_NONE}) EXPECT_EQ(Num(nullptr, "instance_id", index), -4) << index;
    Instance_Remove(first);
    Instance_Remove(second);
    Run_CurrentRoom = nullptr;
    EXPECT_EQ(Num(nullptr, "instance_id", 0), -4);
}

TEST_F(GlobalVariables, LivesAndHealthRaiseTheirEventsOnRunningOut)
{
    // An instance of a type handling No More Lives (Other 6) and No More Health (Other 9) with
    // recording code whose id is the subtype.
    BindRecordingCode();
    ChunkWriter writer;
    ObjectSpec watcher;
    watcher.name = "Watcher";
    watcher.events = {{EVENT_OTHER, 6, 6}, {EVENT_OTHER, 9, 9}};
    ASSERT_TRUE(LoadObjects(writer, {watcher}));
    CRoom room;
    Run_CurrentRoom = &room;
    CInstance* instance = Instance_Create(0, 0, 0);
    // The event comes when the value goes from above 0 to 0 or below, so going from 0 to -1 raises
    // nothing. Lives are whole numbers, so 0.5 is stored as 0 and raises the event; health keeps
    // its fraction, and 0.5 is still above 0.
    const struct {
        const char* name;
        double from, to;
        bool raises;
        int subtype;
    } rows[] = {
        {"lives", 1, 0, true, 6},     {"lives", 0, -1, false, 6}, {"lives", 2, 0.5, true, 6},
        {"health", 1, 0, true, 9},    {"health", 0, -5, false, 9}, {"health", 10, 0.5, false, 9},
    };
    for (const auto& row : rows) {
        Set(nullptr, row.name, RValue(row.from));
        // Drops the runs of the previous row and of setting the start value, so only the second
        // write is counted.
        CodeRuns().clear();
        Set(nullptr, row.name, RValue(row.to));
        ASSERT_EQ(CodeRuns().size(), row.raises ? 1u : 0u) << row.name << " " << row.from << " -> " << row.to;
        if (row.raises) {
            // The code id tells which of the two events ran, and self shows that it ran for the
            // watching instance.
            EXPECT_EQ(CodeRuns().back().codeId, row.subtype);
            EXPECT_EQ(CodeRuns().back().self, instance);
        }
    }
    Set(nullptr, "lives", RValue(2.5));
    EXPECT_EQ(Game_Lives, 2);
    Set(nullptr, "health", RValue(2.5));
    EXPECT_EQ(Game_Health, 2.5);
    Instance_Remove(instance);
    Run_CurrentRoom = nullptr;
}

TEST_F(GlobalVariables, StatusDisplayAndCaptions)
{
    EXPECT_EQ(Num(nullptr, "score"), 0);
    EXPECT_EQ(Num(nullptr, "lives"), -1);
    EXPECT_EQ(Num(nullptr, "health"), 100);
    EXPECT_EQ(Num(nullptr, "show_score"), 1);
    EXPECT_EQ(Num(nullptr, "cursor_sprite"), -1);
    EXPECT_EQ(Text(nullptr, "caption_health"), "Health: ");
    EXPECT_EQ(Text(nullptr, "caption_score"), "");

    Set(nullptr, "score", RValue(2.5));
    EXPECT_EQ(Game_Score, 2);
    Set(nullptr, "show_score", RValue(0.5));
    // 0.5 does not switch the display on, yet the separate flag records that the variable was
    // written at all.
    EXPECT_EQ(Game_ShowScore, 0);
    EXPECT_EQ(Game_ShowScoreWritten, 1);
    Set(nullptr, "show_lives", RValue(1.5));
    EXPECT_EQ(Game_ShowLives, 1);

    RValue text;
    RValue_InitString(&text, "Points: ");
    Set(nullptr, "caption_score", text);
    // Comparing the pointers shows the sharing. The caption holds a reference of its own, so it
    // still reads "Points: " after the test has released its value.
    EXPECT_EQ(Game_CaptionScore, text.str);   // the text is shared, not copied
    EXPECT_EQ(Text(nullptr, "caption_score"), "Points: ");
    RValue_FreeIfRef(&text);
    EXPECT_EQ(Text(nullptr, "caption_score"), "Points: ");
    Set(nullptr, "caption_score", RValue(1.0));
    EXPECT_EQ(Text(nullptr, "caption_score"), "");

    // Writes to the two transition variables are accepted but not kept, so both still read 0.
    Set(nullptr, "transition_kind", RValue(5.0));
    EXPECT_EQ(Num(nullptr, "transition_kind"), 0);
    Set(nullptr, "transition_steps", RValue(5.0));
    EXPECT_EQ(Num(nullptr, "transition_steps"), 0);
}

TEST_F(GlobalVariables, Constants)
{
    const double nan = Num(nullptr, "NaN");
    // NaN is the one value that differs from itself. The bits are checked as well, because many
    // bit patterns count as NaN and this one is expected exactly.
    EXPECT_NE(nan, nan);
    RValue n = Get(nullptr, "NaN");
    EXPECT_EQ(uint64_t(n.i64), 0x7FF8000000000000u);
    EXPECT_TRUE(std::isinf(Num(nullptr, "infinity")) && Num(nullptr, "infinity") > 0);
    RValue p = Get(nullptr, "pointer_invalid");
    EXPECT_EQ(RValue_GetKind(&p), RVK_PTR);
    // The invalid pointer has all bits set, which keeps it apart from the null pointer below.
    EXPECT_EQ(reinterpret_cast<intptr_t>(p.ptr), -1);
    p = Get(nullptr, "pointer_null");
    EXPECT_EQ(RValue_GetKind(&p), RVK_PTR);
    EXPECT_EQ(p.ptr, nullptr);
    RValue u = Get(nullptr, "undefined");
    EXPECT_EQ(RValue_GetKind(&u), RVK_UNDEFINED);

    // The variable is the reverse of the stored flag: a byte of 0 reads as 1, and a byte of 1 as
    // 0.
    GameHeaderInfo.firstFlagByte = 0;
    EXPECT_EQ(Num(nullptr, "debug_mode"), 1);
    GameHeaderInfo.firstFlagByte = 1;
    EXPECT_EQ(Num(nullptr, "debug_mode"), 0);
    GameHeaderInfo.displayName = nullptr;
    EXPECT_EQ(Text(nullptr, "game_display_name"), "Made with Playforge");

    RValue size = Get(nullptr, "font_texture_page_size");
    // The page size comes back as a 64-bit integer and not as a real, so the test looks at i64. A
    // written 512.7 is cut to 512.
    EXPECT_EQ(RValue_GetKind(&size), RVK_INT64);
    EXPECT_EQ(size.i64, 1024);
    Set(nullptr, "font_texture_page_size", RValue(512.7));
    EXPECT_EQ(Font_TexturePageSize, 512);
}

TEST_F(GlobalVariables, DateAndInput)
{
    // Tuesday 15 December 2026, 07:08:09 UTC.
    Date_SetTimezoneUTC(true);
    // The time is given in seconds since the start of 1970 in UTC. With the clock fixed and the
    // time zone set, the parts below do not depend on when or where the test runs. Tuesday is 2,
    // counted from Sunday as 0.
    Date_SetFixedNow(1797318489);
    const struct { const char* name; double expected; } rows[] = {
        {"current_year", 2026}, {"current_month", 12}, {"current_day", 15}, {"current_weekday", 2},
        {"current_hour", 7},    {"current_minute", 8}, {"current_second", 9},
    };
    for (const auto& row : rows) EXPECT_EQ(Num(nullptr, row.name), row.expected) << row.name;
    // The fixed time and the time zone are global, so they are undone before other tests read a
    // date.
    Date_SetFixedNow(-1);
    Date_SetTimezoneUTC(false);

    RValue text;
    RValue_InitString(&text, "Qx");
    Set(nullptr, "keyboard_lastchar", text);
    // Only the first character of the given text is kept, while "keyboard_string" below takes all
    // of it.
    EXPECT_EQ(Text(nullptr, "keyboard_lastchar"), "Q");
    Set(nullptr, "keyboard_string", text);
    EXPECT_EQ(Text(nullptr, "keyboard_string"), "Qx");
    Set(nullptr, "keyboard_string", RValue(3.0));
    EXPECT_EQ(Text(nullptr, "keyboard_string"), "");
    Set(nullptr, "error_last", text);
    EXPECT_EQ(Text(nullptr, "error_last"), "Qx");
    Set(nullptr, "error_last", RValue(3.0));
    EXPECT_EQ(Text(nullptr, "error_last"), "");
    RValue_FreeIfRef(&text);

    Set(nullptr, "mouse_button", RValue(2.5));
    EXPECT_EQ(Num(nullptr, "mouse_button"), 2);
    Set(nullptr, "keyboard_key", RValue(65.0));
    Set(nullptr, "keyboard_key", RValue(300.0));   // outside the key range: the key stays
    EXPECT_EQ(Num(nullptr, "keyboard_key"), 65);

    // Here the limit belongs to true: 0.5 reads back as 1 and 0.4 as 0.
    Set(nullptr, "error_occurred", RValue(0.5));
    EXPECT_EQ(Num(nullptr, "error_occurred"), 1);
    Set(nullptr, "error_occurred", RValue(0.4));
    EXPECT_EQ(Num(nullptr, "error_occurred"), 0);
}

TEST(GlobalDirectories, TrailingSeparatorAndWorkingDirectory)
{
    // Either kind of separator at the end is left as it is. Otherwise a backslash is added, even
    // after a path written with slashes, and an empty path becomes a single backslash.
    const struct { const char* in; const char* out; } rows[] = {
        {"", "\\"}, {"/a/b/", "/a/b/"}, {"C:\\g\\", "C:\\g\\"}, {"/a/b", "/a/b\\"},
    };
    for (const auto& row : rows) EXPECT_EQ(Variable_DirectoryString(row.in), row.out) << row.in;

    TErrStreamConsole trace;
    tagIConsole* saved = g_LoaderConsole;
    // The console is swapped to catch the printed text and put back before the checks, since trace
    // is a local object.
    g_LoaderConsole = &trace;
    // The cut comes after the last slash, even though a backslash follows later in the path, so
    // "sub" is dropped together with the file name.
    Variable_BuiltIn_InitWorkingDirectory("C:\\games\\dir/sub\\data.win");
    Variable_BuiltIn_InitWorkingDirectory("/elsewhere/data.win");   // only the first call counts
    g_LoaderConsole = saved;
    EXPECT_STREQ(Variable_WorkingDirectory(), "C:\\games\\dir/");
    const std::string rule(73, '#');
    // The expected text holds a single block, which shows that the second call printed nothing
    // either.
    EXPECT_EQ(std::string(trace.text), rule + "\n####!!!!$$$$$$ pwd - C:\\games\\dir/\n" + rule + "\n");
}

TEST(GlobalDirectories, PathWithoutSeparatorGivesNoWorkingDirectory)
{
    // There is no separator to cut at, so the directory is an empty text and not the file name.
    Variable_BuiltIn_InitWorkingDirectory("data.win");
    EXPECT_STREQ(Variable_WorkingDirectory(), "");
}

TEST_F(GlobalVariables, DirectoryVariablesEndWithASeparator)
{
    // The directories differ from one machine to another, so only their form is checked: not
    // empty, and ending in either separator.
    for (const char* name : {"game_save_id", "working_directory", "temp_directory", "program_directory"}) {
        const std::string d = Text(nullptr, name);
        // Must stop the test on an empty text, because back() may not be called on one.
        ASSERT_FALSE(d.empty()) << name;
        EXPECT_TRUE(d.back() == '/' || d.back() == '\\') << name << ": " << d;
    }
}

// Host services end to end on the headless host: the built-in groups of the host side as they
// register, debug output, the system dialogs answered by an input script with their asynchronous
// events, the "Code Error" dialog, opening URLs, and the high-score table across a restart.
#include "Compat/Host/Host.h"
#include "Compat/System/System.h"
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Debug/InputQuery.h"
#include "Files/Function/Function_Misc.h"
#include "Files/Function/Function_OS.h"
#include "Files/Function/Kuku_Functions.h"
#include "Files/IO/AsyncRequestList.h"
#include "Files/IO/LoadSave.h"
#include "Files/Run/Run_Async.h"
#include "Files/Run/Run_Score.h"
#include "tests/Files/IO/PostedEvents.h"
#include "Win32/Win32_Host.h"
#include "tests/Files/Function/BuiltinCallKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

struct HostServices : ::testing::Test {
    fs::path root;
    void SetUp() override
    {
        root = fs::path(testing::TempDir()) / ("kk_host_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        fs::create_directories(root / "game");
        fs::create_directories(root / "save");
        LoadSave_SetFolders((root / "game").string().append("/").c_str(), (root / "save").string().append("/").c_str());
    }
    void StartHost(const std::string& script)
    {
        HostOptions o;
        o.kind = HostBackendKind::Headless;
        o.inputScript = (root / "input.txt").string();
        std::ofstream(o.inputScript) << script;
        Host_Shutdown();   // a host an earlier test started does not read this script
        Host_Init(o);
        Host_EndFrame();
    }
};

// Each group adds its names in order: the first, last and a few known positions, and the count.
TEST_F(HostServices, GroupsRegisterTheirNamesInOrderWithTheirCounts)
{
    const struct { void (*run)(); int count; std::vector<std::pair<int, const char*>> names; } groups[] = {
        {InitFunctions_Misc, 98,
         {{0, "event_inherited"}, {5, "external_define"}, {10, "show_debug_message"}, {15, "gif_add_surface"},
          {21, "variable_global_exists"}, {39, "gc_collect"}, {45, "clipboard_has_text"}, {48, "date_current_datetime"},
          {90, "date_get_timezone"}, {91, "game_set_speed"}, {97, "extension_get_option_value"}}},
        {InitFunctions_Kuku, 545,
         {{0, "virtual_key_add"}, {11, "url_open"}, {97, "video_get_volume"}, {98, "winphone_tile_cycle_images"},
          {153, "xboxone_fire_event"}, {518, "@@NewPFLObject@@"}, {544, "@@CopyStatic@@"}}},
        {InitFunctions_PlatformStubs, 54, {{0, "win8_livetile_tile_notification"}, {33, "uwp_livetile_tile_clear"}, {53, "uwp_device_touchscreen_available"}}},
    };
    for (const auto& g : groups) {
        const int before = BuiltinTable_Count();
        g.run();
        EXPECT_EQ(BuiltinTable_Count() - before, g.count);
        for (const auto& [at, name] : g.names) EXPECT_STREQ(BuiltinTable_Record(before + at)->name, name) << at;
    }
    int id = -1;
    ASSERT_TRUE(BuiltinTable_Find("switch_controller_get_default joycon_assignment", &id));
    EXPECT_EQ(BuiltinTable_Record(id)->argCount, 0);
    ASSERT_TRUE(BuiltinTable_Find("uwp_appbar_add_element", &id));
    EXPECT_EQ(BuiltinTable_Record(id)->argCount, 7);
}

TEST_F(HostServices, WithoutExternalCallsTheNativeBuiltinsAreNotRegistered)
{
    BuiltinTable_Free();   // the table as the shutdown leaves it
    g_NoExternalCalls = true;
    InitFunctions_Misc();
    EXPECT_EQ(BuiltinTable_Count(), 95);
    int id = -1;
    EXPECT_FALSE(BuiltinTable_Find("external_define", &id));
    g_NoExternalCalls = false;
    BuiltinTable_Free();
}

// show_debug_message prints exactly its text: never read as a format, cut into console pieces of
// 1023 bytes when longer than 1024, and with {n} placeholders filled when more arguments follow.
TEST_F(HostServices, ShowDebugMessagePrintsExactlyItsText)
{
    StartHost("");
    InitFunctions_Misc();
    const std::string longText(3000, 'x');
    const struct { std::vector<Arg> args; std::string printed; } rows[] = {
        {{"map edit %s %d %n"}, "map edit %s %d %n\n"},
        {{"{1}-{0}", "a", "b"}, "b-a\n"},
        {{5, "ignored"}, "5\n"},
        {{"tile at {0},{1}", 16, 24}, "tile at 16,24\n"},
        {{longText}, longText + "\n"},
    };
    for (const auto& r : rows) {
        testing::internal::CaptureStdout();
        CallBuiltin("show_debug_message", r.args);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.printed);
    }
}

TEST_F(HostServices, ShowDebugMessageExtFillsPlaceholdersFromAnArray)
{
    StartHost("");
    InitFunctions_Misc();
    testing::internal::CaptureStdout();
    CallBuiltin("show_debug_message_ext", {"{0} at {1}", Arg::Array({"road", 8})});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "road at 8\n");
    CallBuiltin("show_debug_message_ext", {"{0}", 3});
    EXPECT_EQ(std::string(Error_LastMessage()), "string_build_ext :: argument 1 is not an array");
}

TEST_F(HostServices, MessageBoxAndGamePickerGoThroughTheHost)
{
    StartHost("frame 0 answer ok\nframe 0 answer \"/games/data.win\"\nframe 0 answer cancel\n");
    testing::internal::CaptureStdout();
    ShowMessageBox("Saved!");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Message box \"Made with Playforge\": Saved! -> OK"), std::string::npos);
    EXPECT_EQ(Host_PickGameFile(), "/games/data.win");
    EXPECT_EQ(Host_PickGameFile(), "") << "cancelled";
}

TEST_F(HostServices, ModalDialogsAnswerFromTheInputScript)
{
    StartHost("frame 0 answer \"12abc\"\nframe 0 answer cancel\nframe 0 answer yes\nframe 0 answer no\n");
    std::string answer = "old";
    EXPECT_TRUE(InputQuery_GetString("Caption", "Name?", "def", &answer));
    EXPECT_EQ(answer, "12abc");
    EXPECT_FALSE(InputQuery_GetString("Caption", "Name?", "def", &answer));
    EXPECT_EQ(answer, "");
    EXPECT_TRUE(InputQuery_ShowQuestion("Caption", "Sure?"));
    EXPECT_FALSE(InputQuery_ShowQuestion("Caption", "Sure?"));
}

TEST_F(HostServices, AsynchronousDialogsPostTheirDialogEventsInOrder)
{
    StartHost("frame 0 answer \"12abc\"\nframe 0 answer ok\nframe 0 answer cancel\nframe 0 answer no\n"
              "frame 0 answer \"\"\nframe 0 answer \"s3cret#x\"\n");
    PostedEvents_Dispatch();   // nothing earlier is counted
    const int input = InputQuery_RequestInput("Caption", "Number?", "7");
    const int message = InputQuery_RequestMessage("Caption", "Saved");
    const int cancelled = InputQuery_RequestInput("Caption", "Number?", "7");
    const int question = InputQuery_RequestQuestion("Caption", "Sure?");
    const int login = InputQuery_RequestLogin("user", "pw");
    EXPECT_LT(input, message);
    EXPECT_LT(message, cancelled);
    // Every request returned at once: the first one's dialog is open, none is answered yet.
    EXPECT_EQ(InputQuery_QueuedRequests(), 5);
    EXPECT_EQ(Host_ModelessDialogsOpen(), 1);
    EXPECT_TRUE(PostedEvents_Dispatch().empty());

    // Each round: the messages are processed (the open dialog takes its answer) and the request
    // list is pumped (its event, then the next dialog opens).
    std::vector<PostedEvent> posted;
    for (int round = 0; round < 5; ++round) {
        ProcessMessages();
        const std::vector<PostedEvent> now = PostedEvents_Dispatch();
        ASSERT_EQ(now.size(), 1u) << "one answer per round, round " << round;
        posted.push_back(now[0]);
    }
    EXPECT_EQ(InputQuery_QueuedRequests(), 0);
    EXPECT_EQ(Host_ModelessDialogsOpen(), 0);
    using M = std::map<std::string, std::string>;
    const M expected[] = {
        {{"id", std::to_string(input)}, {"result", "12abc"}, {"value", "12"}, {"status", "1"}},
        {{"id", std::to_string(message)}, {"status", "1"}},
        {{"id", std::to_string(cancelled)}, {"result", ""}, {"value", "0"}, {"status", "0"}},
        {{"id", std::to_string(question)}, {"result", ""}, {"value", "0"}, {"status", "0"}},
        {{"id", std::to_string(login)}, {"username", ""}, {"password", "s3cret#x"}, {"status", "1"}},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(posted[i].subtype, kDialogAsyncSubtype);
        EXPECT_EQ(posted[i].entries, expected[i]) << i;
    }
}

// The asynchronous question lets the waiting messages through before it opens; the other
// dialogs open at once. The drain does not answer the question itself: that takes the next pump.
int g_delivered = 0;
constexpr uint32_t kProbeMessage = 0x0400 + 7;     // a private window message
TEST_F(HostServices, AsynchronousQuestionHandlesWaitingMessagesFirst)
{
    StartHost("frame 0 answer ok\nframe 0 answer yes\n");
    PostedEvents_Dispatch();
    HostWindowDesc desc;
    desc.style = WS_POPUP;
    desc.width = 64;
    desc.height = 48;
    desc.proc = [](HostWindow, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        if (message == kProbeMessage) ++g_delivered;
        return 0;
    };
    HostWindow window = Host_CreateWindow(desc);
    ASSERT_NE(window, nullptr);
    g_delivered = 0;

    Host_PostMessage(window, kProbeMessage, 0, 0);
    const int message = InputQuery_RequestMessage("Caption", "Saved");
    EXPECT_EQ(g_delivered, 0) << "a message dialog opens without draining";
    ProcessMessages();                          // the message dialog takes "ok"
    EXPECT_EQ(g_delivered, 1);
    Host_PostMessage(window, kProbeMessage, 0, 0);
    const int question = InputQuery_RequestQuestion("Caption", "Sure?");
    EXPECT_EQ(g_delivered, 1) << "a dialog is open: the question only queues";
    const std::vector<PostedEvent> first = PostedEvents_Dispatch();   // the message's event; the question opens
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].entries.at("id"), std::to_string(message));
    EXPECT_EQ(g_delivered, 2) << "the waiting message was handled before the question opened";
    EXPECT_EQ(Host_ModelessDialogsOpen(), 1) << "and the drain did not answer it";
    EXPECT_TRUE(PostedEvents_Dispatch().empty());
    ProcessMessages();
    const std::vector<PostedEvent> second = PostedEvents_Dispatch();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].entries.at("id"), std::to_string(question));
    EXPECT_EQ(second[0].entries.at("status"), "1");
    Host_DestroyWindow(window);
}

// A request the request list forgets (a restart clears it) leaves the queue; the answer its open
// dialog still gets is dropped, and later requests are shown again.
TEST_F(HostServices, ClearedDialogRequestsAreForgotten)
{
    StartHost("frame 0 answer \"late\"\nframe 0 answer \"next\"\n");
    PostedEvents_Dispatch();
    InputQuery_RequestInput("Caption", "First?", "");
    InputQuery_RequestInput("Caption", "Second?", "");
    AsyncRequests_Clear();
    EXPECT_EQ(InputQuery_QueuedRequests(), 0);
    ProcessMessages();
    EXPECT_TRUE(PostedEvents_Dispatch().empty());
    const int again = InputQuery_RequestInput("Caption", "Again?", "");
    ProcessMessages();
    const std::vector<PostedEvent> posted = PostedEvents_Dispatch();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].entries.at("id"), std::to_string(again));
    EXPECT_EQ(posted[0].entries.at("result"), "next");
}

// Entered text is bounded before it is kept: 4097 UTF-16 units and 8193 bytes, cut before a
// whole character, whatever the host hands back.
TEST_F(HostServices, DialogAnswersAreBoundedAtCharacterBoundaries)
{
    std::string euros;
    for (int i = 0; i < 4097; ++i) euros += "\xE2\x82\xAC";   // 3 bytes, 1 unit each: 12291 bytes
    std::string faces;
    for (int i = 0; i < 2100; ++i) faces += "\xF0\x9F\x98\x80";   // 4 bytes, 2 units each
    const struct { std::string in; size_t bytes; } rows[] = {
        {std::string(5000, 'a'), 4097},
        {euros, 8193 - 8193 % 3},
        {faces, 2048 * 4},
        {"ab\xE2\x82", 2},
    };
    for (const auto& r : rows) EXPECT_EQ(InputQuery_BoundText(r.in), r.in.substr(0, r.bytes)) << r.in.size();
}

TEST_F(HostServices, LeadingNumbersAndDefaultExtensions)
{
    const struct { const char* text; double value; } numbers[] = {{"12abc", 12}, {"-2.5e2x", -250}, {"abc", 0}, {"0x1A", 0}, {"inf", 0}, {" .5", 0.5}};
    for (const auto& n : numbers) EXPECT_EQ(InputQuery_LeadingNumber(n.text), n.value) << n.text;
    EXPECT_EQ(Dialog_DefaultExtension("Text files|*.txt|All|*.*"), "txt");
    EXPECT_EQ(Dialog_DefaultExtension("Maps|*.sav;*.bak"), "sav");
    EXPECT_EQ(Dialog_DefaultExtension(nullptr), "");
}

TEST_F(HostServices, CodeErrorDialogAbortsIgnoresAndCopies)
{
    StartHost("frame 0 answer ignore\nframe 0 answer copy\nframe 0 answer abort\nframe 0 answer ignore\n");
    EXPECT_EQ(ErrorDialog_Show("first", true), 0);
    EXPECT_EQ(ErrorDialog_Show("copied text", true), 1) << "Copy keeps the dialog open until Abort";
    EXPECT_EQ(Host_GetClipboardText(), "copied text");
    EXPECT_EQ(ErrorDialog_Show("no ignore", false), 1) << "without Ignore only Abort is offered";
}

// Clear blanks the shown text and forgets it: a later Copy leaves the clipboard alone. The
// dialog stays open until Abort or Ignore; without an answer it takes its preset default.
TEST_F(HostServices, CodeErrorDialogClearForgetsTheText)
{
    StartHost("frame 0 answer copy\nframe 0 answer clear\nframe 0 answer copy\nframe 0 answer ignore\n"
              "frame 0 answer clear\nframe 0 answer copy\nframe 0 answer abort\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(ErrorDialog_Show("first error", true), 0);
    EXPECT_EQ(ErrorDialog_Show("second error", false), 1);
    EXPECT_EQ(Host_GetClipboardText(), "first error") << "the copies after Clear had nothing to copy";
    ErrorDialog_SetHeadlessAnswer(0);
    EXPECT_EQ(ErrorDialog_Show("third error", true), 0) << "the preset answer is the default button";
    ErrorDialog_SetHeadlessAnswer(1);
    EXPECT_EQ(ErrorDialog_Show("fourth error", true), 1);
    const std::string log = testing::internal::GetCapturedStdout();
    const char* shown[] = {
        "\"Code Error\": first error -> Copy", "\"Code Error\": first error -> Clear",
        "\"Code Error\":   -> Copy", "\"Code Error\":   -> Ignore",
        "\"Code Error\": second error -> Clear", "\"Code Error\":   -> Copy", "\"Code Error\":   -> Abort",
        "\"Code Error\": third error -> Ignore", "\"Code Error\": fourth error -> Abort",
    };
    size_t at = 0;
    for (const char* line : shown) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
    }
}

// Before it shows, the dialog sleeps twice 100 ms and processes the messages waiting each time.
TEST_F(HostServices, CodeErrorDialogLetsMessagesFlowFirst)
{
    StartHost("frame 0 answer \"typed\"\nframe 0 answer abort\n");
    PostedEvents_Dispatch();
    const int pending = InputQuery_RequestInput("Caption", "Name?", "");
    const int64_t before = Host_ClockMicroseconds();
    EXPECT_EQ(ErrorDialog_Show("stop", true), 1);
    EXPECT_EQ(Host_ClockMicroseconds() - before, 200000);
    const std::vector<PostedEvent> posted = PostedEvents_Dispatch();
    ASSERT_EQ(posted.size(), 1u) << "the open dialog was answered while the error dialog waited";
    EXPECT_EQ(posted[0].entries.at("id"), std::to_string(pending));
    EXPECT_EQ(posted[0].entries.at("result"), "typed");
}

// The URL reaches the opener as one argument with its slashes tidied; it is never spliced into
// a command line.
TEST_F(HostServices, UrlsOpenAsOneArgument)
{
    const struct { const char* in; const char* out; } rows[] = {
        {"https://example.org//a\\\\b//c", "https://example.org/a/b/c"},
        {"//x//y", "/x/y"},
        {"mailto:me@example.org", "mailto:me@example.org"},
        {"http:///three", "http://three"},
    };
    for (const auto& r : rows) EXPECT_EQ(OpenURL_Normalise(r.in), r.out) << r.in;

    const fs::path record = root / "url.txt";
    const fs::path opener = root / "opener.sh";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    OpenURL_SetOpener(opener.c_str());
    EXPECT_EQ(OpenURL("https://example.org/?q=a b\";touch pwned;\""), 0);
    System_WaitChildren();
    std::ifstream in(record);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "1\nhttps://example.org/?q=a b\";touch pwned;\"\n");
    OpenURL_SetOpener((root / "missing").c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(OpenURL("https://example.org"), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("OpenURL: ShellExecute failed."), std::string::npos);
    OpenURL_SetOpener(nullptr);
}

TEST_F(HostServices, HighScoresSurviveARestart)
{
    HighScore_Clear();
    HighScore_Init();   // no file yet: the defaults stay
    EXPECT_STREQ(HighScore_GetName(1), "<nobody>");
    HighScore_Add("ann", 50);
    HighScore_Add("bob", 70);
    HighScore_Add("cy", 60);
    HighScore_Add("dee", 0);   // no row is smaller
    HighScore_Save();

    // The next pass starts from the defaults and reads the file back.
    HighScore_Clear();
    HighScore_Init();
    const struct { const char* name; int value; } rows[] = {{"bob", 70}, {"cy", 60}, {"ann", 50}, {"<nobody>", 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(HighScore_GetName(i + 1), rows[i].name);
        EXPECT_EQ(HighScore_GetValue(i + 1), rows[i].value);
    }
    EXPECT_STREQ(HighScore_GetName(10), "<nobody>");
    EXPECT_STREQ(HighScore_GetName(11), "");

    // Clearing does not mark the table changed: the file stays as it was.
    HighScore_Clear();
    HighScore_Save();
    HighScore_Init();
    EXPECT_STREQ(HighScore_GetName(1), "bob");
}

TEST_F(HostServices, HighScoreFileLayoutAndDamagedFiles)
{
    HighScore_Clear();
    EXPECT_EQ(HighScore_Encode().size(), 168u) << "8 + 10 × 16 bytes for the default table";
    HighScore_Add("abcde", 9);
    const std::vector<uint8_t> image = HighScore_Encode();
    const std::vector<uint8_t> row1(image.begin() + 8, image.begin() + 24);
    EXPECT_EQ(row1, (std::vector<uint8_t>{5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0xF0, 0xF0, 0xF0, 9, 0, 0, 0}));

    std::vector<uint8_t> longer = image;
    longer[4] = uint8_t(image.size() + 1);   // a stored length beyond the data
    std::vector<uint8_t> foreign = image;
    foreign[0] = 'X';
    HighScore_Clear();
    for (const auto& bad : {longer, foreign, std::vector<uint8_t>(image.begin(), image.begin() + 6)})
        EXPECT_FALSE(HighScore_Decode(bad.data(), uint32_t(bad.size())));
    EXPECT_STREQ(HighScore_GetName(1), "<nobody>");
    EXPECT_TRUE(HighScore_Decode(image.data(), uint32_t(image.size())));
    EXPECT_STREQ(HighScore_GetName(1), "abcde");
}

} // namespace

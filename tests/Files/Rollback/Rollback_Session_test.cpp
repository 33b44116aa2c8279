// The session layer without a game: back-end result codes, the listener's events, the setup
// built-ins and the rollback variables, the session reset and the log switches.
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_WriteGuard.h"
#include "Files/Function/Function_File.h"
#include "Files/Function/Function_Random.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Rollback/Rollback_Backend.h"
#include "Files/Rollback/Rollback_Frame.h"
#include "Files/Rollback/Rollback_Input.h"
#include "Files/Rollback/Rollback_Session.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Managed.h"
#include "Files/Sprite/Sprite_Class.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Records every event and state operation the back-ends hand to it.
class RecordingListener : public SessionListener {
public:
    bool SaveGameState(SavedState* out) override
    {
        // The first byte is the running save count, so successive states differ: 0, 1, 2 and so
        // on, wrapping after 255.
        out->buffer = {uint8_t(saves++), 1, 2};
        return true;
    }
    bool LoadGameState(const uint8_t*, size_t, const std::vector<int32_t>*) override { return true; }
    bool LogGameState(const char*, const uint8_t*, size_t) override { return false; }
    bool CompareGameStates(const uint8_t*, size_t, const uint8_t*, size_t) override { return true; }
    bool AdvanceFrame() override { return true; }
    bool OnEvent(const SessionEvent& e) override
    {
        codes.push_back(e.code);
        return true;
    }
    bool AllPlayersReady() override { return true; }
    std::vector<int32_t> codes;
    int saves = 0;
};

// Runs a built-in by name and swallows whatever it throws, so a test judges a refusal by
// Error_LastMessage(). The message is cleared before the call: a text found afterwards belongs to
// this call, and an empty one means that it raised none.
RValue Call(const char* name, std::vector<RValue> args)
{
    int index = -1;
    // The built-ins are registered when the first lookup fails, and the second lookup then fills
    // `index`.
    if (!BuiltinTable_Find(name, &index)) InitFunctions_Multiplayer();   // the table is empty after each test
    EXPECT_TRUE(BuiltinTable_Find(name, &index)) << name;
    RValue result;
    result.kind = RVK_UNDEFINED;
    Error_ClearLast();
    try {
        BuiltinTable_CallByIndex(index, result, nullptr, nullptr, int(args.size()), args.data());
    } catch (...) {
    }
    return result;
}

// Each case starts from, and leaves, the module's state after its reset.
class RollbackReset : public ::testing::Test {
protected:
    // The session state lives in globals such as g_Rollback, so it is reset on both sides of a
    // case. Neither a previous suite nor a failed assertion can then leak a session into the next
    // case.
    void SetUp() override { Rollback_Shutdown(); }
    void TearDown() override { Rollback_Shutdown(); }
};
// The four classes add nothing to the fixture; they give each area its own suite name.
class RollbackBackends : public RollbackReset {};
class RollbackListener : public RollbackReset {};
class RollbackBuiltins : public RollbackReset {};
class RollbackSession : public RollbackReset {};

TEST_F(RollbackBackends, SinglePlayerStartsAndTakesInputOnlyWhenRunning)
{
    RecordingListener listener;
    SessionHandle handle;
    // A handle on which no session was started answers with a code, and its confirmed frame is -1.
    EXPECT_EQ(Session_Idle(&handle), kSession_NoBackend);
    EXPECT_EQ(Session_GetConfirmedFrame(&handle), -1);
    // With both flags false nothing holds the start back, so the first Session_Idle raises
    // Running.
    Session_StartSinglePlayer(&handle, &listener, false, false);
    int32_t player = -1;
    // Player numbers count from 1 here, so a single player game refuses 2 and takes 1, while the
    // input calls below address the same player as 0.
    EXPECT_EQ(Session_AddPlayer(&handle, {0, 2}, &player), kSession_PlayerOutOfRange);
    EXPECT_EQ(Session_AddPlayer(&handle, {0, 1}, &player), kSession_Ok);
    const uint8_t bytes[2] = {0x81, 0x02};
    // Input is refused until Session_Idle has made the session run; the same call succeeds right
    // after it.
    EXPECT_EQ(Session_AddLocalInput(&handle, 0, bytes, 2), kSession_NotRunning);
    Session_Idle(&handle);
    EXPECT_EQ(listener.codes, std::vector<int32_t>{kSessionEvent_Running});
    EXPECT_EQ(Session_AddLocalInput(&handle, 0, bytes, 2), kSession_Ok);
    uint8_t out[2] = {};
    Session_SynchronizeInputs(&handle, out, 2, nullptr);
    EXPECT_EQ(out[0], 0x81);
    Session_EndFrame(&handle);
    Session_SynchronizeInputs(&handle, out, 2, nullptr);
    EXPECT_EQ(out[0] | out[1], 0);                           // cleared until new local input
    // One Session_EndFrame has run, so frame 0 is confirmed.
    EXPECT_EQ(Session_GetConfirmedFrame(&handle), 0);
    EXPECT_EQ(Session_SetFrameDelay(&handle, 3), kSession_Unsupported);
}

TEST_F(RollbackBackends, ManualStartAndPreferencesHoldTheStartBack)
{
    // Both back-ends must follow the same rules, so each goes through the same sequence with a new
    // listener and handle.
    for (bool syncTest : {false, true}) {
        RecordingListener listener;
        SessionHandle handle;
        if (syncTest) Session_StartSyncTest(&handle, &listener, 2, 2, false, true);
        else Session_StartSinglePlayer(&handle, &listener, true, true);
        Session_Idle(&handle);
        EXPECT_TRUE(listener.codes.empty());
        EXPECT_EQ(Session_StartGame(&handle), kSession_NotAllowed);   // preferences first
        // 800 bytes is the largest size taken, so 801 is the first that fails. The refusal uses
        // nothing up: the next call with 800 is still accepted.
        const std::vector<uint8_t> big(801, 1);
        EXPECT_EQ(Session_SetLocalPlayerPrefs(&handle, big.data(), 801), kSession_PrefsTooLarge);
        EXPECT_EQ(Session_SetLocalPlayerPrefs(&handle, big.data(), 800), kSession_Ok);
        EXPECT_EQ(Session_StartGame(&handle), kSession_Ok);
        Session_Idle(&handle);
        // The preferences are reported before the start, and the refused calls have left no event
        // in the list.
        EXPECT_EQ(listener.codes, (std::vector<int32_t>{kSessionEvent_Prefs, kSessionEvent_Running})) << syncTest;
        // Once the game runs, even a small record is refused.
        EXPECT_EQ(Session_SetLocalPlayerPrefs(&handle, big.data(), 8), kSession_NotAllowed);
    }
}

TEST_F(RollbackBackends, SyncTestGivesRemotePlayersRandomInputOnlyWhenAsked)
{
    for (bool random : {true, false}) {
        RecordingListener listener;
        SessionHandle handle;
        // Two players with two input bytes each share the four bytes of `out`: player 0 has bytes
        // 0 and 1, player 1 has bytes 2 and 3.
        Session_StartSyncTest(&handle, &listener, 2, 2, false, false);
        // A sync test reports frame 0 from its start, where the single player session reports -1.
        EXPECT_EQ(Session_GetConfirmedFrame(&handle), 0);
        Session_SetRandomInput(&handle, random);
        Session_Idle(&handle);
        const uint8_t local[2] = {0x05, 0};
        std::vector<std::vector<uint8_t>> remote;
        for (int f = 0; f < 4; ++f) {
            // Only player 0 gets input from the test. What appears in bytes 2 and 3 is therefore
            // the session's own doing.
            Session_AddLocalInput(&handle, 0, local, 2);
            uint8_t out[4] = {};
            Session_SynchronizeInputs(&handle, out, 4, nullptr);
            EXPECT_EQ(out[0], 0x05);
            remote.push_back({out[2], out[3]});
            Session_EndFrame(&handle);
        }
        // The four frames are compared together, so a random frame that happened to be zero does
        // not fail the test. With random input off, all four must be zero.
        const bool allZero = remote == std::vector<std::vector<uint8_t>>(4, {0, 0});
        EXPECT_EQ(allZero, !random);
    }
}

TEST_F(RollbackBackends, SavedFramesShareARingOf22Entries)
{
    RecordingListener listener;
    Sync sync;
    sync.Init(&listener, 8, 0, 0);
    // Frame n is kept in entry n % 22. After 26 steps frame 25 sits in entry 25 % 22 = 3, which
    // frame 3 had before, and the oldest frame still held is 5.
    for (int f = 0; f < 26; ++f) sync.IncrementFrame();
    EXPECT_EQ(sync.GetLastSavedFrame().frame, 26);
    sync.LoadFrame(25);                                     // still in the ring
    EXPECT_EQ(sync.FrameCount(), 25);
    // The hook is a lambda without captures, so it can reach this string only because it is
    // static.
    static std::string report;
    g_RollbackAssertHook = [](const char* text) {
        report = text;
        // The throw carries control out of LoadFrame and back to the catch (int) below, so the
        // test can go on and read the report.
        throw 0;
    };
    try {
        sync.LoadFrame(3);                                  // its entry now holds frame 25
    } catch (int) {
    }
    // The hook is global; left in place it would throw an int out of an assertion in some later
    // test.
    g_RollbackAssertHook = nullptr;
    // rfind with position 0 tests for a prefix, so the source location after the @ is not
    // compared.
    EXPECT_EQ(report.rfind("Assertion: state->frame == frame @ ", 0), 0u) << report;
}

TEST(RollbackLog, SwitchesReadTrueOrANonZeroNumber)
{
    const struct {
        const char* value;
        bool on;
    } rows[] = {{"TRUE", true}, {"1", true}, {"yes", false}, {"0", false}, {"", false}};
    for (const auto& row : rows) {
        // The last argument 1 makes setenv overwrite the value of the row before.
        setenv("kk_rollback_switch", row.value, 1);
        EXPECT_EQ(Rollback_ConfigSwitch("kk_rollback_switch"), row.on) << row.value;
    }
    unsetenv("kk_rollback_switch");
    // A variable that is not set at all counts as off.
    EXPECT_FALSE(Rollback_ConfigSwitch("kk_rollback_switch"));
}

TEST_F(RollbackListener, EventsFillTheRecordAndTheEventVariables)
{
    // This is the module's own listener. It writes into g_Rollback and prints to standard output,
    // so the test checks both.
    SessionListener* l = Rollback_GetListener();
    g_Rollback.sessionType = kSessionSyncTest;
    g_Rollback.numPlayers = 3;
    g_Rollback.localPlayerId = 0;
    // A marker value: an event that wrote eventId would replace it.
    g_Rollback.eventId = 5;
    SessionEvent running;
    running.code = kSessionEvent_Running;
    testing::internal::CaptureStdout();
    l->OnEvent(running);
    SessionEvent sync;
    sync.code = kSessionEvent_TimeSync;
    l->OnEvent(sync);
    EXPECT_EQ(g_Rollback.eventId, 5);                       // 1003 and 1005 raise no rollback event
    // The running event makes one entry for each of the three players, with -1 as long as no
    // instance belongs to them.
    EXPECT_EQ(g_Rollback.playerInstances, (std::map<int32_t, int32_t>{{0, -1}, {1, -1}, {2, -1}}));
    EXPECT_TRUE(g_Rollback.gameRunning);

    SessionEvent chat;
    chat.code = kSessionEvent_Chat;
    // `a` is the sender and `b` the recipient, as the printed line "from player 1 to 7" shows.
    chat.a = 1;
    chat.b = 7;
    chat.text = "hi";
    l->OnEvent(chat);
    EXPECT_EQ(g_Rollback.eventId, kSessionEvent_Chat);
    ASSERT_NE(g_Rollback.eventParam, nullptr);
    EXPECT_STREQ(g_Rollback.eventParam->FindVarSlotByName("message")->AsString(), "hi");
    // The same player sends preferences twice, 1.0 and then 2.0. Each value is encoded into a
    // record and passed on as raw bytes, so decoding at the end checks the whole round trip.
    for (double level : {1.0, 2.0}) {
        SessionEvent prefs;
        prefs.code = kSessionEvent_Prefs;
        prefs.a = 1;
        PlayerPrefsRecord record;
        RValue v(level);
        record.Encode(&v);
        prefs.bytes.assign(record.data, record.data + record.size);
        l->OnEvent(prefs);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Game is running! You are player 0.\n"), std::string::npos);
    EXPECT_NE(out.find("Received chat message from player 1 to 7: \"hi\".\n"), std::string::npos) << out;
    RValue decoded;
    g_Rollback.playerPrefs[1].Decode(&decoded);
    EXPECT_EQ(decoded.real, 2.0);                           // the second event replaced the first
    EXPECT_EQ(g_Rollback.playerPrefs.size(), 1u);
}

TEST_F(RollbackBuiltins, SetupIsRefusedOnceAGameIsCreatedAndOnlineGamesAreRefused)
{
    // The false asks for a real session instead of the local sync test, and with two players that
    // means an online game.
    Call("rollback_create_game", {RValue(2), RValue(false)});
    EXPECT_STREQ(Error_LastMessage(), "Multiplayer rollback is only supported in the lumenvx target.");
    EXPECT_EQ(g_RollbackSession, nullptr);
    // The refused call still marks the game as created, and this is what makes the setup call
    // below fail.
    EXPECT_TRUE(g_Rollback.gameCreated);
    Call("rollback_use_manual_start", {});
    EXPECT_STREQ(Error_LastMessage(),
                 "rollback_use_manual_start must be called before rollback_create_game and rollback_join_game.");
    // Cleared by hand so that the next call reaches the check of the player count as a first call
    // would.
    g_Rollback.gameCreated = false;
    Call("rollback_create_game", {RValue(5)});
    EXPECT_STREQ(Error_LastMessage(), "rollback_create_game, number of players set to 5 but must be in the range 1 to 4.");
    Call("rollback_get_input", {RValue(0)});
    EXPECT_STREQ(Error_LastMessage(), "Do not read player input before the game has started. Call to rollback_get_input().");
}

TEST_F(RollbackBuiltins, ASinglePlayerGameIsCreatedAndResetWithItsSetupKept)
{
    Variable_BuiltIn_Init();
    // Calls the variable's getter directly, without an instance. The lookup is not checked, so the
    // name must exist, and the caller has to release a string that it gets back.
    auto read = [](const char* name) {
        RValue v;
        Variable_BuiltIn_Record(Variable_BuiltIn_Find(name))->getter(nullptr, 0, &v);
        return v;
    };
    EXPECT_EQ(read("rollback_confirmed_frame").i64, -1);
    const RValue param = read("rollback_event_param");
    EXPECT_EQ(RValue_GetKind(&param), RVK_OBJECT);
    RValue server = read("rollback_api_server");
    EXPECT_EQ(std::string(server.AsString()).rfind("https://", 0), 0u);
    RValue_FreeIfRef(&server);

    // Setup done before the game exists: object 4 and the event display. The object must still be
    // there after the reset at the end.
    Call("rollback_define_player", {RValue(4), RValue()});
    Call("rollback_display_events", {});
    EXPECT_TRUE(g_Rollback.displayEvents);
    testing::internal::CaptureStdout();
    EXPECT_EQ(g_VariableWriteGuard, nullptr);              // no game: member stores ask no guard
    Call("rollback_create_game", {RValue(1), RValue(false)});
    EXPECT_EQ(g_Rollback.sessionType, kSessionSingle);
    ASSERT_NE(g_RollbackSession, nullptr);
    EXPECT_NE(g_VariableWriteGuard, nullptr);
    EXPECT_EQ(g_RollbackInput.inputSize, 2);                // the default set
    EXPECT_EQ(read("rollback_confirmed_frame").i64, -1);    // the single player's frame before any
    Call("rollback_define_player", {RValue(4), RValue()});  // the same object: allowed
    // Call() cleared the message beforehand, so an empty text shows that this repeated setup was
    // accepted although a game exists.
    EXPECT_EQ(Error_LastMessage(), std::string());
    Call("rollback_leave_game", {});
    // Leaving takes the write guard away at once, while the session is gone only after the next
    // Rollback_Frame.
    EXPECT_EQ(g_VariableWriteGuard, nullptr);
    Rollback_Frame(Run_GetFrameContext());                   // the next frame only resets
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Starting in single player mode.\n"), std::string::npos);
    EXPECT_NE(out.find("Resetting the game state\n"), std::string::npos);
    EXPECT_EQ(g_RollbackSession, nullptr);
    EXPECT_EQ(g_Rollback.localPlayerId, -1);
    EXPECT_EQ(g_Rollback.sessionType, kSessionNone);
    // The reset after leaving keeps the player object and the input definitions, unlike
    // Rollback_Shutdown, which empties the definitions.
    EXPECT_EQ(g_Rollback.playerObject, 4);
    EXPECT_FALSE(g_RollbackInput.definitions.empty());
}

// A rollback game puts the runtime in managed mode: the random seed read-only, managed instances
// out of the collisions, the write guard on their variables, the server host of its command line,
// its own input definitions. The next game of the process starts without any of it.
TEST_F(RollbackBuiltins, TheNextGameStartsOutsideTheLastGamesManagedMode)
{
    Variable_BuiltIn_Init();
    auto server = [] {
        RValue v;
        Variable_BuiltIn_Record(Variable_BuiltIn_Find("rollback_api_server"))->getter(nullptr, 0, &v);
        // The text is copied into a std::string before the value is released, because AsString()
        // points into the value. A null text becomes an empty string.
        std::string text = v.AsString() ? v.AsString() : "";
        RValue_FreeIfRef(&v);
        return text;
    };
    // Read before a command line names a host, as the value that must return after the shutdown.
    const std::string defaultServer = server();
    const char* const first[] = {"game", "api_env=first.example"};
    CommandLine_SetTokens(2, first);
    testing::internal::CaptureStdout();
    Call("rollback_create_game", {RValue(1), RValue(false)});
    testing::internal::GetCapturedStdout();
    // These assertions show that the first game really switched the managed state on; without them
    // the checks after the shutdown would prove nothing.
    ASSERT_TRUE(g_ManagedObjectMode);
    ASSERT_TRUE(g_RandomSeedLocked);
    ASSERT_NE(g_VariableWriteGuard, nullptr);
    g_RollbackInput.definitions = {{"left", 37}};           // as rollback_define_input leaves them

    Rollback_Shutdown();
    // The same array with a count of 1 hides the api_env token.
    CommandLine_SetTokens(1, first);                        // the next game names no host
    EXPECT_FALSE(g_ManagedObjectMode);
    EXPECT_FALSE(g_RandomSeedLocked);
    EXPECT_EQ(g_VariableWriteGuard, nullptr);
    // The bit is out of the exclusion mask, so managed instances take part in collisions again.
    EXPECT_EQ(Collision_ExclusionMask & INSTANCE_MANAGED, 0);
    EXPECT_EQ(server(), defaultServer);
    EXPECT_TRUE(g_RollbackInput.definitions.empty());       // the next game gets the default set
    // The token array is local to this test, so the command line is emptied before the array goes
    // away.
    CommandLine_SetTokens(0, nullptr);
}

TEST_F(RollbackSession, PlayerInfoIsRangeChecked)
{
    // The fields are set by hand, so the player records can be tested without creating a game.
    g_Rollback.numPlayers = 1;
    g_Rollback.sessionType = kSessionSingle;
    Rollback_AddPlayerInfo(0, false);
    // Adding player 0 a second time must not make a second record.
    Rollback_AddPlayerInfo(0, true);
    EXPECT_EQ(g_Rollback.playerInfo.size(), 1u);
    RValue info;
    Rollback_GetPlayerInfoStruct(0, &info);
    EXPECT_STREQ(info.obj->FindVarSlotByName("player_name")->AsString(), "player 0");
    EXPECT_STREQ(info.obj->FindVarSlotByName("player_type")->AsString(), "Guest");
    Error_ClearLast();
    try {
        // With one player the only valid id is 0, so 1 is the first beyond the range. The
        // exception is swallowed, and the message is what gets checked.
        Rollback_GetPlayerInfoStruct(1, &info);
    } catch (...) {
    }
    EXPECT_STREQ(Error_LastMessage(), "Info player_id 1 is out of range.");
    RValue_FreeIfRef(&info);
}

// A new player's avatar is a 64 x 64 filled circle in the drawing colour, drawn on a surface that
// is given back.
TEST_F(RollbackSession, PlayerAvatarIsTheDrawnPlaceholderCircle)
{
    using Screen = HeadlessScreen<8, 8>;
    // The avatar is drawn through the graphics layer, so a screen has to be open before the player
    // is added.
    Screen::Open();
    // Full alpha and pure green give the pixel 0xFF00FF00 expected below. Green is the middle
    // byte, so the value is the same whichever of red and blue comes first.
    GR_Draw_SetColour(0x00FF00);
    GR_Draw_SetAlpha(1.0f);
    g_Rollback.numPlayers = 1;
    Rollback_AddPlayerInfo(0, false);
    const CSprite* avatar = Sprite_GetByIndex(g_Rollback.playerInfo[0].avatarSprite);
    ASSERT_NE(avatar, nullptr);
    ASSERT_EQ(avatar->bitmapCount, 1);
    const CBitmap32* b = avatar->bitmaps[0];
    ASSERT_EQ(b->GetWidth(), 64);
    ASSERT_EQ(b->GetHeight(), 64);
    // Pixels are stored row by row, 64 to a row, so (32, 32) is element 32 * 64 + 32 = 2080.
    const auto at = [b](int x, int y) { return b->Pixels()[size_t(y) * 64 + size_t(x)]; };
    EXPECT_EQ(at(32, 32), 0xFF00FF00u);
    // (1, 1) is about 44 pixels from the centre, and a circle that fits into 64 by 64 reaches 32
    // at most. Only the alpha byte is compared.
    EXPECT_EQ(at(1, 1) >> 24, 0u);   // outside the circle
    // An empty stack shows that the drawing target was restored after the avatar was drawn.
    EXPECT_EQ(Surface_StackCount(), 0);
    // Remaining surfaces are freed while the screen they were made on is still open.
    Surface_FreeAll();
    Screen::Close();
}

} // namespace

// The maker-facing group and the host's OS answers.
#include "Files/Function/Function_OS.h"
#include "Files/Function/Kuku_Functions.h"
#include "Files/Graphics/Graphics_GUI.h"
#include "Files/Run/Run_Pause.h"

#include "Compat/Host/Host.h"
#include "Files/Support/Support_Data_Structures.h"
#include "BuiltinCallKit.h"
#include "Win32/Startup_Builtins.h"

#include <gtest/gtest.h>

namespace {

// Runs the maker-facing built-ins on a headless host, mostly by name through the registered
// function table, and checks their results and the last error message. Both groups are registered
// before each test, and the last error is cleared so that a message from an earlier test can't
// satisfy or spoil a check. The locale and clipboard tests call the C++ functions directly
// instead.
struct Maker : ::testing::Test {
    void SetUp() override
    {
        HostOptions o;
        o.kind = HostBackendKind::Headless;
        Host_Init(o);
        InitFunctions_Kuku();
        InitFunctions_PlatformStubs();
        Error_ClearLast();
    }
    static Result Call(const char* name, std::vector<Arg> args = {}) { return CallBuiltin(name, std::move(args)); }
};

TEST_F(Maker, LocalesGiveLanguageAndRegion)
{
    // Language and region are looked up independently: xx_YY has no known language and gives "--",
    // yet keeps its region YY, while C and the empty string yield neither. An encoding after the
    // dot or a modifier after the @ stays out of the region, so de_AT@euro gives AT.
    const struct { const char* locale; const char* language; const char* region; } rows[] = {
        {"da_DK.UTF-8", "da", "DK"}, {"de_AT@euro", "de", "AT"}, {"haw_US", "haw", "US"}, {"C", "--", ""}, {"", "--", ""}, {"xx_YY", "--", "YY"},
        // By primary language, first row of it: Norwegian of either kind, Serbian and Bosnian with
        // Croatian, Upper Sorbian with Lower Sorbian's earlier row, Khmer under its table code.
        {"nb_NO.UTF-8", "no", "NO"}, {"nn_NO", "no", "NO"}, {"sr_RS@latin", "hr", "RS"}, {"bs_BA", "hr", "BA"},
        {"hsb_DE", "dsb", "DE"}, {"km_KH", "kh", "KH"}, {"ca_ES@valencia", "ca", "ES"},
    };
    for (const auto& r : rows) {
        EXPECT_STREQ(OS_LanguageForLocale(r.locale), r.language) << r.locale;
        EXPECT_EQ(OS_RegionForLocale(r.locale), r.region) << r.locale;
    }
}

TEST_F(Maker, DigestsAndBase64OfStrings)
{
    // The empty string has no code units, so its unicode digest is plain MD5 of zero bytes. "Map
    // Creator" is 11 bytes, three full groups and two left over, hence 16 base64 characters ending
    // in one "=".
    const struct { const char* name; const char* in; const char* out; } rows[] = {
        {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"md5_string_unicode", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"base64_encode", "Map Creator", "TWFwIENyZWF0b3I="},
        {"base64_decode", "TWFwIENyZWF0b3I=", "Map Creator"},
        {"url_get_domain", "anything", "localhost"},
    };
    for (const auto& r : rows) EXPECT_EQ(Call(r.name, {r.in}).Text(), r.out) << r.name;
    // 16-bit units: "a" is 61 00, so the unicode digest is that of those two bytes.
    EXPECT_EQ(Call("md5_string_unicode", {"a"}).Text(), "4144e195f46de78a3623da7364d04f11");
    // A file that can't be read gives an empty string, not the digest of empty data.
    EXPECT_EQ(Call("md5_file", {"no such file"}).Text(), "");
}

TEST_F(Maker, ArgumentRulesAndStubs)
{
    Call("os_is_network_connected", {7});
    EXPECT_EQ(std::string(Error_LastMessage()), "os_is_network_connected called with unsupported attempt_connection parameter (7)\n");
    EXPECT_EQ(Call("os_is_network_connected").Kind(), RVK_BOOL);
    Call("analytics_event_ext", {"ev", "key", "text"});
    EXPECT_EQ(std::string(Error_LastMessage()), "malformed analytics parameter must be string, number pair");
    // The last message stays until cleared; without this the next check would still see the
    // malformed-pair text.
    Error_ClearLast();
    // The pair "key", 3 is complete, and the lone string after it is accepted without an error.
    Call("analytics_event_ext", {"ev", "key", 3, "trailing"});
    EXPECT_EQ(std::string(Error_LastMessage()), "");
    Call("url_open", {"no_protocol_here"});
    EXPECT_EQ(std::string(Error_LastMessage()),
              "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included file.");
    // The upper-case scheme shows that the file protocol is recognised whatever its case.
    Call("url_open", {"FILE:/etc/passwd"});
    EXPECT_EQ(std::string(Error_LastMessage()), "file URI protocol not support.");

    EXPECT_EQ(Call("achievement_login").Real(), 0);
    EXPECT_EQ(Call("xboxone_get_user_count").Real(), -1);
    // Compares two calls with each other, so it asks for a repeatable answer without fixing its
    // value.
    EXPECT_EQ(Call("cloud_synchronise").Real(), Call("cloud_synchronise").Real());
    // Capture starts just before the two stubs, so the comparison holds exactly their notices, in
    // call order.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Call("win8_share_url", {1, 2, 3}).Real(), 0);
    EXPECT_EQ(Call("uwp_appbar_enable", {1}).Real(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Windows8 functionality not supported\nWindows UWP functionality not supported\n");
}

TEST_F(Maker, OsInfoMapDescribesTheDeviceAndMachine)
{
    const int map = int(Call("os_get_info").Real());
    CDS_Map* m = DsMap_Get(map);
    ASSERT_NE(m, nullptr);
    // One key value serves all the lookups: it is initialised once, given new text with
    // RValue_SetString, and freed at the end.
    RValue key;
    RValue_InitString(&key, "is64bit");
    const CDS_MapEntry* is64 = m->Find(&key);
    ASSERT_NE(is64, nullptr);
    EXPECT_EQ(RValue_ToReal(&is64->m_Value), 1);
    RValue_SetString(&key, "udid");
    const CDS_MapEntry* udid = m->Find(&key);
    ASSERT_NE(udid, nullptr);
    EXPECT_EQ(RValue_GetKind(&udid->m_Value), RVK_STRING);
    RValue_SetString(&key, "video_d3d11_device");
    // Only the key's presence matters here, so the test doesn't depend on which device value the
    // headless host supplies.
    EXPECT_NE(m->Find(&key), nullptr);
    RValue_Free(&key);
}

TEST_F(Maker, GuiSizeAndPauseState)
{
    Call("display_set_gui_size", {320, 200});
    EXPECT_EQ(Call("display_get_gui_width").Real(), 320);
    // Maximising drops the explicit 320 by 200 size, leaving the width at -1, and stores the two
    // arguments as scales.
    Call("display_set_gui_maximise", {2, 4});
    EXPECT_EQ(g_GUIWidth, -1);
    EXPECT_EQ(g_KukuGui.xScale, 2);
    EXPECT_EQ(g_KukuGui.yScale, 4);
    Call("display_set_gui_maximise", {-1, -1});
    EXPECT_EQ(g_KukuGui.xScale, 1) << "two arguments of -1 keep the scales at 1";

    // A request shows only after an update: the first update turns it into a paused state, the
    // second ends it.
    OS_RequestPause();
    OS_UpdatePauseState();
    EXPECT_EQ(Call("os_is_paused").Real(), 1);
    OS_UpdatePauseState();
    EXPECT_EQ(Call("os_is_paused").Real(), 0) << "a pause lasts one frame";
}

TEST_F(Maker, ClipboardTakesOnlyStrings)
{
    // Seeding known text lets the test tell an untouched clipboard from one that was emptied.
    Host_SetClipboardText("kept");
    Arg number(5), text("new"), empty("");
    Result r;
    // The number is refused with a result of 0, as the built-in doesn't convert it to "5".
    F_ClipboardSetText(r.v, nullptr, nullptr, 1, &number.v);
    EXPECT_EQ(r.Real(), 0);
    EXPECT_EQ(Host_GetClipboardText(), "kept") << "a number leaves the clipboard alone";
    F_ClipboardSetText(r.v, nullptr, nullptr, 1, &text.v);
    Result got;
    F_ClipboardGetText(got.v, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(got.Text(), "new");
    // An empty string is still a string, so it is accepted and leaves the clipboard without text.
    F_ClipboardSetText(r.v, nullptr, nullptr, 1, &empty.v);
    EXPECT_FALSE(Host_HasClipboardText());
}

} // namespace

// Game options (OPTN, options.ini) and the language table (LANG).
#include "DataTestKit.h"

#include "Files/Code/Code_Array.h"
#include "Files/Data/Data_Language.h"
#include "Files/Data/Data_Options.h"
#include "Win32/Loader_Options.h"
#include "Files/IO/IniFile.h"
#include "Files/Data/Data_CommandLine.h"
#include "Files/Data/Data_GameHeader.h"
#include "Platform/Timing.h"

#include <gtest/gtest.h>

#include <functional>

// These tests check how game options and the language table get from their sources into global
// state. Most build a data file from KitDesc(), adjust the description or the finished bytes, load
// it through LoadBytes and then read g_Options, its mirrors such as GameOptions and the timing
// margin, or the Language_ functions. Others skip the full load and hand a raw chunk to
// Option_Load or ini text to ReadOptionsIni. Because the options live in globals, what one load or
// command line leaves behind can reach the next test.
TEST(DataOptions, BuiltFileAppliesItsOptionsAndConstants)
{
    ASSERT_TRUE(LoadBytes(datafile::DataFile_Build(KitDesc()))) << DataFile_Error();
    EXPECT_TRUE(g_Options.showCursor);
    EXPECT_TRUE(g_Options.altEnterFullscreen);
    EXPECT_TRUE(g_Options.arrayCopyOnWrite);
    EXPECT_FALSE(g_Options.sandboxOff);
    EXPECT_TRUE(GameOptions.showCursor);
    EXPECT_TRUE(GameOptions.allowFullscreenSwitch);
    EXPECT_TRUE(g_ArrayCopyOnWrite);
    // "@@SleepMargin" 5, "VersionMajor" 2, "@@DrawColour" 16711680: one constant kept.
    EXPECT_EQ(g_Options.sleepMargin, 5);
    // The margin has to reach the timing module as well as g_Options, so both are checked.
    EXPECT_EQ(Timing_GetSleepMargin(), 5);
    // 16711680 is 255 * 65536, that is 0xFF0000.
    EXPECT_EQ(g_Options.drawColour, 0xFF0000u);
    EXPECT_EQ(g_Options.defaultDrawColour, 0xFF0000u);
    // The two "@@" names are consumed as settings and stay out of the constant list. VersionMajor
    // is kept as the text "2" and also parsed into versionMajor.
    ASSERT_EQ(g_Options.constantNames.size(), 1u);
    EXPECT_EQ(g_Options.constantNames[0], "VersionMajor");
    EXPECT_EQ(g_Options.constantValues[0], "2");
    EXPECT_EQ(g_Options.versionMajor, 2);
}

TEST(DataOptions, FlagBitsSetTheirOptions)
{
    struct Case {
        int bit;
        std::function<bool()> option;
    };
    // Where an option is mirrored in a second global, the lambda joins both with &&, so the "on"
    // pass needs the two copies set.
    const Case cases[] = {
        {0, [] { return g_Options.fullscreen; }},
        {2, [] { return g_Options.audioEnabled; }},
        {4, [] { return g_Options.showCursor && GameOptions.showCursor; }},
        {9, [] { return g_Options.altEnterFullscreen && GameOptions.allowFullscreenSwitch; }},
        {15, [] { return g_Options.freezeUnfocused; }},
        {21, [] { return g_Options.errorsAbort; }},
        {27, [] { return g_Options.boundingBoxEdgeMode; }},
        {28, [] { return g_Options.sandboxOff; }},
        {29, [] { return g_Options.arrayCopyOnWrite && g_ArrayCopyOnWrite; }},
    };
    for (const Case& c : cases) {
        for (bool on : {true, false}) {
            auto desc = KitDesc();
            // "On" sets the tested bit alone and "off" sets all the others: bit 4 gives
            // 0x00000010, then 0xFFFFFFEF. An option wired to a neighbouring bit fails in both
            // passes.
            desc.options.flags = on ? 1u << c.bit : ~(1u << c.bit);
            ASSERT_TRUE(LoadBytes(datafile::DataFile_Build(desc))) << DataFile_Error();
            EXPECT_EQ(c.option(), on) << "bit " << c.bit;
        }
    }
}

// -inawindow on the command line keeps the file's fullscreen flags off; the next start without it
// does not.
TEST(DataOptions, InAWindowKeepsFullscreenOff)
{
    CommandLine_Parse("-inawindow");
    // The destructor parses an empty command line even when ASSERT_TRUE returns early. Otherwise
    // -inawindow would stay in force for later tests in the same process, and the bit 0 case above
    // could not see fullscreen on.
    struct NextStart {
        ~NextStart() { CommandLine_Parse(""); }
    } nextStart;
    auto desc = KitDesc();
    // Fullscreen is requested in two places, the option flags and the header's window flags, and
    // the switch has to suppress both.
    desc.options.flags |= 1;
    desc.header.windowFlags |= 1;
    ASSERT_TRUE(LoadBytes(datafile::DataFile_Build(desc))) << DataFile_Error();
    EXPECT_FALSE(g_Options.fullscreen);
    EXPECT_EQ(GameHeaderInfo.windowFlags & 1u, 0u);
}

TEST(DataOptions, NewerLayoutOfAnotherVersionChangesNothing)
{
    auto desc = KitDesc();
    // With no flags set, applying this chunk would turn the cursor and Alt+Enter off, so finding
    // them on below shows that it was ignored.
    desc.options.flags = 0;
    auto bytes = datafile::DataFile_Build(desc);
    // The second word of the chunk is its layout version. It is patched in the built bytes, and
    // the load as a whole must still succeed.
    Put32(bytes, ChunkData(bytes, "OPTN") + 4, 3);
    ASSERT_TRUE(LoadBytes(bytes)) << DataFile_Error();
    EXPECT_TRUE(g_Options.showCursor);   // the defaults of Option_Init
    EXPECT_TRUE(g_Options.altEnterFullscreen);
    EXPECT_EQ(g_Options.windowColour, 0xFFFFFFu);
    EXPECT_TRUE(g_Options.constantNames.empty());
}

TEST(DataOptions, OlderLayoutReadsPlainWords)
{
    // The fixed part is 144 bytes, ending with the constant count at 140. The 8 extra bytes hold
    // one constant's name and value references, both left at zero.
    std::vector<uint8_t> chunk(144 + 8, 0);
    auto word = [&](size_t at, uint32_t v) { Put32(chunk, at, v); };
    word(16, 0);          // no cursor
    word(32, 0x123456);   // window colour
    word(60, 0);          // no Alt+Enter
    word(88, 1);          // freeze when unfocused
    word(128, 1);         // errors abort
    word(140, 1);         // one constant, both strings "none": damage
    const DataBlock block{chunk.data(), chunk.size()};
    EXPECT_FALSE(Option_Load(block, 0, uint32_t(chunk.size())));
    // The block refers to the chunk's own memory, so clearing the count here is enough for the
    // second load to see it. The vector must not be resized in between.
    word(140, 0);
    ASSERT_TRUE(Option_Load(block, 0, uint32_t(chunk.size())));
    EXPECT_FALSE(g_Options.showCursor);
    EXPECT_FALSE(g_Options.altEnterFullscreen);
    EXPECT_TRUE(g_Options.freezeUnfocused);
    EXPECT_TRUE(g_Options.errorsAbort);
    EXPECT_EQ(g_Options.windowColour, 0x123456u);
    // The block still has 152 bytes; it is the length argument of 100, below the fixed 144, that
    // causes the refusal.
    EXPECT_FALSE(Option_Load(block, 0, 100));   // shorter than the layout
}

TEST(DataOptions, DrawColourReadsAnyBase)
{
    struct Case {
        const char* text;
        int64_t value;
    };
    // The prefix picks the base: "0x" is hexadecimal and a leading 0 is octal, so "010" gives 8.
    // Empty text gives 0 and a minus sign is kept.
    const Case cases[] = {{"16711680", 16711680}, {"0xFF00", 0xFF00}, {"010", 8}, {"", 0}, {"-5", -5}};
    for (const Case& c : cases) EXPECT_EQ(Option_ParseAutoBase(c.text), c.value) << c.text;
}

TEST(DataOptions, OptionsIniKeys)
{
    struct Case {
        const char* text;
        std::function<void()> setUp;
        std::function<bool()> holds;
    };
    // Values are interpreted key by key: portrait takes "True" but not "true", while the flipped
    // landscape key takes 7. A negative sleep margin is clamped to 0, and command-line settings
    // win over the file, so SleepMargin=7 leaves the default 10. VertexBufferMethod=2 switches on
    // both buffer options.
    const Case cases[] = {
        {"[DEFAULT]\nOrientPortrait=true\n", [] {}, [] { return !g_Options.orientation[2]; }},   // not "True"
        {"[DEFAULT]\nOrientPortrait=True\n", [] { g_Options.orientation[2] = false; }, [] { return g_Options.orientation[2]; }},
        {"[DEFAULT]\nOrientLandscape=False\n", [] {}, [] { return !g_Options.orientation[0]; }},
        {"[DEFAULT]\nOrientLandscapeFlipped=7\n", [] { g_Options.orientation[1] = false; }, [] { return g_Options.orientation[1]; }},
        {"[Windows]\nSleepMargin=-4\n", [] {}, [] { return g_Options.sleepMargin == 0 && Timing_GetSleepMargin() == 0; }},
        {"[Windows]\nSleepMargin=7\n", [] { g_OptionCommandLine.sleepMarginGiven = true; }, [] { return g_Options.sleepMargin == 10; }},
        {"[Windows]\nVertexBufferMethod=2\n", [] {}, [] { return g_Options.multiVertexBuffers && g_Options.noVertexBuffers; }},
        {"[Windows]\nVertexBufferMethod=1\n", [] { g_OptionCommandLine.novb = true; }, [] { return !g_Options.multiVertexBuffers; }},
        {"[Windows]\nAlternateSyncMethod=1\n", [] {}, [] { return g_Options.manualVSync; }},
        {"[DEFAULT]\nDebug=1\nTrace=1\n", [] {}, [] { return g_Options.debug && g_Options.trace; }},
        {"[one]\nPreGraphicsInitFile=a.so\nPreGraphicsInitArg=x\n[two]\nPreGraphicsInitFile=b.so\n", [] {},
         [] {
             // The two lists run in parallel across sections. Section [two] has no argument, so an
             // empty string is stored to keep index 1 paired with b.so.
             return g_Options.preGraphicsInitFiles == std::vector<std::string>{"a.so", "b.so"} &&
                    g_Options.preGraphicsInitArgs == std::vector<std::string>{"x", ""};
         }},
        {"[windows]\nSleepMargin=3\n", [] {}, [] { return g_Options.sleepMargin == 10; }},   // names match exactly
    };
    for (const Case& c : cases) {
        // Both globals are reset before setUp, because setUp changes fields in them; the other
        // order would wipe its changes. The reset also keeps one row's keys out of the next.
        g_Options = GameOptionValues{};
        g_OptionCommandLine = OptionCommandLine{};
        c.setUp();
        IniFile ini;
        ini.OpenFromString(c.text);
        ReadOptionsIni(&ini);
        EXPECT_TRUE(c.holds()) << c.text;
    }
}

// ---- Language table ---------------------------------------------------------------------------------
TEST(DataLanguage, TextsAreReadByLanguageAndKey)
{
    ASSERT_TRUE(LoadBytes(datafile::DataFile_Build(KitDesc()))) << DataFile_Error();
    EXPECT_EQ(Language_Count(), 2);
    EXPECT_EQ(Language_EntryCount(), 2);
    EXPECT_EQ(Language_Current(), 0);
    EXPECT_STREQ(Language_Key(1), "bye");
    EXPECT_STREQ(Language_Get(1)->name, "Deutsch");
    EXPECT_STREQ(Language_Get(1)->region, "de");
    EXPECT_STREQ(Language_Text(0, 0), "Hello");
    EXPECT_STREQ(Language_Text(1, 1), "Tschuess");
    // Both counts are 2, so index 2 is the first one out of range; lookups there return null.
    EXPECT_EQ(Language_Text(2, 0), nullptr);
    EXPECT_EQ(Language_Key(2), nullptr);
}

TEST(DataLanguage, LanguagesWithoutEntriesLeaveTheTableEmpty)
{
    auto desc = KitDesc();
    desc.languageKeys.clear();
    // The texts go together with the keys, so each language keeps only its name and region. That
    // is not enough for a table: the count is 0 and the current language is -1.
    for (auto& l : desc.languages) l.texts.clear();
    ASSERT_TRUE(LoadBytes(datafile::DataFile_Build(desc))) << DataFile_Error();
    EXPECT_EQ(Language_Count(), 0);
    EXPECT_EQ(Language_EntryCount(), 0);
    EXPECT_EQ(Language_Current(), -1);
}

TEST(DataLanguage, SecondLanguageLiesAfterTheKeysAndTheFirst)
{
    auto desc = KitDesc();
    desc.languageKeys = {"a", "b", "c"};
    desc.languages = {{"One", "r1", {"1a", "1b", "1c"}}, {"Two", "r2", {"2a", "2b", "2c"}}};
    const auto bytes = datafile::DataFile_Build(desc);
    ASSERT_TRUE(LoadBytes(bytes)) << DataFile_Error();
    const size_t lang = ChunkData(bytes, "LANG");
    const DataBlock b = DataFile_Block();
    const char* text;
    // Three keys take 12 bytes and follow a 12-byte start, so the first language begins at 24.
    // Each language is five words (name, region, three texts), or 20 bytes, which puts the second
    // at 44.
    ASSERT_TRUE(b.StringField(lang + 44, &text));
    EXPECT_STREQ(text, "Two");
    // The third text is the fifth word of the second language: 44 + 4 * 4 = 60.
    ASSERT_TRUE(b.StringField(lang + 60, &text));
    EXPECT_STREQ(text, "2c");
    EXPECT_TRUE(IsPointerInWad(Language_Get(1)->name));   // pointers into the block, not copies
    // The language index comes first and the key index second. Since the text lies in the loaded
    // block, the pointer is good only as long as that block is.
    EXPECT_TRUE(IsPointerInWad(Language_Text(1, 2)));
}

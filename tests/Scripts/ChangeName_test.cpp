// The world-rename dialog end to end: the name follows the typing, a name under 4 characters is
// refused, a double quote is kept out of it, and 29 characters is the most it takes.
#include "tests/Scripts/EditorRun.h"

using namespace editorrun;

class ChangeName : public EditorRun {};

TEST_F(ChangeName, TheNameFollowsTheTypingAndNeedsFourCharacters)
{
    At(1, [] {
        Command_CreateLayerByName(kChangeName, 200, 160, "Instances", nullptr, nullptr);
        EXPECT_TRUE(Truth(Global_Get(v_block_all)));
        EXPECT_EQ(Str(Builtin_Get(nullptr, v_keyboard_string)), "Kingdom");
    });
    // Events of frame n are handled in the turn that ends with frame n + 1.
    At(6, [] {
        ASSERT_EQ(Instances(kChangeName).size(), 1u) << "a 3-character name is refused";
        EXPECT_EQ(Str(Global_Get(v_map_name)), "Kin");
        EXPECT_EQ(Num(Instances(kChangeName).at(0), v_error), 120);
    });
    At(8, [] {
        EXPECT_EQ(Str(Global_Get(v_map_name)), "King's");
        EXPECT_EQ(Num(Instances(kChangeName).at(0), v_error), 118);
    });
    At(11, [] {
        EXPECT_TRUE(Instances(kChangeName).empty());
        EXPECT_FALSE(Truth(Global_Get(v_block_all)));
        EXPECT_EQ(Str(Global_Get(v_map_name)), "King's");
    });
    EDITOR_RUN(12, Ev(3, "char \"\\b\\b\\b\\b\"") + Ev(5, "key down enter") + Ev(6, "key up enter") +
                          Ev(7, "char \"g\\\"s\"") + Ev(9, "key down enter") + Ev(10, "key up enter"));
}

TEST_F(ChangeName, AThirtiethCharacterIsDropped)
{
    At(1, [] { Command_CreateLayerByName(kChangeName, 200, 160, "Instances", nullptr, nullptr); });
    const std::string longName = "Kingdom of the Seven Northern";   // 29 characters
    At(5, [&] { EXPECT_EQ(Str(Global_Get(v_map_name)), longName); });
    At(7, [&] {
        EXPECT_EQ(Str(Global_Get(v_map_name)), longName);
        EXPECT_EQ(Str(Builtin_Get(nullptr, v_keyboard_string)), longName);
    });
    EDITOR_RUN(8, Ev(3, "char \" of the Seven Northern\"") + Ev(5, "char \"s\""));
}

// The application's text constants.
#include "Files/Code/Code_String.h"
#include "Scripts/Scripts_Code.h"
#include "Scripts/Scripts_Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(AppTexts, ConstantsPointAtTheProgramTextAndOutliveTheirCopies)
{
    for (int i = 0; i < kAppTextEnd; ++i) {
        const RValue& c = Txt(AppText(i));
        ASSERT_EQ(RValue_GetKind(&c), RVK_STRING) << i;
        EXPECT_EQ(c.str->m_text, App_TextOf(AppText(i))) << i;   // no copy of the text
        EXPECT_FALSE(c.str->OwnsText()) << i;
    }
    const RValue& close = Txt(t_changelog_Draw_Close);
    {
        Local a(close), b(close);   // copies take references...
        EXPECT_EQ(close.str->m_count, 3);
    }
    EXPECT_EQ(close.str->m_count, 1);   // ...and give them back; the constant is intact
    EXPECT_STREQ(close.AsString(), "Close");
}

TEST(AppTexts, OneConstantPerPlaceOfUse)
{
    // The same text in two events is two constants; the empty text too.
    EXPECT_NE(&Txt(t_realmsmith_Create_size_640x480), &Txt(t_realmsmith_EndStep_size_640x480));
    EXPECT_STREQ(Txt(t_realmsmith_Create_size_640x480).AsString(), Txt(t_realmsmith_EndStep_size_640x480).AsString());
    EXPECT_NE(&Txt(t_realmsmith_Draw_empty), &Txt(t_execute_shell_simple_empty));
    EXPECT_STREQ(Txt(t_realmsmith_Draw_Name).AsString(), "Name: ");
}

TEST(AppTexts, TheControlsTextNamesTheKeysThatSelectEachTool)
{
    const std::string text = Txt(t_realmsmith_Draw_controls_text).AsString();
    EXPECT_EQ(text.size(), 409u);   // twelve lines, the eleventh empty
    EXPECT_NE(text.find("\nP/1 - Paint tool"), std::string::npos);
    EXPECT_NE(text.find("\n2 - Sand tool"), std::string::npos);
    EXPECT_NE(text.find("\nR/3 - Roads tool"), std::string::npos);
    EXPECT_NE(text.find("\nO/4 - Objects"), std::string::npos);
    EXPECT_NE(text.find("\nB/5 - Banners"), std::string::npos);
    EXPECT_NE(text.find("\nS/6 - Saving"), std::string::npos);
    EXPECT_NE(text.find("left/right\n\nPlease report and bug that you find, thank you."), std::string::npos);
}

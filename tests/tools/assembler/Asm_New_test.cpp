// `new` of a constructor script named by its id, across games: each game's constructors make its
// own structs, whatever the game before it had under the same script index and names.
#include "AsmKit.h"

namespace {

// Game i: its constructor script (at the same index in both) sets one member of its own.
const char* const kGames[] = {R"(
.constructor Pair
    push.d 1.0
    pop.v.v self.first
    exit.i
.script make
    push.i Pair
    call.i @@NewPFLObject@@ 1
    ret.v
)",
                              R"(
.constructor Other
    push.d 2.0
    pop.v.v self.second
    exit.i
.script make
    push.i Other
    call.i @@NewPFLObject@@ 1
    ret.v
)"};

struct Expected {
    const char* className;
    const char* member;
    double value;
    const char* absent;
};
const Expected kExpected[] = {{"Pair", "first", 1.0, "second"}, {"Other", "second", 2.0, "first"}};

} // namespace

TEST(NewAcrossGames, EachGameConstructsWithItsOwnConstructors)
{
    for (int round = 0; round < 2; ++round)
        for (int game = 0; game < 2; ++game) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", game " << game);
            ASSERT_TRUE(Asm_Load(kGames[game]));
            for (int i = 0; i < 2; ++i) {   // the first new finds the constructor, the second its cache
                RValue made = Asm_Run("make");
                ASSERT_EQ(RValue_GetKind(&made), RVK_OBJECT);
                const Expected& e = kExpected[game];
                ASSERT_NE(made.obj->m_className, nullptr);
                EXPECT_STREQ(made.obj->m_className, e.className);
                RValue* member = made.obj->FindVarSlotByName(e.member);
                ASSERT_NE(member, nullptr);
                EXPECT_EQ(RValue_ToReal(member), e.value);
                const int32_t absent = Variable_FindSlot(e.absent);
                EXPECT_TRUE(absent < 0 || !made.obj->FindVar(absent));
                RValue_FreeIfRef(&made);
            }
        }
}

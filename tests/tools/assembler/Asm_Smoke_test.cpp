/*
 * Assembles a two-argument script from text, runs it and checks the returned sum.
 */
#include "AsmKit.h"
TEST(Smoke, Add)
{
    ASSERT_TRUE(Asm_Load(R"(
.script add2
.args 2
    push.v arg.argument0
    push.v arg.argument1
    add.v.v
    ret.v
)"));
    RValue r = Asm_Run("add2", {RValue(2.0), RValue(3.5)});
    EXPECT_EQ(RValue_GetKind(&r), RVK_NUMBER);
    EXPECT_EQ(r.real, 5.5);
}

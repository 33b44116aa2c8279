// What the shutdown's module reset (Runner_ResetModules) puts back between two games.
#include "Win32/Startup_Reset.h"

#include "Files/IO/Buffer_Files.h"
#include "tests/Files/Buffer/BufferCallKit.h"

#include <gtest/gtest.h>

using namespace buffer_kit;

// A buffer group the game left open is not the next game's: after the reset a new one may begin.
TEST(ModuleReset, ABufferGroupLeftOpenGoesWithItsGame)
{
    Call(F_buffer_async_group_begin, {"left"});
    Runner_ResetModules();
    Error_ClearLast();
    Call(F_buffer_async_group_begin, {"next"});
    EXPECT_STREQ(Error_LastMessage(), "");
    Runner_ResetModules();
}

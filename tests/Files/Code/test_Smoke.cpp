/*
 * Smoke test: builds a value from 1.5 and expects int32 1.
 */
#include "Files/Code/Code_RValue.h"
#include <gtest/gtest.h>
TEST(Smoke, Builds) { RValue v(1.5); EXPECT_EQ(RValue_ToInt32(&v), 1); }

/*
 * Checks which element indexes Range_Walk visits for an array size, an offset and a signed length,
 * with Walked expanding each walk into a list for comparison.
 */
#include "Files/Function/Function_Range.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int64_t> Walked(int64_t size, double offset, double length)
{
    RangeWalk w = Range_Walk(size, offset, length);
    std::vector<int64_t> out;
    for (int64_t k = 0; k < w.count; ++k) out.push_back(w.At(k));
    return out;
}

TEST(RangeWalk, OffsetsAndLengthsOnFiveElements)
{
    // On five elements offset -1 means index 4, offsets 10 and -10 clamp to 4 and 0, and length
    // 2.7 walks two.
    struct Case { double offset, length; std::vector<int64_t> walked; };
    const Case cases[] = {
        {0, 5, {0, 1, 2, 3, 4}},   {-1, 5, {4}},        {1, 2, {1, 2}},      {3, -2, {3, 2}},
        {10, 5, {4}},              {-10, 5, {0, 1, 2, 3, 4}}, {2, -100, {2, 1, 0}}, {0, 2.7, {0, 1}},
        {0, 0, {}},                {4, 100, {4}},       {-1, -5, {4, 3, 2, 1, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(Walked(5, c.offset, c.length), c.walked) << c.offset << " " << c.length;
}

TEST(RangeWalk, EmptyArrayWalksNothing)
{
    EXPECT_EQ(Range_Walk(0, 3, -2).count, 0);
    EXPECT_EQ(Range_Walk(0, -1, 10).count, 0);
}

} // namespace

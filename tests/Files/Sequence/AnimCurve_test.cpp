// Curve channels: linear evaluation with clamping and end-segment extrapolation, the sample counts
// of the Bezier and Catmull-Rom builders, their value normalisation, and too few points.
#include "Files/Sequence/Sequence_Model.h"

#include <gtest/gtest.h>

namespace {

// Builds curve channels in memory and checks what evaluating or rebuilding them produces, with no
// game data loaded. Channel turns plain x and value pairs into points whose other four numbers are
// zero. The first test goes straight to evaluation, while the spline tests call the rebuild
// themselves so that they can inspect the samples it leaves in the channel.
AnimCurveChannel Channel(int type, int iterations, std::vector<std::pair<float, float>> points)
{
    AnimCurveChannel c;
    c.type = type;
    c.iterations = iterations;
    for (auto [x, v] : points) c.points.push_back(std::make_shared<AnimCurvePoint>(AnimCurvePoint{x, v, 0, 0, 0, 0, {}}));
    return c;
}

TEST(AnimCurves, LinearChannelsClampAndExtrapolate)
{
    AnimCurveChannel c = Channel(0, 0, {{0, 0}, {1, 10}});
    // The position is held to 0 through 1 before the lookup, so -3 reads as 0 and 7 reads as 1.
    const struct { float x, want; } cases[] = {{0.25f, 2.5f}, {-3, 0}, {7, 10}, {1, 10}};
    for (const auto& k : cases) EXPECT_FLOAT_EQ(AnimCurveChannel_Evaluate(c, k.x), k.want) << k.x;
    // Position 0 lies before the first point but inside the range, so the first segment is
    // extended backwards: its slope is 2 / 0.8 = 2.5, giving 1 - 0.2 * 2.5 = 0.5.
    AnimCurveChannel late = Channel(0, 0, {{0.2f, 1}, {1, 3}});
    EXPECT_FLOAT_EQ(AnimCurveChannel_Evaluate(late, 0), 0.5f);
    AnimCurveChannel step = Channel(0, 0, {{0, 1}, {0.5f, 4}, {0.5f, 8}});   // the last segment has no width
    EXPECT_FLOAT_EQ(AnimCurveChannel_Evaluate(step, 0.5f), 4);
    // A changed point is seen once the samples are dropped.
    c.points[1]->value = 20;
    c.samples.clear();
    EXPECT_FLOAT_EQ(AnimCurveChannel_Evaluate(c, 0.5f), 10);
}

TEST(AnimCurves, SplineBuildersEndOnTheLastPoint)
{
    // With 16 iterations the Bezier row gives 2 * 16 + 1 = 33 samples for its one segment, and
    // Catmull-Rom gives 16 per segment plus one, so 33 for three points and 17 for two.
    const struct {
        int type;
        std::vector<std::pair<float, float>> points;
        size_t samples;
    } cases[] = {
        {2, {{0, 0}, {1, 1}}, 33},
        {1, {{0, 0}, {0.5f, 1}, {1, 0}}, 33},
        {1, {{0, -5}, {1, -3}}, 17},
    };
    for (const auto& k : cases) {
        AnimCurveChannel c = Channel(k.type, 16, k.points);
        AnimCurveChannel_Rebuild(c);
        ASSERT_EQ(c.samples.size(), k.samples) << k.type;
        EXPECT_EQ(c.samples.back(), k.points.back()) << k.type;
        EXPECT_EQ(c.samples.front().first, k.points.front().first) << k.type;
        EXPECT_FLOAT_EQ(c.samples.front().second, k.points.front().second) << k.type;
        for (size_t i = 1; i < c.samples.size(); ++i) EXPECT_LE(c.samples[i - 1].first, c.samples[i].first) << k.type;
    }
    // A straight Bezier with no handles passes through its midpoint.
    AnimCurveChannel line = Channel(2, 8, {{0, 0}, {1, 2}});
    EXPECT_NEAR(AnimCurveChannel_Evaluate(line, 0.5f), 1, 1e-5);
}

TEST(AnimCurves, SplinesOfOnePointBuildNothing)
{
    const struct { int type; const char* line; } cases[] = {
        {2, "Cannot evaluate bezier animation curve, a minimum of 2 points is required"},
        {1, "Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required"},
    };
    for (const auto& k : cases) {
        AnimCurveChannel c = Channel(k.type, 4, {{0, 1}});
        // Capture has to start before the rebuild, since the refusal is reported only on standard
        // output here.
        testing::internal::CaptureStdout();
        AnimCurveChannel_Rebuild(c);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.line);
        EXPECT_TRUE(c.samples.empty());
    }
}

} // namespace

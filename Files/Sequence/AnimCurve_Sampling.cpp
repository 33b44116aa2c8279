// Curve channels are evaluated on sample polylines, never on their points directly. The Bezier
// builder takes 2 x iterations steps per segment between the points with their handles; the
// Catmull-Rom builder normalises the values into [0, 1] (so the knot spacing does not depend on
// the value scale), doubles the end points and walks each segment with the Barry-Goldman pyramid
// on centripetal knots. Both end on the last point exactly.
#include "Files/Code/Code_Console.h"
#include "Files/Sequence/Sequence_Model.h"

#include <cfloat>
#include <cmath>

namespace {

using Pt = std::pair<float, float>;

// Handles are offsets from their own point, so the control points are a plus its out handle and b
// plus its in handle. Three points with 4 iterations give 2 segments of 8 steps and the closing
// point, 17 samples. With fewer than 2 points the samples stay empty, and
// AnimCurveChannel_Evaluate then returns 0.
void BuildBezier(AnimCurveChannel& c)
{
    if (c.points.size() < 2) {
        g_ErrorConsole.Output("Cannot evaluate bezier animation curve, a minimum of 2 points is required");
        return;
    }
    const int steps = 2 * c.iterations;
    const float dt = steps > 0 ? 1.0f / float(steps) : 0.0f;
    for (size_t i = 0; i + 1 < c.points.size(); ++i) {
        const AnimCurvePoint &a = *c.points[i], &b = *c.points[i + 1];
        const float p0x = a.x, p0y = a.value, p3x = b.x, p3y = b.value;
        const float c1x = p0x + a.outX, c1y = p0y + a.outY, c2x = p3x + b.inX, c2y = p3y + b.inY;
        for (int j = 0; j < steps; ++j) {
            // t stops one step short of 1, so a point shared by two segments is pushed once, as
            // step 0 of the later one.
            const float t = float(j) * dt, u = 1 - t;
            const float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
            c.samples.push_back({w0 * p0x + w1 * c1x + w2 * c2x + w3 * p3x, w0 * p0y + w1 * c1y + w2 * c2y + w3 * p3y});
        }
    }
    c.samples.push_back({c.points.back()->x, c.points.back()->value});
}

// Centripetal knot spacing is the square root of the distance between the points. Equal points,
// such as the doubled ends, would give a zero interval and a division by zero in the pyramid, so
// they count as 0.01 apart, which gives a knot interval of 0.1.
double Knot(const Pt& a, const Pt& b)
{
    const float dx = b.first - a.first, dy = b.second - a.second;
    double squared = double(dx * dx + dy * dy);
    if (squared == 0) squared = 0.0001;
    return std::pow(std::sqrt(squared), 0.5);
}

Pt Mix(double wa, const Pt& a, double wb, const Pt& b)
{
    return {float(wa * a.first + wb * b.first), float(wa * a.second + wb * b.second)};
}

void BuildCatmullRom(AnimCurveChannel& c)
{
    const size_t n = c.points.size();
    if (n < 2) {
        g_ErrorConsole.Output("Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required");
        return;
    }
    float lo = FLT_MAX, hi = FLT_MIN;
    for (const auto& point : c.points) {
        const AnimCurvePoint& p = *point;
        lo = std::fmin(lo, p.value);
        hi = std::fmax(hi, p.value);
    }
    // A spread below 1 is treated as 1, which keeps a flat curve from dividing by zero. With
    // values from 2 to 6 the range is 4: a value of 5 becomes 0.75 and is turned back by 0.75 * 4
    // + 2.
    const float range = hi - lo > 1 ? hi - lo : 1;
    std::vector<Pt> s(n + 2);
    for (size_t i = 0; i < n; ++i) s[i + 1] = {c.points[i]->x, (c.points[i]->value - lo) * (1 / range)};
    s[0] = s[1];
    s[n + 1] = s[n];
    // Window k draws only the stretch from P1 to P2; P0 and P3 just bend it, which is why the ends
    // had to be doubled.
    for (size_t k = 0; k + 1 < n; ++k) {
        const Pt &P0 = s[k], &P1 = s[k + 1], &P2 = s[k + 2], &P3 = s[k + 3];
        const double t0 = 0, t1 = t0 + Knot(P0, P1), t2 = t1 + Knot(P1, P2), t3 = t2 + Knot(P2, P3);
        const double step = c.iterations != 0 ? (t2 - t1) / c.iterations : 0;
        float previousX = P1.first;
        for (int j = 0; j < c.iterations; ++j) {
            const double t = t1 + j * step;
            const Pt A1 = Mix((t1 - t) / (t1 - t0), P0, (t - t0) / (t1 - t0), P1);
            const Pt A2 = Mix((t2 - t) / (t2 - t1), P1, (t - t1) / (t2 - t1), P2);
            const Pt A3 = Mix((t3 - t) / (t3 - t2), P2, (t - t2) / (t3 - t2), P3);
            const Pt B1 = Mix((t2 - t) / (t2 - t0), A1, (t - t0) / (t2 - t0), A2);
            const Pt B2 = Mix((t3 - t) / (t3 - t1), A2, (t - t1) / (t3 - t1), A3);
            const Pt Q = Mix((t2 - t) / (t2 - t1), B1, (t - t1) / (t2 - t1), B2);
            // The spline can swing back in x. Holding x between the previous sample and P2 keeps
            // the samples ascending for ordered points, as the binary search in
            // AnimCurveChannel_Evaluate needs.
            const float x = std::fmin(std::fmax(Q.first, previousX), P2.first);
            previousX = x;
            c.samples.push_back({x, Q.second * range + lo});
        }
    }
    c.samples.push_back({c.points.back()->x, c.points.back()->value});
}

} // namespace

void AnimCurveChannel_Rebuild(AnimCurveChannel& c)
{
    c.samples.clear();
    if (c.type == 1) BuildCatmullRom(c);
    else if (c.type == 2) BuildBezier(c);
    else
        for (const auto& p : c.points) c.samples.push_back({p->x, p->value});
    c.ChangedSince(c.builtStamp);   // takes the points' stamps
    c.builtStamp = c.ChangeStamp();
}

float AnimCurveChannel_Evaluate(AnimCurveChannel& c, float x)
{
    if (c.NeedsRebuild()) AnimCurveChannel_Rebuild(c);
    const std::vector<Pt>& s = c.samples;
    if (s.empty()) return 0;
    if (s.size() == 1) return s[0].second;
    x = std::fmin(std::fmax(x, 0.0f), 1.0f);
    // The search ends with mid on the last sample at or before x, and never on the final sample,
    // so mid + 1 exists. For samples at 0, 0.5 and 1 and x = 0.75, mid stays at 1 and the result
    // lies halfway between the last two.
    size_t lo = 0, hi = s.size() - 1, mid = hi / 2;
    while (mid != lo) {
        if (s[mid].first <= x) lo = mid;
        else hi = mid;
        mid = (lo + hi) / 2;
    }
    const Pt &a = s[mid], &b = s[mid + 1];
    // Two samples at the same x form a jump; the earlier value is returned instead of dividing by
    // zero.
    if (a.first == b.first) return a.second;
    return a.second + (x - a.first) / (b.first - a.first) * (b.second - a.second);
}

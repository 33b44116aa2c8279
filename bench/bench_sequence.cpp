// A frame's parameter evaluation of a position track (two channels, 64 keyframes, every other one
// following a smooth curve): the kept rows, rebuilt only after a change, against rows built again
// at every evaluation, measured in the same run.
#include "Files/Run/Sequence_Eval.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kKeys = 64;
constexpr float kLength = kKeys * 10;

std::shared_ptr<SequenceTrack> MakeTrack()
{
    Sequence_Clear();
    auto curve = std::make_shared<AnimCurve>();
    auto channel = std::make_shared<AnimCurveChannel>();
    channel->type = 1;
    for (int i = 0; i <= 4; ++i) {
        auto p = std::make_shared<AnimCurvePoint>();
        p->x = float(i) / 4;
        p->value = float(i % 2) * 10;
        channel->points.push_back(p);
    }
    curve->channels.push_back(channel);
    const int32_t curveId = AnimCurve_Add(curve);
    std::shared_ptr<SequenceTrack> t = SequenceTrack_Create(SEQ_TRACK_REAL);
    t->interpolation = 1;
    for (int i = 0; i < kKeys; ++i) {
        Keyframe k;
        k.frame = float(i * 10);
        k.length = 10;
        for (int c = 0; c < 2; ++c) {
            auto v = SequenceKey::Make(SEQ_TRACK_REAL);
            v->channel = c;
            v->value = float(i + c);
            if (i % 2) v->curveIndex = curveId;
            k.channels[c] = v;
        }
        t->keyframes.AddKeyframe(std::move(k));
    }
    return t;
}

template <bool Rebuild>
void BM_Rows(benchmark::State& state)
{
    std::shared_ptr<SequenceTrack> t = MakeTrack();
    float head = 0, x = 0, y = 0;
    for (auto _ : state) {
        if (Rebuild) t->rows = {};
        ParameterTrack_EvaluateReal(*t, 0, head, kLength, &x);
        ParameterTrack_EvaluateReal(*t, 1, head, kLength, &y);
        benchmark::DoNotOptimize(x + y);
        head = head + 1 < kLength ? head + 1 : 0;
    }
    t.reset();
    Sequence_Clear();
}

} // namespace

BENCHMARK(BM_Rows<false>)->Name("sequence_rows/ours");
BENCHMARK(BM_Rows<true>)->Name("sequence_rows/rebuild_every_evaluation");
KK_BENCHMARK_MAIN()

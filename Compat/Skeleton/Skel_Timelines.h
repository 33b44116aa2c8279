// The timeline kinds behind `SkelTimeline` (shared by the JSON reader and the animation code).
#pragma once

#include "Compat/Skeleton/Skel.h"

// Per key: how the value moves to the next key.
struct SkelCurves {
    enum Kind : uint8_t { LINEAR = 0, STEPPED = 1, BEZIER = 2 };
    void SetBezier(size_t key, float cx1, float cy1, float cx2, float cy2);
    void SetStepped(size_t key);
    float Percent(size_t key, float t) const;   // eased 0..1 for a linear t
    std::vector<uint8_t> kind;
    std::vector<float> points;                  // four control values per key
};

// The key at or before `time` (-1 before the first) and the eased percent towards the next.
int SkelTimeline_Find(const std::vector<float>& times, const SkelCurves& curves, float time, float* percent);

struct SkelRotateTimeline : SkelTimeline {
    void Apply(Skeleton& s, float lastTime, float time, std::vector<const SkelEvent*>* e, float alpha,
               bool fromSetup) const override;
    int PropertyId() const override { return ROTATE << 24 | target; }
    SkelCurves curves;
    std::vector<float> angles;
};

// Translate, scale or shear: an x, y pair per key.
struct SkelPairTimeline : SkelTimeline {
    void Apply(Skeleton& s, float lastTime, float time, std::vector<const SkelEvent*>* e, float alpha,
               bool fromSetup) const override;
    int PropertyId() const override { return kind << 24 | target; }
    SkelCurves curves;
    std::vector<float> values;
};

struct SkelAttachmentTimeline : SkelTimeline {
    void Apply(Skeleton& s, float lastTime, float time, std::vector<const SkelEvent*>* e, float alpha,
               bool fromSetup) const override;
    int PropertyId() const override { return ATTACHMENT << 24 | target; }
    SkelCurves curves;                          // unused: attachments always step
    std::vector<std::string> names;             // empty: the slot shows nothing
};

struct SkelColourTimeline : SkelTimeline {
    void Apply(Skeleton& s, float lastTime, float time, std::vector<const SkelEvent*>* e, float alpha,
               bool fromSetup) const override;
    int PropertyId() const override { return COLOUR << 24 | target; }
    SkelCurves curves;
    std::vector<float> values;                  // r, g, b, a per key
};

// The walk over part of an array (or of a string's characters) named by an optional offset and
// length: a negative offset counts from the end, an offset beyond either end is clamped to the
// first or last element, a negative length walks backwards from the start element, and a length
// is cut at the end. Every built-in that takes an (offset, length) pair walks this way.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

struct RangeWalk {
    int64_t start = 0;
    int64_t count = 0;
    int step = 1;

    int64_t At(int64_t k) const { return start + k * step; }   // the k-th walked index
};

// `length` of an array of `size` elements, `offset` (default 0) and `length` (default `size`).
inline RangeWalk Range_Walk(int64_t size, double offset, double length)
{
    RangeWalk w;
    if (size <= 0) return w;
    const double L = double(size);
    double o = std::max(offset, -L);
    o = std::min(o, L - 1);
    if (std::isnan(o)) o = 0;
    w.start = int64_t(std::trunc(o));
    if (w.start < 0) w.start += size;
    if (length < 0) {
        w.count = int64_t(std::trunc(std::min(-length, double(w.start + 1))));
        w.step = -1;
    } else if (std::isnan(length)) {
        w.count = 0;
    } else {
        w.count = int64_t(std::trunc(std::min(double(w.start) + length, L))) - w.start;
        w.step = 1;
    }
    if (w.count < 0) w.count = 0;
    return w;
}

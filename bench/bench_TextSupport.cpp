// Number formatting, CRC-32, digests and Base64 against the references at hand: the C library's
// "%.17g" (a correctly rounded but not shortest form) and zlib's CRC-32.
#include "Files/Code/Code_Base64.h"
#include "Files/Code/Code_Checksum.h"
#include "Files/Code/Code_Dtoa.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <vector>
#include <zlib.h>

namespace {

// A fixed mix of script-like numbers: small integers, short decimals and arbitrary doubles.
const std::vector<double>& Numbers()
{
    // Built on the first call and kept, so both formatters walk the same 4096 values in the same
    // order.
    static const std::vector<double> v = [] {
        std::vector<double> out;
        // The xorshift state must start nonzero: shifts and XORs of zero give zero, and every draw
        // would then be the same.
        uint64_t s = 0x243F6A8885A308D3ull;
        for (int i = 0; i < 4096; ++i) {
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            // The index picks the kind, so the three kinds interleave evenly. A draw whose
            // remainder is 12345 gives 12345 in the first case and 123.45 in the second.
            switch (i % 3) {
            case 0: out.push_back(double(s % 100000)); break;
            case 1: out.push_back(double(s % 100000) / 100.0); break;
            default: {
                // All 64 random bits become the double, so sign and exponent vary over the whole
                // range. An exponent field of all ones means infinity or NaN; those are replaced
                // by a finite fraction, for example 1/3 at i = 2.
                const double d = std::bit_cast<double>(s);
                out.push_back(std::isfinite(d) ? d : 1.0 / double(i + 1));
            }
            }
        }
        return out;
    }();
    return v;
}

void DoubleFormat_ours(benchmark::State& state)
{
    char buf[256];
    for (auto _ : state)
        for (double d : Numbers()) benchmark::DoNotOptimize(Double_FormatShortest(buf, &d, 0, sizeof buf));
    // One item is one formatted number, so the rate is iterations times 4096 and compares directly
    // with the snprintf side.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Numbers().size()));
}
BENCHMARK(DoubleFormat_ours)->Name("DoubleFormat/ours");

void DoubleFormat_snprintf(benchmark::State& state)
{
    char buf[256];
    for (auto _ : state)
        for (double d : Numbers()) benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%.17g", d));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Numbers().size()));
}
BENCHMARK(DoubleFormat_snprintf)->Name("DoubleFormat/snprintf");

const std::vector<uint8_t>& Bytes()
{
    static const std::vector<uint8_t> v = [] {
        std::vector<uint8_t> out(1 << 20);
        // Keeps bits 13 to 20 of the product, which gives a repeatable mixed pattern without a
        // generator: i = 0 gives 0, i = 1 gives 324027, cut to the byte 187.
        for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(i * 2654435761u >> 13);
        return out;
    }();
    return v;
}

void Crc32_ours(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(Crc32_Compute(Bytes().data(), Bytes().size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Bytes().size()));
}
BENCHMARK(Crc32_ours)->Name("Crc32/ours");

void Crc32_zlib(benchmark::State& state)
{
    // Zero is zlib's starting value for a new checksum. The buffer is 1 MiB, so its size fits
    // uInt.
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, Bytes().data(), uInt(Bytes().size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Bytes().size()));
}
BENCHMARK(Crc32_zlib)->Name("Crc32/zlib");

void Md5_ours(benchmark::State& state)
{
    uint8_t out[16];
    for (auto _ : state) {
        MD5_Digest(Bytes().data(), Bytes().size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Bytes().size()));
}
BENCHMARK(Md5_ours)->Name("Md5/ours");

void Sha1_ours(benchmark::State& state)
{
    uint8_t out[20];
    for (auto _ : state) {
        SHA1_Digest(Bytes().data(), Bytes().size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Bytes().size()));
}
BENCHMARK(Sha1_ours)->Name("Sha1/ours");

void Base64Encode_ours(benchmark::State& state)
{
    // Allocated once outside the timed loop, so only the encoding is measured.
    std::vector<char> out(base64_encoded_length(Bytes().size()) + 1);
    for (auto _ : state) {
        base64_encode(Bytes().data(), Bytes().size(), out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the input bytes, not the longer Base64 text, so the rate is comparable with the
    // checksum and digest rates.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Bytes().size()));
}
BENCHMARK(Base64Encode_ours)->Name("Base64Encode/ours");

} // namespace

KK_BENCHMARK_MAIN()

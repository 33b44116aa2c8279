// String built-ins against std::string doing the same work: replacing every occurrence in a
// 1 MB text, and building a 1 MB string by repeated concatenation (script strings are values, so
// every step makes a new string: the reference builds each step's string at its final size, as
// s = s + piece would with one allocation). The reference strings
// allocate with malloc: this program's operator new is the runtime's, which zero-fills every
// block, and would charge the reference for that.
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Function/Function_Math.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace {

template <typename T>
struct MallocAllocator {
    using value_type = T;
    MallocAllocator() = default;
    template <typename U>
    MallocAllocator(const MallocAllocator<U>&) {}
    T* allocate(size_t n)
    {
        if (void* p = std::malloc(n * sizeof(T))) return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, size_t) { std::free(p); }
    template <typename U>
    bool operator==(const MallocAllocator<U>&) const { return true; }
};
using RefString = std::basic_string<char, std::char_traits<char>, MallocAllocator<char>>;

constexpr size_t kTextBytes = 1 << 20;

// About 1 MB of mostly ASCII prose with accented letters, ~one "fox" every 40 bytes.
const std::string& Text()
{
    static const std::string text = [] {
        const char* words[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "caf\xC3\xA9",
                               "na\xC3\xAFve", "fox", "r\xC3\xA9sum\xC3\xA9"};
        std::string out;
        uint32_t s = 12345;
        while (out.size() < kTextBytes) {
            s = s * 1664525u + 1013904223u;
            out += words[(s >> 16) % std::size(words)];
            out += ' ';
        }
        return out;
    }();
    return text;
}

int BuiltinIndex(const char* name)
{
    static const bool registered = (MathGroup_RegisterNumbersStringsGeometry(), true);
    (void)registered;
    int id = -1;
    BuiltinTable_Find(name, &id);
    return id;
}

struct Str {
    RValue v;
    explicit Str(const std::string& s)
    {
        v.kind = RVK_UNDEFINED;
        RValue_SetStringBytes(&v, s.data(), s.size());
    }
    ~Str() { RValue_FreeIfRef(&v); }
};

void ReplaceAll_ours(benchmark::State& state)
{
    const int id = BuiltinIndex("string_replace_all");
    Str text(Text()), sub(std::string("fox")), with(std::string("wolf"));
    RValue args[3] = {text.v, sub.v, with.v};
    for (auto _ : state) {
        RValue result;
        result.kind = RVK_UNDEFINED;
        BuiltinTable_CallByIndex(id, result, nullptr, nullptr, 3, args);
        benchmark::DoNotOptimize(result.str);
        RValue_FreeIfRef(&result);
    }
    for (RValue& a : args) RValue_FreeIfRef(&a);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Text().size()));
}
BENCHMARK(ReplaceAll_ours)->Name("StringReplaceAll1MB/ours");

void ReplaceAll_std(benchmark::State& state)
{
    const RefString text(Text().data(), Text().size());
    const RefString sub = "fox", with = "wolf";
    for (auto _ : state) {
        RefString out;
        out.reserve(text.size());
        size_t pos = 0;
        for (size_t q = text.find(sub); q != RefString::npos; q = text.find(sub, pos)) {
            out.append(text, pos, q - pos);
            out += with;
            pos = q + sub.size();
        }
        out.append(text, pos, RefString::npos);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(ReplaceAll_std)->Name("StringReplaceAll1MB/std_string");

constexpr size_t kPieceBytes = 1024;

void ConcatBuild_ours(benchmark::State& state)
{
    const int id = BuiltinIndex("string_concat");
    Str piece(std::string(kPieceBytes, 'x'));
    for (auto _ : state) {
        Str acc(std::string{});
        for (size_t built = 0; built < kTextBytes; built += kPieceBytes) {
            RValue args[2];   // bit copies: acc and piece keep the references
            std::memcpy(static_cast<void*>(&args[0]), &acc.v, sizeof(RValue));
            std::memcpy(static_cast<void*>(&args[1]), &piece.v, sizeof(RValue));
            RValue result;
            result.kind = RVK_UNDEFINED;
            BuiltinTable_CallByIndex(id, result, nullptr, nullptr, 2, args);
            RValue_FreeIfRef(&acc.v);
            std::memcpy(static_cast<void*>(&acc.v), &result, sizeof(RValue));   // acc takes the new string
        }
        benchmark::DoNotOptimize(acc.v.str);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTextBytes));
}
BENCHMARK(ConcatBuild_ours)->Name("StringConcatBuild1MB/ours")->Unit(benchmark::kMillisecond);

void ConcatBuild_std(benchmark::State& state)
{
    const RefString piece(kPieceBytes, 'x');
    for (auto _ : state) {
        RefString acc;
        for (size_t built = 0; built < kTextBytes; built += kPieceBytes) {
            RefString next;
            next.reserve(acc.size() + piece.size());
            next.append(acc).append(piece);
            acc = std::move(next);
        }
        benchmark::DoNotOptimize(acc.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTextBytes));
}
BENCHMARK(ConcatBuild_std)->Name("StringConcatBuild1MB/std_string")->Unit(benchmark::kMillisecond);

} // namespace

KK_BENCHMARK_MAIN()

// String built-ins against std::string doing the same work: replacing every occurrence in a
// 1 MB text, and building a 1 MB string by repeated concatenation (script strings are values, so
// every step makes a new string: the reference builds each step's string at its final size, as
// s = s + piece would with one allocation). The reference strings
// allocate with malloc: this program's operator new is the runtime's, which zero-fills every
// block, and would charge the reference for that.
//
// Reading a text by character index through the interpreter, against Lua 5.4 reading the same
// text (bench/strings_reference.lua, run by lua5.4 as a separate process that reports the CPU
// time of its scans alone):
//   string_index_scan/ours        a 25 KB ASCII text, 40 times over: string_length(s) in the loop's
//                                 test, string_char_at(s, i) compared with "{", string_ord_at(s, i),
//                                 in the bytecode a game's compiler emits for that loop
//   string_index_scan/lua         #s, s:sub(i, i) and s:byte(i)
//   string_index_scan_utf8/ours   the same loop over a 25 KB UTF-8 text (accents, a dash, CJK)
//   string_index_scan_utf8/lua    Lua's own walk of UTF-8 text: utf8.offset to the next character,
//                                 s:sub of it and utf8.codepoint
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Script_Class.h"
#include "Files/Code/Script_Main.h"
#include "Files/Code/VM_Exec.h"
#include "bench/bench_bytecode.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <cstdio>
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

// index_scan(text, reps): the loop of the file comment, `reps` times; the sum of the ords and the
// count of "{" over all rounds.
const char* const kScanProgram = R"(
.script index_scan
.args 2
    push.v arg.argument0
    pop.v.v local.s
    push.d 0
    pop.v.v local.total
    push.d 0
    pop.v.v local.r
round:
    push.v local.r
    push.v arg.argument1
    set.v.v lt
    bf finished
    push.d 0
    pop.v.v local.h
    push.d 0
    pop.v.v local.k
    push.d 1
    pop.v.v local.i
next:
    push.v local.i
    push.v local.s
    call.i string_length 1
    set.v.v le
    bf scanned
    push.v local.i
    push.v local.s
    call.i string_char_at 2
    pop.v.v local.c
    push.v local.c
    push.s "{"
    set.s.v eq
    bf counted
    push.v local.k
    pushi 1
    add.i.v
    pop.v.v local.k
counted:
    push.v local.h
    push.v local.i
    push.v local.s
    call.i string_ord_at 2
    add.v.v
    pop.v.v local.h
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b next
scanned:
    push.v local.total
    push.v local.h
    push.v local.k
    add.v.v
    add.v.v
    pop.v.v local.total
    push.v local.r
    pushi 1
    add.i.v
    pop.v.v local.r
    b round
finished:
    push.v local.total
    ret.v
)";

// Every built-in registered and the scan program bound, as a game's start-up leaves them.
bool Load() { return Bench_LoadBytecode(kScanProgram, "bench_strings"); }

int BuiltinIndex(const char* name)
{
    if (!Load()) return -1;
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

constexpr int kScanRounds = 40;

// The pieces the scanned texts repeat, as bench/strings_reference.lua has them, to 25 KB.
const char* const kAsciiPiece = "{\"name\": \"sprite_42\", \"x\": 1.5, \"tags\": [\"a\", \"b\"], \"visible\": true}, ";
const char* const kUtf8Piece = "{\"name\": \"dr\xC3\xA1gon\", \"say\": \"\xC3\x87" "a va \xE2\x80\x94 \xE2\x98\x83 "
                               "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\", \"n\": 7}, ";

std::string ScanText(const char* piece)
{
    const std::string p(piece);
    std::string out;
    for (size_t k = (25000 + p.size() - 1) / p.size(); k > 0; --k) out += p;
    return out;
}

// Lua's figure and result for one scan of strings_reference.lua, or false.
bool LuaScan(const char* which, double* seconds, double* total)
{
    const std::string command = std::string("lua5.4 ") + KK_BENCH_DIR + "/strings_reference.lua " + which + " " +
                                std::to_string(kScanRounds);
    FILE* p = popen(command.c_str(), "r");
    const bool read = p && std::fscanf(p, "%lf %lf", seconds, total) == 2;
    if (p) pclose(p);
    return read;
}

void IndexScan_ours(benchmark::State& state, const char* which, const char* piece)
{
    double seconds = 0, expected = 0;
    if (!Load() || !LuaScan(which, &seconds, &expected)) {
        state.SkipWithError("the program did not load, or lua5.4 gave no result to check against");
        return;
    }
    Str text(ScanText(piece));
    CScript* script = Script_GetByIndex(Script_FindIndex("index_scan"));
    for (auto _ : state) {
        RValue args[2];   // a bit copy of the text: `text` keeps the reference
        std::memcpy(static_cast<void*>(&args[0]), &text.v, sizeof(RValue));
        args[1] = RValue(double(kScanRounds));
        RValue result;
        result.kind = RVK_UNDEFINED;
        VM_ExecCode(nullptr, nullptr, script->GetCode(), &result, args, 2, 0);
        if (RValue_ToReal(&result) != expected) {
            state.SkipWithError("the scan's result differs from Lua's");
            return;
        }
    }
}

void IndexScan_lua(benchmark::State& state, const char* which)
{
    for (auto _ : state) {
        double seconds = 0, total = 0;
        if (!LuaScan(which, &seconds, &total)) {
            state.SkipWithError("lua5.4 did not report a figure");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

BENCHMARK_CAPTURE(IndexScan_ours, ascii, "ascii", kAsciiPiece)->Name("string_index_scan/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(IndexScan_lua, ascii, "ascii")->Name("string_index_scan/lua")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(IndexScan_ours, utf8, "utf8", kUtf8Piece)->Name("string_index_scan_utf8/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(IndexScan_lua, utf8, "utf8")->Name("string_index_scan_utf8/lua")->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

KK_BENCHMARK_MAIN()

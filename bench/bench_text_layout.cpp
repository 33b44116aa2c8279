// Text layout and drawing against FreeType's own glyph cache, per character.
//
//   text_layout: 100,000 characters of mixed lines (words of printable ASCII, lines of 10 to 90
//                characters) in DejaVu Sans 12 pt. Ours: the whole text drawn with draw_text's
//                path (UTF-8 decoding, line split, alignment, glyph look-up, one quad per glyph
//                into the vertex batch; no device, so the batch is dropped when it flushes), the
//                run-time font's glyph cache already warm. The reference: FreeType's cache
//                subsystem (character map and small-bitmap caches, warm) looked up for every
//                character of the same text, the pen advanced and moved to the next line at LF.
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Font/Font_Text.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

#include <cstdint>
#include <string>

namespace {

constexpr size_t kCharacters = 100000;
const char* const kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string MixedLines()
{
    std::string text;
    uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    size_t line = 10 + next() % 81;
    while (text.size() < kCharacters) {
        const size_t word = 1 + next() % 9;
        for (size_t i = 0; i < word && text.size() < kCharacters; ++i) text += char(33 + next() % 94);
        if (text.size() >= kCharacters) break;
        if (--line == 0 || text.size() % 97 == 0) {
            text += '\n';
            line = 10 + next() % 81;
        } else {
            text += ' ';
        }
    }
    return text;
}

void Ours(benchmark::State& state)
{
    const std::string text = MixedLines();
    const int32_t font = Font_Add("DejaVuSans.ttf", 12, false, false, 32, 127);
    if (font < 0) {
        state.SkipWithError("the font file cannot be loaded");
        return;
    }
    GR_Text_SetFont(font);
    GR_Text_Draw(0, 0, text.c_str(), -1, -1);   // warms the glyph cache
    for (auto _ : state) {
        GR_Text_Draw(0, 0, text.c_str(), -1, -1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

FT_Error Requester(FTC_FaceID, FT_Library library, FT_Pointer, FT_Face* face)
{
    return FT_New_Face(library, kFontFile, 0, face);
}

void Reference(benchmark::State& state)
{
    FT_Library library;
    FTC_Manager manager;
    FTC_CMapCache cmaps;
    FTC_SBitCache bitmaps;
    if (FT_Init_FreeType(&library) || FTC_Manager_New(library, 1, 1, 1u << 22, Requester, nullptr, &manager) ||
        FTC_CMapCache_New(manager, &cmaps) || FTC_SBitCache_New(manager, &bitmaps)) {
        state.SkipWithError("FreeType's cache cannot be set up");
        return;
    }
    const std::string text = MixedLines();
    FTC_ImageTypeRec type{};
    type.face_id = FTC_FaceID(1);
    type.width = 0;
    type.height = 16;                           // 12 pt at 96 dpi
    type.flags = FT_LOAD_DEFAULT | FT_LOAD_RENDER;
    const auto pass = [&] {
        int64_t x = 0, y = 0, sum = 0;
        for (unsigned char c : text) {
            if (c == '\n') {
                x = 0;
                y += 19;
                continue;
            }
            const FT_UInt index = FTC_CMapCache_Lookup(cmaps, type.face_id, -1, c);
            FTC_SBit bit;
            if (FTC_SBitCache_Lookup(bitmaps, &type, index, &bit, nullptr) == 0 && bit) {
                sum += x + bit->left + y - bit->top + bit->width;
                x += bit->xadvance;
            }
        }
        return sum;
    };
    benchmark::DoNotOptimize(pass());           // warms the caches
    for (auto _ : state) benchmark::DoNotOptimize(pass());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    FTC_Manager_Done(manager);
    FT_Done_FreeType(library);
}

} // namespace

BENCHMARK(Ours)->Name("text_layout/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(Reference)->Name("text_layout/freetype")->Unit(benchmark::kMicrosecond);
KK_BENCHMARK_MAIN()

// PNG decode and encode of a 2048 x 2048 image: our codec paths against libpng called directly.
#include "Files/Image/Image_PNG.h"
#include "Files/Graphics/Graphics_PNGWriter.h"
#include "Files/IO/LoadSave.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Side of the square test image in pixels. At four bytes a pixel a row is 8192 bytes and the whole
// image 16,777,216 bytes. The libpng decoder sizes its row table from this constant and not from
// the file's header, so the encoded image must keep exactly this height.
constexpr int kSide = 2048;

// A map-like image: flat areas, gradients and some noise, so the compressor has real work.
const std::vector<uint8_t>& Pixels()
{
    // Built once, on the first call, then shared by reference: both encoders and Encoded() work
    // from the same bytes.
    static std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> p(size_t(kSide) * kSide * 4);
        // A fixed seed gives the same image in each run, so the compressor's work stays comparable
        // between runs.
        uint32_t seed = 12345;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                uint8_t* q = &p[(size_t(y) * kSide + x) * 4];
                seed = seed * 1664525u + 1013904223u;
                // The parity of tile column and tile row makes a checkerboard of 64 x 48 tiles.
                // Pixel (70, 10) gives 1 ^ 0 = 1, land; pixel (70, 50) gives 1 ^ 1 = 0, not land.
                bool land = ((x / 64) ^ (y / 48)) & 1;
                // The shift keeps the top four bits of the generator, 0 to 15, so red stays within
                // 60 to 75. The low bits of such a generator repeat with short periods and would
                // be poorer noise.
                q[0] = land ? uint8_t(60 + (seed >> 28)) : 20;
                // x / 32 reaches 63 at most, so green ends at 183 and the cast to a byte loses
                // nothing.
                q[1] = land ? uint8_t(120 + x / 32) : 60;
                q[2] = land ? 40 : uint8_t(160 + y / 64);
                q[3] = 255;
            }
        return p;
    }();
    return pixels;
}

std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::string("kk_bench_") + name + ".png")).string();
}

// libpng calls this for successive pieces of its output, so it must append. The io pointer is the
// vector handed to png_set_write_fn.
void AppendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The file is compressed in memory, once, by libpng itself. Both decode benchmarks read these same
// bytes, so neither depends on our encoder or on the disk.
const std::vector<uint8_t>& Encoded()
{
    static std::vector<uint8_t> file = [] {
        std::vector<uint8_t> out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &out, AppendBytes, nullptr);
        png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_bytep> rows(kSide);
        // libpng's row table takes non-const pointers although writing only reads the rows, hence
        // the cast. Row 1 starts at byte 8192.
        for (int y = 0; y < kSide; ++y) rows[y] = const_cast<uint8_t*>(Pixels().data()) + size_t(y) * kSide * 4;
        png_write_image(png, rows.data());
        // Writes the closing chunk; without it the stream would end after the image data and be
        // incomplete.
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        return out;
    }();
    return file;
}

// A read position in a buffer it does not own. `at` never passes `size`: ReadBytes relies on that
// and keeps it so.
struct Cursor {
    const uint8_t* data;
    size_t size, at;
};

void ReadBytes(png_structp png, png_bytep out, png_size_t length)
{
    auto* c = static_cast<Cursor*>(png_get_io_ptr(png));
    // Comparing with the bytes left, instead of adding length to the position, cannot overflow.
    // png_error does not return, so the copy below never runs past the end.
    if (length > c->size - c->at) png_error(png, "short");
    std::memcpy(out, c->data + c->at, length);
    c->at += length;
}

void PNGDecode_ours(benchmark::State& state)
{
    // Fetched before the loop so that building the file is not timed.
    const auto& file = Encoded();
    for (auto _ : state) {
        int w = 0, h = 0;
        void* pixels = ReadPNG_FromMemory(file.data(), file.size(), &w, &h, false);
        benchmark::DoNotOptimize(pixels);
        ReadPNG_Free();
    }
}

void PNGDecode_libpng(benchmark::State& state)
{
    const auto& file = Encoded();
    for (auto _ : state) {
        // A new cursor each pass starts the read at byte 0 again.
        Cursor cursor{file.data(), file.size(), 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_read_fn(png, &cursor, ReadBytes);
        png_read_info(png, info);
        // Must come before the row size is asked for, since it settles the output format. No
        // conversion is requested, so the rows stay at 8192 bytes.
        png_read_update_info(png, info);
        size_t rowBytes = png_get_rowbytes(png, info);
        auto* pixels = static_cast<uint8_t*>(std::malloc(rowBytes * kSide));
        std::vector<png_bytep> rows(kSide);
        for (int y = 0; y < kSide; ++y) rows[y] = pixels + rowBytes * y;
        png_read_image(png, rows.data());
        benchmark::DoNotOptimize(pixels);
        // Releases libpng's own state only; the pixel block belongs to this function and is freed
        // separately.
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(pixels);
    }
}

void PNGEncode_ours(benchmark::State& state)
{
    std::string path = TempPath("ours");
    // Writes go to the save area: make the temporary folder the save area.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    LoadSave_SetFolders(folder.c_str(), folder.c_str());
    for (auto _ : state) {
        if (!write_png_file(path.c_str(), Pixels().data(), kSide, kSide)) {
            // SkipWithError only marks the run as failed, so the loop has to be left by hand; the
            // file is still removed below.
            state.SkipWithError("write_png_file failed");
            break;
        }
    }
    std::remove(path.c_str());
}

void PNGEncode_libpng(benchmark::State& state)
{
    std::string path = TempPath("libpng");
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_bytep> rows(kSide);
        for (int y = 0; y < kSide; ++y) rows[y] = const_cast<uint8_t*>(Pixels().data()) + size_t(y) * kSide * 4;
        png_write_image(png, rows.data());
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        // Closing inside the loop puts the flush of stdio's buffer into the measured time. It
        // follows png_destroy_write_struct, which does not close the file.
        std::fclose(f);
    }
    std::remove(path.c_str());
}

} // namespace

BENCHMARK(PNGDecode_ours)->Name("png_decode/ours/2048")->Unit(benchmark::kMillisecond);
BENCHMARK(PNGDecode_libpng)->Name("png_decode/libpng/2048")->Unit(benchmark::kMillisecond);
BENCHMARK(PNGEncode_ours)->Name("png_encode/ours/2048")->Unit(benchmark::kMillisecond);
BENCHMARK(PNGEncode_libpng)->Name("png_encode/libpng/2048")->Unit(benchmark::kMillisecond);
KK_BENCHMARK_MAIN()

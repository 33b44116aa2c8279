// INI parsing and writing on a file of the editor's map shape: one section "Map" with the three
// header keys and 13 keys for each of 4800 cells (62,403 keys, about 1.2 MB).
#include "Files/IO/IniFile.h"

#include "Files/IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#if __has_include(<ini.h>)
#include <ini.h>
// The comparison with inih is compiled only where its header is found; without it the other
// benchmarks still build.
#define KK_HAVE_INIH 1
#endif

namespace {

// Builds the text on the first call and returns the same string afterwards, so the benchmarks
// share one input: 13 * 4800 + 3 = 62,403 keys.
const std::string& MapText()
{
    static const std::string text = [] {
        static const char* const fields[13][2] = {
            {"Deep_Water", "0"}, {"Ground", "1"}, {"Sand", "0"}, {"Road", "0"},
            {"Object", "0"}, {"Object_Sprite", "-4"}, {"Object_Index", "0.000000"},
            {"Banner", "0"}, {"Banner_Index", "0.000000"}, {"Banner_Name", ""},
            {"Banner_Size", "0.000000"}, {"Compass", "0"}, {"Compass_Index", "0.000000"},
        };
        std::string t = "[Map]\r\n";
        // Both loops count down, so the section starts with Compass_Index4799 and the last cell
        // key is Deep_Water0, just ahead of the three header keys.
        for (int i = 4799; i >= 0; --i)
            for (int f = 12; f >= 0; --f)
                t += std::string(fields[f][0]) + std::to_string(i) + "=\"" + fields[f][1] + "\"\r\n";
        t += "Color=\"0.000000\"\r\nType=\"1.000000\"\r\nName=\"Kingdom\"\r\n";
        return t;
    }();
    return text;
}

// The counter covers the whole process since it started, so callers take a reading before and
// after their loop and use the difference.
long MinorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

void IniParse_ours(benchmark::State& state)
{
    const std::string& text = MapText();
    // Read after MapText has returned, so the faults of building the text are not charged to the
    // parser.
    const long faults = MinorFaults();
    for (auto _ : state) {
        // A new object for each pass puts its construction and destruction inside the measured
        // time, along with the parse.
        IniFile ini;
        ini.ParseBytes(text.data(), text.size());
        benchmark::DoNotOptimize(ini.FindKey("Map", "Compass_Index4799"));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    // Page faults per parse: fresh memory for every parse shows up here.
    state.counters["faults"] = benchmark::Counter(double(MinorFaults() - faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(IniParse_ours)->Name("IniParse/ours")->Unit(benchmark::kMillisecond);

#ifdef KK_HAVE_INIH
// Handler that inih calls for each key; it counts through the user pointer and returns nonzero,
// which inih takes as success.
int CountKey(void* user, const char*, const char*, const char*)
{
    ++*static_cast<int*>(user);
    return 1;
}

// The handler stores nothing, so this times the reading of the text alone, whereas IniParse/ours
// also fills an object that can be searched.
void IniParse_libinih(benchmark::State& state)
{
    const std::string& text = MapText();
    for (auto _ : state) {
        int keys = 0;
        ini_parse_string(text.c_str(), CountKey, &keys);
        benchmark::DoNotOptimize(keys);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(IniParse_libinih)->Name("IniParse/libinih")->Unit(benchmark::kMillisecond);
#endif

void IniSerialise_ours(benchmark::State& state)
{
    IniFile ini;
    // Parsed once outside the loop, so only the writing is timed.
    ini.ParseBytes(MapText().data(), MapText().size());
    for (auto _ : state) {
        char* text = ini.Serialise();
        benchmark::DoNotOptimize(text);
        // The caller owns the returned text and gives it back to MemoryManager on each pass; this
        // release is part of the measured time.
        MemoryManager::Free(text);
    }
}
BENCHMARK(IniSerialise_ours)->Name("IniSerialise/ours")->Unit(benchmark::kMillisecond);

// One frame of the editor's map load: reopen the file from the save area, read one batch of 40
// cells, leave it open for the next frame.
void IniMapLoadFrame_ours(benchmark::State& state)
{
    // This must be a writable array, as mkdtemp replaces the six X characters in place.
    char tmpl[] = "/tmp/kk_bench_ini_XXXXXX";
    const std::string root = mkdtemp(tmpl);
    LoadSave_SetFolders((root + "/").c_str(), (root + "/save/").c_str());
    if (chdir(root.c_str()) != 0) state.SkipWithError("chdir");
    // The map is saved once before the timing starts; each pass then only reads it.
    LoadSave_WriteSaveFile("Maps/Map1.sav", MapText().data(), uint32_t(MapText().size()));
    int batch = 0;
    const long faults = MinorFaults();
    for (auto _ : state) {
        Ini_Open("Maps/Map1.sav");
        benchmark::DoNotOptimize(Ini_ReadString("Map", "Name", "Kingdom"));
        // Batch 0 covers cells 0 to 39 and batch 119 cells 4760 to 4799. With the name above, a
        // frame makes 161 key lookups: four for each cell and one more.
        for (int i = batch * 40; i < batch * 40 + 40; ++i) {
            const std::string n = std::to_string(i);
            if (Ini_KeyExists("Map", ("Ground" + n).c_str()))
                benchmark::DoNotOptimize(Ini_ReadString("Map", ("Ground" + n).c_str(), "0"));
            if (Ini_KeyExists("Map", ("Object" + n).c_str()))
                benchmark::DoNotOptimize(Ini_ReadReal("Map", ("Object_Index" + n).c_str(), 0));
        }
        // 120 batches of 40 make up the 4800 cells, after which the next frame starts again at
        // cell 0.
        batch = (batch + 1) % 120;
    }
    state.counters["faults"] = benchmark::Counter(double(MinorFaults() - faults), benchmark::Counter::kAvgIterations);
    // Closes the file that the last frame left open; the text it returns is the caller's to free.
    // The fault counter was read before this, so closing is not counted.
    MemoryManager::Free(Ini_Close());
    std::system(("rm -rf '" + root + "'").c_str());
}
BENCHMARK(IniMapLoadFrame_ours)->Name("IniMapLoadFrame/ours")->Unit(benchmark::kMillisecond);

} // namespace

KK_BENCHMARK_MAIN()

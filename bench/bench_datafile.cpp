// Loading a game data file of about 10 MB with many resources (rooms, language texts,
// texture-page entries, code entries bound by function and variable chains) through the runtime's
// loader, against reading the same bytes with fread alone.
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Variable.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Data/Data_File.h"
#include "Win32/Loader_File.h"
#include "Platform/MemoryManager.h"
#include "tools/datafile/Datafile_Builder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {
const std::string& BenchFile()
{
    static const std::string path = [] {
        datafile::DataDesc s;
        s.header.gameName = "Bench";
        // A game's mix: thousands of records of every kind the loader reads, and the bulk of the
        // bytes in sound data (AUDO), which the loader keeps in place.
        const int rooms = 2000, keys = 10000, entries = 20000, codes = 5000;
        for (int i = 0; i < rooms; ++i) s.rooms.push_back({true, "rm_bench_room_" + std::to_string(i)});
        for (int i = 0; i < rooms; i += 4) s.roomOrder.push_back(i);
        for (int i = 0; i < keys; ++i) s.languageKeys.push_back("text_key_" + std::to_string(i));
        for (const char* l : {"English", "Deutsch", "Francais"}) {
            datafile::LanguageDesc lang{l, l, {}};
            for (int i = 0; i < keys; ++i) lang.texts.push_back(std::string(l) + " text number " + std::to_string(i));
            s.languages.push_back(std::move(lang));
        }
        s.pages.push_back({{}, 2048, 2048, 0});
        for (int i = 0; i < entries; ++i) s.textureEntries.push_back({uint16_t(i % 2048), 0, 16, 16, 0, 0, 16, 16, 16, 16, 0});
        datafile::DataDesc_AddApplication(&s);
        datafile::FunctionDesc f{"ds_list_create", {}};
        s.instanceVariables = 8;
        for (int i = 0; i < codes; ++i) {
            const uint32_t entry = uint32_t(s.code.size());
            s.code.push_back({"bench_code_" + std::to_string(i), {0, 0xA0000000u, 0, 0xA0000000u}, 0, 0});
            f.uses.push_back({entry, 0});
            f.uses.push_back({entry, 8});
            s.variables.push_back({"bench_variable_" + std::to_string(i), -1, -1, {{entry, 4}, {entry, 12}}});
        }
        s.functions.push_back(std::move(f));
        const size_t records = datafile::DataFile_Build(s).size();
        const size_t target = 10u << 20;
        std::vector<uint8_t> sound(records < target ? target - records - 16 : 0);
        for (size_t i = 0; i < sound.size(); ++i) sound[i] = uint8_t(i * 7);
        s.audioData.push_back(std::move(sound));   // one AUDO entry, kept in place by the loader
        const auto bytes = datafile::DataFile_Build(s);
        const std::string file = (std::filesystem::temp_directory_path() / "kk_bench_datafile.win").string();
        datafile::DataFile_WriteBytes(file, bytes);
        return file;
    }();
    return path;
}

void Load(benchmark::State& state)
{
    const std::string& path = BenchFile();
    Console_SetSilent(true);
    Variable_BuiltIn_Init();
    for (auto _ : state) {
        UnloadGameData();
        const bool ok = RunnerLoadGame(path.c_str()) && PreScanGameData(g_pWADBaseAddress, uint64_t(g_WADSize)) && LoadGameData();
        if (!ok) state.SkipWithError(DataFile_Error().c_str());
        benchmark::DoNotOptimize(g_pWADBaseAddress);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}

void Read(benchmark::State& state)
{
    // A fresh buffer per read, as the loader gets one per load.
    const std::string& path = BenchFile();
    size_t size = 0;
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        size = size_t(std::ftell(f));
        std::fseek(f, 0, SEEK_SET);
        std::vector<uint8_t> bytes(size);
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
} // namespace

// The runtime turns the allocator's pools on at start, before it reads the game file.
int main(int argc, char** argv)
{
    MemoryManager::EnablePools();
    // A second at least: with a short run one slow first load (cold pages) can be the whole figure.
    benchmark::RegisterBenchmark("datafile_load/ours", Load)->Unit(benchmark::kMillisecond)->MinTime(1.0);
    benchmark::RegisterBenchmark("datafile_load/fread", Read)->Unit(benchmark::kMillisecond)->MinTime(1.0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

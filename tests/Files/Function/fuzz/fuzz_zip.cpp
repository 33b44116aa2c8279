// libFuzzer target of zip extraction: each input is the archive "in.zip" of a scratch game's
// bundle, extracted by zip_unzip (through the built-in table) into a folder of the save area that
// is removed again after each input.
#include "tests/fuzz/FuzzKit.h"

#include <zip.h>

#include <string>
#include <utility>
#include <vector>

using namespace fuzzkit;

namespace {

// Seeds written with the archive library the runtime reads them with: stored and deflated
// entries, folders, a legacy name and a name that leaves the folder.
void WriteSeeds()
{
    const std::vector<std::vector<std::pair<std::string, std::string>>> archives = {
        {{"dir/", ""}, {"dir/a.txt", "hello"}, {"empty.txt", ""}, {"b.bin", std::string(600, 'z')}},
        {{"../escape.txt", "bad"}, {"caf\x82.txt", "legacy"}, {"ok.txt", "fine"}},
    };
    const std::string path = Scratch().Path("seed.zip");
    int n = 0;
    for (const auto& entries : archives) {
        int error = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!z) std::abort();
        for (const auto& [name, bytes] : entries) {
            if (name.back() == '/') {
                zip_dir_add(z, name.c_str(), ZIP_FL_ENC_RAW);
                continue;
            }
            zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
            const zip_int64_t added = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
            if (added >= 0 && added % 2) zip_set_file_compression(z, zip_uint64_t(added), ZIP_CM_STORE, 0);
        }
        if (zip_close(z) != 0) std::abort();
        FILE* f = std::fopen(path.c_str(), "rb");
        std::string bytes;
        char block[4096];
        for (size_t got; (got = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, got);
        std::fclose(f);
        Fuzz_Seed("archive" + std::to_string(n++), bytes);
    }
}

} // namespace

FUZZ_SEEDS(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_InitFileGroup();
    WriteFile(Scratch().Path("game/in.zip"), data, size);
    RValue count = Fuzz_Call("zip_unzip", {Text("in.zip", 6), Text("out", 3)});
    RValue_FreeIfRef(&count);
    ScratchTree::Remove(Scratch().Path("save/out"));
    return 0;
}

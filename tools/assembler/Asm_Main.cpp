// The bytecode assembler's program:
//   kkasm [-g] FILE.s -o FILE.json        writes the bytecode description (the builder manifest's
//                                         "bytecode" value; a manifest may name the file)
//   kkasm [-g] FILE.s --manifest MANIFEST.json sets the manifest's "bytecode" to it in place
// -g records each instruction's line of FILE.s with the source, so the builder writes the debug side
// file from which a game's errors and call stacks name their lines.
// Exit code 0 on success; 1 with one line on standard error otherwise.
#include "tools/assembler/Asm_Assembler.h"

#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
int Usage()
{
    std::fprintf(stderr, "usage: kkasm [-g] FILE.s -o FILE.json\n       kkasm [-g] FILE.s --manifest MANIFEST.json\n");
    return 2;
}

// Writes beside the target and renames over it, so a failed write leaves the old file whole.
bool WriteWhole(const std::string& path, const std::string& text)
{
    const std::string temp = path + ".kkasm-tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const bool lines = argc > 1 && std::strcmp(argv[1], "-g") == 0;
    if (lines) {
        --argc;
        ++argv;
    }
    if (argc != 4 || (std::strcmp(argv[2], "-o") != 0 && std::strcmp(argv[2], "--manifest") != 0)) return Usage();
    std::vector<uint8_t> bytes;
    if (!datafile::DataFile_ReadBytes(argv[1], &bytes)) {
        std::fprintf(stderr, "kkasm: cannot read %s\n", argv[1]);
        return 1;
    }
    datafile::BytecodeDesc desc;
    std::string error;
    if (!kkasm::Assemble(std::string(bytes.begin(), bytes.end()), argv[1], &desc, &error, lines)) {
        std::fprintf(stderr, "kkasm: %s\n", error.c_str());
        return 1;
    }
    const std::string json = kkasm::ToJson(desc);
    if (std::strcmp(argv[2], "-o") == 0) {
        if (!WriteWhole(argv[3], json)) {
            std::fprintf(stderr, "kkasm: cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    json_object* manifest = json_object_from_file(argv[3]);
    if (!manifest || !json_object_is_type(manifest, json_type_object)) {
        std::fprintf(stderr, "kkasm: %s is not a JSON object\n", argv[3]);
        if (manifest) json_object_put(manifest);
        return 1;
    }
    json_object_object_add(manifest, "bytecode", json_tokener_parse(json.c_str()));
    const std::string text = std::string(json_object_to_json_string_ext(manifest, JSON_C_TO_STRING_PRETTY)) + "\n";
    json_object_put(manifest);
    if (!WriteWhole(argv[3], text)) {
        std::fprintf(stderr, "kkasm: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

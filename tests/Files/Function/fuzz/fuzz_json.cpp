// libFuzzer target of the JSON readers: every input goes through json_parse (values, structs and
// arrays) and json_decode (ds_maps and lists), called through the built-in table as scripts call
// them. The maps a decode makes are freed by the data structures' shutdown sweep after each input,
// the structs and arrays of a parse by a whole collection.
#include "Files/Code/Code_GC.h"
#include "Files/Support/Support_Data_Structures.h"
#include "tests/fuzz/FuzzKit.h"

using namespace fuzzkit;

namespace {

// The runtime's own writers give the seeds: each text read and written back by both pairs.
void WriteSeeds()
{
    Fuzz_InitFileGroup();
    const char* texts[] = {
        R"({"name": "Kingdom", "size": [80, 60], "nested": {"flag": true, "none": null, "pi": 3.25}})",
        R"([1, -2.5e3, "text \u00e9\n", [], {}, [[["deep"]]], false])",
        R"({"default": {"list": [{"a": 1}, {"b": [2, 3]}], "big": 12345678901234567}})",
        R"("just a string")",
    };
    int n = 0;
    for (const char* t : texts) {
        RValue parsed = Fuzz_Call("json_parse", {Text(t, std::strlen(t))});
        RValue out = Fuzz_Call("json_stringify", {parsed});
        RValue_FreeIfRef(&parsed);
        if (out.AsString()) Fuzz_Seed("stringify" + std::to_string(n), out.AsString());
        RValue_FreeIfRef(&out);
        RValue map = Fuzz_Call("json_decode", {Text(t, std::strlen(t))});
        RValue encoded = Fuzz_Call("json_encode", {map});
        RValue_FreeIfRef(&map);
        if (encoded.AsString()) Fuzz_Seed("encode" + std::to_string(n), encoded.AsString());
        RValue_FreeIfRef(&encoded);
        DS_FreeAll();
        ++n;
    }
}

} // namespace

FUZZ_SEEDS(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_InitFileGroup();
    RValue parsed = Fuzz_Call("json_parse", {Text(data, size)});
    RValue_FreeIfRef(&parsed);
    RValue decoded = Fuzz_Call("json_decode", {Text(data, size)});
    RValue_FreeIfRef(&decoded);
    DS_FreeAll();
    GC_CollectAll();
    return 0;
}

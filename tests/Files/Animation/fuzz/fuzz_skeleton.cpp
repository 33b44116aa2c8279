// libFuzzer target of the skeleton readers: an input is a skeleton's JSON text, a zero byte and its
// text atlas (without the zero byte, a one-page atlas of two regions). It is read as the data
// file's skeleton sprites are, with one 32 x 32 page; a skeleton that reads is posed in its set-up
// pose and in each animation's first pose to measure its size, as loading a sprite file does. The
// sanitizers report any number of the file turned into an integer that cannot hold it.
#include "Files/Animation/SkeletonAnimation_Class.h"
#include "tests/fuzz/FuzzKit.h"

#include <cstring>
#include <string>

using namespace fuzzkit;

namespace {

const char kAtlas[] = "page.png\nsize: 32, 32\nbody\n  xy: 0, 0\n  size: 8, 16\nhat\n  xy: 16, 0\n  size: 8, 8\n"
                      "  offsets: 0.5, 0, 8, 8\n";

const char kSkeleton[] =
    R"({"skeleton": {"width": 8, "height": 24}, "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10},)"
    R"( {"name": "hand", "parent": "arm", "x": 10, "rotation": 15}],)"
    R"( "slots": [{"name": "body", "bone": "root", "attachment": "body"}, {"name": "hat", "bone": "hand", "attachment": "hat"},)"
    R"( {"name": "hit", "bone": "root", "attachment": "box"}, {"name": "cape", "bone": "arm", "attachment": "cape"}],)"
    R"( "skins": {"default": {"body": {"body": {"y": 8, "width": 8, "height": 16}}, "hat": {"hat": {"width": 8, "height": 8}},)"
    R"( "hit": {"box": {"type": "boundingbox", "vertexCount": 2, "vertices": [1, 0, 0, 0, 1, 1, 1, 4, 4, 1]}},)"
    R"( "cape": {"cape": {"type": "mesh", "path": "body", "uvs": [0, 1, 1, 1, 1, 0], "triangles": [0, 1, 2],)"
    R"( "vertices": [0, -2, 4, -2, 4, 2]}}}},)"
    R"( "events": {"step": {"int": 3, "float": 0.5}},)"
    R"( "animations": {"wave": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}],)"
    R"( "translate": [{"time": 0, "x": 1, "y": 2, "curve": [0.25, 0, 0.75, 1]}]}},)"
    R"( "events": [{"time": 0.5, "name": "step", "int": 4}]}}})";

void Seed(const std::string& name, const std::string& json, const std::string& atlas)
{
    Fuzz_Seed(name, json + std::string(1, '\0') + atlas);
}

// Seeds: the whole skeleton, and cases of damage the readers refuse: numbers past a float or an
// int where they are converted, in the JSON and in the atlas.
void WriteSeeds()
{
    Seed("whole", kSkeleton, kAtlas);
    auto swap = [](std::string text, const char* from, const char* to) {
        text.replace(text.find(from), std::strlen(from), to);
        return text;
    };
    Seed("nan-bone", swap(kSkeleton, "\"x\": 10}", "\"x\": NaN}"), kAtlas);
    Seed("wide-region", swap(kSkeleton, "\"width\": 8, \"height\": 16", "\"width\": 3e9, \"height\": 16"), kAtlas);
    Seed("triangle", swap(kSkeleton, "[0, 1, 2]", "[0, 1, 65538]"), kAtlas);
    Seed("vertex-count", swap(kSkeleton, "\"vertexCount\": 2", "\"vertexCount\": 2147483648"), kAtlas);
    Seed("bone-count", swap(kSkeleton, "[1, 0, 0, 0, 1, 1, 1, 4, 4, 1]", "[1e10, 0, 0, 0, 1, 1, 1, 4, 4, 1]"), kAtlas);
    Seed("event-int", swap(kSkeleton, "\"int\": 4", "\"int\": -3e9"), kAtlas);
    Seed("atlas-inf", kSkeleton, swap(kAtlas, "size: 8, 16", "size: inf, 16"));
    Seed("atlas-2^31", kSkeleton, swap(kAtlas, "xy: 16, 0", "xy: 2147483648, 0"));
    Seed("atlas-offsets", kSkeleton, swap(kAtlas, "offsets: 0.5, 0, 8, 8", "offsets: nan, 0, 8, 3e9"));
}

} // namespace

FUZZ_SEEDS(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const void* zero = std::memchr(data, 0, size);
    const size_t jsonLength = zero ? size_t(static_cast<const uint8_t*>(zero) - data) : size;
    std::string joined(text, jsonLength);
    const size_t atlasLength = zero ? size - jsonLength - 1 : sizeof kAtlas - 1;
    joined.append(zero ? text + jsonLength + 1 : kAtlas, atlasLength);
    const int32_t pageSize[2] = {32, 32};
    auto* sprite = new CSkeletonSprite(joined.data(), uint32_t(jsonLength), uint32_t(atlasLength), nullptr, 0, pageSize, 1);
    int width = 0, height = 0;
    if (sprite->IsLoaded()) Skeleton_ComputeSize(sprite, &width, &height);
    delete sprite;
    return 0;
}

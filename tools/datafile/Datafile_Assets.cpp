// The editor's sprites from `assets/`: manifest/sprites.txt (format in assets/README.md) and one PNG
// strip per sprite. Each strip becomes a texture page of its own, stored as the PNG file it is, and
// each frame a texture entry on it (untrimmed). Automatic boxes cover the opaque pixels of every
// frame; precise sprites get their masks from the frames' alpha (one per frame, or all frames
// combined into one). The pages and sprites form the texture group "Default".
#include "Files/Image/Image_PNG.h"
#include "tools/datafile/Datafile_Builder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace datafile {
namespace {

// One block of the manifest as written. The defaults of number, width, height and frames are
// values DataDesc_AddAssetSprites refuses, so a block that omits one of them is reported at where,
// its opening line.
struct SpriteBlock {
    int number = -1;
    std::string name, file, where;
    int width = 0, height = 0, xOrigin = 0, yOrigin = 0, frames = 0;
    std::string bbox = "auto", collision = "rect";
    int box[4] = {0, 0, 0, 0};
    bool separate = true;
};

bool ParseSprites(const std::string& path, std::vector<SpriteBlock>* out, std::string* error)
{
    std::ifstream in(path);
    if (!in) return *error = "cannot read " + path, false;
    std::string line;
    SpriteBlock* cur = nullptr;
    for (int n = 1; std::getline(in, line); ++n) {
        // Without a '#', find returns npos and substr keeps the whole line. Quotes have no meaning
        // in this manifest, so names and file paths cannot contain blanks.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        if (w.empty()) continue;
        const std::string where = "sprites.txt:" + std::to_string(n);
        // Fails only when there are too few words. atoi turns a word that is not a number into 0,
        // which for a size is refused later.
        auto ints = [&](size_t from, size_t count, int* dst) {
            if (w.size() < from + count) return false;
            for (size_t i = 0; i < count; ++i) dst[i] = std::atoi(w[from + i].c_str());
            return true;
        };
        if (!cur) {
            if (w.size() != 3 || w[0] != "sprite") return *error = where + ": expected 'sprite <number> <name>'", false;
            out->push_back({});
            // Points into the vector, whose push_back may move the blocks. That is fine because
            // the next push happens only after "end" has cleared cur.
            cur = &out->back();
            cur->number = std::atoi(w[1].c_str());
            cur->name = w[2];
            cur->where = where;
        } else if (w[0] == "end") {
            cur = nullptr;
        } else if (w[0] == "size") {
            int v[2];
            if (!ints(1, 2, v)) return *error = where + ": size w h", false;
            cur->width = v[0], cur->height = v[1];
        } else if (w[0] == "origin") {
            int v[2];
            if (!ints(1, 2, v)) return *error = where + ": origin x y", false;
            cur->xOrigin = v[0], cur->yOrigin = v[1];
        } else if (w[0] == "frames" && w.size() == 3) {
            cur->frames = std::atoi(w[1].c_str());
            cur->file = w[2];
        } else if (w[0] == "bbox" && w.size() >= 2) {
            cur->bbox = w[1];
            // The four edges are words 2 to 5. Other modes are kept as text here and interpreted
            // in FillFromPixels.
            if (cur->bbox == "manual" && !ints(2, 4, cur->box)) return *error = where + ": bbox manual l t r b", false;
        } else if (w[0] == "collision" && w.size() == 2) {
            cur->collision = w[1];
        } else if (w[0] == "separate_masks" && w.size() == 2) {
            cur->separate = w[1] == "yes";
        } else {
            return *error = where + ": unknown line '" + line + "'", false;
        }
    }
    if (cur) return *error = cur->where + ": sprite " + cur->name + " is not closed with 'end'", false;
    return true;
}

// The sprite's frames, boxes and masks from its decoded strip (RGBA words, red in the low byte).
bool FillFromPixels(const SpriteBlock& b, const uint32_t* px, int stripWidth, SpriteDesc* d, std::string* error)
{
    // Alpha is the top byte of a pixel word. Rows advance by the strip's real width, which may
    // exceed the frames' total; x is local to the frame, so x 3 of frame 2 in a 16 pixel wide
    // sprite is column 35.
    auto alpha = [&](int f, int x, int y) { return px[size_t(y) * size_t(stripWidth) + size_t(f * b.width + x)] >> 24; };
    // Starts inside out, so the first opaque pixel sets all four edges, and a right edge still at
    // -1 means none was found. Edges are inclusive: a single opaque pixel at 3,5 gives 3,5,3,5.
    // Since x is local to the frame, the result is the union over all frames.
    int box[4] = {b.width, b.height, -1, -1};
    for (int f = 0; f < b.frames; ++f)
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x)
                if (alpha(f, x, y)) {
                    box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
                    box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
                }
    if (b.bbox == "manual") std::copy(b.box, b.box + 4, box);
    else if (b.bbox == "full" || box[2] < 0) box[0] = 0, box[1] = 0, box[2] = b.width - 1, box[3] = b.height - 1;
    else if (b.bbox != "auto") return *error = b.where + ": unknown bbox '" + b.bbox + "'", false;
    // A fully transparent automatic sprite gets the full box above but keeps mode 0.
    d->bboxMode = b.bbox == "manual" ? 2 : b.bbox == "full" ? 1 : 0;
    d->bboxLeft = box[0], d->bboxTop = box[1], d->bboxRight = box[2], d->bboxBottom = box[3];
    static const char* const kKinds[] = {"rect", "precise", "rotated"};
    const auto* kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const char* k) { return b.collision == k; });
    if (kind == std::end(kKinds)) return *error = b.where + ": unknown collision '" + b.collision + "'", false;
    // The position in kKinds is the stored value, so the order of the names matters: rect 0,
    // precise 1, rotated 2. Only precise goes on to build masks.
    d->collisionKind = int32_t(kind - std::begin(kKinds));
    if (d->collisionKind != 1) return true;
    // Mask rows are padded to whole bytes: 10 pixels take 2 bytes.
    const size_t rowBytes = size_t(b.width + 7) / 8;
    const int masks = b.separate ? b.frames : 1;
    for (int m = 0; m < masks; ++m) {
        // Starts all zero, and opaque pixels are ORed in, which is what lets several frames
        // combine into one mask. The leftmost pixel is the highest bit: x 10 sets 0x20 in byte 1
        // of its row.
        std::vector<uint8_t> bits(rowBytes * size_t(b.height));
        for (int f = b.separate ? m : 0; f < (b.separate ? m + 1 : b.frames); ++f)
            for (int y = 0; y < b.height; ++y)
                for (int x = 0; x < b.width; ++x)
                    if (alpha(f, x, y)) bits[size_t(y) * rowBytes + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
        d->masks.push_back(std::move(bits));
    }
    return true;
}

}  // namespace

bool DataDesc_AddAssetSprites(const std::string& assetsDir, DataDesc* desc, std::string* error)
{
    std::vector<SpriteBlock> blocks;
    if (!ParseSprites(assetsDir + "/manifest/sprites.txt", &blocks, error)) return false;
    // Collects page and sprite numbers as the loop runs and is added to desc only after every
    // sprite succeeded.
    TextureGroupDesc group{"Default", "", "", 0, {}, {}, {}, {}};
    for (const SpriteBlock& b : blocks) {
        if (b.number < 0 || b.width <= 0 || b.height <= 0 || b.frames <= 0)
            return *error = b.where + ": sprite " + b.name + " needs a number, a size and frames", false;
        TexturePageDesc page;
        const std::string path = assetsDir + "/" + b.file;
        if (!DataFile_ReadBytes(path, &page.image)) return *error = "cannot read " + path, false;
        int w = 0, h = 0;
        // The pixels stay with the PNG reader until ReadPNG_Free, so they must be used before that
        // call, and each path out of the loop body from here on has to make it.
        const void* pixels = ReadPNG_FromMemory(page.image.data(), page.image.size(), &w, &h, false);
        // The strip may be larger than needed but not smaller: four frames of 16 by 16 need at
        // least 64 by 16.
        if (!pixels || w < b.width * b.frames || h < b.height) {
            ReadPNG_Free();
            return *error = path + " does not hold " + std::to_string(b.frames) + " frames of the sprite's size", false;
        }
        // Sprites are stored by number, so skipped numbers become entries marked not present.
        if (size_t(b.number) >= desc->sprites.size()) {
            SpriteDesc empty;
            empty.present = false;
            desc->sprites.resize(size_t(b.number) + 1, empty);
        }
        // The reference stays valid for the rest of this pass because desc->sprites is not resized
        // again before the next block. Resetting the slot makes a repeated number replace the
        // earlier sprite, masks and frames included.
        SpriteDesc& d = desc->sprites[size_t(b.number)];
        d = SpriteDesc{};
        d.name = b.name;
        d.width = b.width, d.height = b.height, d.xOrigin = b.xOrigin, d.yOrigin = b.yOrigin;
        const bool ok = FillFromPixels(b, static_cast<const uint32_t*>(pixels), w, &d, error);
        // Freed before ok is tested, so a failure releases the pixels as well.
        ReadPNG_Free();
        if (!ok) return false;
        // Taken before the push, so it is the index the page is about to get.
        const int16_t pageNumber = int16_t(desc->pages.size());
        page.width = uint32_t(w), page.height = uint32_t(h);
        desc->pages.push_back(std::move(page));
        for (int f = 0; f < b.frames; ++f) {
            const uint16_t x = uint16_t(f * b.width), fw = uint16_t(b.width), fh = uint16_t(b.height);
            // Records the index of the entry pushed next, so d.frames leads from a frame number to
            // its texture entry. Frames lie side by side from the left: frame 2 of a 16 pixel wide
            // sprite starts at x 32, y 0.
            d.frames.push_back(int32_t(desc->textureEntries.size()));
            desc->textureEntries.push_back({x, 0, fw, fh, 0, 0, fw, fh, fw, fh, pageNumber});
        }
        group.textures.push_back(pageNumber);
        group.sprites.push_back(b.number);
    }
    desc->textureGroups.push_back(std::move(group));
    return true;
}

}  // namespace datafile

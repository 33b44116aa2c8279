// Vector sprites: reading the shape blob and drawing a frame.
//
// Drawing walks the frame's objects in order. Each object is one shape placed by its matrix (in
// twentieths, then by the sprite matrix onto the room) and tinted by its colour transform; its
// meshes go to the vertex batch as triangle lists: fill triangles in the inner colour and, with
// anti-aliasing, fringe quads fading to the outer colour, about one screen pixel wide at any
// scale. Clip masks use the stencil: a clip object raises the stencil level where it covers, the
// objects up to its clip depth draw only where the level is the current one, and when the clip
// ends the mask is drawn again with decrement to take its pixels back down.
#include "Files/Sprite/Sprite_Vector.h"

#include "Files/Code/Code_Console.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Image/Image_GIF.h"
#include "Files/Image/Image_PNG.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Image/Image_JPEG.h"
#include "Files/Graphics_API/WinMetro/Graphics_FunctionsM.h"
#include "Files/Graphics_API/WinMetro/ShaderM.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Kinds.h"
#include "Platform/MemoryManager.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Shape coordinates are in twentieths of a unit: 200 in the blob is 10 in the sprite.
constexpr float kTwips = 0.05f;
// Vertex limit for one part of a mesh. DrawPart refuses a fill above it and cuts a line to its
// first 65536 vertices.
constexpr size_t kMaxPoints = 65536;

// ---- Blob reader ----------------------------------------------------------------------------------
struct Blob {
    // A read cursor over bytes it does not own. Failure is sticky: the first read that does not
    // fit clears ok and records what was being read, and later reads return 0 without moving.
    // Callers can therefore read a whole run of fields and test ok once afterwards.
    const uint8_t* p;
    size_t size, at = 0;
    bool ok = true;
    const char* failure = nullptr;

    bool Need(size_t bytes, const char* what)
    {
        // Comparing with the bytes left, instead of adding bytes to at, cannot overflow. With size
        // 10 and at 8, two bytes are left, so a request for 4 fails and at stays 8.
        if (ok && bytes <= size - std::min(size, at)) return true;
        if (ok) failure = what;
        ok = false;
        return false;
    }
    int32_t I32(const char* what)
    {
        if (!Need(4, what)) return 0;
        int32_t v;
        // Copied byte by byte because the blob may start at an address that is not aligned for a
        // 32-bit read.
        std::memcpy(&v, p + at, 4);
        at += 4;
        return v;
    }
    float F32(const char* what)
    {
        if (!Need(4, what)) return 0;
        float v;
        std::memcpy(&v, p + at, 4);
        at += 4;
        return v;
    }
    // A count of elements of `words` words each that the rest of the blob can hold.
    int32_t Count(const char* what, size_t words)
    {
        // The limit keeps a damaged count from causing a huge allocation: with 40 bytes left and 2
        // words per element, 5 is accepted and 6 fails. With words 0 just the sign is tested, and
        // the caller must check the space itself, as ReadMesh does with the sum of its arrays.
        const int32_t n = I32(what);
        if (!ok) return 0;
        if (n < 0 || (words && size_t(n) > (size - at) / (4 * words))) {
            failure = what;
            ok = false;
            return 0;
        }
        return n;
    }
    void Skip(size_t bytes, const char* what)
    {
        if (Need(bytes, what)) at += bytes;
    }
};

void Floats(Blob& b, int32_t pairs, std::vector<float>* out, const char* what)
{
    // The list is sized before its values are read, so the caller must already have checked that
    // the blob holds them.
    out->resize(size_t(pairs) * 2);
    for (auto& f : *out) f = b.F32(what);
}

void Ints(Blob& b, int32_t elements, int per, std::vector<int32_t>* out, const char* what)
{
    // As with Floats, the space must have been checked first; per is the number of indices in one
    // element, 3 for a triangle and 2 for a pair.
    out->resize(size_t(elements) * size_t(per));
    for (auto& v : *out) v = b.I32(what);
}

uint32_t Clamp8(int v) { return uint32_t(std::clamp(v, 0, 255)); }

// Channel 0 is the lowest byte: for 0x80112233, channel 0 is 0x33 and channel 3 is 0x80.
uint8_t Chan(uint32_t c, int i) { return uint8_t(c >> (8 * i)); }

}  // namespace

// The arguments come in the blob's order, row by row: x' = a * x + c * y + tx and y' = b * x + d *
// y + ty. They are stored with the translation in elements 12 and 13, the layout that Apply reads.
Matrix44 VectorMatrix(float a, float c, float tx, float b, float d, float ty)
{
    Matrix44 m{};
    m.m[0] = a, m.m[1] = b, m.m[4] = c, m.m[5] = d, m.m[10] = 1, m.m[12] = tx, m.m[13] = ty, m.m[15] = 1;
    return m;
}

// The colour at a ratio of 0 to 255, blended between the two stops around it. Stops must be in
// ascending order of ratio. A ratio outside the stops takes the nearest end's colour, and an empty
// gradient gives 0.
uint32_t VectorSprite_GradientColour(const VectorGradient* g, int ratio)
{
    if (!g || g->count <= 0 || !g->stops) return 0;
    const int r = std::clamp(ratio, 0, 255);
    if (r < g->stops[0].ratio) return g->stops[0].colour;
    // Handling the far end here also means the search below finds a stop with a ratio of at least
    // r before it runs out of stops.
    if (r >= g->stops[g->count - 1].ratio) return g->stops[g->count - 1].colour;
    int k = 1;
    while (k < g->count && g->stops[k].ratio < r) ++k;
    const VectorStop& s0 = g->stops[k - 1];
    const VectorStop& s1 = g->stops[k];
    // The weight of the second stop in 256ths. Between stops at 0 and 200, ratio 50 gives 12800 /
    // 200 = 64, so a channel going from 0 to 255 becomes 255 * 64 / 256 = 63. Equal ratios would
    // divide by zero and give weight 0 instead.
    const int t = s1.ratio == s0.ratio ? 0 : ((r - s0.ratio) << 8) / (s1.ratio - s0.ratio);
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        // Both products are cut to whole numbers before they are added, so a channel that is 255
        // in both stops gives 63 + 191 = 254 at weight 64.
        const uint32_t c = uint32_t(Chan(s1.colour, i)) * uint32_t(t) / 256 + uint32_t(Chan(s0.colour, i)) * uint32_t(256 - t) / 256;
        out |= (c & 0xFF) << (8 * i);
    }
    return out;
}

// Frees the textures made while loading and the fills, which the sub-shapes hold as plain
// pointers. The page entries are left alone, since they point into the data block they were loaded
// from.
VectorSpriteData::~VectorSpriteData()
{
    for (VectorItem& item : vectorItems) {
        if (item.textureId >= 0) GR_Texture_Free(item.textureId);
        for (VectorSubShape& s : item.subShapes)
            for (VectorFill* f : s.fillStyles) {
                if (f && f->textureId >= 0) GR_Texture_Free(f->textureId);
                delete f;
            }
    }
}

namespace {

// Decodes an embedded bitmap of an older blob into a texture of the item.
void CreateBitmapFill(VectorItem* item, const uint8_t* data, size_t dataSize, const uint8_t* alpha, size_t alphaSize,
                      const uint8_t* table, size_t tableSize, const std::vector<uint8_t>& prefix)
{
    // The item is not changed until the end, so a bitmap that cannot be decoded leaves its texture
    // and size as they were.
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    // Copies the decoder's pixels, because its buffer is released straight after the call. A null
    // result leaves the list empty.
    auto take = [&](void* px, int pw, int ph) {
        if (!px) return;
        w = pw, h = ph;
        pixels.assign(static_cast<uint32_t*>(px), static_cast<uint32_t*>(px) + size_t(pw) * size_t(ph));
    };
    switch (item->bitmapType) {
    case 0: {   // JPEG that needs the shared tables
        // The shared tables go in front of the image data, so the decoder sees one continuous
        // stream.
        std::vector<uint8_t> joined(prefix);
        joined.insert(joined.end(), data, data + dataSize);
        void* px = ReadJPEG(joined.data(), joined.size(), &w, &h);
        take(px, w, h);
        MemoryManager::Free(px);
        break;
    }
    case 1:
    case 2: {
        void* px = ReadJPEG(data, dataSize, &w, &h);
        take(px, w, h);
        MemoryManager::Free(px);
        // Type 2 carries its alpha as a separate zlib stream with one byte per pixel, which
        // replaces the top byte of the decoded pixels. If it does not unpack, or unpacks to more
        // bytes than there are pixels, the decoded alpha stays. A shorter plane changes just the
        // pixels it reaches.
        if (item->bitmapType == 2 && alpha && !pixels.empty()) {
            std::vector<uint8_t> plane(pixels.size());
            uLongf length = uLongf(plane.size());
            if (uncompress(plane.data(), &length, alpha, uLong(alphaSize)) == Z_OK)
                for (size_t i = 0; i < pixels.size() && i < length; ++i)
                    pixels[i] = (pixels[i] & 0x00FFFFFFu) | uint32_t(plane[i]) << 24;
        }
        break;
    }
    case 3: {
        void* px = ReadPNG_FromMemory(data, dataSize, &w, &h, false);
        take(px, w, h);
        ReadPNG_Free();
        break;
    }
    case 4: {
        void* px = ReadGIF(data, dataSize, &w, &h);
        take(px, w, h);
        MemoryManager::Free(px);
        break;
    }
    case 5:
    case 8: {   // one byte per pixel, rows padded to 4, through a table of 4-byte entries
        w = item->width, h = item->height;
        // A row of 5 pixels takes 8 bytes. The size read from the blob is tested against the block
        // before a pixel is touched, with the product formed as size_t rather than int.
        const size_t row = (size_t(std::max(w, 0)) + 3) & ~size_t(3);
        if (w <= 0 || h <= 0 || row * size_t(h) > dataSize) break;
        pixels.assign(size_t(w) * size_t(h), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Index 10 uses table bytes 40 to 43. An index whose entry does not lie wholly
                // inside the table leaves the pixel at 0, which is fully transparent.
                const size_t e = size_t(data[size_t(y) * row + size_t(x)]) * 4;
                if (!table || e + 3 >= tableSize) continue;
                pixels[size_t(y) * size_t(w) + size_t(x)] =
                    uint32_t(table[e + 2]) | uint32_t(table[e + 1]) << 8 | uint32_t(table[e]) << 16 | uint32_t(table[e + 3]) << 24;
            }
        break;
    }
    case 6:
    case 7:
    case 9: {   // raw 4-byte pixels, bytes 2, 1, 0, 3
        w = item->width, h = item->height;
        if (w <= 0 || h <= 0 || size_t(w) * size_t(h) * 4 > dataSize) break;
        pixels.resize(size_t(w) * size_t(h));
        for (size_t i = 0; i < pixels.size(); ++i) {
            const uint8_t* q = data + 4 * i;
            // Bytes 0 and 2 change places: the bytes 10 20 30 40 (hex) become 0x40102030.
            pixels[i] = uint32_t(q[2]) | uint32_t(q[1]) << 8 | uint32_t(q[0]) << 16 | uint32_t(q[3]) << 24;
        }
        break;
    }
    default: break;
    }
    // Without pixels no texture is made, and DrawPart skips a fill whose bitmap has no texture.
    if (pixels.empty()) return;
    item->textureId = GR_Texture_CreateFromPixels(w, h, pixels.data(), uint32_t(pixels.size() * 4));
    item->width = w, item->height = h;
}

// Adds one entry to the list for each call, null for an unknown kind, because meshes refer to
// fills by position. The new fill is put into the list even if its data turns out damaged, so that
// the destructor of VectorSpriteData frees it.
void ReadFill(Blob& b, int version, VectorSubShape* sub)
{
    const int32_t kind = b.I32("a fill style");
    if (kind == 1) {
        auto* f = new VectorFill();
        f->kind = 1;
        f->colour = uint32_t(b.I32("a solid fill"));
        sub->fillStyles.push_back(f);
    } else if (kind == 2 || kind == 3) {
        auto* f = new VectorFill();
        sub->fillStyles.push_back(f);
        f->kind = kind;
        if (kind == 2) {
            f->gradientKind = b.I32("a gradient fill");
            // From version 8 the gradient lies on a texture page. With -1, DrawPart uses the
            // texture that LoadVectorData builds from the stops.
            f->pageEntry = version >= 8 ? b.I32("a gradient fill") : -1;
        } else {
            f->bitmapKind = b.I32("a bitmap fill");
            f->bitmapId = b.I32("a bitmap fill");
        }
        float m[6];
        for (float& v : m) v = b.F32("a fill matrix");
        f->matrix = VectorMatrix(m[0], m[1], m[2], m[3], m[4], m[5]);
        // The matrix takes 36 bytes, of which the first six floats are used. Without skipping the
        // rest, the number of stops would be read from the matrix's tail.
        b.Skip(12, "a fill matrix");
        if (kind == 2) {
            const int32_t stops = b.Count("the gradient stops", 2);
            for (int32_t i = 0; i < stops; ++i) {
                const int32_t ratio = b.I32("a gradient stop");
                f->stops.push_back({ratio, uint32_t(b.I32("a gradient stop"))});
            }
        }
    } else {
        sub->fillStyles.push_back(nullptr);
    }
}

// The counts come first and the arrays follow in the same order, so neither sequence can be
// changed without the other.
void ReadMesh(Blob& b, int version, VectorMesh* m)
{
    m->first = b.I32("a mesh");
    m->fillStyle = b.I32("a mesh");
    m->lineStyle = b.I32("a mesh");
    int32_t n[10] = {};
    for (int i = 0; i < 5; ++i) n[i] = b.Count("a mesh count", 0);
    // Older versions have fewer fringe counts. Those not read stay 0 and give empty lists, and
    // DrawPart then draws the part without a fringe.
    const int extra = version >= 6 ? 4 : (version >= 5 ? 2 : 0);
    for (int i = 0; i < extra; ++i) n[5 + i] = b.Count("a mesh count", 0);
    // n: vertices, edge pairs, fill triangles, line vertices, line triangles, fill fringe pairs,
    // fill fringe vertices, line fringe pairs, line fringe vertices.
    const uint64_t words = uint64_t(n[0]) * 2 + uint64_t(n[1]) * 2 + uint64_t(n[2]) * 3 + uint64_t(n[3]) * 2 +
                           uint64_t(n[4]) * 3 + uint64_t(n[5]) * 2 + uint64_t(n[6]) * 2 + uint64_t(n[7]) * 2 +
                           uint64_t(n[8]) * 2;
    // This single test covers the arrays below and must precede them: the counts were read without
    // a size limit, and the lists are allocated before their values are read.
    if (!b.Need(size_t(std::min<uint64_t>(words * 4, uint64_t(SIZE_MAX))), "a mesh's arrays")) return;
    Floats(b, n[0], &m->vertices, "vertices");
    Ints(b, n[1], 2, &m->edges, "edges");
    Ints(b, n[2], 3, &m->fillTriangles, "fill triangles");
    Floats(b, n[3], &m->lineVertices, "line vertices");
    Ints(b, n[4], 3, &m->lineTriangles, "line triangles");
    Ints(b, n[5], 2, &m->fillFringePairs, "fill fringe pairs");
    Floats(b, n[6], &m->fillFringe, "fill fringe offsets");
    Ints(b, n[7], 2, &m->lineFringePairs, "line fringe pairs");
    Floats(b, n[8], &m->lineFringe, "line fringe offsets");
    // Indices outside their vertex lists are dropped with their triangle or pair.
    auto keep = [](std::vector<int32_t>& list, int per, size_t count) {
        // With 4 vertices the valid indices are 0 to 3, so the triangle 1, 2, 4 is dropped whole
        // and the remaining indices still come in groups of three.
        std::vector<int32_t> out;
        for (size_t i = 0; i + size_t(per) <= list.size(); i += size_t(per)) {
            bool ok = true;
            for (int k = 0; k < per; ++k) ok = ok && list[i + size_t(k)] >= 0 && size_t(list[i + size_t(k)]) < count;
            if (ok) out.insert(out.end(), list.begin() + long(i), list.begin() + long(i) + per);
        }
        list.swap(out);
    };
    keep(m->fillTriangles, 3, m->vertices.size() / 2);
    keep(m->lineTriangles, 3, m->lineVertices.size() / 2);
    // A fringe index is used both for a vertex and for its offset, so it must lie inside the
    // shorter of the two lists.
    keep(m->fillFringePairs, 2, std::min(m->vertices.size(), m->fillFringe.size()) / 2);
    keep(m->lineFringePairs, 2, std::min(m->lineVertices.size(), m->lineFringe.size()) / 2);
}

}  // namespace

// Reads the blob into a new VectorSpriteData and attaches it to the sprite once the whole blob has
// been read without failure. The former vector data is freed at the start, so a damaged blob
// leaves the sprite with none. What is kept is copied, so the caller may free the blob afterwards.
bool CSprite::LoadVectorData(const uint8_t* blob, size_t size, int xorig, int yorig)
{
    if (!blob) return false;
    FreeVectorData();
    auto* d = new VectorSpriteData();
    Blob b{blob, size};
    const int32_t first = b.I32("the header");
    size_t prefixLength = size_t(first);
    // A set top bit means that a version word follows, and the other 31 bits are the prefix
    // length. 0x80000010 is a 16-byte prefix with a version after it; 0x00000010 is the same
    // prefix with the version left at its default.
    if (first < 0) {
        prefixLength = size_t(uint32_t(first) & 0x7FFFFFFFu);
        d->version = b.I32("the header");
    }
    std::vector<uint8_t> prefix;
    if (prefixLength && b.Need((prefixLength + 3) & ~size_t(3), "the prefix block")) {
        prefix.assign(blob + b.at, blob + b.at + prefixLength);
        // Blocks are padded to 4 bytes, so a prefix of 10 bytes moves the cursor by 12. The prefix
        // itself keeps its true length, as it is joined to image data later.
        b.at += (prefixLength + 3) & ~size_t(3);
    }
    const int32_t items = b.Count("the item count", 2);
    for (int32_t i = 0; i < items && b.ok; ++i) {
        VectorItem item;
        item.kind = b.I32("an item");
        item.id = b.I32("an item");
        if (item.kind == 1) {
            for (int32_t& v : item.stored) v = b.I32("a shape");
            const int32_t subs = b.Count("the sub-shapes", 3);
            item.subShapes.resize(size_t(subs));
            for (VectorSubShape& sub : item.subShapes) {
                const int32_t fills = b.Count("a sub-shape", 1);
                const int32_t lines = b.Count("a sub-shape", 1);
                // The second argument is the smallest size of an element in words: a mesh has
                // three fields and at least five counts, hence 8.
                const int32_t meshes = b.Count("a sub-shape", 8);
                for (int32_t k = 0; k < fills && b.ok; ++k) ReadFill(b, d->version, &sub);
                for (int32_t k = 0; k < lines && b.ok; ++k) sub.lineColours.push_back(uint32_t(b.I32("a line colour")));
                sub.meshes.resize(size_t(meshes));
                for (VectorMesh& m : sub.meshes)
                    if (b.ok) ReadMesh(b, d->version, &m);
                // Bitmap fills name bitmaps read before them.
                for (VectorFill* f : sub.fillStyles)
                    if (f && f->kind == 3)
                        for (size_t k = 0; k < d->vectorItems.size() && f->bitmapItem < 0; ++k)
                            if (d->vectorItems[k].kind == 2 && d->vectorItems[k].id == f->bitmapId) f->bitmapItem = int32_t(k);
            }
        } else if (item.kind == 2) {
            item.bitmapType = b.I32("a bitmap");
            item.width = b.I32("a bitmap");
            item.height = b.I32("a bitmap");
            // From version 8 a bitmap names a page entry. Earlier versions embed three blocks,
            // pixels, alpha and colour table, which are padded together: lengths 5, 3 and 1 take
            // 12 bytes.
            if (d->version >= 8) {
                item.pageEntry = b.I32("a bitmap");
            } else {
                const int32_t l0 = b.Count("a bitmap block", 0), l1 = b.Count("a bitmap block", 0), l2 = b.Count("a bitmap block", 0);
                const size_t total = (size_t(l0) + size_t(l1) + size_t(l2) + 3) & ~size_t(3);
                if (b.Need(total, "a bitmap's blocks")) {
                    const uint8_t* p0 = blob + b.at;
                    // An empty alpha or table block is passed as null, which is how
                    // CreateBitmapFill knows that it is absent.
                    CreateBitmapFill(&item, p0, size_t(l0), l1 ? p0 + l0 : nullptr, size_t(l1), l2 ? p0 + l0 + l1 : nullptr,
                                     size_t(l2), prefix);
                    b.at += total;
                }
            }
        }
        // Items of an unknown kind are stored too, because the frames' objects refer to items by
        // position.
        d->vectorItems.push_back(std::move(item));
    }
    // Read and dropped, to bring the cursor to the frame count.
    b.I32("the timeline");
    const int32_t frames = b.Count("the frame count", 5);
    // The blob holds left, right, top, bottom in that order, and the comma operator keeps the
    // reads in sequence.
    d->left = b.F32("the timeline") * kTwips, d->right = b.F32("the timeline") * kTwips;
    d->top = b.F32("the timeline") * kTwips, d->bottom = b.F32("the timeline") * kTwips;
    const int32_t maskCount_ = b.Count("the mask count", 1);
    const int32_t maskWidth = b.I32("the timeline"), maskHeight = b.I32("the timeline");
    d->frames.resize(size_t(frames));
    for (VectorFrame& f : d->frames) {
        const int32_t objects = b.Count("a frame's objects", 4);
        f.left = b.F32("a frame") * kTwips, f.right = b.F32("a frame") * kTwips;
        f.top = b.F32("a frame") * kTwips, f.bottom = b.F32("a frame") * kTwips;
        // An object takes 25 words. The exact test comes before the list is sized, since the count
        // was checked against just 4 words per object. Leaving the loop here has already cleared
        // ok, so the load fails below.
        if (!b.Need(size_t(objects) * 100, "a frame's objects")) break;
        f.objects.resize(size_t(objects));
        for (VectorObject& o : f.objects) {
            int32_t w[25];
            for (int32_t& v : w) v = b.I32("an object");
            o.kind = w[0], o.item = w[1], o.depth = w[2], o.clipDepth = w[3];
            // The first and third stored values change places, so that element 0 belongs to the
            // lowest byte of a colour, as in Chan and DrawColours. The alpha value stays last.
            o.multiplier[0] = w[6], o.multiplier[1] = w[5], o.multiplier[2] = w[4], o.multiplier[3] = w[7];
            o.addition[0] = w[10], o.addition[1] = w[9], o.addition[2] = w[8], o.addition[3] = w[11];
            // The fringe fades out: it takes the colour additions but not the alpha one.
            o.fringeAddition[0] = o.addition[0], o.fringeAddition[1] = o.addition[1], o.fringeAddition[2] = o.addition[2];
            float m[6];
            // The words were read as integers but hold the bits of floats, so they are copied and
            // not converted.
            std::memcpy(m, &w[16], sizeof m);
            o.matrix = VectorMatrix(m[0], m[1], m[2], m[3], m[4], m[5]);
        }
    }
    // The masks stay packed until the whole blob has proved readable; they are unpacked after the
    // data is attached.
    std::vector<std::vector<uint8_t>> rle;
    for (int32_t k = 0; k < maskCount_ && b.ok; ++k) {
        const int32_t length = b.Count("a mask", 0);
        if (!b.Need((size_t(length) + 3) & ~size_t(3), "a mask")) break;
        rle.emplace_back(blob + b.at, blob + b.at + length);
        b.at += (size_t(length) + 3) & ~size_t(3);
    }
    // Failures from the reads above arrive here, since ok stays false once cleared. Deleting the
    // data also frees the fills and textures made so far.
    if (!b.ok) {
        g_ErrorConsole.Output("Vector sprite data is damaged: %s runs past the end\n", b.failure ? b.failure : "a record");
        delete d;
        return false;
    }
    // Gradient textures: 256 x 1 for linear, 64 x 64 for radial.
    for (VectorItem& item : d->vectorItems)
        for (VectorSubShape& s : item.subShapes)
            for (VectorFill* f : s.fillStyles) {
                if (!f || f->kind != 2 || f->stops.empty()) continue;
                const VectorGradient g{int32_t(f->stops.size()), f->stops.data()};
                if (f->gradientKind == 0) {
                    uint32_t px[256];
                    for (int i = 0; i < 256; ++i) px[i] = VectorSprite_GradientColour(&g, i);
                    f->textureId = GR_Texture_CreateFromPixels(256, 1, px, sizeof px);
                } else if (f->gradientKind == 1) {
                    std::vector<uint32_t> px(64 * 64);
                    for (int r = 0; r < 64; ++r)
                        for (int c = 0; c < 64; ++c) {
                            // The centre is pixel 31, 31 and the gradient ends 31 pixels from it.
                            // Column 62 in row 31 gives ratio 255; the corner 0, 0 gives 360,
                            // which VectorSprite_GradientColour clamps to 255.
                            const double dc = c - 31, dr = r - 31;
                            px[size_t(r) * 64 + size_t(c)] =
                                VectorSprite_GradientColour(&g, int(std::sqrt(dc * dc + dr * dr) / 31 * 255));
                        }
                    f->textureId = GR_Texture_CreateFromPixels(64, 64, px.data(), uint32_t(px.size() * 4));
                }
            }
    vectorData = d;
    type = SPRITE_VECTOR;
    // The size is that of the masks if there are some, so that mask and sprite agree. Otherwise it
    // is the right and bottom bound cut to whole numbers, so 63.95 becomes 63.
    if (!rle.empty()) width = maskWidth, height = maskHeight;
    else width = int(d->right), height = int(d->bottom);
    // SpriteVector_LoadFromChunk sets vectorFromData, and such a sprite keeps the precise flag it
    // already has. For others the presence of masks decides.
    if (!vectorFromData) precise = rle.empty() ? 0 : 1;
    if (!rle.empty()) {
        FreeMasks();
        if (precise && width > 0 && height > 0) {
            // One bit per pixel, with rows starting on a byte: a width of 10 takes 2 bytes per
            // row.
            const size_t rowBytes = size_t((width + 7) >> 3);
            maskCount = int32_t(rle.size());
            masks = new SpriteMask[rle.size()];
            masksOwned = 1;
            for (size_t k = 0; k < rle.size(); ++k) {
                masks[k].size = int32_t(rowBytes * size_t(height));
                // The bytes start at zero, so runs of uncovered pixels need no writing, just a
                // step forward.
                masks[k].data = new uint8_t[size_t(masks[k].size)]();
                size_t pixel = 0;
                const size_t total = size_t(width) * size_t(height);
                for (uint8_t run : rle[k]) {
                    // The low 7 bits hold the run length less one and the top bit tells whether
                    // the pixels are covered: 0x83 is 4 covered pixels, 0x03 is 4 uncovered ones.
                    // Runs may cross from one row into the next, and those past the last pixel are
                    // cut off.
                    const size_t n = size_t(run & 0x7F) + 1;
                    for (size_t i = 0; i < n && pixel < total; ++i, ++pixel)
                        if (run & 0x80) {
                            const size_t x = pixel % size_t(width), y = pixel / size_t(width);
                            // The leftmost pixel is the highest bit of its byte: x = 10 is bit
                            // 0x20 of the row's second byte.
                            masks[k].data[y * rowBytes + (x >> 3)] |= uint8_t(0x80 >> (x & 7));
                        }
                }
            }
        }
    }
    if (!vectorFromData) preload = 1, bboxMode = 0;
    // A chunk-loaded sprite that is not precise keeps the box and origin it already has.
    if (!(vectorFromData && !precise)) {
        bboxLeft = d->left, bboxRight = d->right, bboxTop = d->top, bboxBottom = d->bottom;
        xOrigin = xorig, yOrigin = yorig;
    }
    frameCount = int32_t(d->frames.size());
    transparent = 1;
    // The radius is the distance from the origin to the farthest corner of the box, cut to a whole
    // number. A box from 0, 0 to 30, 40 with its origin at 0, 0 gives 50.
    float radius = 0;
    const float cx[2] = {bboxLeft, bboxRight}, cy[2] = {bboxTop, bboxBottom};
    for (float px : cx)
        for (float py : cy) radius = std::max(radius, std::hypot(px - float(xOrigin), py - float(yOrigin)));
    boundingRadius = int32_t(radius);
    return true;
}

// The cast gives back the real type, so that the destructor runs and frees the textures. With the
// pointer cleared, a second call deletes null and does nothing.
void CSprite::FreeVectorData()
{
    delete static_cast<VectorSpriteData*>(vectorData);
    vectorData = nullptr;
}

void SpriteVector_Free(CSprite* sprite) { sprite->FreeVectorData(); }

// The chunk starts with a version of its own, separate from the one inside the blob. Above 7, a
// counted list of page entry offsets comes next, and the blob follows directly. False is returned
// when a part does not fit.
bool SpriteVector_LoadFromChunk(CSprite* sprite, const DataBlock& block, uint64_t at)
{
    uint32_t version = 0;
    if (!block.U32(at, &version)) return false;
    at += 4;
    std::vector<TPageEntry*> entries;
    if (version > 7) {
        uint32_t count = 0;
        // The count is compared with the number of 4-byte offsets the block can still hold, and
        // the min keeps the subtraction from going below zero.
        if (!block.U32(at, &count) || count > (block.size - std::min(block.size, at + 4)) / 4) return false;
        at += 4;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t offset = 0;
            block.U32(at + 4 * uint64_t(i), &offset);
            // Offsets count from the start of the block, and a whole TPageEntry must fit there. An
            // offset of 0 is stored as a null entry so that the later ones keep their positions.
            if (offset && !block.Contains(offset, sizeof(TPageEntry))) return false;
            // The entries are not copied, so the block must stay in memory as long as the sprite's
            // vector data uses them.
            entries.push_back(offset ? reinterpret_cast<TPageEntry*>(const_cast<uint8_t*>(block.base) + offset) : nullptr);
        }
        at += 4 * uint64_t(count);
    }
    // Must be set before LoadVectorData, which tests it to decide which of the sprite's settings
    // to keep.
    sprite->vectorFromData = 1;
    if (at > block.size) return false;
    if (!sprite->LoadVectorData(block.base + at, size_t(block.size - at), sprite->xOrigin, sprite->yOrigin)) return false;
    // Attached last because LoadVectorData creates the object that holds them. Loading just stores
    // entry numbers; they are looked up when drawing.
    static_cast<VectorSpriteData*>(sprite->vectorData)->pageEntries = std::move(entries);
    return true;
}

// ---- Drawing --------------------------------------------------------------------------------------
namespace {

// The draw colour twice, with its alpha and with alpha 0. DrawPart makes the inner colour from the
// first and the outer edge of the fringe from the second.
struct DrawColours {
    uint8_t withAlpha[4], withoutAlpha[4];   // r, g, b, a
};

// Channel-wise (c x d) >> 8, then T(x) = clamp(((x x multiplier) >> 8) + addition).
uint32_t Transform(uint32_t c, const uint8_t* d, const int32_t* mult, const int32_t* add, bool solid)
{
    // For a textured part the colour c is ignored and the draw colour alone is transformed, as the
    // texture supplies the rest. Solid example: channel 200 with draw colour 255 gives 51000 >> 8
    // = 199; multiplier 256 leaves 199, and an addition of 10 makes 209.
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const int x = solid ? int((uint32_t(Chan(c, i)) * d[i]) >> 8) : int(d[i]);
        out |= Clamp8(((x * mult[i]) >> 8) + add[i]) << (8 * i);
    }
    return out;
}

void Apply(const Matrix44& m, float x, float y, float* ox, float* oy)
{
    *ox = x * m.m[0] + y * m.m[4] + m.m[12];
    *oy = x * m.m[1] + y * m.m[5] + m.m[13];
}

// A triangle list of textured or untextured vertices, written in runs the batch takes.
class Emitter {
public:
    // The texture is borrowed. There is no destructor that writes the vertices out, so what has
    // been collected is lost unless Flush is called.
    Emitter(D3DTexture* t, bool textured) : texture_(t), textured_(textured) {}
    void Vertex(float x, float y, float u, float v, uint32_t colour)
    {
        pending_.push_back({u, v, colour, x, y, GR_GetDepth()});
    }
    void Flush()
    {
        // The largest multiple of 3 within 16384, which is 16383, so that a triangle is not split
        // between two allocations.
        constexpr size_t kRun = 16384 / 3 * 3;
        for (size_t done = 0; done < pending_.size();) {
            const size_t n = std::min(kRun, pending_.size() - done);
            if (textured_) {
                auto* out = static_cast<SVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, texture_, VF_DEFAULT_2D, int(n)));
                // If the batch gives no room, the remaining vertices are dropped and the list is
                // still emptied below.
                if (!out) break;
                std::copy(pending_.begin() + long(done), pending_.begin() + long(done + n), out);
            } else {
                // Untextured vertices use the format with just position and colour, so their
                // texture coordinates are left out.
                auto* out = static_cast<SColourVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, nullptr, VF_COLOUR, int(n)));
                if (!out) break;
                for (size_t k = 0; k < n; ++k) {
                    const SVertex& s = pending_[done + k];
                    out[k] = {s.x, s.y, s.z, s.colour};
                }
            }
            done += n;
        }
        pending_.clear();
    }

private:
    D3DTexture* texture_;
    bool textured_;
    std::vector<SVertex> pending_;
};

// What the parts of one object share. DrawObject fills it on its stack and its pointers are
// borrowed, so it must not outlive that call.
struct ShapeContext {
    const CSprite* sprite;
    const VectorSpriteData* data;
    Matrix44 matrix;
    float fringeScale;
    bool antialias;
    const Matrix44* square;
    DrawColours colours;
    const VectorObject* object;
    D3DTexture* pageTexture;
    float pageU, pageV;
};

// One part (fill or line) of a mesh.
void DrawPart(const ShapeContext& c, const std::vector<float>& verts, const std::vector<int32_t>& tris,
              const std::vector<int32_t>& pairs, const std::vector<float>& fringe, const VectorFill* fill,
              uint32_t solidColour, bool line)
{
    if (verts.size() / 2 > kMaxPoints) {
        if (!line) {
            g_ErrorConsole.Output("SWF subshape has too many verts!!\n");
            return;
        }
    }
    // A fringe needs the setting, the offsets and the pairs; without one of them the fill
    // triangles are drawn with a hard edge.
    const bool useFringe = c.antialias && !fringe.empty() && !pairs.empty();
    if (!line && useFringe && fringe.size() / 2 > kMaxPoints) {
        g_ErrorConsole.Output("SWF subshape has too many aa verts!!\n");
        return;
    }
    // Matters for lines, since larger fills have already returned: a line with 70000 vertices can
    // use its first 65536.
    const size_t count = std::min(verts.size() / 2, kMaxPoints);
    const VectorObject& o = *c.object;
    // A line comes with a null fill and counts as solid, like kind 1. Gradient and bitmap fills
    // take their colour from the texture.
    const bool solid = !fill || fill->kind == 1;
    const uint32_t colour = fill && fill->kind == 1 ? fill->colour : solidColour;
    const uint32_t inner = Transform(colour, c.colours.withAlpha, o.multiplier, o.addition, solid);
    const uint32_t outer = Transform(colour, c.colours.withoutAlpha, o.multiplier, o.fringeAddition, solid);
    // Texture and coordinate mapping by fill kind.
    D3DTexture* texture = nullptr;
    Matrix44 uvMatrix{};
    bool mapped = false;
    if (fill && fill->kind == 2) {
        const TPageEntry* e = fill->pageEntry >= 0 ? c.data->PageEntry(fill->pageEntry) : nullptr;
        // A page entry number takes precedence over the fill's own texture. If the entry or the
        // texture is missing, the part is not drawn.
        const int id = fill->pageEntry >= 0 ? (e ? e->texturePage : -1) : fill->textureId;
        TextureEntry* t = id >= 0 ? GR_Texture_Get(id) : nullptr;
        if (!t || !t->texture) return;
        texture = t->texture;
        // A point goes through the fill matrix into gradient space and from there through square
        // into the range 0 to 1. The order of the factors matters.
        Matrix_Multiply(uvMatrix, fill->matrix, *c.square);
        if (e) {
            Matrix44 fit{};
            // Maps 0 to 1 from the first texel of the entry to the last: an entry 256 wide at x =
            // 10 covers texels 10 to 265.
            fit.m[0] = float(e->sourceWidth - 1) * t->texelWidth, fit.m[5] = float(e->sourceHeight - 1) * t->texelHeight;
            fit.m[10] = 1, fit.m[15] = 1;
            fit.m[12] = float(e->sourceX) * t->texelWidth, fit.m[13] = float(e->sourceY) * t->texelHeight;
            Matrix_Multiply(uvMatrix, uvMatrix, fit);
        }
        // The address modes are changed for the whole device; DrawVector saves them before the
        // first object and puts them back at its end.
        g_RenderStateManager.SetSamplerState(0, SS_ADDRESSU, 1);
        g_RenderStateManager.SetSamplerState(0, SS_ADDRESSV, 1);
        mapped = true;
    } else if (fill && fill->kind == 3) {
        if (fill->bitmapItem < 0 || size_t(fill->bitmapItem) >= c.data->vectorItems.size()) return;
        const VectorItem& bm = c.data->vectorItems[size_t(fill->bitmapItem)];
        const TPageEntry* e = bm.pageEntry >= 0 ? c.data->PageEntry(bm.pageEntry) : nullptr;
        const int id = bm.pageEntry >= 0 ? (e ? e->texturePage : -1) : bm.textureId;
        TextureEntry* t = id >= 0 ? GR_Texture_Get(id) : nullptr;
        if (!t || !t->texture) return;
        texture = t->texture;
        Matrix44 scale{};
        scale.m[10] = 1, scale.m[15] = 1;
        if (e) {
            // The fill matrix gives positions in the bitmap's full size, while the page may hold
            // it smaller: 50 source pixels for a bounding width of 100 give 0.5. A bounding size
            // of 0 counts as unscaled.
            const float sx = e->boundingWidth ? float(e->sourceWidth) / float(e->boundingWidth) : 1;
            const float sy = e->boundingHeight ? float(e->sourceHeight) / float(e->boundingHeight) : 1;
            scale.m[0] = sx * t->texelWidth, scale.m[5] = sy * t->texelHeight;
            scale.m[12] = float(e->sourceX) * t->texelWidth, scale.m[13] = float(e->sourceY) * t->texelHeight;
        } else {
            scale.m[0] = t->texelWidth, scale.m[5] = t->texelHeight;
        }
        Matrix_Multiply(uvMatrix, fill->matrix, scale);
        const int32_t address = fill->bitmapKind == 1 || fill->bitmapKind == 3 ? 1 : 0;
        g_RenderStateManager.SetSamplerState(0, SS_ADDRESSU, address);
        g_RenderStateManager.SetSamplerState(0, SS_ADDRESSV, address);
        mapped = true;
    } else if (g_CurrentShader && c.pageTexture) {
        // While a shader is set, solid parts are sent as textured vertices too, with page entry
        // 0's texture and one fixed texel position for the whole part.
        texture = c.pageTexture;
    }
    Emitter out(texture, texture != nullptr);
    auto uv = [&](float x, float y, float* u, float* v) {
        if (mapped) Apply(uvMatrix, x, y, u, v);
        else *u = c.pageU, *v = c.pageV;
    };
    // Gives the room position and texture position of vertex i. An outer point is first moved by
    // its scaled fringe offset, and the texture is sampled at the moved place, so the pattern runs
    // on through the fringe. The offset goes through the matrix without the translation, which
    // Apply has already added.
    auto place = [&](size_t i, bool outerPoint, float* x, float* y, float* u, float* v) {
        float lx = verts[2 * i], ly = verts[2 * i + 1];
        if (outerPoint) {
            const float fx = fringe[2 * i] * c.fringeScale, fy = fringe[2 * i + 1] * c.fringeScale;
            uv(lx + fx, ly + fy, u, v);
            Apply(c.matrix, lx, ly, x, y);
            *x += fx * c.matrix.m[0] + fy * c.matrix.m[4];
            *y += fx * c.matrix.m[1] + fy * c.matrix.m[5];
            return;
        }
        uv(lx, ly, u, v);
        Apply(c.matrix, lx, ly, x, y);
    };
    float x, y, u, v;
    if (useFringe)
        for (size_t k = 0; k + 1 < pairs.size(); k += 2) {
            const size_t a = size_t(pairs[k]), b = size_t(pairs[k + 1]);
            if (a >= count || b >= count || 2 * b + 1 >= fringe.size() || 2 * a + 1 >= fringe.size()) continue;
            // The quad between edge a, b and its outer points a', b' becomes the triangles a, b,
            // a' and a', b, b'. The colour fades from inner at the edge to outer at the moved
            // points.
            place(a, false, &x, &y, &u, &v), out.Vertex(x, y, u, v, inner);
            place(b, false, &x, &y, &u, &v), out.Vertex(x, y, u, v, inner);
            place(a, true, &x, &y, &u, &v), out.Vertex(x, y, u, v, outer);
            place(a, true, &x, &y, &u, &v), out.Vertex(x, y, u, v, outer);
            place(b, false, &x, &y, &u, &v), out.Vertex(x, y, u, v, inner);
            place(b, true, &x, &y, &u, &v), out.Vertex(x, y, u, v, outer);
        }
    // The body follows the fringe in the same list, so it is drawn over the fringe where they
    // overlap.
    for (size_t k = 0; k + 2 < tris.size(); k += 3)
        for (int j = 0; j < 3; ++j) {
            const size_t i = size_t(tris[k + size_t(j)]);
            if (i >= count) continue;
            place(i, false, &x, &y, &u, &v);
            out.Vertex(x, y, u, v, inner);
        }
    out.Flush();
}

void DrawObject(const CSprite* sprite, const VectorSpriteData* d, const VectorObject& o, const Matrix44& spriteMatrix,
                const Matrix44& square, const DrawColours& colours, bool antialias)
{
    // Objects without a valid shape item draw nothing. The index comes from the blob unchecked, so
    // the range test has to be made here.
    if (o.kind == 0 || o.item < 0 || size_t(o.item) >= d->vectorItems.size()) return;
    const VectorItem& shape = d->vectorItems[size_t(o.item)];
    if (shape.kind != 1) return;
    ShapeContext c{sprite, d, {}, 1.0f, antialias, &square, colours, &o, nullptr, 0, 0};
    // The object's own matrix applies first and the sprite matrix second, taking shape coordinates
    // straight to the room.
    Matrix_Multiply(c.matrix, o.matrix, spriteMatrix);
    if (antialias) {
        Matrix44 wvp;
        GR_D3D_GetMatrix(MATRIX_WORLD_VIEW_PROJECTION, wvp);
        int px, py, pw, ph;
        GR_D3D_GetPort(&px, &py, &pw, &ph);
        // Projects a shape point to viewport pixels. The viewport's corner is not added, because
        // just the distances between projected points are used.
        auto screen = [&](float x, float y, float* sx, float* sy) {
            float wx, wy;
            Apply(c.matrix, x, y, &wx, &wy);
            const float z = GR_GetDepth();
            const float cx = wx * wvp.m[0] + wy * wvp.m[4] + z * wvp.m[8] + wvp.m[12];
            const float cy = wx * wvp.m[1] + wy * wvp.m[5] + z * wvp.m[9] + wvp.m[13];
            const float cw = wx * wvp.m[3] + wy * wvp.m[7] + z * wvp.m[11] + wvp.m[15];
            *sx = cw != 0 ? cx / cw * float(pw) : 0, *sy = cw != 0 ? cy / cw * float(ph) : 0;
        };
        float x0, y0, x1, y1, x2, y2;
        screen(0, 0, &x0, &y0), screen(1, 0, &x1, &y1), screen(0, 1, &x2, &y2);
        // Takes the longer of the two projected unit vectors. The division by 2 is needed because
        // clip space runs from -1 to 1: a distance of 2 there is the full viewport width.
        const float m = std::max(std::hypot(x1 - x0, y1 - y0), std::hypot(x2 - x0, y2 - y0)) / 2;
        // The scale undoes the projection: if one shape unit covers 0.1 pixel, the offsets grow
        // tenfold and the fringe is about one pixel wide at level 1. A shape projected to nothing
        // uses 1 instead of dividing by zero.
        c.fringeScale = (m > 0 ? 1 / m : 1) * g_VectorAntialiasLevel;
    }
    // Prepares the texture and texel position that DrawPart uses for solid parts while a shader is
    // set.
    if (const TPageEntry* e = d->PageEntry(0)) {
        if (TextureEntry* t = GR_Texture_Get(e->texturePage); t && t->texture) {
            c.pageTexture = t->texture;
            c.pageU = float(e->sourceX) * t->texelWidth, c.pageV = float(e->sourceY) * t->texelHeight;
        }
    }
    for (const VectorSubShape& sub : shape.subShapes)
        for (const VectorMesh& m : sub.meshes) {
            if (m.fillStyle >= 0 && !m.fillTriangles.empty()) {
                // A style number beyond the list or an unknown fill kind gives null, and the fill
                // is skipped. The line of the same mesh comes afterwards and so lies on top; a
                // negative style means there is no such part.
                const VectorFill* f = size_t(m.fillStyle) < sub.fillStyles.size() ? sub.fillStyles[size_t(m.fillStyle)] : nullptr;
                if (f) DrawPart(c, m.vertices, m.fillTriangles, m.fillFringePairs, m.fillFringe, f, 0, false);
            }
            if (m.lineStyle >= 0 && !m.lineTriangles.empty() && size_t(m.lineStyle) < sub.lineColours.size())
                DrawPart(c, m.lineVertices, m.lineTriangles, m.lineFringePairs, m.lineFringe, nullptr,
                         sub.lineColours[size_t(m.lineStyle)], true);
        }
}

}  // namespace

// Draws one frame with its clip masks. The render and sampler states it changes are read first and
// put back at the end, so code added in between must not return early.
void CSprite::DrawVector(int frame, float xorig, float yorig, float x, float y, float xscale, float yscale, float angle,
                         uint32_t colour, float alpha)
{
    const auto* d = static_cast<const VectorSpriteData*>(vectorData);
    if (!d || d->vectorItems.empty() || d->frames.empty()) return;
    RenderStateManager& rs = g_RenderStateManager;
    const int32_t addressU = rs.GetSamplerState(0, SS_ADDRESSU), addressV = rs.GetSamplerState(0, SS_ADDRESSV);
    // The order matters: drawPass takes the caller's colour and depth write settings from
    // positions 4 and 5 of the saved values.
    const int savedIds[6] = {RS_STENCILREF, RS_STENCILENABLE, RS_STENCILFUNC, RS_STENCILPASS, RS_COLORWRITEENABLE, RS_ZWRITEENABLE};
    int32_t saved[6];
    for (int i = 0; i < 6; ++i) saved[i] = rs.GetRenderState(savedIds[i]);
    const int a = std::clamp(int(alpha * 255), 0, 255);
    DrawColours colours{{uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), uint8_t(a)},
                        {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), 0}};
    // translate(-origin / 0.05) . scale(scale x 0.05) . rotate(angle) . translate(x, y)
    Matrix44 t0 = VectorMatrix(1, 0, -xorig / kTwips, 0, 1, -yorig / kTwips);
    Matrix44 s = VectorMatrix(xscale * kTwips, 0, 0, 0, yscale * kTwips, 0);
    Matrix44 r, t1 = VectorMatrix(1, 0, x, 0, 1, y), spriteMatrix;
    Matrix_BuildRotationZ(r, angle);
    Matrix_Multiply(spriteMatrix, t0, s);
    Matrix_Multiply(spriteMatrix, spriteMatrix, r);
    Matrix_Multiply(spriteMatrix, spriteMatrix, t1);
    // Maps gradient space to texture space: -16384 becomes 0, 0 becomes 0.5 and 16384 becomes 1.
    const Matrix44 square = VectorMatrix(1.0f / 32768, 0, 0.5f, 0, 1.0f / 32768, 0.5f);
    const int count = int(d->frames.size());
    // Wraps the frame number in both directions: with 4 frames, 5 shows frame 1 and -1 shows frame
    // 3.
    const VectorFrame& f = d->frames[size_t(((frame % count) + count) % count)];
    // The clip objects now open. level equals their number, so adding or removing one must change
    // both.
    std::vector<const VectorObject*> masks;
    int level = 0;
    bool antialias = true;
    // Sets up drawing that marks the stencil alone: colour and depth writes are off. Pass 7 raises
    // the level under the mask and pass 8 lowers it again.
    auto maskPass = [&](int pass) {
        rs.SetRenderState(RS_STENCILFUNC, 8);
        rs.SetRenderState(RS_STENCILPASS, pass);
        rs.SetRenderState(RS_COLORWRITEENABLE, 0);
        rs.SetRenderState(RS_ZWRITEENABLE, 0);
    };
    // Brings back normal drawing limited to pixels at the current level, with the caller's own
    // write settings rather than fixed ones.
    auto drawPass = [&] {
        rs.SetRenderState(RS_STENCILFUNC, 3);
        rs.SetRenderState(RS_STENCILPASS, 1);
        rs.SetRenderState(RS_COLORWRITEENABLE, saved[4]);
        rs.SetRenderState(RS_ZWRITEENABLE, saved[5]);
    };
    for (const VectorObject& o : f.objects) {
        for (size_t k = 0; k < masks.size();) {
            // A clip covers objects up to and including its clip depth: with clip depth 5 an
            // object at depth 5 is still clipped, and one at depth 6 closes the clip before it is
            // drawn.
            if (masks[k]->clipDepth >= o.depth) {
                ++k;
                continue;
            }
            maskPass(8);
            DrawObject(this, d, *masks[k], spriteMatrix, square, colours, false);
            --level;
            // The reference has to follow the lowered level, or the objects of an enclosing clip
            // would be compared with a level that no longer exists.
            rs.SetRenderState(RS_STENCILREF, level);
            drawPass();
            // Erasing moves the next mask to position k, so k is not advanced.
            masks.erase(masks.begin() + long(k));
            antialias = true;
        }
        const bool clip = o.clipDepth > 0;
        if (clip) {
            masks.push_back(&o);
            rs.SetRenderState(RS_STENCILENABLE, 1);
            maskPass(7);
            // A mask is drawn without fringes, so that just its fill triangles mark the stencil.
            // Its removal passes false as well, so the same pixels are lowered as were raised.
            antialias = false;
            ++level;
        }
        // With no clip open the stencil test is switched off and the object draws freely.
        if (level == 0) {
            rs.SetRenderState(RS_STENCILENABLE, 0);
            antialias = true;
        }
        DrawObject(this, d, o, spriteMatrix, square, colours, antialias && g_VectorAntialias);
        if (clip) {
            // The reference is raised after the mask has been drawn. With two clips open over a
            // stencil of 0, a pixel under both holds 2 and passes, while one under a single mask
            // holds 1 and is rejected.
            rs.SetRenderState(RS_STENCILREF, level);
            drawPass();
            antialias = true;
        }
    }
    // Clips that reach to the end of the frame are lowered here, so their marks do not remain in
    // the stencil for later drawing. This must come before the states are restored, as maskPass
    // changes them.
    if (!masks.empty()) {
        maskPass(8);
        for (const VectorObject* m : masks) DrawObject(this, d, *m, spriteMatrix, square, colours, false);
    }
    for (int i = 0; i < 6; ++i) rs.SetRenderState(savedIds[i], saved[i]);
    rs.SetSamplerState(0, SS_ADDRESSU, addressU);
    rs.SetSamplerState(0, SS_ADDRESSV, addressV);
}

void CSprite::DrawVectorTiled(int frame, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                              float left, float top, float areaWidth, float areaHeight, uint32_t colour, float alpha)
{
    // A zero scale would give tiles of no size, so nothing is drawn.
    if (xscale == 0 || yscale == 0) return;
    const float w = std::fabs(xscale) * float(width), h = std::fabs(yscale) * float(height);
    // The distance from a tile's left or top edge to its origin point. A mirrored tile extends the
    // other way: width 32, origin 8 and scale -1 give -8 + 32 = 24.
    const float ox = float(xOrigin) * xscale + (xscale < 0 ? w : 0), oy = float(yOrigin) * yscale + (yscale < 0 ? h : 0);
    auto axis = [](bool tiled, float position, float start, float size, float o, float tile, float* first, int* count) {
        if (!tiled) {
            *first = position, *count = 1;
            return;
        }
        // Finds the first tile position at or before the start of the area and the number of tiles
        // to cover it. For position 100, start 0, o 0, tile 32 and size 100, the remainder is 4,
        // so the first tile is at -28 and 4 + 1 = 5 tiles reach to 132. The second fmod makes
        // negative remainders positive.
        float r = position - start - o;
        if (tile > 0) r = std::fmod(std::fmod(r, tile) + tile, tile);
        *first = o + start + (r > 0 ? r - tile : r);
        *count = tile > 0 ? int(std::ceil(size / tile)) + 1 : 1;
    };
    float sx, sy;
    int nx, ny;
    axis(tileX, x, left, areaWidth, ox, w, &sx, &nx);
    axis(tileY, y, top, areaHeight, oy, h, &sy, &ny);
    // Neighbouring tiles lie one scaled width or height apart. An axis that is not tiled has a
    // count of 1, so its single pass draws at the given position.
    for (int row = 0; row < ny; ++row)
        for (int column = 0; column < nx; ++column)
            DrawVector(frame, float(xOrigin), float(yOrigin), sx + float(column) * w, sy + float(row) * h, xscale, yscale,
                       0, colour, alpha);
}

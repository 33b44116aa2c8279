// Text atlases: pages, each a line with the image name followed by "key: value" lines, and the
// regions packed on them, each a name line followed by its (usually indented) "key: value" lines.
// A blank line ends a page. Region keys read: "xy" and "size" or "bounds", "orig", "offset" or
// "offsets", "rotate"; page key read: "size". Every other key is skipped.
// Every number read must be finite, and the whole-pixel ones (positions and sizes) lie within
// +-2^24, so that a position plus a size stays an exact int: a file with any other value is
// refused whole, naming its line.
#include "Compat/Skeleton/Skel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

SkelPageCreateHook g_PageCreate = nullptr;
SkelPageDisposeHook g_PageDispose = nullptr;

std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

// Up to four comma-separated numbers; returns how many were read.
int Numbers(const std::string& value, float* out, int most)
{
    int n = 0;
    const char* p = value.c_str();
    while (n < most && *p) {
        char* end = nullptr;
        const float v = std::strtof(p, &end);
        if (end == p) break;
        out[n++] = v;
        p = end;
        while (*p == ' ' || *p == ',') ++p;
    }
    return n;
}

// Whole-pixel values: 2^24 keeps x + width inside an int and exact in a float.
constexpr float kAtlasMostPixels = 16777216.0f;

// Reads exactly `count` numbers of which those from `wholeFrom` on are whole pixels; false when
// the value holds fewer. Sets `*bad` when one is out of range.
bool Values(const std::string& value, float* out, int count, int wholeFrom, bool* bad)
{
    if (Numbers(value, out, count) != count) return false;
    for (int i = 0; i < count; ++i) {
        const bool ok = i >= wholeFrom ? out[i] >= -kAtlasMostPixels && out[i] <= kAtlasMostPixels
                                       : std::isfinite(out[i]);
        if (!ok) *bad = true;   // NaN fails both tests
    }
    return !*bad;
}

void FinishRegion(SkelAtlasRegion* r)
{
    if (!r || !r->page) return;
    if (r->originalWidth == 0) r->originalWidth = r->width;
    if (r->originalHeight == 0) r->originalHeight = r->height;
    const float pw = r->page->width > 0 ? float(r->page->width) : 1.0f;
    const float ph = r->page->height > 0 ? float(r->page->height) : 1.0f;
    const int w = r->rotate ? r->height : r->width, h = r->rotate ? r->width : r->height;
    r->u = float(r->x) / pw, r->v = float(r->y) / ph;
    r->u2 = float(r->x + w) / pw, r->v2 = float(r->y + h) / ph;
}

}  // namespace

void Skel_SetPageHooks(SkelPageCreateHook create, SkelPageDisposeHook dispose)
{
    g_PageCreate = create;
    g_PageDispose = dispose;
}

void SkelColour::Clamp()
{
    auto c = [](float& v) { v = v < 0 ? 0 : (v > 1 ? 1 : v); };
    c(r), c(g), c(b), c(a);
}

SkelAtlas::~SkelAtlas()
{
    for (SkelAtlasPage* p : pages) {
        if (g_PageDispose) g_PageDispose(p);
        delete p;
    }
    for (SkelAtlasRegion* r : regions) delete r;
}

SkelAtlasPage* SkelAtlas::AddPage(const char* name)
{
    auto* p = new SkelAtlasPage();
    p->name = name ? name : "";
    pages.push_back(p);
    return p;
}

SkelAtlasRegion* SkelAtlas::AddRegion(const char* name, SkelAtlasPage* page)
{
    auto* r = new SkelAtlasRegion();
    r->name = name ? name : "";
    r->page = page;
    regions.push_back(r);
    return r;
}

SkelAtlasRegion* SkelAtlas::FindRegion(const std::string& name) const
{
    for (SkelAtlasRegion* r : regions)
        if (r->name == name) return r;
    return nullptr;
}

SkelAtlas* SkelAtlas::FromText(const char* text, size_t length, const char* directory)
{
    if (!text) return nullptr;
    auto* atlas = new SkelAtlas();
    SkelAtlasPage* page = nullptr;
    SkelAtlasRegion* region = nullptr;
    bool pageOpen = false;     // the page's own key lines are being read
    auto finishPage = [&] {
        if (page && pageOpen) {
            if (g_PageCreate) g_PageCreate(page, directory ? directory : "");
        }
        pageOpen = false;
    };
    size_t at = 0;
    while (at <= length) {
        size_t end = at;
        while (end < length && text[end] != '\n') ++end;
        const std::string raw(text + at, end - at);
        at = end + 1;
        const std::string line = Trim(raw);
        if (line.empty()) {
            FinishRegion(region);
            region = nullptr;
            finishPage();
            page = nullptr;
            if (end >= length) break;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            if (!page) {
                page = atlas->AddPage(line.c_str());
                pageOpen = true;
            } else {
                FinishRegion(region);
                finishPage();
                region = atlas->AddRegion(line.c_str(), page);
            }
            continue;
        }
        const std::string key = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
        float n[4] = {};
        bool bad = false;
        if (!region) {
            if (page && key == "size" && Values(value, n, 2, 0, &bad)) page->width = int(n[0]), page->height = int(n[1]);
        } else if (key == "xy" && Values(value, n, 2, 0, &bad)) region->x = int(n[0]), region->y = int(n[1]);
        else if (key == "size" && Values(value, n, 2, 0, &bad)) region->width = int(n[0]), region->height = int(n[1]);
        else if (key == "bounds" && Values(value, n, 4, 0, &bad))
            region->x = int(n[0]), region->y = int(n[1]), region->width = int(n[2]), region->height = int(n[3]);
        else if (key == "orig" && Values(value, n, 2, 0, &bad))
            region->originalWidth = int(n[0]), region->originalHeight = int(n[1]);
        else if (key == "offset" && Values(value, n, 2, 2, &bad)) region->offsetX = n[0], region->offsetY = n[1];
        else if (key == "offsets" && Values(value, n, 4, 2, &bad))
            region->offsetX = n[0], region->offsetY = n[1], region->originalWidth = int(n[2]), region->originalHeight = int(n[3]);
        else if (key == "rotate") region->rotate = value == "true" || value == "90";
        if (bad) {
            Skel_SetLastError("Atlas value out of range: \"" + line + "\"");
            delete atlas;
            return nullptr;
        }
        if (end >= length) break;
    }
    FinishRegion(region);
    finishPage();
    if (atlas->pages.empty()) {
        Skel_SetLastError("The atlas holds no page");
        delete atlas;
        return nullptr;
    }
    // Page sizes may come from the hook (the image's size): texture coordinates follow them.
    for (SkelAtlasRegion* r : atlas->regions) FinishRegion(r);
    return atlas;
}

// GIF writer and its colour quantiser (design note in the header).
#include "Files/Graphics/Graphics_GIFWriter.h"

#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/IO/Buffer_Files.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/Graphics_FunctionsM.h"
#include "Platform/MemoryManager.h"

#include <gif_lib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

// ---- Fixed palette -----------------------------------------------------------------------------

int GifPalette_Index(int red, int green, int blue)
{
    // Packs three bits of red, three of green and two of blue into one byte. For (255, 128, 64)
    // the steps are 7, 4 and 1, so the index is 224 + 16 + 1 = 241. Channels must be 0..255 for
    // the result to fit a byte.
    return (red * 8 / 256) * 32 + (green * 8 / 256) * 4 + blue * 4 / 256;
}

void GifPalette_Colour(int index, uint8_t* red, uint8_t* green, uint8_t* blue)
{
    // Undoes the packing and takes the middle of each step, so a round trip is approximate: 241
    // splits into 7, 4, 1 and gives (239, 143, 95), and index 0 gives (15, 15, 31) rather than
    // black.
    const int r = index / 32, g = index / 4 % 8, b = index % 4;
    *red = uint8_t(std::floor((r + 0.5) * 255.0 / 8.0));
    *green = uint8_t(std::floor((g + 0.5) * 255.0 / 8.0));
    *blue = uint8_t(std::floor((b + 0.5) * 255.0 / 4.0));
}

// ---- NeuQuant ----------------------------------------------------------------------------------
// Dekker's self-organising map in its floating-point form: 256 neurons in blue, green, red, three
// of them reserved (black, white, the background). Each sampled pixel pulls the winning neuron
// and its neighbours within the radius towards itself; frequencies and biases keep every neuron
// in use. Learning rate and radius shrink over 100 cycles.

namespace {

constexpr int kNetSize = 256;
constexpr int kSpecials = 3;
constexpr int kCycles = 100;
constexpr int kSampleFactor = 30;
// The radius is kept with six fraction bits so that it can shrink by less than a whole neuron per
// cycle.
constexpr int kRadiusBiasShift = 6;
constexpr int kInitRadius = 32;
constexpr int kInitBiasRadius = kInitRadius << kRadiusBiasShift;   // 2048
constexpr int kRadiusDecrease = 30;
constexpr int kAlphaBiasShift = 10;
constexpr int kInitAlpha = 1 << kAlphaBiasShift;                   // 1024
constexpr double kGamma = 1024.0;
constexpr double kBeta = 1.0 / 1024.0;
// Equals 1: the bias a neuron loses each time it is the nearest one.
constexpr double kBetaGamma = kBeta * kGamma;
constexpr int kRadBiasShift = 8;
constexpr double kAlphaRadBias = double(1 << (kAlphaBiasShift + kRadBiasShift));

// Works directly on the quantiser's network through a reference, so the trained neurons outlive
// this object. Prime must run before Learn, since the frequencies and biases carry over from one
// sample to the next.
struct Learner {
    double (&net)[256][3];
    double freq[kNetSize];
    double bias[kNetSize];
    double radpower[kInitRadius];

    void Prime()
    {
        net[0][0] = net[0][1] = net[0][2] = 0.0;
        net[1][0] = net[1][1] = net[1][2] = 255.0;
        // The trainable neurons start as an even grey ramp. Entry 2 is left alone here because
        // Learn fills it from the first sample.
        for (int i = kSpecials; i < kNetSize; ++i)
            net[i][0] = net[i][1] = net[i][2] = double(i - kSpecials) * 255.0 / double(kNetSize - kSpecials);
        for (int i = 0; i < kNetSize; ++i) {
            freq[i] = 1.0 / kNetSize;
            bias[i] = 0.0;
        }
    }

    int Special(double b, double g, double r) const
    {
        // Exact comparison works because the reserved neurons hold whole byte values and training
        // never moves them.
        for (int i = 0; i < kSpecials; ++i)
            if (net[i][0] == b && net[i][1] == g && net[i][2] == r) return i;
        return -1;
    }

    // Finds two winners in one pass: the nearest neuron, which is charged for winning, and the
    // nearest after subtracting bias, which is returned for training. A neuron that seldom wins
    // gathers bias until it is chosen even for a distant colour.
    int Contest(double b, double g, double r)
    {
        double bestd = DBL_MAX, bestbiasd = DBL_MAX;
        int bestpos = kSpecials, bestbiaspos = kSpecials;
        for (int i = kSpecials; i < kNetSize; ++i) {
            const double dist = std::fabs(net[i][0] - b) + std::fabs(net[i][1] - g) + std::fabs(net[i][2] - r);
            if (dist < bestd) bestd = dist, bestpos = i;
            const double biasdist = dist - bias[i];
            if (biasdist < bestbiasd) bestbiasd = biasdist, bestbiaspos = i;
            const double betafreq = kBeta * freq[i];
            freq[i] -= betafreq;
            // Beta times gamma is 1, so every trainable neuron gains its old frequency as bias,
            // about 0.0039 at the start, while the nearest one then loses 1.
            bias[i] += betafreq * kGamma;
        }
        freq[bestpos] += kBeta;
        bias[bestpos] -= kBetaGamma;
        return bestbiaspos;
    }

    // Moves the neuron by the fraction alpha / 1024 of its distance to the pixel; at the initial
    // alpha of 1024 it lands exactly on the pixel.
    void AlterSingle(double alpha, int i, double b, double g, double r)
    {
        net[i][0] -= alpha * (net[i][0] - b) / kInitAlpha;
        net[i][1] -= alpha * (net[i][1] - g) / kInitAlpha;
        net[i][2] -= alpha * (net[i][2] - r) / kInitAlpha;
    }

    void AlterNeighbours(int rad, int i, double b, double g, double r)
    {
        // Both limits are exclusive, which keeps the reserved neurons 0..2 and the end of the
        // array out of reach. With i = 5 and rad = 32, lo is 2 and hi is 37, so neurons 4 and 3
        // and 6..36 move.
        const int lo = std::max(i - rad, kSpecials - 1), hi = std::min(i + rad, kNetSize);
        int j = i + 1, k = i - 1, m = 1;
        while (j < hi || k > lo) {
            // One weight serves both sides at the same distance. The distance stays below rad, so
            // the index stays within the 32 entries.
            const double a = radpower[m++];
            if (j < hi) {
                double* p = net[j++];
                p[0] -= a * (p[0] - b) / kAlphaRadBias;
                p[1] -= a * (p[1] - g) / kAlphaRadBias;
                p[2] -= a * (p[2] - r) / kAlphaRadBias;
            }
            if (k > lo) {
                double* p = net[k--];
                p[0] -= a * (p[0] - b) / kAlphaRadBias;
                p[1] -= a * (p[1] - g) / kAlphaRadBias;
                p[2] -= a * (p[2] - r) / kAlphaRadBias;
            }
        }
    }

    void RadPowers(int rad, int alpha)
    {
        // The pull falls off with the square of the distance. With alpha 1024 and rad 32, a
        // neighbour 16 away gets 1024 * 192 = 196608, which is 0.75 of the way after division by
        // kAlphaRadBias. A rad of 0 skips the loop and so the division by zero.
        for (int i = 0; i < rad && i < kInitRadius; ++i)
            radpower[i] = double(alpha) * (double((rad * rad - i * i) * (1 << kRadBiasShift)) / double(rad * rad));
    }

    void Learn(const uint8_t* rgba, int count)
    {
        // The step is a prime that does not divide the pixel count, so the walk scatters over the
        // image and does not revisit a pixel before it has seen all of them. The last choice is
        // reached only when the other three primes all divide the count.
        const int step = count % 499 ? 499 : count % 491 ? 491 : count % 487 ? 487 : 503;
        const int samples = count / kSampleFactor;
        // Samples per cycle, at least 1 so that the modulo below is valid. 10000 pixels give 333
        // samples and a delta of 3; 503 pixels give 16 samples, hence only 16 decay steps.
        const int delta = std::max(samples / kCycles, 1);
        const int alphaDecrease = 30 + (kSampleFactor - 1) / 3;
        int alpha = kInitAlpha, radius = kInitBiasRadius;
        int rad = radius >> kRadiusBiasShift;
        // A radius of 1 covers no neighbour, so it is treated as none.
        if (rad <= 1) rad = 0;
        RadPowers(rad, alpha);
        int64_t pos = 0;
        for (int i = 0; i < samples; ++i) {
            const uint8_t* p = rgba + pos * 4;
            const double r = p[0], g = p[1], b = p[2];
            if (i == 0) {   // the background entry is the first sampled pixel
                net[2][0] = b, net[2][1] = g, net[2][2] = r;
            }
            // A pixel that equals a reserved colour already has an exact entry and trains nothing.
            // This includes the first sample, which has just become entry 2.
            if (Special(b, g, r) < 0) {
                const int j = Contest(b, g, r);
                AlterSingle(alpha, j, b, g, r);
                if (rad) AlterNeighbours(rad, j, b, g, r);
            }
            pos += step;
            while (pos >= count) pos -= count;
            // Alpha and radius decay by integer fractions: the first time alpha goes from 1024 to
            // 998 and radius from 2048 to 1980, which makes rad 30. The weights depend on both and
            // must be rebuilt with them.
            if ((i + 1) % delta == 0) {
                alpha -= alpha / alphaDecrease;
                radius -= radius / kRadiusDecrease;
                rad = radius >> kRadiusBiasShift;
                if (rad <= 1) rad = 0;
                RadPowers(rad, alpha);
            }
        }
    }
};

uint8_t Channel(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

} // namespace

void GifQuantiser::Learn(const uint8_t* rgba, int count)
{
    Learner l{network, {}, {}, {}};
    l.Prime();
    l.Learn(rgba, count);
    for (int i = 0; i < kNetSize; ++i) {
        // The network is ordered blue, green, red and the palette red, green, blue, hence the
        // swapped indices.
        palette[i][0] = Channel(network[i][2]);
        palette[i][1] = Channel(network[i][1]);
        palette[i][2] = Channel(network[i][0]);
    }
}

// The nearest entry by the sum of channel differences; ties go to the lower index.
int GifQuantiser::Map(int red, int green, int blue) const
{
    // The start value exceeds the largest possible distance, 3 * 255 = 765, so entry 0 is always
    // taken first.
    int best = 0, bestDist = 1 << 30;
    for (int i = 0; i < kNetSize; ++i) {
        const int d = std::abs(palette[i][0] - red) + std::abs(palette[i][1] - green) + std::abs(palette[i][2] - blue);
        if (d < bestDist) bestDist = d, best = i;
    }
    return best;
}

// ---- The GIF table -----------------------------------------------------------------------------

namespace {

// One image, already reduced to palette indices: the raster holds width * height bytes of the
// owning GIF, row by row.
struct GifFrame {
    std::vector<GifByteType> raster;
    std::vector<GifColorType> colours;   // the frame's own map; empty: the global one
    int delay;
};

// Frames are only collected here; nothing is encoded until Finish. The object owns its encoder
// and, until Finish hands it over, its buffer.
struct OpenGif {
    GifFileType* encoder;
    int buffer;
    int width, height;
    // An index into the fixed palette, not a colour.
    int background;
    std::vector<GifFrame> frames;
};

// A GIF that is never saved keeps its slot, encoder and buffer until the game ends (Gif_CloseAll).
std::vector<OpenGif*>& g_Gifs = *new std::vector<OpenGif*>();

// The encoder's output callback. UserData carries the buffer id itself, not a pointer, so a buffer
// that no longer exists gives 0 bytes written, which the encoder sees as a failed write.
int WriteToBuffer(GifFileType* gif, const GifByteType* bytes, int count)
{
    IBuffer* b = Buffer_Get(int(intptr_t(gif->UserData)));
    return b ? b->Write(bytes, 1, count) : 0;
}

// Gives null both for ids out of range and for slots already freed.
OpenGif* Lookup(int id) { return id >= 0 && size_t(id) < g_Gifs.size() ? g_Gifs[size_t(id)] : nullptr; }

std::vector<GifColorType> FixedPalette()
{
    std::vector<GifColorType> colours(256);
    for (int i = 0; i < 256; ++i) GifPalette_Colour(i, &colours[i].Red, &colours[i].Green, &colours[i].Blue);
    return colours;
}

// Writes screen, every frame (looping block, timing block, image) and trailer, and closes the
// encoder. The buffer stays; the slot is freed.
int Finish(int id)
{
    OpenGif* g = Lookup(id);
    if (!g) return -1;
    GifFileType* gif = g->encoder;
    // Must come before the screen descriptor, which writes the version header; the extension
    // blocks below need the 89a format.
    EGifSetGifVersion(gif, true);
    std::vector<GifColorType> global = FixedPalette();
    ColorMapObject* globalMap = GifMakeMapObject(256, global.data());
    bool ok = EGifPutScreenDesc(gif, g->width, g->height, 8, g->background, globalMap) == GIF_OK;
    // The encoder keeps its own copy of a colour map, so this one can be freed at once; the same
    // holds for each frame's map.
    GifFreeMapObject(globalMap);
    for (const GifFrame& f : g->frames) {
        if (!ok) break;
        // Sub-block id 1, then a 16-bit loop count of 0, which means repeat forever.
        static const GifByteType kLoop[3] = {1, 0, 0};
        // No disposal method, no wait for user input, and the delay in hundredths of a second as
        // the format defines it.
        GraphicsControlBlock gcb{0, false, f.delay, NO_TRANSPARENT_COLOR};
        GifByteType control[4];
        EGifGCBToExtension(&gcb, control);
        // The control block has to come directly before the image it times, so it is written last
        // in this chain. The first failure stops the chain and all later frames.
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, kLoop) == GIF_OK &&
             EGifPutExtensionTrailer(gif) == GIF_OK && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
        ColorMapObject* own = f.colours.empty() ? nullptr : GifMakeMapObject(256, f.colours.data());
        // A null map makes the image use the global palette, which is what frames indexed by
        // GifPalette_Index rely on.
        ok = ok && EGifPutImageDesc(gif, 0, 0, g->width, g->height, false, own) == GIF_OK;
        if (own) GifFreeMapObject(own);
        for (int row = 0; ok && row < g->height; ++row)
            ok = EGifPutLine(gif, const_cast<GifByteType*>(&f.raster[size_t(row) * size_t(g->width)]), g->width) == GIF_OK;
    }
    int error = 0;
    // Writes the trailer through WriteToBuffer and frees the encoder, so the buffer must still
    // exist here.
    EGifCloseFile(gif, &error);
    const int buffer = g->buffer;
    delete g;
    // Frees the id for the next gif_open; until then Lookup treats it as closed.
    g_Gifs[size_t(id)] = nullptr;
    return buffer;
}

} // namespace

void F_GifOpen(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        RaiseRuntimeError("gif_open: must specify dimensions for gif");
        return;
    }
    const int width = KKGI32(args, 0), height = KKGI32(args, 1);
    size_t slot = 0;
    while (slot < g_Gifs.size() && g_Gifs[slot]) ++slot;
    // The table doubles when full (0, 1, 2, 4), and the new entries are null, so slot, equal to
    // the old size, is the first free one.
    if (slot == g_Gifs.size()) g_Gifs.resize(std::max<size_t>(1, g_Gifs.size() * 2), nullptr);
    const int buffer = Buffer_Create(16384, eBuffer_Grow, 1);
    int error = 0;
    // The buffer id travels as the user pointer that WriteToBuffer casts back.
    GifFileType* gif = buffer >= 0 ? EGifOpen(reinterpret_cast<void*>(intptr_t(buffer)), WriteToBuffer, &error) : nullptr;
    // The slot has not been filled yet, so undoing the buffer is all the cleanup needed.
    if (!gif) {
        if (buffer >= 0) Buffer_Delete(buffer);
        Result_SetReal(result, -1.0);
        return;
    }
    int background = 0;
    if (argc > 2) {
        const uint32_t c = uint32_t(KKGI32(args, 2));
        // Red is the lowest byte of the colour: 0x0000FF gives index 224.
        background = GifPalette_Index(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
    }
    g_Gifs[slot] = new OpenGif{gif, buffer, std::max(width, 1), std::max(height, 1), background, {}};
    Result_SetReal(result, double(slot));
}

void F_GifAddSurface(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Stays -1 when the GIF or the surface does not exist.
    Result_SetReal(result, -1.0);
    OpenGif* g = Lookup(KKGI32(args, 0));
    const int surface = KKGI32(args, 1);
    const int delay = KKGI32(args, 2);
    // The offset counts only when both coordinates are given.
    const int x = argc >= 5 ? KKGI32(args, 3) : 0, y = argc >= 5 ? KKGI32(args, 4) : 0;
    const bool quantise = argc >= 6 ? KKGI32(args, 5) != 0 : true;
    if (!g || !Surface_Exists(surface)) return;
    Result_SetReal(result, 0.0);
    const int sw = Surface_GetWidth(surface), sh = Surface_GetHeight(surface);
    uint8_t* pixels = GR_D3D_ReadTexturePixels(GR_Texture_GetGPUTexture(Surface_GetTexture(surface)), 0, 0, sw, sh);
    if (!pixels) return;
    // Releases the pixels on every way out, including the error return below.
    std::unique_ptr<uint8_t, void (*)(uint8_t*)> hold(pixels, [](uint8_t* p) { MemoryManager::Free(p); });
    const int w = g->width, h = g->height;
    // Starts as all background, which remains wherever the fixed-palette branch finds no surface
    // pixel.
    GifFrame frame{std::vector<GifByteType>(size_t(w) * size_t(h), GifByteType(g->background)), {}, delay};
    // The offset is a position in the surface: GIF pixel (i, j) reads surface pixel (x + i, y +
    // j). With x = -5, the first five columns lie outside. The pointer from at is valid only where
    // inside holds.
    auto inside = [&](int i, int j) { return x + i >= 0 && y + j >= 0 && x + i < sw && y + j < sh; };
    auto at = [&](int i, int j) { return pixels + (size_t(y + j) * size_t(sw) + size_t(x + i)) * 4; };
    // This branch leaves frame.colours empty, which tells Finish to use the global palette.
    if (!quantise) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                if (inside(i, j)) {
                    const uint8_t* p = at(i, j);
                    frame.raster[size_t(j) * size_t(w) + size_t(i)] = GifByteType(GifPalette_Index(p[0], p[1], p[2]));
                }
    } else {
        // Points outside the surface are black.
        std::vector<uint8_t> area(size_t(w) * size_t(h) * 4, 0);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                if (inside(i, j)) std::memcpy(&area[(size_t(j) * size_t(w) + size_t(i)) * 4], at(i, j), 4);
        // Learning needs at least as many pixels as its largest step: 20 x 25 = 500 is refused, 21
        // x 24 = 504 is accepted. No frame has been added at this point.
        if (w * h < 503) {
            RaiseRuntimeError("Gif too small");
            return;
        }
        // Every quantised frame trains afresh and carries its own 256 colours.
        auto q = std::make_unique<GifQuantiser>();
        q->Learn(area.data(), w * h);
        frame.colours.resize(256);
        for (int i = 0; i < 256; ++i)
            frame.colours[i] = {q->palette[i][0], q->palette[i][1], q->palette[i][2]};
        // Map returns positions in q->palette, so the colours above must be copied in the same
        // order.
        for (size_t k = 0; k < size_t(w) * size_t(h); ++k)
            frame.raster[k] = GifByteType(q->Map(area[k * 4], area[k * 4 + 1], area[k * 4 + 2]));
    }
    g->frames.push_back(std::move(frame));
}

void F_GifSave(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Result_SetReal(result, -1.0);
    const int id = KKGI32(args, 0);
    if (!Lookup(id)) return;
    // Read the arguments before Finish, which ends the GIF.
    const char* name = KKGS(args, 1);
    // Closing the encoder first puts the trailer into the buffer, so the file is saved complete.
    // The buffer was only a staging area and is deleted afterwards.
    const int buffer = Finish(id);
    if (IBuffer* b = Buffer_Get(buffer)) Buffer_SaveFile(b, name, 0, -1);
    Buffer_Delete(buffer);
    Result_SetReal(result, 0.0);
}

void F_GifSaveBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Result_SetReal(result, -1.0);
    const int id = KKGI32(args, 0);
    if (!Lookup(id)) return;
    // The buffer is not deleted: its id goes to the caller, and since the slot is now empty
    // Gif_CloseAll will not touch it either.
    Result_SetReal(result, Finish(id));
}

void Gif_CloseAll()
{
    for (OpenGif* g : g_Gifs) {
        if (!g) continue;
        int error = 0;
        // Close before deleting the buffer, because closing still writes to it. The collected
        // frames are dropped without being encoded.
        EGifCloseFile(g->encoder, &error);
        Buffer_Delete(g->buffer);
        delete g;
    }
    // Empties the table, so ids start again at 0.
    g_Gifs.clear();
}

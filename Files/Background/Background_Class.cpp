// Backgrounds and tilesets (design in the header).
#include "Files/Background/Background_Class.h"

#include "Files/Data/Data_Block.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/TBitmap.h"
#include "Files/Data/Data_File.h"

#include <cstring>

namespace {
// Holds a background's image, flags and tile table, and passes its draws to the graphics layer.
// Data reaches it in one of two ways: LoadFromChunk points into the game data block, or SetBitmap,
// CreateTexture and InitTexturePage are called in that order for pixels made at run time.
// m_ownsEntry tells the two apart and decides whether the page entry may be deleted. Clear brings
// the object back to its empty state and serves both the destructor and a reload.
constexpr float kDegToRad = 3.1415927f / 180.0f;
} // namespace

CBackground::~CBackground() { Clear(); }

// Background entry: +0 name, +4 transparent, +8 smooth, +12 preload, +16 page entry offset (0 none),
// +20 tileset marker; with a marker above 1 in a current-generation game: +24 tile width, +28 tile
// height, +32 horizontal and +36 vertical separator, +40 columns, +44 frame count, +48 tile count,
// +52 unused, +56 u64 frame length (microseconds), +64 tile count x frame count u32 tile ids.
bool CBackground::LoadFromChunk(const DataBlock& block, uint64_t offset)
{
    // Everything is read into locals first and the members are written after the last check, so a
    // damaged entry leaves the background unchanged.
    uint32_t transparent, smooth, preload, entryOffset, marker;
    if (!block.U32(offset + 4, &transparent) || !block.U32(offset + 8, &smooth) || !block.U32(offset + 12, &preload) ||
        !block.U32(offset + 16, &entryOffset) || !block.U32(offset + 20, &marker))
        return false;
    const uint8_t* entry = nullptr;
    if (entryOffset != 0 && !(entry = block.Bytes(entryOffset, sizeof(TPageEntry)))) return false;

    int32_t tile[7] = {};
    uint64_t frameLength = 0;
    const uint8_t* frames = nullptr;
    const bool tileset = marker > 1 && g_CurrentGeneration;
    if (tileset) {
        // Reads the seven consecutive fields from +24 (i = 0) to +48 (i = 6).
        for (int i = 0; i < 7; ++i)
            if (!block.I32(offset + 24 + uint64_t(i) * 4, &tile[i])) return false;
        if (!block.U64(offset + 56, &frameLength)) return false;
        const int32_t frameCount = tile[5], tileCount = tile[6];
        // Negative counts must be refused before the casts below, which would turn -1 into a huge
        // unsigned number.
        if (frameCount < 0 || tileCount < 0) return false;
        // The product is taken in 64 bits, where two non-negative 32-bit counts times 4 cannot
        // wrap. For example 4 tiles with 3 frames need 48 bytes.
        frames = block.Bytes(offset + 64, uint64_t(frameCount) * uint64_t(tileCount) * 4);
        if (!frames) return false;
    }

    // Drops what an earlier load or bitmap left; it also zeroes the tileset fields, which stay 0
    // when the entry is no tileset.
    Clear();
    m_transparent = transparent != 0;
    m_smooth = smooth != 0;
    m_preload = preload != 0;
    // The page entry stays in the data block, which the loader holds in writable memory for the
    // life of the game; the draws may normalise its zero sizes in place.
    m_entry = reinterpret_cast<TPageEntry*>(const_cast<uint8_t*>(entry));
    m_ownsEntry = false;
    if (m_entry) {
        TPageEntry e;
        // Copied out rather than read through the pointer, because the entry may sit at an
        // unaligned offset in the block.
        std::memcpy(&e, entry, sizeof e);
        m_width = e.boundingWidth;
        m_height = e.boundingHeight;
    }
    if (tileset) {
        m_tileWidth = tile[0];
        m_tileHeight = tile[1];
        m_horizontalSeparator = tile[2];
        m_verticalSeparator = tile[3];
        m_tileColumns = tile[4];
        m_frameCount = tile[5];
        m_tileCount = tile[6];
        m_frameLength = frameLength;
        m_frames = frames;
    }
    return true;
}

void CBackground::Clear()
{
    delete m_bitmap;
    m_bitmap = nullptr;
    // An entry from the game data belongs to the block, so deleting it here would corrupt memory
    // that was not allocated on its own.
    if (m_ownsEntry) delete m_entry;
    m_entry = nullptr;
    m_ownsEntry = false;
    FreeTexture();
    m_width = m_height = 0;
    m_transparent = m_smooth = m_preload = false;
    m_tileWidth = m_tileHeight = m_horizontalSeparator = m_verticalSeparator = 0;
    m_tileColumns = m_frameCount = m_tileCount = 0;
    m_frameLength = 0;
    m_frames = nullptr;
}

void CBackground::SetBitmap(IBitmap* bitmap)
{
    // Setting the same bitmap again must do nothing; otherwise it would be deleted and then kept
    // as a dangling pointer.
    if (bitmap == m_bitmap) return;
    delete m_bitmap;
    // Texture and page entry still show the old pixels until CreateTexture and InitTexturePage run
    // again.
    m_bitmap = bitmap;
}

void CBackground::CreateTexture()
{
    // The old texture is released first, since its id is about to be overwritten and could not be
    // freed afterwards.
    FreeTexture();
    m_texture = GR_Texture_CreateFromBitmap(m_bitmap);
    if (m_texture >= 0 && m_preload) GR_Texture_Preload(m_texture);
}

void CBackground::InitTexturePage()
{
    // A loaded entry is kept. An owned one is rebuilt, because the bitmap size or the texture id
    // may have changed since.
    if (m_entry && !m_ownsEntry) return;
    if (m_ownsEntry) delete m_entry;
    const auto w = int16_t(m_bitmap ? m_bitmap->GetWidth() : 0);
    const auto h = int16_t(m_bitmap ? m_bitmap->GetHeight() : 0);
    // Source, target and bounding sizes are all the bitmap's, so nothing is cropped or scaled. The
    // texture id is copied in, which is why CreateTexture must come first.
    m_entry = new TPageEntry{0, 0, w, h, 0, 0, w, h, w, h, int16_t(m_texture)};
    m_ownsEntry = true;
}

void CBackground::FreeTexture()
{
    if (m_texture >= 0) GR_Texture_Free(m_texture);
    // Resetting to -1 makes a repeated call harmless, which Clear relies on after an earlier
    // FreeTexture.
    m_texture = -1;
}

uint32_t CBackground::GetFrame(int32_t tile, int32_t frame) const
{
    // Backgrounds that are no tileset have a null m_frames and answer 0 here as well.
    if (!m_frames || tile < 0 || tile >= m_tileCount || frame < 0 || frame >= m_frameCount) return 0;
    uint32_t id;
    // A tile's frames lie next to each other. With 4 frames per tile, tile 2 frame 1 is id 2 x 4 +
    // 1 = 9, at byte 36; memcpy copes with an unaligned table.
    std::memcpy(&id, m_frames + (uint64_t(tile) * uint64_t(m_frameCount) + uint64_t(frame)) * 4, 4);
    return id;
}

bool CBackground::DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale,
                              float yscale, float rotation, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                              float alpha) const
{
    // Callers give degrees and the graphics functions are handed radians, so 180 becomes about
    // 3.1415927.
    const float angle = rotation * kDegToRad;
    if (m_entry)
        return GR_Texture_DrawGeneralTPE(m_entry, left, top, width, height, x, y, xscale, yscale, angle, c1, c2, c3,
                                         c4, alpha);
    return GR_Texture_DrawGeneral(m_texture, left, top, width, height, x, y, xscale, yscale, angle, c1, c2, c3, c4,
                                  alpha);
}

bool CBackground::DrawPart(float left, float top, float width, float height, float x, float y, float xscale,
                           float yscale, uint32_t colour, float alpha) const
{
    if (m_entry) return GR_Texture_DrawPartTPE(m_entry, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
    return GR_Texture_DrawPart(m_texture, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
}

bool CBackground::DrawTiled(float x, float y, float xscale, float yscale, bool tileX, bool tileY, float viewLeft,
                            float viewTop, float viewWidth, float viewHeight, uint32_t colour, float alpha) const
{
    if (m_entry)
        return GR_Texture_DrawTiledTPE(m_entry, 0, 0, x, y, xscale, yscale, tileX, tileY, viewLeft, viewTop,
                                       viewWidth, viewHeight, colour, alpha);
    return GR_Texture_DrawTiled(m_texture, 0, 0, x, y, xscale, yscale, tileX, tileY, viewLeft, viewTop, viewWidth,
                                viewHeight, colour, alpha);
}

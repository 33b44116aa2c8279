// One background: an image resource that rooms draw, and in current-generation games also a
// tileset, a grid of equally sized tiles cut from the image with optional animation frames.
//
// A loaded background only points at its texture-page entry inside the game data block (not
// owned) and has no texture of its own (-1). A background built from pixels at run time holds a
// bitmap; CreateTexture makes its texture and InitTexturePage an owned page entry covering the
// whole bitmap. Each draw goes through the page entry when there is one, else through the texture.
#pragma once

#include "Files/Graphics/Graphics_Texture.h"

#include <cstdint>

struct DataBlock;
struct IBitmap;

// What a background draws from: its page entry, or (without one) its texture id.
struct BackgroundTexture {
    TPageEntry* entry;
    int32_t textureId;
};

class CBackground {
public:
    CBackground() = default;
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    // Fills the background from the entry at `offset` (layout in Background_Main.h); false when a
    // field, the page entry or the frame table lies outside the block.
    bool LoadFromChunk(const DataBlock& block, uint64_t offset);
    void Clear();                       // no bitmap, owned entry or texture; sizes, flags, tileset 0

    // ---- Textures ----------------------------------------------------------------------------
    void SetBitmap(IBitmap* bitmap);    // takes ownership (run-time backgrounds)
    void CreateTexture();               // from the bitmap (-1 without one); preloads when asked
    void InitTexturePage();             // an owned entry over the whole bitmap, unless loaded
    void FreeTexture();

    // ---- Attributes --------------------------------------------------------------------------
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    bool GetTransparent() const { return m_transparent; }
    bool GetSmooth() const { return m_smooth; }
    bool GetPreload() const { return m_preload; }
    BackgroundTexture GetTexture() const { return {m_entry, m_texture}; }
    // The texture id drawn with: the page entry's texture page, else the background's own texture.
    int32_t GetTextureId() const { return m_entry ? m_entry->texturePage : m_texture; }
    bool OwnsEntry() const { return m_ownsEntry; }

    // ---- Tileset -----------------------------------------------------------------------------
    int32_t GetTileWidth() const { return m_tileWidth; }
    int32_t GetTileHeight() const { return m_tileHeight; }
    int32_t GetTileHorizontalSeparator() const { return m_horizontalSeparator; }
    int32_t GetTileVerticalSeparator() const { return m_verticalSeparator; }
    int32_t GetTileColumns() const { return m_tileColumns; }
    int32_t GetFrameCount() const { return m_frameCount; }      // frames stored per tile
    int32_t GetTileCount() const { return m_tileCount; }
    uint64_t GetFrameLength() const { return m_frameLength; }   // microseconds
    // Frame k of tile t (the tile id shown), 0 outside the table.
    uint32_t GetFrame(int32_t tile, int32_t frame) const;

    // ---- Drawing (angles in degrees) ---------------------------------------------------------
    bool DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                     float rotation, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const;
    bool DrawPart(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                  uint32_t colour, float alpha) const;
    bool DrawTiled(float x, float y, float xscale, float yscale, bool tileX, bool tileY, float viewLeft,
                   float viewTop, float viewWidth, float viewHeight, uint32_t colour, float alpha) const;

private:
    int32_t m_width = 0, m_height = 0;
    bool m_transparent = false, m_smooth = false, m_preload = false;
    int32_t m_texture = -1;
    IBitmap* m_bitmap = nullptr;
    TPageEntry* m_entry = nullptr;
    bool m_ownsEntry = false;
    int32_t m_tileWidth = 0, m_tileHeight = 0;
    int32_t m_horizontalSeparator = 0, m_verticalSeparator = 0;
    int32_t m_tileColumns = 0, m_frameCount = 0, m_tileCount = 0;
    uint64_t m_frameLength = 0;
    const uint8_t* m_frames = nullptr;  // tile count x frame count u32 inside the game data block
};

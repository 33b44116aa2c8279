// Asset kinds: one small integer names the table an asset lives in. The asset lookup by name,
// the asset-tag store (which keys an asset as kind << 24 | index) and the resource built-ins share
// these codes.
#pragma once

#include <cstdint>

enum AssetKind : int32_t {
    kAssetKind_Object = 0,          // object type
    kAssetKind_Sprite = 1,
    kAssetKind_Sound = 2,
    kAssetKind_Room = 3,
    kAssetKind_Background = 4,      // the background table in older games
    kAssetKind_Path = 5,
    kAssetKind_Script = 6,
    kAssetKind_Font = 7,
    kAssetKind_TimeLine = 8,
    kAssetKind_Tileset = 9,         // the same background table in current-generation games
    kAssetKind_Shader = 10,
    kAssetKind_Sequence = 11,
    kAssetKind_AnimCurve = 12,
    kAssetKind_Last = kAssetKind_AnimCurve,
};

// The tag store's key of an asset: (kind << 24) | (index & 0xFFFFFF).
constexpr int32_t Asset_Key(int32_t index, int32_t kind)
{
    return int32_t((uint32_t(kind) << 24) | (uint32_t(index) & 0xFFFFFFu));
}
constexpr int32_t Asset_KeyIndex(int32_t key) { return int32_t(uint32_t(key) & 0xFFFFFFu); }
constexpr int32_t Asset_KeyKind(int32_t key) { return int32_t(uint32_t(key) >> 24); }

// Virtual keys: the slot table, the per-frame hit test, drawing and the game-save piece.
#include "Files/Run/Input_VirtualKey.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Graphics/DebugOverlay.h"
#include "Files/Graphics/Graphics_GUI.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/IO/IO_Main.h"

#include <cstring>
#include <vector>

namespace {

// Null until VirtualKey_CreateTable runs. g_slotCount bounds every search, hit test and save, and
// a load can leave it below the 128 slots that are allocated.
VirtualKey* g_slots = nullptr;
int g_slotCount = 0;
uint32_t g_previousHits = 0;

bool Active(const VirtualKey& k) { return (k.flags & VIRTUAL_KEY_ACTIVE) != 0; }

// Only sets flags and clears none, so a state already in the frame stays. With neither a hit nor a
// change nothing is written, and the first frame of a hit sets pressed without down.
void ApplyEdges(uint8_t* down, uint8_t* pressed, uint8_t* released, int index, bool hit, bool changed)
{
    if (hit && changed) pressed[index] = 1;
    else if (hit) down[index] = 1;
    else if (changed) released[index] = 1;
}

} // namespace

// A second call reuses the allocation and wipes it, and brings the count back to 128 after a load
// has lowered it.
void VirtualKey_CreateTable()
{
    if (g_slots == nullptr) g_slots = new VirtualKey[VIRTUAL_KEY_SLOTS];
    g_slotCount = VIRTUAL_KEY_SLOTS;
    std::memset(g_slots, 0, sizeof(VirtualKey) * VIRTUAL_KEY_SLOTS);
    for (int i = 0; i < VIRTUAL_KEY_SLOTS; ++i) g_slots[i].slotIndex = static_cast<int16_t>(i);
    // A bit kept from the old table would give a key newly added in that slot a release it had no
    // press for.
    g_previousHits = 0;
}

void VirtualKey_FreeTable()
{
    delete[] g_slots;
    g_slots = nullptr;
    g_slotCount = 0;
    g_previousHits = 0;
}

VirtualKey* VirtualKey_Slot(int index)
{
    return (g_slots != nullptr && index >= 0 && index < g_slotCount) ? &g_slots[index] : nullptr;
}

int VirtualKey_SlotCount() { return g_slotCount; }

// The lowest free index wins, so the handle of a deleted key can later name a new one.
int VirtualKey_FindFree()
{
    for (int i = 0; i < g_slotCount; ++i)
        if (g_slots[i].flags == 0) return i;
    return -1;
}

void VirtualKey_Free(int index)
{
    if (VirtualKey* k = VirtualKey_Slot(index)) k->flags = 0;
}

void VirtualKey_ClearAll()
{
    for (int i = 0; i < g_slotCount; ++i) g_slots[i].flags = 0;
}

int VirtualKey_Add(int x, int y, int width, int height, int key)
{
    const int i = VirtualKey_FindFree();
    if (i < 0) return -1;
    VirtualKey& k = g_slots[i];
    k.left = x;
    k.top = y;
    k.width = width;
    k.height = height;
    // The right and bottom edges lie outside the key: x 10 with width 20 gives right 30, and the
    // hit test accepts 10 to 29.
    k.right = x + width;
    k.bottom = y + height;
    k.key = key;
    k.reserved[0] = k.reserved[1] = 0;
    k.button = 0;
    k.flags = VIRTUAL_KEY_ACTIVE;
    return i + 1;
}

// Handle 0, or the -1 of a failed add, turns into a negative index that VirtualKey_Slot refuses. A
// slot that is already free still returns true.
bool VirtualKey_Delete(int handle)
{
    if (VirtualKey_Slot(handle - 1) == nullptr) return false;
    VirtualKey_Free(handle - 1);
    return true;
}

bool VirtualKey_Show(int handle)
{
    VirtualKey* k = VirtualKey_Slot(handle - 1);
    if (k == nullptr) return false;
    k->flags |= VIRTUAL_KEY_SHOWN;
    return true;
}

bool VirtualKey_Hide(int handle)
{
    VirtualKey* k = VirtualKey_Slot(handle - 1);
    if (k == nullptr) return false;
    // The active bit stays set, so a hidden key goes on reacting to contacts.
    k->flags &= static_cast<uint16_t>(~VIRTUAL_KEY_SHOWN);
    return true;
}

void VirtualKey_Update()
{
    if (g_slots == nullptr) return;

    // 1. Contacts in GUI space against the active slots.
    uint32_t hits = 0;
    // Elements 12 and 13 are the translation. With a scale of 0.5 and no translation, a contact at
    // (300, 200) tests as (150, 100); the casts drop the fraction toward zero.
    const float* m = g_InverseGUIMatrix.m;
    for (PointerRecord& r : g_InputBlockFrame.records) {
        // A negative state marks a contact. Once tested, its state is set to 0 in the shared frame
        // copy whether or not it hit a key, so each update needs a fresh snapshot: a second call
        // on the same one would see the keys released.
        if (r.state >= 0) continue;
        const float fx = static_cast<float>(r.x), fy = static_cast<float>(r.y);
        const int gx = static_cast<int>(fx * m[0] + fy * m[4] + m[12]);
        const int gy = static_cast<int>(fx * m[1] + fy * m[5] + m[13]);
        // The limit of 32 keeps the shift below the width of the mask. The loop does not stop at
        // the first match, so one contact on overlapping keys hits them all.
        for (int i = 0; i < g_slotCount && i < 32; ++i) {
            const VirtualKey& k = g_slots[i];
            if (Active(k) && gx >= k.left && gx < k.right && gy >= k.top && gy < k.bottom) hits |= 1u << i;
        }
        r.state = 0;
    }

    // 2-3. Edges of each active slot that has a bit.
    const uint32_t changed = hits ^ g_previousHits;
    FrameInput& f = g_FrameInput;
    for (int i = 0; i < g_slotCount && i < 32; ++i) {
        const VirtualKey& k = g_slots[i];
        // A slot freed while it was held is passed over, so its key gets neither down nor released
        // from here.
        if (!Active(k)) continue;
        const bool hit = (hits >> i) & 1, chg = (changed >> i) & 1;
        if (k.key != 0) {
            // A key code out of range is dropped here and does not fall through to the button
            // branch; the check also keeps the index inside the three arrays.
            if (k.key > 0 && k.key < IO_KEY_COUNT) ApplyEdges(f.down, f.pressed, f.released, k.key, hit, chg);
        } else if (k.button >= 1 && k.button <= IO_BUTTON_COUNT) {
            // A key without a key code stands for a button of the mouse; button 0 names none.
            FrameDevice& d0 = f.devices[0];
            ApplyEdges(d0.down, d0.pressed, d0.released, k.button, hit, chg);
        }
    }

    // 4.
    g_previousHits = hits;
}

void VirtualKey_DrawAll()
{
    if (g_slots == nullptr) return;
    // The vertices are reserved in one block of six per shown key, so this count and the drawing
    // loop must test the same flag.
    int shown = 0;
    for (int i = 0; i < g_slotCount; ++i)
        if (g_slots[i].flags & VIRTUAL_KEY_SHOWN) ++shown;
    if (shown == 0) return;

    const int windowW = Window_GetClientWidth(), windowH = Window_GetClientHeight();
    // A GUI size of 0 means that none was set, and the window size stands in for it.
    const float guiW = static_cast<float>(g_GUIWidth > 0 ? g_GUIWidth : windowW);
    const float guiH = static_cast<float>(g_GUIHeight > 0 ? g_GUIHeight : windowH);
    if (guiW <= 0 || guiH <= 0) return;
    int lbLeft = 0, lbTop = 0, lbRight = 0, lbBottom = 0;
    Window_GetLetterboxRect(&lbLeft, &lbTop, &lbRight, &lbBottom);

    // Window pixels through the overlay's 2D set-up, whatever projection the GUI pass left behind.
    DebugOverlay_Begin2D();
    auto* v = static_cast<SVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, nullptr, VF_DEFAULT_2D, shown * 6));
    // The 2D set-up has already begun, so it must be ended on this path too.
    if (v == nullptr) {
        DebugOverlay_End2D();
        return;
    }
    // Takes the bars to be equal on opposite sides. In a window 1280 wide with lbLeft 160 the span
    // is 960, so GUI x 320 of 640 lands at 320 / 640 * 960 + 160 = 640.
    const float spanX = static_cast<float>(windowW - 2 * lbLeft), spanY = static_cast<float>(windowH - 2 * lbTop);
    for (int i = 0; i < g_slotCount; ++i) {
        const VirtualKey& k = g_slots[i];
        if (!(k.flags & VIRTUAL_KEY_SHOWN)) continue;
        const float x1 = k.left / guiW * spanX + lbLeft, x2 = k.right / guiW * spanX + lbLeft;
        const float y1 = k.top / guiH * spanY + lbTop, y2 = k.bottom / guiH * spanY + lbTop;
        // Two triangles that share the diagonal from (x1, y1) to (x2, y2).
        const float corners[6][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x2, y2}, {x1, y2}, {x1, y1}};
        for (const auto& c : corners) *v++ = SVertex{0.0f, 0.0f, 0xFFFFFFFFu, c[0], c[1], 0.5f};
    }
    DebugOverlay_End2D();
}

// ---- Game-save piece --------------------------------------------------------------------------

namespace {

// The value travels as a double, which holds every int32 exactly; the buffer call reports success
// as 0.
bool Put(IBuffer* b, int type, int32_t v)
{
    RValue value;
    value = static_cast<double>(v);
    return b->WriteTyped(type, value) == 0;
}
bool PutS32(IBuffer* b, int32_t v) { return Put(b, eBuffer_S32, v); }

// On failure *out is left untouched.
bool Get(IBuffer* b, int type, int32_t* out)
{
    RValue value;
    if (b->ReadTyped(type, &value) != 0) return false;
    *out = RValue_ToInt32(&value);
    return true;
}
bool GetS32(IBuffer* b, int32_t* out) { return Get(b, eBuffer_S32, out); }

// One slot in the save: s16 flags, s16 slot index, then nine s32 (left, top, right, bottom,
// width, height, the two reserved words, key) and the s32 button, each a typed write (so the
// buffer's alignment applies to each).
constexpr int kSlotValues = 12;
// The order here must match SlotToValues and the w[] indices in IO_LoadVirtualKeys; changing one
// of them alone breaks saves.
constexpr int kSlotTypes[kSlotValues] = {eBuffer_S16, eBuffer_S16, eBuffer_S32, eBuffer_S32, eBuffer_S32, eBuffer_S32,
                                         eBuffer_S32, eBuffer_S32, eBuffer_S32, eBuffer_S32, eBuffer_S32, eBuffer_S32};

void SlotToValues(const VirtualKey& k, int32_t v[kSlotValues])
{
    const int32_t values[kSlotValues] = {k.flags, k.slotIndex, k.left, k.top, k.right, k.bottom, k.width, k.height,
                                         k.reserved[0], k.reserved[1], k.key, k.button};
    std::memcpy(v, values, sizeof values);
}

} // namespace

bool IO_SaveVirtualKeys(IBuffer* buffer)
{
    if (buffer == nullptr) return false;
    // Without a table the count is 0, and the piece is just the marker and a zero. The first
    // failed write stops all later ones.
    bool ok = PutS32(buffer, VIRTUAL_KEY_SAVE_MARKER) && PutS32(buffer, g_slotCount);
    for (int i = 0; ok && i < g_slotCount; ++i) {
        int32_t v[kSlotValues];
        SlotToValues(g_slots[i], v);
        for (int j = 0; ok && j < kSlotValues; ++j) ok = Put(buffer, kSlotTypes[j], v[j]);
    }
    return ok;
}

bool IO_LoadVirtualKeys(IBuffer* buffer)
{
    int32_t marker = 0;
    if (buffer == nullptr || !GetS32(buffer, &marker) || marker != VIRTUAL_KEY_SAVE_MARKER) return false;
    int32_t stored = 0;
    if (!GetS32(buffer, &stored) || stored < 0) return false;
    if (g_slots == nullptr) VirtualKey_CreateTable();

    // Read everything first: a save cut short leaves the table as it was. Slots beyond the
    // table's 128 are read past and dropped.
    std::vector<VirtualKey> loaded(g_slots, g_slots + VIRTUAL_KEY_SLOTS);
    for (int32_t i = 0; i < stored; ++i) {
        int32_t w[kSlotValues];
        for (int j = 0; j < kSlotValues; ++j)
            if (!Get(buffer, kSlotTypes[j], &w[j])) return false;
        // The skip comes after the twelve reads, so the buffer still ends up past the whole piece.
        if (i >= VIRTUAL_KEY_SLOTS) continue;
        VirtualKey& k = loaded[i];
        // The flags come back as a signed 16-bit value; the mask turns -1 into 65535.
        k.flags = static_cast<uint16_t>(static_cast<uint32_t>(w[0]) & 0xFFFF);
        k.slotIndex = static_cast<int16_t>(i);      // a slot's index is its place, whatever was stored
        k.left = w[2], k.top = w[3], k.right = w[4], k.bottom = w[5], k.width = w[6], k.height = w[7];
        k.reserved[0] = w[8], k.reserved[1] = w[9], k.key = w[10], k.button = w[11];
    }
    std::memcpy(g_slots, loaded.data(), sizeof(VirtualKey) * VIRTUAL_KEY_SLOTS);
    // A save of 40 slots leaves 40 in use although 128 are allocated; one of 200 is limited to
    // 128.
    g_slotCount = stored < VIRTUAL_KEY_SLOTS ? stored : VIRTUAL_KEY_SLOTS;
    return true;
}

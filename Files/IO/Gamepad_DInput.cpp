// The raw gamepad back-end: every controller the standard-pad layer does not serve, bound to one
// of 8 pool pads in slots 4-11 and polled once per frame. A controller whose GUID has a record in
// the mapping database is converted to the logical layout (17 buttons, 4 axes, then the raw inputs
// the mapping leaves unused); one without shows its raw buttons, axes and hats.
//
// Devices are described by an object table sorted by each object's offset in the fixed 272-byte
// state (axes 0-28, hats 32-44, buttons 48 on) and renumbered per kind in that order, so a
// device's inputs keep a stable order whatever order the layer lists them in.
#include "Files/IO/Gamepad_Class.h"

#include "Compat/Gamepad/PadDevices.h"
#include "Files/Code/Code_Console.h"
#include "Files/IO/Gamepad_Mapping.h"

#include <algorithm>
#include <cstring>

namespace {

// offset is the byte position in RawPadState and the sort key. index counts within one kind and is
// the position in the arrays that DInput_Poll fills.
struct DInputObject {
    int32_t offset;
    int32_t kind;                       // 0 button, 1 axis, 2 hat
    uint8_t index;
};

// Holds the opened device until Release gives it back. pad is borrowed from the pool and is null
// when no pad was free.
struct DInputDevice {
    DInputDevice* next = nullptr;
    PadGuid instanceGuid;
    PadGuid guid;                       // the mapping GUID
    RawPad* device = nullptr;
    RawPadState state{};
    std::string instanceName, productName;
    CGamepad* pad = nullptr;
    int32_t buttonCount = 0, hatCount = 0, axisCount = 0;
    DInputObject objects[256];
    int32_t objectCount = 0;
    int32_t sliderCount = 0;

    bool Setup();
};

constexpr int kPoolSize = 8;
// g_pool owns the pads and fixes their slot order; g_free is a stack of those not bound to a
// device.
CGamepad* g_pool[kPoolSize] = {};
CGamepad* g_free[kPoolSize] = {};
int g_freeCount = 0;
bool g_started = false;                 // the back-end's layer is up
DInputDevice* g_devices = nullptr;

CGamepad* PopPad() { return g_freeCount > 0 ? g_free[--g_freeCount] : nullptr; }
void PushPad(CGamepad* pad)
{
    if (pad && g_freeCount < kPoolSize) g_free[g_freeCount++] = pad;
}

// Controllers the standard-pad layer serves, by product GUID (vendor, product).
bool IsStandardPadProduct(const PadGuid& g)
{
    static constexpr uint16_t kProducts[3][2] = {{0x28DE, 0x11FF}, {0x045E, 0x02A1}, {0x045E, 0x028E}};
    if (std::memcmp(g.bytes + 8, "\0\0PIDVID", 8) != 0) return false;
    for (const auto& p : kProducts) {
        // The first four GUID bytes are read low byte first, so vendor 0x1234 and product 0x5678
        // compare as 0x56781234.
        const uint32_t first = uint32_t(p[1]) << 16 | p[0];
        uint32_t have = 0;
        for (int i = 0; i < 4; ++i) have |= uint32_t(g.bytes[i]) << (8 * i);
        if (have == first && !g.bytes[4] && !g.bytes[5] && !g.bytes[6] && !g.bytes[7]) return true;
    }
    return false;
}

// The mapping database's form of a vendor/product GUID: 03000000 vendor 0000 product 0...
PadGuid MappingGuid(const PadGuid& product)
{
    // A GUID without the PIDVID tail passes unchanged. Otherwise both numbers stay low byte first
    // and move apart: 34 12 78 56 in bytes 0-3 becomes 34 12 in bytes 4-5 and 78 56 in bytes 8-9.
    if (std::memcmp(product.bytes + 10, "PIDVID", 6) != 0) return product;
    PadGuid g;
    g.bytes[0] = 3;
    g.bytes[4] = product.bytes[0];
    g.bytes[5] = product.bytes[1];
    g.bytes[6] = product.bytes[6];
    g.bytes[7] = product.bytes[7];
    g.bytes[8] = product.bytes[2];
    g.bytes[9] = product.bytes[3];
    return g;
}

// The attached devices, newest enumerated first; false when the layer cannot list them.
bool Enumerate(DInputDevice** list)
{
    std::vector<RawPadInfo> infos;
    if (RawPad_Enumerate(&infos) < 0) return false;
    *list = nullptr;
    for (const RawPadInfo& info : infos) {
        // Slots 0-3 serve these; listing them here too would show one controller in two slots.
        if (IsStandardPadProduct(info.product)) continue;
        RawPad* device = RawPad_Create(info.instance);
        // A device that cannot be opened is left out, and the next enumeration tries it again.
        if (!device) continue;
        auto* d = new DInputDevice();
        d->instanceGuid = info.instance;
        d->instanceName = info.instanceName;
        d->productName = info.productName;
        d->device = device;
        d->guid = MappingGuid(info.product);
        d->next = *list;
        *list = d;
    }
    return true;
}

void Release(DInputDevice* d)
{
    // The pad bound to the record is not touched, so a caller that wants it reused has to push it
    // back.
    RawPad_Release(d->device);
    delete d;
}

void Bind(DInputDevice* d, CGamepad* pad)
{
    d->pad = pad;
    if (!pad) return;
    // The lookup comes first because the description prefers the mapping's name to the product
    // name. The pad is not connected yet; that waits for the first poll that reads the device.
    pad->SetMappingFromGUID(d->guid.bytes);
    pad->SetDescription(pad->mapping ? pad->mapping->name.c_str() : d->productName.c_str());
}

// Keeps the low 16 bits and extends their sign: 64536, or 0xFC18, comes out as -1000.
int32_t LowSigned(int32_t v) { return int32_t(int16_t(uint16_t(uint32_t(v) & 0xFFFF))); }

int32_t HatMask(uint32_t pov)
{
    // A low word of all ones means the hat is centred.
    if ((pov & 0xFFFF) == 0xFFFF) return 0;
    static constexpr int32_t kMasks[8] = {1, 3, 2, 6, 4, 12, 8, 9};
    // Angles are in hundredths of a degree. Adding 2250, half a sector, rounds to the nearest of
    // eight directions, and the modulo wraps around north: 35000 gives 1250 / 4500 = 0, so mask 1
    // for up, and 4500 gives 6750 / 4500 = 1, so mask 3 for up and right.
    return kMasks[((pov + 2250u) % 36000u) / 4500u];
}

void ApplyMapping(DInputDevice* d, const float* axes, const float* buttons, const int32_t* hats)
{
    CGamepad* pad = d->pad;
    const GamepadMapping* m = pad->mapping;
    // Room for the logical values plus each raw input. Setup stops at 256 objects, so the appended
    // tails fit.
    float outButtons[17 + 256], outAxes[4 + 256];
    for (int i = 0; i < 16; ++i)
        outButtons[i] = getMappedPadValueForMappingInput(m, i, axes, d->axisCount, buttons, d->buttonCount, hats, d->hatCount);
    // Input 28 is "back", which stands behind the axes in the name table and so lies outside the
    // loop over 0-15.
    outButtons[16] = getMappedPadValueForMappingInput(m, 28, axes, d->axisCount, buttons, d->buttonCount, hats, d->hatCount);
    // The inputs leftx, lefty, rightx and righty; the lookup tries their half entries itself.
    static constexpr int kAxes[4] = {16, 19, 22, 25};
    for (int i = 0; i < 4; ++i)
        outAxes[i] = getMappedPadValueForMappingInput(m, kAxes[i], axes, d->axisCount, buttons, d->buttonCount, hats, d->hatCount);
    uint8_t usedAxes[256], usedButtons[256];
    m->MarkRawAxes(usedAxes, d->axisCount);
    m->MarkRawButtons(usedButtons, d->buttonCount);
    // Raw inputs the mapping does not use are appended, so they stay reachable: 12 buttons of
    // which 10 are mapped give 17 + 2 = 19.
    int nb = 17, na = 4;
    for (int i = 0; i < d->buttonCount; ++i)
        if (!usedButtons[i]) outButtons[nb++] = buttons[i];
    for (int i = 0; i < d->axisCount; ++i)
        if (!usedAxes[i]) outAxes[na++] = axes[i];
    // The counts come first, since UpdateState copies as many values as the pad's counts say.
    pad->SetCounts(nb, na);
    pad->UpdateState(outButtons, outAxes);
}

} // namespace

bool DInputDevice::Setup()
{
    std::vector<RawPadObject> found;
    RawPad_EnumObjects(device, &found);
    buttonCount = hatCount = axisCount = objectCount = sliderCount = 0;
    for (const RawPadObject& o : found) {
        if (objectCount >= 256) break;
        DInputObject obj{0, 0, 0};
        if (o.type == kRawButton) {
            obj = {48 + buttonCount, 0, 0};
        } else if (o.type == kRawPov) {
            obj = {32 + 4 * hatCount, 2, 0};
        } else {
            static constexpr int32_t kOffsets[] = {0, 4, 8, 12, 16, 20};
            // The first two sliders take offsets 24 and 28. A third would get 32, where the hats
            // begin, and the offset test in DInput_Poll leaves its value at 0.
            if (o.axisKind == kAxisSlider) obj = {24 + 4 * sliderCount++, 1, 0};
            else if (o.axisKind <= kAxisRz) obj = {kOffsets[o.axisKind], 1, 0};
            else continue;
            // The range is 1000 to either side because the poll divides by 1000, and the device's
            // own dead zone is off because CGamepad applies one. An axis that refuses either
            // setting is dropped and not counted.
            if (!RawPad_SetAxisRange(device, o.id, -1000, 1000) || !RawPad_SetDeadZone(device, o.id, 0)) continue;
        }
        if (obj.kind == 0) ++buttonCount;
        else if (obj.kind == 1) ++axisCount;
        else ++hatCount;
        objects[objectCount++] = obj;
    }
    // If the layer lists a slider, then X, then Y, their offsets 24, 0 and 4 sort to X, Y, slider,
    // which become axes 0, 1 and 2. The stable sort keeps the listed order where two offsets are
    // equal.
    std::stable_sort(objects, objects + objectCount, [](const DInputObject& a, const DInputObject& b) { return a.offset < b.offset; });
    uint8_t next[3] = {0, 0, 0};
    for (int i = 0; i < objectCount; ++i) objects[i].index = next[objects[i].kind]++;
    return true;
}

void DInput_CreatePadPool()
{
    // A repeated start keeps the existing pads and the state of the free stack.
    if (g_pool[0]) return;
    // These sizes are just a start; the first successful poll fits them to the device.
    for (int k = 0; k < kPoolSize; ++k) g_pool[k] = new CGamepad(128, 40);
    g_freeCount = 0;
    for (int k = kPoolSize - 1; k >= 0; --k) PushPad(g_pool[k]);   // the first pop yields pad 0
}

void DInput_DestroyPadPool()
{
    // Nulling the entries lets DInput_CreatePadPool build a new pool, as it tests the first one.
    // Table slots and device records that point at these pads must not be used afterwards.
    for (CGamepad*& pad : g_pool) {
        delete pad;
        pad = nullptr;
    }
    g_freeCount = 0;
}

int32_t DInput_Init()
{
    // Each way out calls Gamepad_Init, so the table exists even when the raw layer fails; -1 then
    // says that no device list was built.
    if (g_NoDirectInput) {
        Gamepad_Init(0);
        return -1;
    }
    DInput_CreatePadPool();
    if (!PadDevices_Start()) {
        Gamepad_Init(kPoolSize);
        return -1;
    }
    g_started = true;
    DInputDevice* list = nullptr;
    if (!Enumerate(&list)) {
        g_started = false;
        Gamepad_Init(kPoolSize);
        return -1;
    }
    int32_t count = 0;
    DInputDevice** at = &list;
    // at points at the link leading to the current record, so unlinking the first one needs no
    // special case.
    while (*at) {
        DInputDevice* d = *at;
        if (d->Setup()) {
            ++count;
            at = &d->next;
        } else {
            *at = d->next;
            Release(d);
        }
    }
    // Has to be set before Gamepad_Init, which reaches DInput_AttachDevices, and that walks this
    // list.
    g_devices = list;
    Gamepad_Init(kPoolSize);
    return count;
}

void DInput_AttachDevices(CGamepad** slots, int n)
{
    int bound = 0;
    for (DInputDevice* d = g_devices; d && bound < n; d = d->next, ++bound) Bind(d, PopPad());
    // The pool pads go into the table whether bound or not, so a device found by a later rescan
    // needs no change there.
    for (int k = 0; k < n && k < kPoolSize; ++k) slots[k] = g_pool[k];
}

void DInput_Poll()
{
    for (DInputDevice* d = g_devices; d; d = d->next) {
        int32_t r = RawPad_Poll(d->device);
        // A failed poll leads to a new acquire. Lost input is retried up to eight more times, a
        // bound that keeps a dead device from stalling the frame; other errors end the attempts at
        // once.
        if (r < 0) {
            r = RawPad_Acquire(d->device);
            for (int tries = 0; r == kRawInputLost && tries < 8; ++tries) r = RawPad_Acquire(d->device);
        }
        if (r == kRawOtherAppHasPriority) continue;   // in the background: last state kept
        if (r >= 0) r = RawPad_GetState(d->device, &d->state);
        // The record stays in the list, so later polls try again and reconnect the pad if the
        // device answers. A rescan that no longer finds the device removes it.
        if (r < 0) {
            std::memset(&d->state, 0, sizeof d->state);
            if (d->pad) d->pad->SetConnected(false);
            g_DebugConsole.Output("Lost device -> %s - %08x\n", d->instanceName.c_str(), uint32_t(r));
            continue;
        }
        CGamepad* pad = d->pad;
        if (!pad) continue;
        float buttons[256] = {}, axes[256] = {};
        int32_t hats[256] = {};
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&d->state);
        for (int i = 0; i < d->objectCount; ++i) {
            const DInputObject& o = d->objects[i];
            if (o.kind == 0 && o.index < d->buttonCount) {
                buttons[o.index] = bytes[o.offset] ? 1.0f : 0.0f;
            } else if (o.kind == 1 && o.index < d->axisCount && o.offset <= 28) {
                int32_t v;
                std::memcpy(&v, bytes + o.offset, sizeof v);
                axes[o.index] = float(LowSigned(v)) / 1000.0f;
            } else if (o.kind == 2 && o.index < d->hatCount) {
                uint32_t pov;
                std::memcpy(&pov, bytes + 32 + 4 * o.index, sizeof pov);
                hats[o.index] = HatMask(pov);
            }
        }
        if (pad->mapping) {
            ApplyMapping(d, axes, buttons, hats);
        } else {
            // Done every frame, so a pad whose mapping a script removes falls back to the raw
            // layout at the next poll.
            pad->SetCountsWithHats(d->buttonCount, d->axisCount, d->hatCount);
            pad->UpdateStateWithHats(buttons, axes, hats);
        }
        // Comes after the state is stored, so the pad already holds current values when its event
        // is posted.
        pad->SetConnected(true);
    }
}

void DInput_Rescan()
{
    if (!g_started) return;
    DInputDevice* found = nullptr;
    // A failed listing leaves the present devices alone; taking it for an empty list would
    // disconnect them all.
    if (!Enumerate(&found)) return;
    DInputDevice* old = g_devices;
    g_devices = nullptr;
    for (DInputDevice* d = found; d;) {
        // Read in advance, because d is released or linked into another list below.
        DInputDevice* next = d->next;
        DInputDevice** at = &old;
        while (*at && !((*at)->instanceGuid == d->instanceGuid)) at = &(*at)->next;
        if (*at) {   // still attached: the old record keeps its pad and state
            DInputDevice* kept = *at;
            *at = kept->next;
            kept->next = g_devices;
            g_devices = kept;
            Release(d);
        } else if (d->Setup()) {
            d->next = g_devices;
            g_devices = d;
            // With no pad free this binds null: the device is still polled, but its values go
            // nowhere.
            Bind(d, PopPad());
        } else {
            Release(d);
        }
        d = next;
    }
    while (old) {   // vanished
        DInputDevice* d = old;
        old = d->next;
        if (d->pad) {
            // Posts the lost event and clears the values before the pad returns to the stack. Its
            // table slot stays in place for the next device.
            d->pad->SetConnected(false);
            d->pad->SetDescription("");
            PushPad(d->pad);
        }
        Release(d);
    }
}

void DInput_Shutdown()
{
    // The pads are not pushed back here; DInput_DestroyPadPool resets the free stack along with
    // the pool.
    while (g_devices) {
        DInputDevice* d = g_devices;
        g_devices = d->next;
        Release(d);
    }
    g_started = false;
}

// Logical codes become plain positions, 0x8001 giving 0 and 0x8010 giving 15. Codes outside the
// range pass through unchanged.
int32_t DInput_TranslateButton(int32_t code) { return code >= 0x8001 && code <= 0x8010 ? code - 0x8001 : code; }
int32_t DInput_TranslateAxis(int32_t code) { return code >= 0x8011 && code <= 0x8014 ? code - 0x8011 : code; }

// Device objects: creation with the checks a device makes, the context's bindings, and every
// operation that moves bytes without drawing (uploads, copies, maps, clears).
//
// Invariants:
//   1. A texture level always holds exactly width x height 32-bit texels (see Gfx_Device.h for the
//      storage order); conversions to and from the declared format happen only here.
//   2. Every box and copy is clipped to both resources, so no caller input reaches outside storage.
//   3. A failed creation leaves *out null and returns a failure code; nothing is half-made.
#include "Compat/Graphics/Gfx_Device.h"

#include "Compat/Graphics/Gfx_GL.h"
#include "Compat/Graphics/Gfx_Raster.h"
#include "Compat/Graphics/Gfx_Shaders.h"
#include "Compat/Graphics/Gfx_UserShaders.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Drops one reference and returns how many remain. fetch_sub yields the count before the
// subtraction, so 1 minus 1 makes left 0 and this call deletes the object. The acquire-release
// order makes writes by other threads, done before their own Release, visible to the thread that
// runs the destructor. After the delete no member may be touched, which is why the result sits in
// a local.
uint32_t GfxObject::Release() {
    const uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

// Writes value to n texels; n counts 32-bit texels, not bytes. Both the clears in this file and
// the depth fills end here when they run at once.
void GfxFillTexels(uint32_t* dst, size_t n, uint32_t value) {
    // Multiplying the low byte by 0x01010101 repeats it in all four bytes. 0x7F7F7F7F gives itself
    // back and takes memset, while 0xFF000000 has a low byte of 0, gives 0, and goes on to the
    // 32-bit fill.
    if ((value & 0xFFu) * 0x01010101u == value) {   // four equal bytes: the library's fill
        std::memset(dst, int(value & 0xFFu), n * 4);
        return;
    }
#if defined(__x86_64__)
    // The string store: on large fills the processor writes whole lines without reading them first.
    asm volatile("rep stosl" : "+D"(dst), "+c"(n) : "a"(value) : "memory");
#else
    for (size_t i = 0; i < n; ++i) dst[i] = value;
#endif
}

// Exchanges bytes 0 and 2 of every texel and leaves green and alpha alone. The swap is its own
// inverse, so RowIn and RowOut both call it for the B8G8R8A8 format. Neither pointer needs
// alignment. Each step loads before it stores at the same offset, so src may equal dst.
void GfxSwapRedBlue(const void* src, void* dst, size_t n) {
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i ga = _mm_set1_epi32(int(0xFF00FF00u)), low = _mm_set1_epi32(0xFF);
    // Four texels per step while four remain. The scalar loop below continues from the same i and
    // finishes the last zero to three, or does the whole row when SSE2 is absent.
    for (; i + 4 <= n; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
        const __m128i r = _mm_or_si128(_mm_and_si128(p, ga), _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), low),
                                                                          _mm_slli_epi32(_mm_and_si128(p, low), 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), r);
    }
#endif
    for (; i < n; ++i) {
        uint32_t p;
        std::memcpy(&p, s + 4 * i, 4);
        // For example 0x11223344 keeps 0x11003300, takes 0x22 down to the low byte and 0x44 up to
        // bits 16-23, giving 0x11443322. The vector loop builds the same result from the same
        // masks.
        p = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
        std::memcpy(d + 4 * i, &p, 4);
    }
}

// Bytes per texel in the declared format, as a caller sees them through Map; storage itself is 4
// bytes per texel for each of these formats. CreateTexture2D accepts exactly these four, so the 0
// of the default case does not reach the pitch arithmetic in Map and Unmap.
int GfxFormatBytes(GfxFormat format) {
    switch (format) {
    case GFX_FORMAT_R8G8B8A8_UNORM:
    case GFX_FORMAT_B8G8R8A8_UNORM:
    case GFX_FORMAT_D24_UNORM_S8_UINT: return 4;
    case GFX_FORMAT_B5G6R5_UNORM: return 2;
    default: return 0;
    }
}

namespace {

// ---- Texel conversion between the declared format and storage ----------------------------------
inline uint32_t Expand565(uint16_t p) {
    // Red is in the top five bits of the 16-bit value but goes to the lowest byte of the stored
    // texel, blue the other way round.
    const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
    // Adding half the divisor rounds to nearest: red 16 gives (4080 + 15) / 31 = 132, and 31 gives
    // 255, so full intensity stays full. Alpha is set to 255 because the format carries none.
    return ((r * 255 + 15) / 31) | (((g * 255 + 31) / 63) << 8) | (((b * 255 + 15) / 31) << 16) | 0xFF000000u;
}
// The inverse of Expand565, also rounded to nearest, with alpha dropped. An expanded value packs
// back to the one it came from (132 gives (4092 + 127) / 255 = 16), so a texture can be mapped and
// unmapped repeatedly without its colours drifting.
inline uint16_t Pack565(uint32_t p) {
    const uint32_t r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
    return uint16_t((((r * 31 + 127) / 255) << 11) | (((g * 63 + 127) / 255) << 5) | ((b * 31 + 127) / 255));
}

// Converts n texels of one row from the declared format to storage. Callers step src by their own
// row pitch, so it can be at any address; the 16-bit values are therefore read with memcpy. The
// default case covers the formats whose bytes are already in storage order.
void RowIn(GfxFormat f, const uint8_t* src, uint32_t* dst, int n) {
    switch (f) {
    case GFX_FORMAT_B8G8R8A8_UNORM: GfxSwapRedBlue(src, dst, size_t(n)); break;
    case GFX_FORMAT_B5G6R5_UNORM:
        for (int i = 0; i < n; ++i) { uint16_t p; std::memcpy(&p, src + 2 * i, 2); dst[i] = Expand565(p); }
        break;
    default: std::memcpy(dst, src, size_t(n) * 4); break;
    }
}

// The reverse of RowIn, used when Map fills its scratch copy. The two must be changed together,
// since Unmap sends the same bytes back through RowIn.
void RowOut(GfxFormat f, const uint32_t* src, uint8_t* dst, int n) {
    switch (f) {
    case GFX_FORMAT_B8G8R8A8_UNORM: GfxSwapRedBlue(src, dst, size_t(n)); break;
    case GFX_FORMAT_B5G6R5_UNORM:
        for (int i = 0; i < n; ++i) { const uint16_t p = Pack565(src[i]); std::memcpy(dst + 2 * i, &p, 2); }
        break;
    default: std::memcpy(dst, src, size_t(n) * 4); break;
    }
}

// True when the declared layout is the storage layout, so Map can hand out the texels themselves.
// B8G8R8A8 has the same size but another byte order and must go through the scratch copy.
bool DirectMap(GfxFormat f) { return f == GFX_FORMAT_R8G8B8A8_UNORM || f == GFX_FORMAT_D24_UNORM_S8_UINT; }

// Number of levels down to 1 x 1, each side halved with rounding down and held at 1. 256 x 64
// gives 9: eight halvings bring the width to 1, and the height waits at 1 for the last two.
// CreateTexture2D sizes its levels by the same rule.
int FullChain(uint32_t w, uint32_t h) {
    int n = 1;
    while (w > 1 || h > 1) { w = std::max(1u, w / 2); h = std::max(1u, h / 2); ++n; }
    return n;
}

// Clips a box (null = everything) to w x h; false when nothing is left.
bool ClipBox(const GfxBox* box, int w, int h, int& x0, int& y0, int& x1, int& y1) {
    // The outputs are half-open ranges: x0 and y0 are inside, x1 and y1 are one past the end.
    if (!box) { x0 = 0; y0 = 0; x1 = w; y1 = h; return w > 0 && h > 0; }
    // The minimum is taken on unsigned values before the cast, so a coordinate such as 0xFFFFFFF0
    // becomes w and not a negative int. With w = 64, a box from 60 to 100 becomes 60 to 64, and
    // one from 70 to 100 becomes 64 to 64, which is empty.
    x0 = int(std::min<uint32_t>(box->left, uint32_t(w)));
    y0 = int(std::min<uint32_t>(box->top, uint32_t(h)));
    x1 = int(std::min<uint32_t>(box->right, uint32_t(w)));
    y1 = int(std::min<uint32_t>(box->bottom, uint32_t(h)));
    // A reversed box fails here as an empty one does. Front and back take no part in the
    // coordinates, but a box without depth copies nothing.
    return x1 > x0 && y1 > y0 && box->front < box->back;
}

// Maps 0..1 to 0..255 and clamps what lies outside. The first test is written as a negated
// comparison because every comparison with NaN is false. In the default rounding mode 0.5 gives
// 127.5 and so 128.
uint8_t Unorm8(float c) {
    if (!(c > 0.0f)) return 0;           // also NaN
    if (c >= 1.0f) return 255;
    return uint8_t(std::lrint(c * 255.0f));
}

bool ValidColourBlend(uint32_t b) { return (b >= 1 && b <= 11) || b == 14 || b == 15; }
// Alpha factors are the colour factors less 3, 4, 9 and 10. CreateBlendState uses this for the two
// alpha fields and the wider check for the two colour fields.
bool ValidAlphaBlend(uint32_t b) { return ValidColourBlend(b) && b != 3 && b != 4 && b != 9 && b != 10; }
bool ValidOp(uint32_t o) { return o >= 1 && o <= 5; }
bool ValidCmp(uint32_t c) { return c >= 1 && c <= 8; }
bool ValidStencilOp(uint32_t o) { return o >= 1 && o <= 8; }
// Besides 0x55, the accepted values are the eight combinations of the bits 0x1, 0x4 and 0x10.
// CreateSamplerState refuses anything else, so no sampler object holds a filter outside this list.
bool ValidFilter(uint32_t f) {
    switch (f) {
    case 0x0: case 0x1: case 0x4: case 0x5: case 0x10: case 0x11: case 0x14: case 0x15: case 0x55: return true;
    default: return false;
    }
}
bool ValidAddress(uint32_t a) { return a == GFX_TEXTURE_ADDRESS_WRAP || a == GFX_TEXTURE_ADDRESS_CLAMP; }

// User programs hold the numbers from GFX_USER_PROGRAM_BASE up to, but not including,
// GFX_GLSL_PROGRAM_BASE. Moving either base changes which programs DeviceProgram sends through the
// twin lookup.
bool GfxNativeUserProgram(int program) { return program >= GFX_USER_PROGRAM_BASE && program < GFX_GLSL_PROGRAM_BASE; }

// The program a blob gives on `device`, 0 for none. The hardware device runs the built-in programs
// and GLSL ES programs; a native user program (C++ functions) runs there as its GLSL twin, and one
// without a twin is refused.
int DeviceProgram(GfxDevice& device, const void* bytecode, size_t size, int stage) {
    // The stage is 0 for vertex and 1 for pixel shaders; CreateInputLayout passes 0 as well,
    // because it needs the vertex program.
    const int program = GfxParseShaderBytecode(bytecode, size, stage);
    if (!device.m_gl) return program;
    // A blob the common parser does not recognise gets a second chance as GLSL, on a GL device
    // alone. On the software device the same blob has already returned 0 above, and its creation
    // fails.
    if (!program) return GfxGLProgramFromBlob(device, bytecode, size, stage);
    return GfxNativeUserProgram(program) ? GfxGLProgramFromNative(device, program, stage) : program;
}

// Last step of the creation methods for views, state objects, shaders and layouts. It adds no
// reference: the caller receives the one the object was created with and has to Release it.
template <class T>
GfxResult Give(T* obj, T** out) {
    if (!out) { obj->Release(); return GFX_FALSE; }   // validation-only call
    *out = obj;
    return GFX_OK;
}

}  // namespace

// ---- Device creation ---------------------------------------------------------------------------
GfxDevice::GfxDevice() : m_context(new GfxDeviceContext(this)) {}
// Drops the device's own reference to its context. A context that a caller still holds from
// GetImmediateContext lives on until that caller releases it.
GfxDevice::~GfxDevice() { m_context->Release(); }

void GfxDevice::GetImmediateContext(GfxDeviceContext** out) {
    // The caller gets a reference of its own and must Release it; the device keeps the one from
    // its constructor.
    m_context->AddRef();
    *out = m_context;
}

namespace {
// Consulted when a device is created. A later change does not convert devices that exist, since
// each one carries its choice in m_gl.
GfxHardwareMode g_hardwareMode = GfxHardwareMode::Software;
// Once set to 0 or 1 the answer stays for the life of the process, so a driver that fails the
// first probe is not tried again.
int g_hardwareProbe = -1;   // -1 not tried, 0 no driver, 1 a driver answers
// Filled through its address by GfxGLCreate, from the probe and again from GfxCreateDevice. The
// text can therefore change after the probe while g_hardwareProbe keeps its first answer.
const char* g_hardwareWhy = "";
std::string g_hardwareRenderer;
}  // namespace

void GfxSetHardwareMode(GfxHardwareMode mode) { g_hardwareMode = mode; }
GfxHardwareMode GfxGetHardwareMode() { return g_hardwareMode; }

// Tells whether a GL driver answers, by creating a GL object on the first call and remembering the
// outcome. When why is given it receives the stored text on success as well as on failure.
bool GfxHardwareAvailable(const char** why) {
    if (g_hardwareProbe < 0) {
        std::shared_ptr<GfxGL> gl = GfxGLCreate(&g_hardwareWhy);
        g_hardwareProbe = gl ? 1 : 0;
        // The name has to be taken here, because the local shared_ptr is dropped at the end of
        // this block and later calls skip it.
        if (gl) g_hardwareRenderer = GfxGLRendererName(*gl);
    }
    if (why) *why = g_hardwareWhy;
    return g_hardwareProbe == 1;
}

const char* GfxHardwareRenderer() {
    // Called for its side effect: the probe is what fills the name. Without a driver the string is
    // still empty, and an empty string is returned, not null.
    GfxHardwareAvailable();
    return g_hardwareRenderer.c_str();
}

// Looks for known software renderer names anywhere in the string, ignoring case, so version text
// around the name does not matter. Null counts as empty and gives false.
bool GfxRendererIsSoftware(const char* renderer) {
    std::string r = renderer ? renderer : "";
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 0x7F can have.
    for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (r.find(name) != std::string::npos) return true;
    return false;
}

GfxResult GfxCreateDevice(GfxDriverType driver, uint32_t, const GfxFeatureLevel* levels, uint32_t levelCount,
                          GfxDevice** device, GfxFeatureLevel* chosen, GfxDeviceContext** context) {
    // Both outputs are cleared before any check, so each failure below leaves them null.
    if (device) *device = nullptr;
    if (context) *context = nullptr;
    if (driver == GFX_DRIVER_NULL || driver == GFX_DRIVER_REFERENCE) return GFX_E_FAIL;
    GfxFeatureLevel level = GFX_FEATURE_LEVEL_11_0;
    // The first level in the caller's order that is known here wins, not the highest. A list of
    // 10_0 then 11_0 gives 10_0, unknown entries are stepped over, and a list of unknown ones
    // alone fails. A null or empty list gives 11_0.
    if (levels && levelCount > 0) {
        bool found = false;
        for (uint32_t i = 0; i < levelCount && !found; ++i) {
            switch (levels[i]) {
            case GFX_FEATURE_LEVEL_9_1: case GFX_FEATURE_LEVEL_9_2: case GFX_FEATURE_LEVEL_9_3:
            case GFX_FEATURE_LEVEL_10_0: case GFX_FEATURE_LEVEL_10_1: case GFX_FEATURE_LEVEL_11_0:
                level = levels[i];
                found = true;
                break;
            default: break;
            }
        }
        if (!found) return GFX_E_INVALIDARG;
    }
    std::shared_ptr<GfxGL> gl;
    if (driver == GFX_DRIVER_HARDWARE && g_hardwareMode == GfxHardwareMode::GL) {
        // A validation-only call (device null) stops at the probe's answer. The GL object for the
        // device is made only when there will be a device to own it, and its failure is reported
        // before chosen is written.
        if (!GfxHardwareAvailable()) return GFX_E_FAIL;
        if (device && !(gl = GfxGLCreate(&g_hardwareWhy))) return GFX_E_FAIL;
    }
    // Written for validation-only calls too, so a caller can ask for the level without making a
    // device.
    if (chosen) *chosen = level;
    if (!device) return GFX_FALSE;
    GfxDevice* d = new GfxDevice();
    d->m_level = level;
    d->m_gl = std::move(gl);
    *device = d;
    // The caller then owns two references, one to the device and one to the context, and releases
    // them separately.
    if (context) d->GetImmediateContext(context);
    return GFX_OK;
}

// ---- Resources ---------------------------------------------------------------------------------
GfxResult GfxDevice::CreateTexture2D(const GfxTexture2DDesc* descIn, const GfxSubresourceData* initial,
                                     GfxTexture2D** out) {
    if (out) *out = nullptr;
    // m_removed is itself the failure code. It is tested before the arguments, so on a removed
    // device even an invalid description reports the removal.
    if (m_removed) return m_removed;
    if (!descIn) return GFX_E_INVALIDARG;
    // Worked on as a copy because a MipLevels of 0 is replaced by the real count below. The
    // texture stores the resolved description, so later code can rely on the number.
    GfxTexture2DDesc desc = *descIn;
    const uint32_t maxSide = GFX_MAX_TEXTURE_DIMENSION;
    if (desc.Width < 1 || desc.Height < 1 || desc.Width > maxSide || desc.Height > maxSide) return GFX_E_INVALIDARG;
    if (desc.ArraySize != 1 || desc.SampleDesc.Count != 1 || desc.SampleDesc.Quality != 0) return GFX_E_INVALIDARG;
    const int chain = FullChain(desc.Width, desc.Height);
    if (desc.MipLevels == 0) desc.MipLevels = uint32_t(chain);
    if (desc.MipLevels > uint32_t(chain)) return GFX_E_INVALIDARG;
    const uint32_t bind = desc.BindFlags;
    if (bind & ~(GFX_BIND_SHADER_RESOURCE | GFX_BIND_RENDER_TARGET | GFX_BIND_DEPTH_STENCIL)) return GFX_E_INVALIDARG;
    // Pairs formats with uses: the two 8-bit colour orders cannot be depth targets, 565 can be
    // neither a colour nor a depth target, and the depth format can be nothing but a depth target.
    // A bind value of 0 passes all of these, which staging textures need.
    switch (desc.Format) {
    case GFX_FORMAT_R8G8B8A8_UNORM:
    case GFX_FORMAT_B8G8R8A8_UNORM:
        if (bind & GFX_BIND_DEPTH_STENCIL) return GFX_E_INVALIDARG;
        break;
    case GFX_FORMAT_B5G6R5_UNORM:
        if (bind & (GFX_BIND_DEPTH_STENCIL | GFX_BIND_RENDER_TARGET)) return GFX_E_INVALIDARG;
        break;
    case GFX_FORMAT_D24_UNORM_S8_UINT:
        if (bind & ~GFX_BIND_DEPTH_STENCIL) return GFX_E_INVALIDARG;
        break;
    default: return GFX_E_INVALIDARG;
    }
    switch (desc.Usage) {
    case GFX_USAGE_DEFAULT: break;
    case GFX_USAGE_IMMUTABLE:
        // Contents must come now, because UpdateSubresource, the copies and Map all refuse an
        // immutable texture as their destination.
        if (!initial || desc.CPUAccessFlags) return GFX_E_INVALIDARG;
        break;
    case GFX_USAGE_DYNAMIC:
        // Dynamic textures are narrowly defined: CPU write and nothing else, one level, and the
        // shader resource use alone.
        if (desc.CPUAccessFlags != GFX_CPU_ACCESS_WRITE || desc.MipLevels != 1 || !(bind & GFX_BIND_SHADER_RESOURCE) ||
            (bind & ~GFX_BIND_SHADER_RESOURCE))
            return GFX_E_INVALIDARG;
        break;
    case GFX_USAGE_STAGING:
        if (bind != 0 || desc.CPUAccessFlags == 0) return GFX_E_INVALIDARG;
        break;
    default: return GFX_E_INVALIDARG;
    }
    if (desc.CPUAccessFlags & ~(GFX_CPU_ACCESS_READ | GFX_CPU_ACCESS_WRITE)) return GFX_E_INVALIDARG;
    // Reading back is reserved for staging textures. To read any other texture, a caller copies it
    // into a staging one and maps that.
    if (desc.Usage != GFX_USAGE_STAGING && (desc.CPUAccessFlags & GFX_CPU_ACCESS_READ)) return GFX_E_INVALIDARG;
    if (initial) {
        // initial is an array with one entry per level, counted after MipLevels was resolved. A
        // 256 x 64 texture asked for with MipLevels 0 must come with nine entries.
        for (uint32_t l = 0; l < desc.MipLevels; ++l)
            if (!initial[l].pSysMem) return GFX_E_INVALIDARG;
    }
    // Every argument check is above this line, so a null out is a way to ask whether a description
    // is acceptable. GFX_FALSE means yes, with nothing created.
    if (!out) return GFX_FALSE;

    GfxTexture2D* t = new (std::nothrow) GfxTexture2D();
    if (!t) return GFX_E_OUTOFMEMORY;
    t->m_desc = desc;
    // The object is allocated with nothrow, but the vectors inside throw. The catch turns that
    // into a return code and releases the partly filled texture, while *out is still null.
    try {
        t->m_levels.resize(desc.MipLevels);
        int w = int(desc.Width), h = int(desc.Height);
        for (uint32_t l = 0; l < desc.MipLevels; ++l) {
            GfxLevel& lv = t->m_levels[l];
            lv.width = w;
            lv.height = h;
            // Zeroed first, so a texture without initial data has defined contents. Storage rows
            // are tightly packed, whereas source rows are SysMemPitch bytes apart.
            lv.texels.assign(size_t(w) * size_t(h), 0u);
            if (initial) {
                const uint8_t* src = static_cast<const uint8_t*>(initial[l].pSysMem);
                for (int y = 0; y < h; ++y)
                    RowIn(desc.Format, src + size_t(y) * initial[l].SysMemPitch, &lv.texels[size_t(y) * w], w);
            }
            // Must follow the halving in FullChain. A 5 x 3 texture gets 5 x 3, 2 x 1 and 1 x 1,
            // the three levels counted there.
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
        }
    } catch (const std::bad_alloc&) {
        t->Release();
        return GFX_E_OUTOFMEMORY;
    }
    // Done last, once the levels hold their texels. A failure on the GL side discards the CPU side
    // too, so the caller does not receive a texture with one half.
    if (m_gl) {
        if (const GfxResult r = GfxGLTextureCreated(*this, *t); GfxFailed(r)) {
            t->Release();
            return r;
        }
    }
    *out = t;
    return GFX_OK;
}

GfxResult GfxDevice::CreateBuffer(const GfxBufferDesc* desc, const GfxSubresourceData* initial, GfxBuffer** out) {
    if (out) *out = nullptr;
    if (m_removed) return m_removed;
    if (!desc || desc->ByteWidth == 0) return GFX_E_INVALIDARG;
    const uint32_t bind = desc->BindFlags;
    if (bind & ~(GFX_BIND_VERTEX_BUFFER | GFX_BIND_INDEX_BUFFER | GFX_BIND_CONSTANT_BUFFER | GFX_BIND_SHADER_RESOURCE))
        return GFX_E_INVALIDARG;
    // A constant buffer has a size in multiples of 16 and no second use: 32 bytes pass, 20 do not.
    if ((bind & GFX_BIND_CONSTANT_BUFFER) && (desc->ByteWidth % 16 != 0 || bind != GFX_BIND_CONSTANT_BUFFER))
        return GFX_E_INVALIDARG;
    switch (desc->Usage) {
    case GFX_USAGE_DEFAULT: if (desc->CPUAccessFlags) return GFX_E_INVALIDARG; break;
    case GFX_USAGE_IMMUTABLE: if (!initial || desc->CPUAccessFlags) return GFX_E_INVALIDARG; break;
    // Unlike a dynamic texture, a dynamic buffer may have any of the accepted uses, but it needs
    // at least one.
    case GFX_USAGE_DYNAMIC: if (desc->CPUAccessFlags != GFX_CPU_ACCESS_WRITE || bind == 0) return GFX_E_INVALIDARG; break;
    case GFX_USAGE_STAGING:
        if (bind != 0 || desc->CPUAccessFlags == 0 ||
            (desc->CPUAccessFlags & ~(GFX_CPU_ACCESS_READ | GFX_CPU_ACCESS_WRITE)))
            return GFX_E_INVALIDARG;
        break;
    default: return GFX_E_INVALIDARG;
    }
    if (initial && !initial->pSysMem) return GFX_E_INVALIDARG;
    if (!out) return GFX_FALSE;
    GfxBuffer* b = new (std::nothrow) GfxBuffer();
    if (!b) return GFX_E_OUTOFMEMORY;
    b->m_desc = *desc;
    try {
        // Starts as zeros, so a buffer made without initial data reads as zero.
        b->m_bytes.assign(desc->ByteWidth, 0);
    } catch (const std::bad_alloc&) {
        b->Release();
        return GFX_E_OUTOFMEMORY;
    }
    // Copies the full ByteWidth, so the caller's memory must be at least that long; the pitch
    // fields are not looked at for buffers.
    if (initial) std::memcpy(b->m_bytes.data(), initial->pSysMem, desc->ByteWidth);
    if (m_gl) GfxGLBufferCreated(*this, *b);
    *out = b;
    return GFX_OK;
}

// ---- Views -------------------------------------------------------------------------------------
GfxResult GfxDevice::CreateShaderResourceView(GfxResource* res, const GfxShaderResourceViewDesc* desc,
                                              GfxShaderResourceView** out) {
    if (out) *out = nullptr;
    if (m_removed) return m_removed;
    // Views are for textures alone. A buffer may be created with the shader resource flag, but a
    // view of it is refused here.
    if (!res || res->ResourceKind() != GfxResource::Kind::Texture2D) return GFX_E_INVALIDARG;
    GfxTexture2D* t = static_cast<GfxTexture2D*>(res);
    if (!(t->m_desc.BindFlags & GFX_BIND_SHADER_RESOURCE)) return GFX_E_INVALIDARG;
    const int levels = int(t->m_levels.size());
    int first = 0, count = levels;
    if (desc) {
        // The view may leave the format unknown or repeat the texture's own; the same bytes cannot
        // be viewed as another format.
        if (desc->Format != GFX_FORMAT_UNKNOWN && desc->Format != t->m_desc.Format) return GFX_E_INVALIDARG;
        if (desc->MostDetailedMip >= uint32_t(levels)) return GFX_E_INVALIDARG;
        first = int(desc->MostDetailedMip);
        // All ones means every level from first on. With nine levels and first = 3 that is 6; an
        // explicit count of 1 to 6 is accepted, 0 or 7 refused. The check on MostDetailedMip above
        // keeps levels - first at 1 or more.
        if (desc->MipLevels == 0xFFFFFFFFu) count = levels - first;
        else if (desc->MipLevels == 0 || desc->MipLevels > uint32_t(levels - first)) return GFX_E_INVALIDARG;
        else count = int(desc->MipLevels);
    }
    if (!out) return GFX_FALSE;
    auto* v = new GfxShaderResourceView();
    v->m_texture.Reset(t);
    v->m_firstMip = first;
    v->m_mipCount = count;
    return Give(v, out);
}

// Render-target and depth-stencil views: one mip level of a 2D texture bound for that use.
template <typename View, typename Desc>
GfxResult GfxDevice::CreateMipView(GfxResource* res, const Desc* desc, uint32_t bindFlag, View** out) {
    if (out) *out = nullptr;
    if (m_removed) return m_removed;
    if (!res || res->ResourceKind() != GfxResource::Kind::Texture2D) return GFX_E_INVALIDARG;
    GfxTexture2D* t = static_cast<GfxTexture2D*>(res);
    // bindFlag is the one thing the two wrappers below choose besides the types, so a colour view
    // of a depth texture, or the reverse, fails here.
    if (!(t->m_desc.BindFlags & bindFlag)) return GFX_E_INVALIDARG;
    int mip = 0;
    if (desc) {
        if (desc->Format != GFX_FORMAT_UNKNOWN && desc->Format != t->m_desc.Format) return GFX_E_INVALIDARG;
        // Without a description the view covers level 0. Storing a checked index here lets the
        // clears use m_mip without testing it again.
        if (desc->MipSlice >= t->m_levels.size()) return GFX_E_INVALIDARG;
        mip = int(desc->MipSlice);
    }
    if (!out) return GFX_FALSE;
    auto* v = new View();
    v->m_texture.Reset(t);
    v->m_mip = mip;
    return Give(v, out);
}

GfxResult GfxDevice::CreateRenderTargetView(GfxResource* res, const GfxRenderTargetViewDesc* desc,
                                            GfxRenderTargetView** out) {
    return CreateMipView(res, desc, GFX_BIND_RENDER_TARGET, out);
}

GfxResult GfxDevice::CreateDepthStencilView(GfxResource* res, const GfxDepthStencilViewDesc* desc,
                                            GfxDepthStencilView** out) {
    return CreateMipView(res, desc, GFX_BIND_DEPTH_STENCIL, out);
}

// ---- State objects -----------------------------------------------------------------------------
GfxResult GfxDevice::CreateBlendState(const GfxBlendDesc* desc, GfxBlendState** out) {
    if (out) *out = nullptr;
    if (m_removed) return m_removed;
    if (!desc || desc->AlphaToCoverageEnable) return GFX_E_INVALIDARG;
    for (const GfxRenderTargetBlendDesc& t : desc->RenderTarget) {
        // The factors of a disabled target are not examined, so a description with zeros in its
        // unused entries is accepted.
        if (!t.BlendEnable) continue;
        if (!ValidColourBlend(t.SrcBlend) || !ValidColourBlend(t.DestBlend) || !ValidAlphaBlend(t.SrcBlendAlpha) ||
            !ValidAlphaBlend(t.DestBlendAlpha) || !ValidOp(t.BlendOp) || !ValidOp(t.BlendOpAlpha))
            return GFX_E_INVALIDARG;
    }
    if (!out) return GFX_FALSE;
    auto* s = new GfxBlendState();
    s->m_desc = *desc;
    return Give(s, out);
}

GfxResult GfxDevice::CreateDepthStencilState(const GfxDepthStencilDesc* desc, GfxDepthStencilState** out) {
    if (out) *out = nullptr;
    if (m_removed) return m_removed;
    // The comparison and stencil fields are checked whether or not their tests are enabled. A
    // description left all zero therefore fails, since 0 is no valid comparison.
    if (!desc || desc->DepthWriteMask > 1 || !ValidCmp(desc->DepthFunc)) return GFX_E_INVALIDARG;
    for (const GfxDepthStencilOpDesc* f : {&desc->FrontFace, &desc->BackFace})
        if (!ValidStencilOp(f->StencilFailOp) || !ValidStencilOp(f->StencilDepthFailOp) ||
            !ValidStencilOp(f->StencilPassOp) || !ValidCmp(f->StencilFunc))
            return GFX_E_INVALIDARG;
    if (!out) return GFX_FALSE;
    auto* s = new GfxDepthStencilState();
    s->m_desc = *desc;
    return Give(s, out);
}

GfxResult GfxDevice::CreateRasterizerState(const GfxRasterizerDesc* desc, GfxRasterizerState** out) {
    if (out) *out = nullptr;
    if (m_removed) return m_removed;
    if (!desc || (desc->FillMode != GFX_FILL_SOLID && desc->FillMode != GFX_FILL_WIREFRAME) || desc->CullMode < 1 ||
        desc->CullMode > 3)
        return GFX_E_INVALIDARG;
    if (!out) return GFX_FALSE;
    auto* s = new GfxRasterizerState();
    s->m_desc = *desc;
    return Give(s, out);
}

GfxResult GfxDevice::CreateSamplerState(const GfxSamplerDesc* desc, GfxSamplerState** out) {
    if (out) *out = nullptr;
    if (m_removed) return m_removed;
    // NaN is refused because it would make every later level-of-detail comparison false. The upper
    // limit of 16 on anisotropy applies to all filters, the lower limit of 1 below to the
    // anisotropic one alone, so other filters may leave it 0.
    if (!desc || !ValidFilter(desc->Filter) || !ValidAddress(desc->AddressU) || !ValidAddress(desc->AddressV) ||
        !ValidAddress(desc->AddressW) || desc->MaxAnisotropy > 16 || std::isnan(desc->MinLOD) ||
        std::isnan(desc->MaxLOD) || std::isnan(desc->MipLODBias))
        return GFX_E_INVALIDARG;
    if (desc->Filter == GFX_FILTER_ANISOTROPIC && desc->MaxAnisotropy < 1) return GFX_E_INVALIDARG;
    if (!out) return GFX_FALSE;
    auto* s = new GfxSamplerState();
    s->m_desc = *desc;
    return Give(s, out);
}

// ---- Shaders and input layouts -----------------------------------------------------------------
GfxResult GfxDevice::CreateVertexShader(const void* bytecode, size_t size, void*, GfxVertexShader** out) {
    if (out) *out = nullptr;
    if (m_removed) return m_removed;
    const int program = DeviceProgram(*this, bytecode, size, 0);
    if (!program) return GFX_E_INVALIDARG;
    if (!out) return GFX_FALSE;
    auto* s = new GfxVertexShader();
    s->m_program = program;
    return Give(s, out);
}

GfxResult GfxDevice::CreatePixelShader(const void* bytecode, size_t size, void*, GfxPixelShader** out) {
    if (out) *out = nullptr;
    if (m_removed) return m_removed;
    const int program = DeviceProgram(*this, bytecode, size, 1);
    if (!program) return GFX_E_INVALIDARG;
    if (!out) return GFX_FALSE;
    auto* s = new GfxPixelShader();
    s->m_program = program;
    return Give(s, out);
}

namespace {
// Size of a vertex element, where 0 marks a format that input layouts refuse. The sizes also drive
// the automatic offsets in CreateInputLayout.
int ElementBytes(GfxFormat f) {
    switch (f) {
    case GFX_FORMAT_R32_FLOAT: return 4;
    case GFX_FORMAT_R32G32_FLOAT: return 8;
    case GFX_FORMAT_R32G32B32_FLOAT: return 12;
    case GFX_FORMAT_R32G32B32A32_FLOAT: return 16;
    case GFX_FORMAT_R8G8B8A8_UNORM:
    case GFX_FORMAT_R8G8B8A8_UINT: return 4;
    default: return 0;
    }
}
}  // namespace

GfxResult GfxDevice::CreateInputLayout(const GfxInputElementDesc* elements, uint32_t count, const void* vsBytecode,
                                       size_t vsSize, GfxInputLayout** out) {
    if (out) *out = nullptr;
    if (m_removed) return m_removed;
    // The layout is checked against this vertex program, because the inputs it reads decide which
    // elements are required.
    const int program = DeviceProgram(*this, vsBytecode, vsSize, 0);
    if (!program || count > GFX_MAX_INPUT_ELEMENTS || (count && !elements)) return GFX_E_INVALIDARG;
    static const char* const kNames[4] = {"POSITION", "COLOR", "NORMAL", "TEXCOORD"};
    // One entry for each name in kNames, in the same order. A negative offset means that no
    // element supplied the input, and the checks below depend on it.
    GfxFetch fetch[4];
    uint32_t next = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const GfxInputElementDesc& e = elements[i];
        const int bytes = ElementBytes(e.Format);
        if (!e.SemanticName || bytes == 0 || e.InputSlot != 0 || e.InputSlotClass != GFX_INPUT_PER_VERTEX_DATA)
            return GFX_E_INVALIDARG;
        // All ones asks for the place right after the previous element in the array. A two-float
        // TEXCOORD, a 4-byte COLOR and a three-float POSITION land at 0, 8 and 12, leaving next at
        // 24. An explicit offset restarts the count from there.
        const uint32_t offset = e.AlignedByteOffset == 0xFFFFFFFFu ? next : e.AlignedByteOffset;
        // Written as a subtraction because offset + bytes could wrap for a huge offset. Sizes are
        // at most 16, so the right side cannot go below zero.
        if (offset > 2048 - uint32_t(bytes)) return GFX_E_INVALIDARG;
        next = offset + uint32_t(bytes);
        for (uint32_t j = 0; j < i; ++j)
            if (strcasecmp(elements[j].SemanticName, e.SemanticName) == 0 && elements[j].SemanticIndex == e.SemanticIndex)
                return GFX_E_INVALIDARG;   // the same semantic twice
        // Semantics with a higher index, such as TEXCOORD1, take part in the offsets and in the
        // duplicate check but are not fetched. Names outside kNames are accepted and passed over
        // in the same way.
        if (e.SemanticIndex != 0) continue;
        for (int k = 0; k < 4; ++k)
            if (strcasecmp(e.SemanticName, kNames[k]) == 0) fetch[k] = GfxFetch{int(offset), e.Format};
    }
    // Missing elements matter only if the program reads them; extra elements are no error.
    const uint32_t needs = GfxShaderInputs(program);
    if (((needs & GFX_INPUT_POSITION) && fetch[0].offset < 0) || ((needs & GFX_INPUT_COLOUR) && fetch[1].offset < 0) ||
        ((needs & GFX_INPUT_NORMAL) && fetch[2].offset < 0) || ((needs & GFX_INPUT_TEXCOORD) && fetch[3].offset < 0))
        return GFX_E_INVALIDARG;
    if (!out) return GFX_FALSE;
    auto* l = new GfxInputLayout();
    l->m_position = fetch[0];
    // Inputs the program does not read are reset to "not supplied", so the two layout flags below
    // describe what is fetched and not what was declared.
    l->m_colour = (needs & GFX_INPUT_COLOUR) ? fetch[1] : GfxFetch{};
    l->m_normal = (needs & GFX_INPUT_NORMAL) ? fetch[2] : GfxFetch{};
    l->m_texcoord = (needs & GFX_INPUT_TEXCOORD) ? fetch[3] : GfxFetch{};
    // Recognises one exact vertex shape: texture coordinates at 0, colour at 8, position at 12, no
    // normal, 24 bytes up to the end of the position. A declared normal the shader ignores does
    // not spoil the match, because it was reset above.
    l->m_default2D = l->m_texcoord.offset == 0 && l->m_texcoord.format == GFX_FORMAT_R32G32_FLOAT &&
                     l->m_colour.offset == 8 && l->m_colour.format == GFX_FORMAT_R8G8B8A8_UNORM &&
                     l->m_position.offset == 12 && l->m_position.format == GFX_FORMAT_R32G32B32_FLOAT &&
                     l->m_normal.offset < 0;
    // The other recognised shape: position in bytes 0 to 11 and colour in 12 to 15, with neither
    // texture coordinates nor a normal read.
    l->m_colour16 = l->m_position.offset == 0 && l->m_position.format == GFX_FORMAT_R32G32B32_FLOAT &&
                    l->m_colour.offset == 12 && l->m_colour.format == GFX_FORMAT_R8G8B8A8_UNORM &&
                    l->m_texcoord.offset < 0 && l->m_normal.offset < 0;
    return Give(l, out);
}

GfxResult GfxDevice::CheckMultisampleQualityLevels(GfxFormat format, uint32_t samples, uint32_t* levels) {
    if (!levels) return GFX_E_INVALIDARG;
    *levels = 0;
    if (m_removed) return m_removed;
    // A supported format at one sample reports one quality level. Other sample counts and formats
    // leave *levels at 0 and still return GFX_OK, so callers must look at the number and not at
    // the result.
    if (samples == 1 && (format == GFX_FORMAT_R8G8B8A8_UNORM || format == GFX_FORMAT_B8G8R8A8_UNORM ||
                         format == GFX_FORMAT_D24_UNORM_S8_UINT))
        *levels = 1;
    return GFX_OK;
}

// ---- Context: bindings -------------------------------------------------------------------------
GfxDeviceContext::GfxDeviceContext(GfxDevice* device) : m_device(device), m_raster2(new GfxRaster()) {}
GfxDeviceContext::~GfxDeviceContext() {
    GfxRetainResolveAll();
    GfxRasterFinish();
}
// Clears and copies below may return with their work merely retained or queued. This settles the
// retained part first and then the raster queue; the destructor makes the same two calls in the
// same order.
void GfxDeviceContext::Flush() {
    GfxRetainResolveAll();
    GfxRasterFinish();
}

void GfxDeviceContext::IASetInputLayout(GfxInputLayout* layout) { m_layout.Reset(layout); }
void GfxDeviceContext::IASetVertexBuffers(uint32_t startSlot, uint32_t count, GfxBuffer* const* buffers,
                                          const uint32_t* strides, const uint32_t* offsets) {
    // There is one vertex stream. A call for another slot, or with no buffers, leaves the current
    // binding as it was; to unbind, pass an array whose first entry is null.
    if (startSlot != 0 || count == 0 || !buffers) return;
    m_vb.Reset(buffers[0]);
    m_vbStride = strides ? strides[0] : 0;
    m_vbOffset = offsets ? offsets[0] : 0;
}
void GfxDeviceContext::IASetPrimitiveTopology(GfxPrimitiveTopology topology) { m_topology = topology; }
void GfxDeviceContext::VSSetShader(GfxVertexShader* shader, void* const*, uint32_t) { m_vs.Reset(shader); }
void GfxDeviceContext::PSSetShader(GfxPixelShader* shader, void* const*, uint32_t) { m_ps.Reset(shader); }
void GfxDeviceContext::VSSetConstantBuffers(uint32_t start, uint32_t count, GfxBuffer* const* buffers) {
    // The loop ends at the first slot out of range, and slots outside the given range keep their
    // binding. A null array unbinds the range. The pixel constant, view and sampler setters follow
    // the same rule.
    for (uint32_t i = 0; i < count && start + i < GFX_CONSTANT_SLOTS; ++i) m_vsConstants[start + i].Reset(buffers ? buffers[i] : nullptr);
}
void GfxDeviceContext::PSSetConstantBuffers(uint32_t start, uint32_t count, GfxBuffer* const* buffers) {
    for (uint32_t i = 0; i < count && start + i < GFX_CONSTANT_SLOTS; ++i) m_psConstants[start + i].Reset(buffers ? buffers[i] : nullptr);
}
void GfxDeviceContext::PSSetShaderResources(uint32_t start, uint32_t count, GfxShaderResourceView* const* views) {
    for (uint32_t i = 0; i < count && start + i < GFX_SHADER_SLOTS; ++i) m_psViews[start + i].Reset(views ? views[i] : nullptr);
}
void GfxDeviceContext::PSSetSamplers(uint32_t start, uint32_t count, GfxSamplerState* const* samplers) {
    for (uint32_t i = 0; i < count && start + i < GFX_SHADER_SLOTS; ++i) m_psSamplers[start + i].Reset(samplers ? samplers[i] : nullptr);
}
void GfxDeviceContext::RSSetState(GfxRasterizerState* state) { m_raster.Reset(state); }
void GfxDeviceContext::RSSetViewports(uint32_t count, const GfxViewport* viewports) {
    // A count of zero removes the viewport. m_viewport then keeps its old numbers, so
    // m_hasViewport has to be tested before it is read.
    m_hasViewport = count > 0 && viewports;
    if (m_hasViewport) m_viewport = viewports[0];
}
void GfxDeviceContext::RSGetViewports(uint32_t* count, GfxViewport* viewports) const {
    // count goes both ways: on entry the room in viewports, on return 1 or 0 for whether one is
    // set. Passing null viewports asks for the number alone.
    if (!count) return;
    if (viewports && *count >= 1 && m_hasViewport) viewports[0] = m_viewport;
    *count = m_hasViewport ? 1 : 0;
}
void GfxDeviceContext::RSSetScissorRects(uint32_t count, const GfxRect* rects) {
    m_scissor = (count > 0 && rects) ? rects[0] : GfxRect{};
}
void GfxDeviceContext::OMSetRenderTargets(uint32_t count, GfxRenderTargetView* const* views, GfxDepthStencilView* depth) {
    // Unlike the slot setters above, this replaces the whole set: targets past count are unbound,
    // and a null depth unbinds the depth view.
    for (uint32_t i = 0; i < GFX_MAX_RENDER_TARGETS; ++i) m_targets[i].Reset(i < count && views ? views[i] : nullptr);
    m_depth.Reset(depth);
}
void GfxDeviceContext::OMGetRenderTargets(uint32_t count, GfxRenderTargetView** views, GfxDepthStencilView** depth) const {
    for (uint32_t i = 0; i < count && views && i < GFX_MAX_RENDER_TARGETS; ++i) {
        views[i] = m_targets[i].Get();
        // Each view returned, here and for depth, carries a new reference that the caller must
        // Release. Empty slots come back as null.
        if (views[i]) views[i]->AddRef();
    }
    if (depth) {
        *depth = m_depth.Get();
        if (*depth) (*depth)->AddRef();
    }
}
void GfxDeviceContext::OMSetBlendState(GfxBlendState* state, const float blendFactor[4], uint32_t) {
    m_blend.Reset(state);
    // A missing factor means 1.0 in all four channels, the same value ClearState restores.
    for (int i = 0; i < 4; ++i) m_blendFactor[i] = blendFactor ? blendFactor[i] : 1.0f;
}
void GfxDeviceContext::OMSetDepthStencilState(GfxDepthStencilState* state, uint32_t stencilRef) {
    m_depthState.Reset(state);
    m_stencilRef = stencilRef;
}

// Returns every binding set by the methods above to its unbound value, dropping the references
// held. A new binding member must be added here too, or it would survive the reset and keep its
// object alive. m_viewport needs no reset because m_hasViewport hides it.
void GfxDeviceContext::ClearState() {
    m_layout.Reset();
    m_vb.Reset();
    m_vbStride = m_vbOffset = 0;
    m_topology = GFX_TOPOLOGY_UNDEFINED;
    m_vs.Reset();
    m_ps.Reset();
    for (auto& b : m_vsConstants) b.Reset();
    for (auto& b : m_psConstants) b.Reset();
    for (auto& v : m_psViews) v.Reset();
    for (auto& s : m_psSamplers) s.Reset();
    m_raster.Reset();
    m_hasViewport = false;
    m_scissor = GfxRect{};
    for (auto& t : m_targets) t.Reset();
    m_depth.Reset();
    m_blend.Reset();
    for (float& f : m_blendFactor) f = 1.0f;
    m_depthState.Reset();
    m_stencilRef = 0;
}

// ---- Context: clears ---------------------------------------------------------------------------
void GfxDeviceContext::ClearRenderTargetView(GfxRenderTargetView* view, const float rgba[4]) {
    if (!view || !rgba) return;
    // When the GL side takes the clear, nothing below may run; when it declines, the CPU path does
    // the work.
    if (view->m_texture->m_gl && GfxGLClearTarget(*this, *view, rgba)) return;
    GfxLevel& lv = view->m_texture->m_levels[size_t(view->m_mip)];
    // Red goes in the lowest byte, as storage requires: {1, 0.5, 0, 1} becomes 0xFF0080FF.
    const uint32_t p = uint32_t(Unorm8(rgba[0])) | uint32_t(Unorm8(rgba[1])) << 8 | uint32_t(Unorm8(rgba[2])) << 16 |
                       uint32_t(Unorm8(rgba[3])) << 24;
    // The whole of a single-level target: it may be retained (see GfxRetainedSkips).
    if (view->m_mip == 0 && !m_device->m_gl && GfxRetainClear(view->m_texture.Get(), p)) return;
    // The second argument says whether the texture is about to be written; CopySubresourceRegion
    // passes false for its source. It comes before the fill so that retained contents are dealt
    // with first.
    GfxRetainUse(view->m_texture.Get(), true);
    if (GfxRasterQueueFill(view->m_texture.Get(), lv, p)) return;
    // Reached when the fill could not be queued. Drawing already queued for this texture has to
    // finish first, or it would land on top of the clear.
    GfxRasterFinishFor(view->m_texture.Get());
    GfxFillTexels(lv.texels.data(), lv.texels.size(), p);
}

void GfxDeviceContext::DiscardView(GfxRenderTargetView* view) {
    // Applies to level 0 on a software device, the same conditions under which a clear may be
    // retained.
    if (view && view->m_mip == 0 && !m_device->m_gl) GfxRetainDiscard(view->m_texture.Get());
}

void GfxDeviceContext::ClearDepthStencilView(GfxDepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) {
    if (!view || !(flags & (GFX_CLEAR_DEPTH | GFX_CLEAR_STENCIL))) return;
    if (view->m_texture->m_gl && GfxGLClearDepth(*this, *view, flags, depth, stencil)) return;
    GfxRetainUse(view->m_texture.Get(), true);
    // Queued drawing must be done before the level is examined, since the choice below depends on
    // what it holds now.
    GfxRasterFinishFor(view->m_texture.Get());
    GfxLevel& lv = view->m_texture->m_levels[size_t(view->m_mip)];
    const uint32_t d = GfxDepthTo24(depth);
    // keep masks the bits that survive and set holds the new ones, with depth in the low 24 bits
    // and stencil in the top 8. Clearing stencil alone to 1 gives keep = 0x00FFFFFF and set =
    // 0x01000000.
    uint32_t keep = 0, set = 0;
    if (flags & GFX_CLEAR_DEPTH) set |= d; else keep |= 0x00FFFFFFu;
    if (flags & GFX_CLEAR_STENCIL) set |= uint32_t(stencil) << 24; else keep |= 0xFF000000u;
    // uniform promises that every texel equals fill, so code that writes single texels has to
    // reset it. A level of 0x00FFFFFF whose stencil is cleared to 1 becomes 0x01FFFFFF throughout
    // by a plain fill, and a clear to the value it already has costs nothing.
    if (lv.uniform) {   // a level of one value stays one value: only that value changes
        const uint32_t next = (lv.fill & keep) | set;
        if (next == lv.fill) return;
        GfxFillTexels(lv.texels.data(), lv.texels.size(), next);
        lv.fill = next;
        return;
    }
    if (keep == 0) {   // both parts: a plain fill
        GfxFillTexels(lv.texels.data(), lv.texels.size(), set);
        lv.uniform = true;
        lv.fill = set;
    } else {
        // One part of a mixed level is replaced, so each texel must be read and merged. The level
        // is not marked uniform, as the kept part may differ between texels.
        for (uint32_t& t : lv.texels) t = (t & keep) | set;
    }
}

// ---- Context: uploads and copies ---------------------------------------------------------------
void GfxDeviceContext::UpdateSubresource(GfxResource* dst, uint32_t sub, const GfxBox* box, const void* data,
                                         uint32_t rowPitch, uint32_t) {
    if (!dst || !data) return;
    GfxRetainUse(dst, true);
    // Work already queued may still use the old contents, so it finishes before any byte changes.
    GfxRasterFinishFor(dst);
    if (dst->ResourceKind() == GfxResource::Kind::Buffer) {
        GfxBuffer* b = static_cast<GfxBuffer*>(dst);
        if (sub != 0 || b->m_desc.Usage != GFX_USAGE_DEFAULT) return;
        const uint32_t size = uint32_t(b->m_bytes.size());
        uint32_t x0 = 0, x1 = size;
        // For buffers a box is a byte range: left and right count, the other sides are ignored.
        // data points at the first byte for the range, not for the buffer.
        if (box) {
            x0 = std::min(box->left, size);
            x1 = std::min(box->right, size);
        }
        if (x1 > x0) std::memcpy(b->m_bytes.data() + x0, data, x1 - x0);
        // m_writes moves on with each accepted change, here and in the copies and Map, so a holder
        // of an earlier count can tell that the buffer was touched.
        ++b->m_writes;
        return;
    }
    GfxTexture2D* t = static_cast<GfxTexture2D*>(dst);
    if (sub >= t->m_levels.size() || t->m_desc.Usage != GFX_USAGE_DEFAULT) return;
    GfxLevel& lv = t->m_levels[sub];
    int x0, y0, x1, y1;
    if (!ClipBox(box, lv.width, lv.height, x0, y0, x1, y1)) return;
    // The GL side may hold the newer contents. They are fetched before the write because a partial
    // box leaves the other texels as they are.
    GfxGLSyncToCpu(*t);
    lv.uniform = false;
    const uint8_t* src = static_cast<const uint8_t*>(data);
    // Row 0 of data belongs to the top of the box. Clipping can lower x0 and y0 only when nothing
    // is left to copy, so for a surviving box they still match its corner and the source needs no
    // shift.
    for (int y = y0; y < y1; ++y)
        RowIn(t->m_desc.Format, src + size_t(y - y0) * rowPitch, &lv.texels[size_t(y) * lv.width + x0], x1 - x0);
    GfxGLCpuWrote(*t, int(sub), x0, y0, x1, y1);
}

void GfxDeviceContext::CopySubresourceRegion(GfxResource* dst, uint32_t dstSub, uint32_t dstX, uint32_t dstY, uint32_t,
                                             GfxResource* src, uint32_t srcSub, const GfxBox* srcBox) {
    if (!dst || !src || dst->ResourceKind() != src->ResourceKind()) return;
    if (dst->ResourceKind() == GfxResource::Kind::Buffer) {
        GfxRasterFinishFor(dst);
        GfxRasterFinishFor(src);
        GfxBuffer* d = static_cast<GfxBuffer*>(dst);
        GfxBuffer* s = static_cast<GfxBuffer*>(src);
        if (dstSub || srcSub || d->m_desc.Usage == GFX_USAGE_IMMUTABLE) return;
        // Held in 64 bits so the differences and minimums below mix with the 32-bit coordinates
        // without wrapping.
        const uint64_t ssize = s->m_bytes.size(), dsize = d->m_bytes.size();
        uint64_t a = 0, b = ssize;
        if (srcBox) { a = std::min<uint64_t>(srcBox->left, ssize); b = std::min<uint64_t>(srcBox->right, ssize); }
        if (b <= a || dstX >= dsize) return;
        // Clipped at both ends: with a 100-byte source, a box of 80 to 200, a 64-byte destination
        // and dstX = 50, the source offers 20 bytes, the destination has room for 14, and 14 are
        // copied.
        const uint64_t n = std::min(b - a, dsize - dstX);
        // memmove, because source and destination may be the same buffer with overlapping ranges.
        std::memmove(d->m_bytes.data() + dstX, s->m_bytes.data() + a, n);
        ++d->m_writes;
        return;
    }
    GfxTexture2D* d = static_cast<GfxTexture2D*>(dst);
    GfxTexture2D* s = static_cast<GfxTexture2D*>(src);
    if (dstSub >= d->m_levels.size() || srcSub >= s->m_levels.size() || d->m_desc.Usage == GFX_USAGE_IMMUTABLE) return;
    // Formats must match, except that the two 32-bit colour orders copy as one family (their
    // storage is the same).
    const auto family = [](GfxFormat f) { return f == GFX_FORMAT_B8G8R8A8_UNORM ? GFX_FORMAT_R8G8B8A8_UNORM : f; };
    if (family(d->m_desc.Format) != family(s->m_desc.Format)) return;
    GfxLevel& dl = d->m_levels[dstSub];
    const GfxLevel& sl = s->m_levels[srcSub];
    int x0, y0, x1, y1;
    if (!ClipBox(srcBox, sl.width, sl.height, x0, y0, x1, y1)) return;
    if (dstX >= uint32_t(dl.width) || dstY >= uint32_t(dl.height)) return;
    // The region is cut again at the destination's edge: 64 source columns going to dstX = 40 of a
    // level 48 wide leave w = 8. The check above makes both sizes at least 1.
    const int w = std::min(x1 - x0, dl.width - int(dstX));
    const int h = std::min(y1 - y0, dl.height - int(dstY));
    // All of one single-level texture onto all of another of its size: the target may be retained.
    if (!m_device->m_gl && dstSub == 0 && srcSub == 0 && dstX == 0 && dstY == 0 && x0 == 0 && y0 == 0 && w == dl.width &&
        h == dl.height && w == sl.width && h == sl.height && d->m_desc.Usage == GFX_USAGE_DEFAULT && GfxRetainCopy(d, s))
        return;
    GfxRetainUse(s, false);
    GfxRetainUse(d, true);
    if (GfxGLCopyTexture(*this, *d, int(dstSub), int(dstX), int(dstY), *s, int(srcSub), x0, y0, x0 + w, y0 + h)) return;
    // Rows onto the same rows (the application surface's copy into the window): recorded.
    if (!m_device->m_gl && int(dstY) == y0 && d->m_desc.Usage == GFX_USAGE_DEFAULT && s->m_desc.Usage == GFX_USAGE_DEFAULT &&
        GfxRasterQueueCopy(d, dl, int(dstX), s, sl, x0, y0, y0 + h, w)) {
        // Reset when the copy is recorded, not when it runs, so no later clear relies on the old
        // fill value.
        dl.uniform = false;
        return;
    }
    // The destination is waited for so that older drawing does not overwrite the copy, the source
    // so that its texels are final.
    GfxRasterFinishFor(d);
    GfxRasterFinishFor(s);
    GfxGLSyncToCpu(*s);
    // The destination is fetched as well, because a copy of part of it keeps the remaining texels.
    GfxGLSyncToCpu(*d);
    GfxGLCpuWrote(*d);
    dl.uniform = false;
    // All rows are gathered in tmp before the first is written, so no source row is overwritten
    // before it is read, whichever way the regions overlap. Other pairs of levels have separate
    // storage and copy directly below.
    if (d == s && dstSub == srcSub) {   // overlapping rows: pick the copy direction
        std::vector<uint32_t> tmp(size_t(w) * h);
        for (int y = 0; y < h; ++y) std::memcpy(&tmp[size_t(y) * w], &sl.texels[size_t(y0 + y) * sl.width + x0], size_t(w) * 4);
        for (int y = 0; y < h; ++y) std::memcpy(&dl.texels[size_t(dstY + y) * dl.width + dstX], &tmp[size_t(y) * w], size_t(w) * 4);
        return;
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(&dl.texels[size_t(dstY + y) * dl.width + dstX], &sl.texels[size_t(y0 + y) * sl.width + x0], size_t(w) * 4);
}

void GfxDeviceContext::CopyResource(GfxResource* dst, GfxResource* src) {
    if (!dst || !src || dst->ResourceKind() != src->ResourceKind()) return;
    if (dst->ResourceKind() == GfxResource::Kind::Buffer) {
        CopySubresourceRegion(dst, 0, 0, 0, 0, src, 0, nullptr);
        return;
    }
    GfxTexture2D* d = static_cast<GfxTexture2D*>(dst);
    // Copies the levels both textures have. Sizes need not agree: each level goes through the
    // clipping of CopySubresourceRegion, which also drops pairs whose formats differ.
    const size_t n = std::min(d->m_levels.size(), static_cast<GfxTexture2D*>(src)->m_levels.size());
    for (size_t l = 0; l < n; ++l) CopySubresourceRegion(dst, uint32_t(l), 0, 0, 0, src, uint32_t(l), nullptr);
}

void GfxDeviceContext::ResolveSubresource(GfxResource* dst, uint32_t dstSub, GfxResource* src, uint32_t srcSub, GfxFormat) {
    // One sample per texel: resolving is a copy.
    CopySubresourceRegion(dst, dstSub, 0, 0, 0, src, srcSub, nullptr);
}

// ---- Context: maps -----------------------------------------------------------------------------
GfxResult GfxDeviceContext::Map(GfxResource* res, uint32_t sub, GfxMap type, uint32_t, GfxMappedSubresource* out) {
    // Cleared first, so a failed map leaves a null pointer and zero pitches.
    if (out) *out = GfxMappedSubresource{};
    if (m_device->m_removed) return m_device->m_removed;
    if (!res || !out) return GFX_E_INVALIDARG;
    // Ties the map type to how the resource was created: the read and write types need a staging
    // resource with the matching CPU access, and the discard and no-overwrite types need a dynamic
    // one.
    const auto allowed = [type](GfxUsage usage, uint32_t cpu) {
        switch (type) {
        case GFX_MAP_READ: return usage == GFX_USAGE_STAGING && (cpu & GFX_CPU_ACCESS_READ);
        case GFX_MAP_WRITE: return usage == GFX_USAGE_STAGING && (cpu & GFX_CPU_ACCESS_WRITE);
        case GFX_MAP_READ_WRITE:
            return usage == GFX_USAGE_STAGING && (cpu & GFX_CPU_ACCESS_READ) && (cpu & GFX_CPU_ACCESS_WRITE);
        case GFX_MAP_WRITE_DISCARD:
        case GFX_MAP_WRITE_NO_OVERWRITE: return usage == GFX_USAGE_DYNAMIC && (cpu & GFX_CPU_ACCESS_WRITE);
        default: return false;
        }
    };
    if (res->ResourceKind() == GfxResource::Kind::Buffer) {
        GfxBuffer* b = static_cast<GfxBuffer*>(res);
        if (sub != 0 || b->m_mapped || !allowed(b->m_desc.Usage, b->m_desc.CPUAccessFlags)) return GFX_E_INVALIDARG;
        // Writes that keep clear of the bytes drawn wait for nothing; a discard renames the storage.
        if (type == GFX_MAP_WRITE_DISCARD) GfxRasterDiscard(b);
        else if (type != GFX_MAP_WRITE_NO_OVERWRITE) GfxRasterFinishFor(b);
        b->m_mapped = true;
        // Counted at Map and not at Unmap, since the caller can write from the moment it has the
        // pointer.
        if (type != GFX_MAP_READ) ++b->m_writes;
        // Read after the discard above, which may have given the buffer other storage.
        out->pData = b->m_bytes.data();
        out->RowPitch = out->DepthPitch = uint32_t(b->m_bytes.size());
        return GFX_OK;
    }
    GfxRetainUse(res, type != GFX_MAP_READ);
    GfxRasterFinishFor(res);
    GfxTexture2D* t = static_cast<GfxTexture2D*>(res);
    // A texture can have one level mapped at a time; m_mappedLevel is -1 while none is.
    if (sub >= t->m_levels.size() || t->m_mappedLevel >= 0 || !allowed(t->m_desc.Usage, t->m_desc.CPUAccessFlags))
        return GFX_E_INVALIDARG;
    GfxGLSyncToCpu(*t);
    GfxLevel& lv = t->m_levels[sub];
    lv.uniform = false;   // the caller may write through the mapping
    const GfxFormat f = t->m_desc.Format;
    const int bpp = GfxFormatBytes(f);
    t->m_mappedLevel = int(sub);
    t->m_mapType = type;
    // Mapped rows are packed without padding, in the declared format. A 10 x 4 level in 565 gets a
    // RowPitch of 20 and a DepthPitch of 80.
    out->RowPitch = uint32_t(lv.width * bpp);
    out->DepthPitch = out->RowPitch * uint32_t(lv.height);
    if (DirectMap(f)) {
        out->pData = lv.texels.data();
        return GFX_OK;
    }
    t->m_mapScratch.resize(size_t(out->DepthPitch));
    // The scratch copy is filled with the current texels for every map type, even a discard. Unmap
    // converts the whole level back, so pixels the caller leaves alone return unchanged.
    for (int y = 0; y < lv.height; ++y)
        RowOut(f, &lv.texels[size_t(y) * lv.width], t->m_mapScratch.data() + size_t(y) * out->RowPitch, lv.width);
    out->pData = t->m_mapScratch.data();
    return GFX_OK;
}

void GfxDeviceContext::Unmap(GfxResource* res, uint32_t sub) {
    if (!res) return;
    if (res->ResourceKind() == GfxResource::Kind::Buffer) {
        static_cast<GfxBuffer*>(res)->m_mapped = false;
        return;
    }
    GfxTexture2D* t = static_cast<GfxTexture2D*>(res);
    // An Unmap for a level that is not the mapped one is ignored and leaves the mapping in place.
    if (t->m_mappedLevel < 0 || uint32_t(t->m_mappedLevel) != sub) return;
    const GfxFormat f = t->m_desc.Format;
    // Direct formats were written in place and need no conversion, and a read-only map must not
    // change storage. Otherwise the scratch rows go back through RowIn.
    if (!DirectMap(f) && t->m_mapType != GFX_MAP_READ) {
        GfxLevel& lv = t->m_levels[sub];
        // Must equal the RowPitch that Map reported, because the caller laid out its rows by that
        // number.
        const size_t pitch = size_t(lv.width) * size_t(GfxFormatBytes(f));
        for (int y = 0; y < lv.height; ++y)
            RowIn(f, t->m_mapScratch.data() + size_t(y) * pitch, &lv.texels[size_t(y) * lv.width], lv.width);
    }
    // Reported after the texels are converted back, and for the whole texture, because the
    // caller's writes through the pointer are not tracked.
    if (t->m_mapType != GFX_MAP_READ) GfxGLCpuWrote(*t);
    t->m_mappedLevel = -1;
}

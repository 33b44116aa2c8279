// Device objects: creation checks, uploads, copies, maps, read-back, formats, shaders, layouts,
// the swap chain and device removal.
#include "Compat/Graphics/Gfx_SwapChain.h"
#include "GfxTestRig.h"

namespace {

// Creates a texture and hands its reference to the caller, who must release it. With null pixels
// no initial data is passed; otherwise pitch is the number of bytes from one row to the next.
GfxTexture2D* MakeTexture(GfxDevice* dev, uint32_t w, uint32_t h, GfxFormat f, GfxUsage usage, uint32_t bind,
                          uint32_t cpu, const void* pixels = nullptr, uint32_t pitch = 0) {
    GfxTexture2DDesc d;
    d.Width = w;
    d.Height = h;
    d.Format = f;
    d.Usage = usage;
    d.BindFlags = bind;
    d.CPUAccessFlags = cpu;
    GfxSubresourceData init{pixels, pitch, 0};
    GfxTexture2D* t = nullptr;
    // EXPECT is used because ASSERT needs a function returning void. A failed creation is
    // therefore recorded, and the caller still gets whatever t holds.
    EXPECT_EQ(dev->CreateTexture2D(&d, pixels ? &init : nullptr, &t), GFX_OK);
    return t;
}

// The read-back the device layer performs: clip to the texture, copy the visible part into a
// staging texture of the full request, map it, place rows into a zeroed block.
std::vector<uint32_t> ReadBack(GfxRig& r, GfxTexture2D* tex, int x, int y, int w, int h) {
    GfxTexture2DDesc td;
    tex->GetDesc(&td);
    // A negative origin is moved to 0 and the size shrinks by the same amount. For x = -2 and w =
    // 4 on a texture 4 wide, cx is 0 and cw is min(4 - 2, 4 - 0) = 2.
    const int cx = std::max(x, 0), cy = std::max(y, 0);
    const int cw = std::min(w + std::min(x, 0), int(td.Width) - cx);
    const int ch = std::min(h + std::min(y, 0), int(td.Height) - cy);
    // A request wholly outside gives an empty vector rather than a block of zeros. At x = 4 on a
    // width of 4, cw is already 0.
    if (cw <= 0 || ch <= 0) return {};
    GfxTexture2D* staging = MakeTexture(r.dev, uint32_t(w), uint32_t(h), GFX_FORMAT_R8G8B8A8_UNORM, GFX_USAGE_STAGING, 0, GFX_CPU_ACCESS_READ);
    // The right and bottom edges are exclusive, so they are the origin plus the clipped size.
    GfxBox box{uint32_t(cx), uint32_t(cy), 0, uint32_t(cx + cw), uint32_t(cy + ch), 1};
    r.ctx->CopySubresourceRegion(staging, 0, 0, 0, 0, tex, 0, &box);
    GfxMappedSubresource m;
    EXPECT_EQ(r.ctx->Map(staging, 0, GFX_MAP_READ, 0, &m), GFX_OK);
    // Pixels of the request that lie outside the texture are never copied and keep this zero.
    std::vector<uint32_t> out(size_t(w) * h, 0);
    // The visible part starts at (0, 0) in the staging texture and is moved to its place in the
    // request here: for (-2, -2) row 0 goes to row 2, column 2. Source rows advance by RowPitch,
    // which need not equal cw * 4.
    for (int i = 0; i < ch; ++i)
        std::memcpy(&out[size_t(i + std::max(-y, 0)) * w + std::max(-x, 0)], static_cast<uint8_t*>(m.pData) + size_t(i) * m.RowPitch, size_t(cw) * 4);
    r.ctx->Unmap(staging, 0);
    staging->Release();
    return out;
}

TEST(GfxDeviceCreate, OneAdapterOneOutputFeatureLevel11) {
    GfxDevice* dev = nullptr;
    GfxDeviceContext* ctx = nullptr;
    GfxFeatureLevel got{};
    const GfxFeatureLevel seven[] = {GFX_FEATURE_LEVEL_11_1, GFX_FEATURE_LEVEL_11_0, GFX_FEATURE_LEVEL_10_1, GFX_FEATURE_LEVEL_10_0,
                                     GFX_FEATURE_LEVEL_9_3, GFX_FEATURE_LEVEL_9_2, GFX_FEATURE_LEVEL_9_1};
    // The list starts with 11_1 but the device reports 11_0, so a level it does not support is
    // passed over in favour of a later one.
    ASSERT_EQ(GfxCreateDevice(GFX_DRIVER_HARDWARE, GFX_CREATE_DEVICE_BGRA_SUPPORT, seven, 7, &dev, &got, &ctx), GFX_OK);
    EXPECT_EQ(got, GFX_FEATURE_LEVEL_11_0);
    const GfxFeatureLevel only111[] = {GFX_FEATURE_LEVEL_11_1};
    GfxDevice* none = nullptr;
    // With 11_1 as the only choice there is nothing to fall back on. The null level and context
    // pointers show that those outputs are optional.
    EXPECT_EQ(GfxCreateDevice(GFX_DRIVER_HARDWARE, 0, only111, 1, &none, nullptr, nullptr), GFX_E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
    GfxAdapter* a = nullptr;
    ASSERT_EQ(dev->GetAdapter(&a), GFX_OK);
    GfxOutput* o = nullptr;
    ASSERT_EQ(a->EnumOutputs(0, &o), GFX_OK);
    GfxOutputDesc od;
    EXPECT_EQ(o->GetDesc(&od), GFX_OK);
    EXPECT_EQ(od.DesktopCoordinates.right, GfxGetDisplay().width);
    GfxOutput* o2 = nullptr;
    EXPECT_EQ(a->EnumOutputs(1, &o2), GFX_ERROR_NOT_FOUND);
    // Starting at 9 proves that the call wrote the 0, which means four samples are not supported
    // for this format.
    uint32_t q = 9;
    EXPECT_EQ(dev->CheckMultisampleQualityLevels(GFX_FORMAT_R8G8B8A8_UNORM, 4, &q), GFX_OK);
    EXPECT_EQ(q, 0u);
    o->Release();
    a->Release();
    ctx->Release();
    dev->Release();
}

TEST(GfxDeviceCreate, TextureChecks) {
    GfxRig r(1, 1);
    struct Case { uint32_t w, h, mips; GfxFormat f; GfxUsage u; uint32_t bind, cpu; GfxResult want; };
    // The width limit is tried on both sides, 16384 and 16385. An 8 x 4 texture has four levels, 8
    // x 4, 4 x 2, 2 x 1 and 1 x 1, so asking for 5 is refused.
    const Case cases[] = {
        {16384, 1, 1, GFX_FORMAT_R8G8B8A8_UNORM, GFX_USAGE_DEFAULT, GFX_BIND_SHADER_RESOURCE, 0, GFX_OK},
        {16385, 1, 1, GFX_FORMAT_R8G8B8A8_UNORM, GFX_USAGE_DEFAULT, GFX_BIND_SHADER_RESOURCE, 0, GFX_E_INVALIDARG},
        {0, 4, 1, GFX_FORMAT_R8G8B8A8_UNORM, GFX_USAGE_DEFAULT, GFX_BIND_SHADER_RESOURCE, 0, GFX_E_INVALIDARG},
        {8, 4, 5, GFX_FORMAT_R8G8B8A8_UNORM, GFX_USAGE_DEFAULT, GFX_BIND_SHADER_RESOURCE, 0, GFX_E_INVALIDARG},
        {8, 4, 4, GFX_FORMAT_R8G8B8A8_UNORM, GFX_USAGE_DEFAULT, GFX_BIND_SHADER_RESOURCE, 0, GFX_OK},
        {8, 4, 1, GFX_FORMAT_B5G6R5_UNORM, GFX_USAGE_DEFAULT, GFX_BIND_SHADER_RESOURCE, 0, GFX_OK},
        {8, 4, 1, GFX_FORMAT_B5G6R5_UNORM, GFX_USAGE_DEFAULT, GFX_BIND_RENDER_TARGET, 0, GFX_E_INVALIDARG},
        {8, 4, 1, GFX_FORMAT_D24_UNORM_S8_UINT, GFX_USAGE_DEFAULT, GFX_BIND_DEPTH_STENCIL, 0, GFX_OK},
        {8, 4, 1, GFX_FORMAT_D24_UNORM_S8_UINT, GFX_USAGE_DEFAULT, GFX_BIND_SHADER_RESOURCE, 0, GFX_E_INVALIDARG},
        {8, 4, 1, GFX_FORMAT_R32G32_FLOAT, GFX_USAGE_DEFAULT, GFX_BIND_SHADER_RESOURCE, 0, GFX_E_INVALIDARG},
        {8, 4, 1, GFX_FORMAT_R8G8B8A8_UNORM, GFX_USAGE_STAGING, GFX_BIND_SHADER_RESOURCE, GFX_CPU_ACCESS_READ, GFX_E_INVALIDARG},
        {8, 4, 1, GFX_FORMAT_R8G8B8A8_UNORM, GFX_USAGE_STAGING, 0, 0, GFX_E_INVALIDARG},
        {8, 4, 1, GFX_FORMAT_R8G8B8A8_UNORM, GFX_USAGE_DEFAULT, GFX_BIND_SHADER_RESOURCE, GFX_CPU_ACCESS_READ, GFX_E_INVALIDARG},
    };
    for (const Case& c : cases) {
        GfxTexture2DDesc d;
        d.Width = c.w;
        d.Height = c.h;
        d.MipLevels = c.mips;
        d.Format = c.f;
        d.Usage = c.u;
        d.BindFlags = c.bind;
        d.CPUAccessFlags = c.cpu;
        // The pointer starts out invalid on purpose, because a refused creation must set it to
        // null. If it were left alone, the Release below would be called on address 1.
        GfxTexture2D* t = reinterpret_cast<GfxTexture2D*>(1);
        EXPECT_EQ(r.dev->CreateTexture2D(&d, nullptr, &t), c.want) << c.w << "x" << c.h << " format " << c.f;
        if (t) t->Release();
        else EXPECT_NE(c.want, GFX_OK);
    }
    // A 1 x 1 texture asked for a full chain gets one level.
    GfxTexture2DDesc d;
    d.Width = d.Height = 1;
    d.MipLevels = 0;
    d.BindFlags = GFX_BIND_SHADER_RESOURCE;
    GfxTexture2D* t = nullptr;
    ASSERT_EQ(r.dev->CreateTexture2D(&d, nullptr, &t), GFX_OK);
    EXPECT_EQ(t->m_levels.size(), 1u);
    t->Release();
}

TEST(GfxDeviceCopy, ReadBackOfAClippedRegion) {
    GfxRig r(4, 4);
    std::vector<uint32_t> px(16);
    // Red is the index and green twice the index, so every texel differs and a shifted copy cannot
    // match by chance.
    for (int i = 0; i < 16; ++i) px[size_t(i)] = Rgba(uint32_t(i), uint32_t(i * 2), 0, 255);
    r.ctx->UpdateSubresource(r.target, 0, nullptr, px.data(), 16, 0);
    // (-2, -2, 4, 4): the first two rows and columns are 0, the lower right 2 x 2 the top-left texels.
    const std::vector<uint32_t> got = ReadBack(r, r.target, -2, -2, 4, 4);
    ASSERT_EQ(got.size(), 16u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(got[size_t(y) * 4 + x], (x >= 2 && y >= 2) ? px[size_t(y - 2) * 4 + (x - 2)] : 0u) << x << "," << y;
    // Reads the last texel, then a region that begins one column past the right edge and must come
    // back empty.
    EXPECT_EQ(ReadBack(r, r.target, 3, 3, 1, 1), std::vector<uint32_t>{px[15]});
    EXPECT_TRUE(ReadBack(r, r.target, 4, 0, 2, 2).empty());
    // Boxes reaching past either resource are clipped, never overrun.
    GfxBox wild{2, 2, 0, 1000, 1000, 1};
    GfxTexture2D* small = MakeTexture(r.dev, 3, 3, GFX_FORMAT_R8G8B8A8_UNORM, GFX_USAGE_DEFAULT, GFX_BIND_SHADER_RESOURCE, 0);
    // From (2, 2) only one texel of the 3 x 3 texture remains. It receives the source texel at (2,
    // 2), which is px[10], at index 2 * 3 + 2 = 8.
    r.ctx->CopySubresourceRegion(small, 0, 2, 2, 0, r.target, 0, &wild);
    EXPECT_EQ(small->m_levels[0].texels[8], px[10]);
    // The destination (5, 5) lies outside the 3 x 3 texture, so nothing may be copied.
    r.ctx->CopySubresourceRegion(small, 0, 5, 5, 0, r.target, 0, &wild);
    // The upload's data begins at the corner of the box, not of the texture. The one texel that
    // fits, index 8, therefore takes px[0].
    r.ctx->UpdateSubresource(small, 0, &wild, px.data(), 16, 0);
    EXPECT_EQ(small->m_levels[0].texels[8], px[0]);
    small->Release();
}

TEST(GfxDeviceCopy, UpdateRowBoxAndBufferRange) {
    GfxRig r(4, 2);
    const uint32_t row[2] = {Rgba(1, 2, 3, 4), Rgba(5, 6, 7, 8)};
    // Covers x 1 to 2 on row 1 only, so the two source texels land side by side and texel (0, 1)
    // stays zero.
    GfxBox box{1, 1, 0, 3, 2, 1};
    r.ctx->UpdateSubresource(r.target, 0, &box, row, 8, 0);
    EXPECT_EQ(r.At(0, 1), 0u);
    EXPECT_EQ(r.At(1, 1), row[0]);
    EXPECT_EQ(r.At(2, 1), row[1]);
    GfxBufferDesc bd;
    bd.ByteWidth = 16;
    bd.BindFlags = GFX_BIND_VERTEX_BUFFER;
    GfxBuffer* b = nullptr;
    ASSERT_EQ(r.dev->CreateBuffer(&bd, nullptr, &b), GFX_OK);
    const uint8_t bytes[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    // For a buffer, left and right count bytes. The range 4 to 100 is cut at the size of 16, so 12
    // bytes are taken: the first goes to byte 4 and the twelfth to byte 15.
    GfxBox range{4, 0, 0, 100, 1, 1};
    r.ctx->UpdateSubresource(b, 0, &range, bytes, 0, 0);
    EXPECT_EQ(b->m_bytes[3], 0);
    EXPECT_EQ(b->m_bytes[4], 1);
    EXPECT_EQ(b->m_bytes[15], 12);
    b->Release();
}

TEST(GfxDeviceMap, AccessRules) {
    GfxRig r(1, 1);
    struct Case { GfxUsage usage; uint32_t cpu; GfxMap type; bool ok; };
    // Dynamic buffers may be mapped for writing but not reading, staging buffers only as their CPU
    // flags allow, and default ones not at all.
    const Case cases[] = {
        {GFX_USAGE_DYNAMIC, GFX_CPU_ACCESS_WRITE, GFX_MAP_WRITE_DISCARD, true},
        {GFX_USAGE_DYNAMIC, GFX_CPU_ACCESS_WRITE, GFX_MAP_WRITE_NO_OVERWRITE, true},
        {GFX_USAGE_DYNAMIC, GFX_CPU_ACCESS_WRITE, GFX_MAP_READ, false},
        {GFX_USAGE_STAGING, GFX_CPU_ACCESS_READ, GFX_MAP_READ, true},
        {GFX_USAGE_STAGING, GFX_CPU_ACCESS_READ, GFX_MAP_WRITE, false},
        {GFX_USAGE_STAGING, GFX_CPU_ACCESS_READ | GFX_CPU_ACCESS_WRITE, GFX_MAP_READ_WRITE, true},
        {GFX_USAGE_DEFAULT, 0, GFX_MAP_WRITE_DISCARD, false},
    };
    for (const Case& c : cases) {
        GfxBufferDesc bd;
        bd.ByteWidth = 64;
        bd.Usage = c.usage;
        // Staging resources cannot be bound to the pipeline, so they take no bind flag; the other
        // usages here get one.
        bd.BindFlags = c.usage == GFX_USAGE_STAGING ? 0 : GFX_BIND_VERTEX_BUFFER;
        bd.CPUAccessFlags = c.cpu;
        GfxBuffer* b = nullptr;
        ASSERT_EQ(r.dev->CreateBuffer(&bd, nullptr, &b), GFX_OK);
        GfxMappedSubresource m;
        EXPECT_EQ(r.ctx->Map(b, 0, c.type, 0, &m) == GFX_OK, c.ok) << c.usage << " " << c.type;
        if (c.ok) {
            EXPECT_NE(m.pData, nullptr);
            // A buffer can be mapped only once at a time. The second attempt is refused and leaves
            // the first mapping in force, so a single Unmap is enough.
            GfxMappedSubresource again;
            EXPECT_EQ(r.ctx->Map(b, 0, c.type, 0, &again), GFX_E_INVALIDARG);   // already mapped
            r.ctx->Unmap(b, 0);
        } else {
            // A refused map must give a null pointer, so that a caller has no stale address to
            // write through.
            EXPECT_EQ(m.pData, nullptr);
        }
        b->Release();
    }
}

TEST(GfxDeviceFormats, ConvertedFormatsRoundTripThroughMapAndUpload) {
    GfxRig r(1, 1);
    // B5G6R5: 16-bit pixels in, expanded for sampling, the same 16 bits out.
    const uint16_t raw[2] = {0xF800, 0x07E0 | 0x001F};
    GfxTexture2D* t = MakeTexture(r.dev, 2, 1, GFX_FORMAT_B5G6R5_UNORM, GFX_USAGE_DEFAULT, GFX_BIND_SHADER_RESOURCE, 0, raw, 4);
    // 0xF800 has all five red bits set and the second pixel all green and blue bits. Full fields
    // must expand to exactly 255, and alpha, which the format lacks, becomes 255.
    EXPECT_EQ(t->m_levels[0].texels[0], Rgba(255, 0, 0, 255));
    EXPECT_EQ(t->m_levels[0].texels[1], Rgba(0, 255, 255, 255));
    GfxTexture2D* s = MakeTexture(r.dev, 2, 1, GFX_FORMAT_B5G6R5_UNORM, GFX_USAGE_STAGING, 0, GFX_CPU_ACCESS_READ);
    r.ctx->CopyResource(s, t);
    GfxMappedSubresource m;
    ASSERT_EQ(r.ctx->Map(s, 0, GFX_MAP_READ, 0, &m), GFX_OK);
    // Two pixels of two bytes make a pitch of 4, so the mapping shows the 16-bit layout although
    // the texels are held as 32-bit words.
    EXPECT_EQ(m.RowPitch, 4u);
    EXPECT_EQ(std::memcmp(m.pData, raw, 4), 0);
    r.ctx->Unmap(s, 0);
    // B8G8R8A8: bytes blue, green, red, alpha in and out.
    const uint8_t bgra[4] = {10, 20, 30, 40};
    // Both CPU access flags are needed for the READ_WRITE map below.
    GfxTexture2D* b = MakeTexture(r.dev, 1, 1, GFX_FORMAT_B8G8R8A8_UNORM, GFX_USAGE_STAGING, 0, GFX_CPU_ACCESS_READ | GFX_CPU_ACCESS_WRITE, bgra, 4);
    EXPECT_EQ(b->m_levels[0].texels[0], Rgba(30, 20, 10, 40));
    ASSERT_EQ(r.ctx->Map(b, 0, GFX_MAP_READ_WRITE, 0, &m), GFX_OK);
    EXPECT_EQ(std::memcmp(m.pData, bgra, 4), 0);
    static_cast<uint8_t*>(m.pData)[0] = 99;   // blue
    r.ctx->Unmap(b, 0);
    // Checked after Unmap, when the edited byte must have been converted back. Byte 0 of the
    // mapping is blue, so 99 shows up in the third channel of the stored texel.
    EXPECT_EQ(b->m_levels[0].texels[0], Rgba(30, 20, 99, 40));
    for (GfxTexture2D* x : {t, s, b}) x->Release();
}

TEST(GfxDeviceShaders, UnknownBytecodeIsRefusedAndLayoutsMustFeedTheProgram) {
    GfxRig r(1, 1);
    // Only the first four bytes are set and the other 60 are zero, so this is no program that the
    // device knows.
    const uint8_t foreign[64] = {'D', 'X', 'B', 'C'};
    GfxVertexShader* v = nullptr;
    GfxPixelShader* p = nullptr;
    EXPECT_EQ(r.dev->CreateVertexShader(foreign, sizeof foreign, nullptr, &v), GFX_E_INVALIDARG);
    EXPECT_EQ(v, nullptr);
    size_t n;
    // The call also stores the size of the bytecode in n, which has no value before it. The same
    // code serves below as the signature that each layout is checked against.
    const uint8_t* vsCode = GfxBuiltinShaderBytecode(GFX_SHADER_TEXTURED_VS, &n);
    EXPECT_EQ(r.dev->CreatePixelShader(vsCode, n, nullptr, &p), GFX_E_INVALIDARG);   // wrong stage
    // The textured program needs a texture coordinate; position and colour alone do not do.
    const GfxInputElementDesc pc[] = {{"POSITION", 0, GFX_FORMAT_R32G32B32_FLOAT, 0, 0}, {"color", 0, GFX_FORMAT_R8G8B8A8_UNORM, 0, 12}};
    GfxInputLayout* l = nullptr;
    EXPECT_EQ(r.dev->CreateInputLayout(pc, 2, vsCode, n, &l), GFX_E_INVALIDARG);
    // A custom 20-byte format (position 2D, colour, texcoord) feeds it; the names match in any case.
    const GfxInputElementDesc custom[] = {{"POSITION", 0, GFX_FORMAT_R32G32_FLOAT, 0, 0},
                                          {"COLOR", 0, GFX_FORMAT_R8G8B8A8_UNORM, 0, 8},
                                          {"texcoord", 0, GFX_FORMAT_R32G32_FLOAT, 0, 12}};
    // The position has two floats here, where the refused layout had three, so a layout need only
    // supply the inputs by name and not in one fixed format. The earlier refusal gave no object,
    // so l can be reused without a release.
    ASSERT_EQ(r.dev->CreateInputLayout(custom, 3, vsCode, n, &l), GFX_OK);
    const GfxInputElementDesc twice[] = {{"COLOR", 0, GFX_FORMAT_R8G8B8A8_UNORM, 0, 0}, {"COLOR", 0, GFX_FORMAT_R8G8B8A8_UNORM, 0, 4}};
    GfxInputLayout* l2 = nullptr;
    EXPECT_EQ(r.dev->CreateInputLayout(twice, 2, vsCode, n, &l2), GFX_E_INVALIDARG);
    // Draw a quad in the custom format.
    struct V20 { float x, y; uint32_t c; float u, v; };
    // The corners run top left, top right, bottom left, bottom right, the order a triangle strip
    // needs to fill the square.
    const V20 q[4] = {{0, 0, 0xFF0000FFu, 0, 0}, {1, 0, 0xFF0000FFu, 1, 0}, {0, 1, 0xFF0000FFu, 0, 1}, {1, 1, 0xFF0000FFu, 1, 1}};
    r.Upload(q, sizeof q);
    // A single white texel leaves the vertex colour unchanged, so the pixel should come out as
    // 0xFF0000FF.
    r.BindTexture(1, 1, {0xFFFFFFFFu});
    // The stride equals sizeof(V20), two floats, a colour and two floats. It must change together
    // with the offsets in the layout.
    const uint32_t stride = 20, offset = 0;
    r.ctx->IASetVertexBuffers(0, 1, &r.vb, &stride, &offset);
    r.ctx->IASetInputLayout(l);
    r.ctx->IASetPrimitiveTopology(GFX_TOPOLOGY_TRIANGLESTRIP);
    r.ctx->VSSetShader(r.vs[1], nullptr, 0);
    r.ctx->PSSetShader(r.ps[1], nullptr, 0);
    r.ctx->Draw(4, 0);
    EXPECT_EQ(r.At(0, 0), 0xFF0000FFu);
    // Vertices past the end of the buffer read as zeros rather than outside memory, and an absurd
    // count draws only what the buffer holds.
    r.ctx->Draw(100000, (1u << 20) / 20 - 2);
    // Nothing is compared after these draws; they only have to return without reading outside the
    // buffer, and the count here is the largest a 32-bit value can hold.
    r.ctx->Draw(0xFFFFFFFFu, 0);
    // The start index times the stride of 20 does not fit in 32 bits, so an offset worked out in
    // that width would wrap.
    r.ctx->Draw(3, 0xFFFFFFF0u);
    l->Release();
}

TEST(GfxDeviceState, ReleasingBoundObjectsIsSafe) {
    GfxRig r(2, 2);
    GfxTexture2D* t = MakeTexture(r.dev, 2, 2, GFX_FORMAT_R8G8B8A8_UNORM, GFX_USAGE_DEFAULT, GFX_BIND_RENDER_TARGET, 0);
    GfxRenderTargetView* v = nullptr;
    ASSERT_EQ(r.dev->CreateRenderTargetView(t, nullptr, &v), GFX_OK);
    r.ctx->OMSetRenderTargets(1, &v, nullptr);
    v->Release();
    t->Release();   // the context still holds the view, which holds the texture
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(0, 0, 2, 2, 0xFFFFFFFFu));
    GfxRenderTargetView* got = nullptr;
    // The getter adds a reference to the view it returns, which is why got is released separately
    // from the context's own hold.
    r.ctx->OMGetRenderTargets(1, &got, nullptr);
    ASSERT_NE(got, nullptr);
    // Texel 3 is (1, 1) of the 2 x 2 texture, so the draw reached it after the test had given up
    // both of its references.
    EXPECT_EQ(got->m_texture->m_levels[0].texels[3], 0xFFFFFFFFu);
    got->Release();
    // Unbinds the view, so that the context gives up its hold before the rig is torn down.
    r.ctx->ClearState();
}

// Counts the frames and keeps a copy of the latest, so that tests can inspect it after Present
// returns. Setting occluded makes the sink report itself hidden and refuse full screen.
class RecordingSink : public GfxPresentSink {
public:
    void Present(const GfxPresentFrame& f) override {
        ++frames;
        width = f.width;
        // Copies pitch * height bytes, including any padding at the row ends. The exact size
        // checks in the tests therefore also prove that the rows are tightly packed.
        bytes.assign(f.pixels, f.pixels + size_t(f.pitch) * size_t(f.height));
    }
    bool IsOccluded() override { return occluded; }
    bool SetFullscreen(bool) override { return !occluded; }
    int frames = 0, width = 0;
    bool occluded = false;
    std::vector<uint8_t> bytes;
};

// A B8G8R8A8 swap chain of w x h presenting into `sink`, with its back buffer and a view of it
// cleared to `rgba`.
struct ChainRig {
    // These four pointers each hold a reference, and the struct has no destructor, so every test
    // must release them itself.
    GfxFactory* f = nullptr;
    GfxSwapChainDesc d;
    GfxSwapChain* sc = nullptr;
    GfxTexture2D* back = nullptr;
    GfxRenderTargetView* v = nullptr;
    // An ASSERT here only leaves this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well. The order matters: the chain needs the factory, the buffer the chain and the
    // view the buffer.
    void Make(GfxRig& r, GfxPresentSink* sink, uint32_t w, uint32_t h, const float rgba[4]) {
        ASSERT_EQ(GfxCreateFactory(&f), GFX_OK);
        d.BufferDesc.Width = w;
        d.BufferDesc.Height = h;
        d.OutputWindow = sink;
        ASSERT_EQ(f->CreateSwapChain(r.dev, &d, &sc), GFX_OK);
        ASSERT_EQ(sc->GetBuffer(0, &back), GFX_OK);
        ASSERT_EQ(r.dev->CreateRenderTargetView(back, nullptr, &v), GFX_OK);
        r.ctx->ClearRenderTargetView(v, rgba);
    }
};

TEST(GfxSwapChain, PresentsIntoTheSinkOrNowhere) {
    GfxRig r(1, 1);
    RecordingSink sink;
    const float red[4] = {1, 0, 0, 1};
    ChainRig chain;
    ASSERT_NO_FATAL_FAILURE(chain.Make(r, &sink, 3, 2, red));
    GfxFactory* f = chain.f;
    GfxSwapChainDesc& d = chain.d;
    GfxSwapChain* sc = chain.sc;
    GfxTexture2D* back = chain.back;
    GfxRenderTargetView* v = chain.v;
    EXPECT_EQ(sc->Present(1, 0), GFX_OK);
    ASSERT_EQ(sink.frames, 1);
    EXPECT_EQ(sink.width, 3);
    // 3 x 2 pixels of 4 bytes make 24.
    ASSERT_EQ(sink.bytes.size(), 24u);
    EXPECT_EQ(sink.bytes[0], 0);     // blue
    EXPECT_EQ(sink.bytes[2], 255);   // red
    sink.occluded = true;
    // While the sink is hidden the chain reports that and delivers no frame, which the final count
    // confirms.
    EXPECT_EQ(sc->Present(0, 0), GFX_STATUS_OCCLUDED);
    // The sink's refusal of full screen must reach the caller as an error code.
    EXPECT_EQ(sc->SetFullscreenState(true, nullptr), GFX_ERROR_NOT_CURRENTLY_AVAILABLE);
    sink.occluded = false;
    // Resizing while the old buffer is still referenced: the holder keeps the old texture.
    EXPECT_EQ(sc->ResizeBuffers(2, 5, 4, GFX_FORMAT_B8G8R8A8_UNORM, 0), GFX_OK);
    // The buffer has to be fetched again after a resize, because back still refers to the old
    // texture, 3 wide.
    GfxTexture2D* back2 = nullptr;
    ASSERT_EQ(sc->GetBuffer(0, &back2), GFX_OK);
    GfxTexture2DDesc bd;
    back2->GetDesc(&bd);
    EXPECT_EQ(bd.Width, 5u);
    EXPECT_EQ(back->m_levels[0].width, 3);
    // Device removal is reported by present and by creations.
    r.dev->SetRemoved(GFX_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(sc->Present(0, 0), GFX_ERROR_DEVICE_REMOVED);
    GfxBlendState* bs = nullptr;
    // Creations must report the removal as well, instead of going on to build a state from the
    // null description.
    EXPECT_EQ(r.dev->CreateBlendState(nullptr, &bs), GFX_ERROR_DEVICE_REMOVED);
    // Clears the removed state, without which the creation of the headless chain below would fail.
    r.dev->SetRemoved(GFX_OK);
    // Headless: no sink, present goes nowhere.
    d.OutputWindow = nullptr;
    GfxSwapChain* headless = nullptr;
    ASSERT_EQ(f->CreateSwapChain(r.dev, &d, &headless), GFX_OK);
    EXPECT_EQ(headless->Present(0, 0), GFX_OK);
    // The view is released before its texture and the chains before the factory.
    for (GfxObject* o : std::initializer_list<GfxObject*>{headless, back2, v, back, sc, f}) o->Release();
    // Still one: the hidden, removed and headless presents gave the sink nothing.
    EXPECT_EQ(sink.frames, 1);
}

// A frame is marked unchanged only when nothing has written the back buffer since the last
// present: a draw, a clear (even to the colour it holds), an upload or a copy into it each count.
TEST(GfxSwapChain, AFrameIsUnchangedOnlyWhenNothingWroteTheBufferSinceTheLastPresent) {
    // Notes the flag of each frame in order and then passes the frame on to the recording sink.
    struct FlagSink : RecordingSink {
        void Present(const GfxPresentFrame& f) override {
            unchanged.push_back(f.unchanged);
            RecordingSink::Present(f);
        }
        std::vector<bool> unchanged;
    };
    GfxRig r(4, 4);
    FlagSink sink;
    const float red[4] = {1, 0, 0, 1};
    ChainRig chain;
    ASSERT_NO_FATAL_FAILURE(chain.Make(r, &sink, 4, 4, red));
    const std::vector<uint32_t> texel(16, Rgba(1, 2, 3, 255));
    // The clear repeats the colour already there, which must still count as a write. Each entry
    // runs between two presents, so it is the only possible reason for a changed frame.
    const std::function<void()> writes[] = {
        [&] { r.ctx->ClearRenderTargetView(chain.v, red); },
        [&] {
            // The draw has to be aimed at the back buffer first, since the rig otherwise draws
            // into its own target.
            r.ctx->OMSetRenderTargets(1, &chain.v, nullptr);
            r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(0, 0, 2, 2, Rgba(0, 255, 0, 255)));
        },
        [&] { r.ctx->CopySubresourceRegion(chain.back, 0, 0, 0, 0, r.target, 0, nullptr); },
    };
    // The clear in Make is a write before any present, so this first frame is not marked
    // unchanged.
    ASSERT_EQ(chain.sc->Present(0, 0), GFX_OK);
    // Each round presents an untouched buffer, writes once and presents again, adding true and
    // then false. Three rounds after the first frame make the seven flags expected below.
    for (const std::function<void()>& write : writes) {
        ASSERT_EQ(chain.sc->Present(0, 0), GFX_OK);   // nothing written
        write();
        ASSERT_EQ(chain.sc->Present(0, 0), GFX_OK);
    }
    EXPECT_EQ(sink.unchanged, (std::vector<bool>{false, true, false, true, false, true, false}));
    for (GfxObject* o : std::initializer_list<GfxObject*>{chain.v, chain.back, chain.sc, chain.f}) o->Release();
}

TEST(GfxSwapChain, ASinkTakingRgbaGetsTheTexelsAsStored) {
    // Asks for red-first pixels through TakesRgba and notes the format each frame arrives in.
    // Starting from UNKNOWN shows that Present really set it.
    struct RgbaSink : RecordingSink {
        void Present(const GfxPresentFrame& f) override {
            format = f.format;
            RecordingSink::Present(f);
        }
        bool TakesRgba() override { return true; }
        GfxFormat format = GFX_FORMAT_UNKNOWN;
    };
    GfxRig r(1, 1);
    RgbaSink sink;
    // As bytes these are 255, 128, 0 and 64: 0.5 * 255 = 127.5 rounds up to 128, and 0.25 * 255 =
    // 63.75 to 64. All four differ, so swapped channels would show.
    const float colour[4] = {1, 0.5f, 0, 0.25f};
    ChainRig chain;
    ASSERT_NO_FATAL_FAILURE(chain.Make(r, &sink, 5, 1, colour));
    ASSERT_EQ(chain.sc->Present(0, 0), GFX_OK);
    EXPECT_EQ(sink.format, GFX_FORMAT_R8G8B8A8_UNORM);
    ASSERT_EQ(sink.bytes.size(), 20u);
    // Every pixel is checked, because five is not a multiple of four and a copy working in groups
    // of four has one left over.
    for (size_t p = 0; p < 5; ++p) {
        EXPECT_EQ(sink.bytes[4 * p], 255);   // red first
        EXPECT_EQ(sink.bytes[4 * p + 1], 128);
        EXPECT_EQ(sink.bytes[4 * p + 2], 0);
        EXPECT_EQ(sink.bytes[4 * p + 3], 64);
    }
    for (GfxObject* o : std::initializer_list<GfxObject*>{chain.v, chain.back, chain.sc, chain.f}) o->Release();
}

}  // namespace

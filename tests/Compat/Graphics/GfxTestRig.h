// Test rig for the software graphics device: a device with one render target (and optionally a
// depth buffer), the built-in programs and layouts, and helpers to draw, read back and compare.
#pragma once

#include "Compat/Graphics/Gfx_Device.h"
#include "Compat/Graphics/Gfx_Raster.h"
#include "Compat/Graphics/Gfx_Shaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The fields pack into 16 bytes with colour at offset 12. The offsets in e16 and the stride in
// DrawColour repeat these numbers, so all three change together.
struct V16 { float x, y, z; uint32_t colour; };                 // position + colour
// 24 bytes: texture coordinates at 0, colour at 8, position at 12, as e24 and the stride in
// DrawTextured expect.
struct V24 { float u, v; uint32_t colour; float x, y, z; };    // the default 2D vertex

// Red goes in the lowest byte, so Rgba(12, 34, 56, 255) is 0xFF38220C. The parts are not masked:
// each must be 0 to 255 or it runs into the next channel.
inline uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// The constructor creates every object and binds a plain starting state. Each draw helper then
// uploads its vertices and rebinds its own buffer, layout, topology and shaders, while blend,
// sampler, texture, depth and raster state stay as the last setter left them.
class GfxRig {
public:
    int w, h;
    GfxDevice* dev = nullptr;
    GfxDeviceContext* ctx = nullptr;
    GfxTexture2D* target = nullptr;
    GfxRenderTargetView* rtv = nullptr;
    GfxTexture2D* depthTex = nullptr;
    GfxDepthStencilView* dsv = nullptr;
    // Index i of vs and ps holds a matching pair: the colour draws use 0 and the textured draws
    // use 1.
    GfxVertexShader* vs[4] = {};
    GfxPixelShader* ps[4] = {};
    GfxInputLayout* layout16 = nullptr;
    GfxInputLayout* layout24 = nullptr;
    GfxBuffer* vb = nullptr;
    GfxBuffer* cbTransform = nullptr;
    GfxBuffer* cbVMat = nullptr;
    GfxBuffer* cbPMat = nullptr;

    // `mode` chooses the device the hardware driver type gives (the software device by default).
    GfxRig(int width, int height, bool depth = false, GfxHardwareMode mode = GfxHardwareMode::Software)
        : w(width), h(height) {
        // The hardware mode is a global setting, so it is saved here and put back once the device
        // exists; otherwise devices created later would inherit this rig's choice.
        const GfxHardwareMode was = GfxGetHardwareMode();
        GfxSetHardwareMode(mode);
        EXPECT_EQ(GfxCreateDevice(GFX_DRIVER_HARDWARE, 0, nullptr, 0, &dev, nullptr, &ctx), GFX_OK);
        GfxSetHardwareMode(was);
        GfxTexture2DDesc td;
        td.Width = uint32_t(w);
        td.Height = uint32_t(h);
        td.BindFlags = GFX_BIND_RENDER_TARGET | GFX_BIND_SHADER_RESOURCE;
        EXPECT_EQ(dev->CreateTexture2D(&td, nullptr, &target), GFX_OK);
        EXPECT_EQ(dev->CreateRenderTargetView(target, nullptr, &rtv), GFX_OK);
        if (depth) {
            // The description is reused, so the depth buffer gets the same width and height as the
            // colour target.
            td.Format = GFX_FORMAT_D24_UNORM_S8_UINT;
            td.BindFlags = GFX_BIND_DEPTH_STENCIL;
            EXPECT_EQ(dev->CreateTexture2D(&td, nullptr, &depthTex), GFX_OK);
            EXPECT_EQ(dev->CreateDepthStencilView(depthTex, nullptr, &dsv), GFX_OK);
        }
        for (int i = 0; i < 4; ++i) {
            size_t n;
            // Shaders of one kind sit at every second enumerator, hence the step of 2: i = 3 reads
            // the vertex shader 6 past the first.
            const uint8_t* b = GfxBuiltinShaderBytecode(GfxBuiltinShader(GFX_SHADER_COLOUR_VS + 2 * i), &n);
            EXPECT_EQ(dev->CreateVertexShader(b, n, nullptr, &vs[i]), GFX_OK);
            b = GfxBuiltinShaderBytecode(GfxBuiltinShader(GFX_SHADER_COLOUR_PS + 2 * i), &n);
            EXPECT_EQ(dev->CreatePixelShader(b, n, nullptr, &ps[i]), GFX_OK);
        }
        size_t n;
        // Each bytecode call overwrites n, so a layout must be created before the next program is
        // fetched. The layout is made against the vertex shader it will be drawn with.
        const uint8_t* cvs = GfxBuiltinShaderBytecode(GFX_SHADER_COLOUR_VS, &n);
        const GfxInputElementDesc e16[] = {{"POSITION", 0, GFX_FORMAT_R32G32B32_FLOAT, 0, 0},
                                           {"COLOR", 0, GFX_FORMAT_R8G8B8A8_UNORM, 0, 12}};
        EXPECT_EQ(dev->CreateInputLayout(e16, 2, cvs, n, &layout16), GFX_OK);
        const uint8_t* tvs = GfxBuiltinShaderBytecode(GFX_SHADER_TEXTURED_VS, &n);
        const GfxInputElementDesc e24[] = {{"TEXCOORD", 0, GFX_FORMAT_R32G32_FLOAT, 0, 0},
                                           {"COLOR", 0, GFX_FORMAT_R8G8B8A8_UNORM, 0, 8},
                                           {"POSITION", 0, GFX_FORMAT_R32G32B32_FLOAT, 0, 12}};
        EXPECT_EQ(dev->CreateInputLayout(e24, 3, tvs, n, &layout24), GFX_OK);
        GfxBufferDesc bd;
        // One upload has to fit in these 1048576 bytes: 65536 vertices of V16 or 43690 of V24.
        bd.ByteWidth = 1 << 20;
        bd.Usage = GFX_USAGE_DYNAMIC;
        bd.BindFlags = GFX_BIND_VERTEX_BUFFER;
        bd.CPUAccessFlags = GFX_CPU_ACCESS_WRITE;
        EXPECT_EQ(dev->CreateBuffer(&bd, nullptr, &vb), GFX_OK);
        cbTransform = MakeConstants(sizeof(GfxTransformConstants));
        cbVMat = MakeConstants(sizeof(GfxVertexMaterialConstants));
        cbPMat = MakeConstants(sizeof(GfxPixelMaterialConstants));
        // Pixel-space projection: x 0..w to -1..1, y 0..h to 1..-1, z passes through.
        GfxTransformConstants t{};
        float* m = t.worldviewprojmat;
        // Scale sits on the diagonal and translation in elements 12 and 13. With w = h = 256, the
        // point (64, 64) gives x = 64 * 2 / 256 - 1 = -0.5 and y = 1 - 0.5 = 0.5.
        m[0] = 2.0f / float(w);
        m[5] = -2.0f / float(h);
        m[10] = 1.0f;
        m[12] = -1.0f;
        m[13] = 1.0f;
        m[15] = 1.0f;
        // Elements 0, 5, 10 and 15 are the diagonal; the rest are zero from the initialiser, so
        // both matrices become identity.
        for (float* x : {t.worldmat, t.worldviewmat}) x[0] = x[5] = x[10] = x[15] = 1.0f;
        ctx->UpdateSubresource(cbTransform, 0, nullptr, &t, 0, 0);
        ctx->VSSetConstantBuffers(0, 1, &cbTransform);
        ctx->VSSetConstantBuffers(1, 1, &cbVMat);
        ctx->PSSetConstantBuffers(0, 1, &cbPMat);
        // Without a depth buffer dsv is still null here, and only the colour target is bound.
        ctx->OMSetRenderTargets(1, &rtv, dsv);
        GfxViewport vp{0, 0, float(w), float(h), 0, 1};
        ctx->RSSetViewports(1, &vp);
        GfxRasterizerDesc rd;
        // Tests draw shapes of either winding, mirrored sprites among them, so no face may be
        // culled.
        rd.CullMode = GFX_CULL_NONE;
        SetRaster(rd);
        GfxDepthStencilDesc dd;
        // With the depth test off, later draws cover earlier ones until a test calls SetDepth.
        dd.DepthEnable = false;
        SetDepth(dd, 0);
        Clear(0);
    }
    ~GfxRig() {
        // Without depth, dsv and depthTex are null, hence the check. The context and the device go
        // last, after everything created from them.
        for (GfxObject* o : std::initializer_list<GfxObject*>{rtv, target, dsv, depthTex, layout16, layout24, vb,
                                                              cbTransform, cbVMat, cbPMat})
            if (o) o->Release();
        for (auto* s : vs) if (s) s->Release();
        for (auto* s : ps) if (s) s->Release();
        ctx->Release();
        dev->Release();
    }

    GfxBuffer* MakeConstants(uint32_t size) {
        GfxBufferDesc d;
        // Constant buffers are sized in multiples of 16 bytes, so the size is rounded up: 20
        // becomes 35 & ~15 = 32, while 16 stays 16.
        d.ByteWidth = (size + 15) & ~15u;
        d.BindFlags = GFX_BIND_CONSTANT_BUFFER;
        GfxBuffer* b = nullptr;
        // ASSERT_EQ returns without a value and cannot be used in a function that returns one, so
        // a failure is recorded here and the code runs on.
        EXPECT_EQ(dev->CreateBuffer(&d, nullptr, &b), GFX_OK);
        return b;
    }
    void Clear(uint32_t rgba) {
        const float c[4] = {float(rgba & 0xFF) / 255.0f, float((rgba >> 8) & 0xFF) / 255.0f,
                            float((rgba >> 16) & 0xFF) / 255.0f, float(rgba >> 24) / 255.0f};
        ctx->ClearRenderTargetView(rtv, c);
        // Depth 1.0 is the far end, so after a clear a LESS test passes for anything nearer;
        // stencil starts at 0.
        if (dsv) ctx->ClearDepthStencilView(dsv, GFX_CLEAR_DEPTH | GFX_CLEAR_STENCIL, 1.0f, 0);
    }
    void SetRaster(const GfxRasterizerDesc& d) {
        GfxRasterizerState* s = nullptr;
        ASSERT_EQ(dev->CreateRasterizerState(&d, &s), GFX_OK);
        ctx->RSSetState(s);
        // The local reference is dropped straight after binding, so the context's binding has to
        // keep the state alive. The other setters rely on the same rule.
        s->Release();
    }
    // ref is the stencil reference: the value a REPLACE operation writes and an EQUAL comparison
    // tests against.
    void SetDepth(const GfxDepthStencilDesc& d, uint32_t ref) {
        GfxDepthStencilState* s = nullptr;
        ASSERT_EQ(dev->CreateDepthStencilState(&d, &s), GFX_OK);
        ctx->OMSetDepthStencilState(s, ref);
        s->Release();
    }
    // Colour and alpha take separate factors but both are added. The default mask of 0xF writes
    // all four channels.
    void SetBlend(bool on, GfxBlend src, GfxBlend dst, GfxBlend srcA, GfxBlend dstA, uint8_t mask = 0xF) {
        GfxBlendDesc d;
        d.RenderTarget[0] = {on, src, dst, GFX_BLEND_OP_ADD, srcA, dstA, GFX_BLEND_OP_ADD, mask};
        GfxBlendState* s = nullptr;
        ASSERT_EQ(dev->CreateBlendState(&d, &s), GFX_OK);
        ctx->OMSetBlendState(s, nullptr, 0xFFFFFFFFu);
        s->Release();
    }
    void SetSampler(GfxFilter f, GfxTextureAddressMode a) {
        GfxSamplerDesc d;
        d.Filter = f;
        d.AddressU = d.AddressV = d.AddressW = a;
        GfxSamplerState* s = nullptr;
        ASSERT_EQ(dev->CreateSamplerState(&d, &s), GFX_OK);
        ctx->PSSetSamplers(0, 1, &s);
        s->Release();
    }
    // The buffer is already bound to pixel slot 0, so updating its contents is enough. The whole
    // struct is replaced, so passing a zeroed one switches off what an earlier call set.
    void SetPixelMaterial(const GfxPixelMaterialConstants& m) { ctx->UpdateSubresource(cbPMat, 0, nullptr, &m, 0, 0); }
    // A texture from RGBA words with its view bound to slot 0; the caller releases neither.
    void BindTexture(int tw, int th, const std::vector<uint32_t>& texels) {
        GfxTexture2DDesc d;
        d.Width = uint32_t(tw);
        d.Height = uint32_t(th);
        d.BindFlags = GFX_BIND_SHADER_RESOURCE;
        // Rows are tightly packed at 4 bytes a texel, so a width of 64 gives a pitch of 256;
        // texels must hold tw * th words.
        GfxSubresourceData init{texels.data(), uint32_t(tw * 4), 0};
        GfxTexture2D* t = nullptr;
        ASSERT_EQ(dev->CreateTexture2D(&d, &init, &t), GFX_OK);
        GfxShaderResourceView* v = nullptr;
        ASSERT_EQ(dev->CreateShaderResourceView(t, nullptr, &v), GFX_OK);
        ctx->PSSetShaderResources(0, 1, &v);
        v->Release();
        t->Release();
    }
    void Upload(const void* data, size_t bytes) {
        GfxMappedSubresource m;
        // Discarding gives the buffer new contents, so draws recorded earlier keep the vertices
        // they were given. Data is written from the start, which is why the draws use offset 0 and
        // first vertex 0.
        ASSERT_EQ(ctx->Map(vb, 0, GFX_MAP_WRITE_DISCARD, 0, &m), GFX_OK);
        std::memcpy(m.pData, data, bytes);
        ctx->Unmap(vb, 0);
    }
    void DrawColour(GfxPrimitiveTopology topo, const std::vector<V16>& v) {
        Upload(v.data(), v.size() * sizeof(V16));
        const uint32_t stride = 16, offset = 0;
        ctx->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
        ctx->IASetInputLayout(layout16);
        ctx->IASetPrimitiveTopology(topo);
        ctx->VSSetShader(vs[0], nullptr, 0);
        ctx->PSSetShader(ps[0], nullptr, 0);
        ctx->Draw(uint32_t(v.size()), 0);
    }
    // Samples whatever BindTexture and SetSampler last put in slot 0, so call those first.
    void DrawTextured(GfxPrimitiveTopology topo, const std::vector<V24>& v) {
        Upload(v.data(), v.size() * sizeof(V24));
        const uint32_t stride = 24, offset = 0;
        ctx->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
        ctx->IASetInputLayout(layout24);
        ctx->IASetPrimitiveTopology(topo);
        ctx->VSSetShader(vs[1], nullptr, 0);
        ctx->PSSetShader(ps[1], nullptr, 0);
        ctx->Draw(uint32_t(v.size()), 0);
    }
    // Two triangles covering the rectangle (pixel coordinates), u, v from (u0, v0) to (u1, v1).
    static std::vector<V24> Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                                 uint32_t colour = 0xFFFFFFFFu) {
        // Both triangles share the diagonal from the top right to the bottom left corner and have
        // the same winding. The six vertices are meant for a triangle list.
        return {{u0, v0, colour, x0, y0, 0}, {u1, v0, colour, x1, y0, 0}, {u0, v1, colour, x0, y1, 0},
                {u1, v0, colour, x1, y0, 0}, {u1, v1, colour, x1, y1, 0}, {u0, v1, colour, x0, y1, 0}};
    }
    // The same split as Quad, with one colour; z passes through the projection unchanged and
    // serves as the depth value.
    static std::vector<V16> Rect(float x0, float y0, float x1, float y1, uint32_t c, float z = 0) {
        return {{x0, y0, z, c}, {x1, y0, z, c}, {x0, y1, z, c}, {x1, y0, z, c}, {x1, y1, z, c}, {x0, y1, z, c}};
    }
    // The whole target read back through a staging texture.
    std::vector<uint32_t> Read() {
        GfxTexture2DDesc d;
        d.Width = uint32_t(w);
        d.Height = uint32_t(h);
        // The CPU maps a staging copy, since the render target itself was created without CPU
        // access.
        d.Usage = GFX_USAGE_STAGING;
        d.CPUAccessFlags = GFX_CPU_ACCESS_READ;
        GfxTexture2D* s = nullptr;
        EXPECT_EQ(dev->CreateTexture2D(&d, nullptr, &s), GFX_OK);
        ctx->CopySubresourceRegion(s, 0, 0, 0, 0, target, 0, nullptr);
        GfxMappedSubresource m;
        EXPECT_EQ(ctx->Map(s, 0, GFX_MAP_READ, 0, &m), GFX_OK);
        std::vector<uint32_t> out(size_t(w) * h);
        // RowPitch may be larger than w * 4, so rows are copied one at a time into the tightly
        // packed result.
        for (int y = 0; y < h; ++y) std::memcpy(&out[size_t(y) * w], static_cast<uint8_t*>(m.pData) + size_t(y) * m.RowPitch, size_t(w) * 4);
        ctx->Unmap(s, 0);
        s->Release();
        return out;
    }
    // Reads the target's own storage with no copy or map. Texels are row by row: with w = 256, (3,
    // 2) is index 515.
    uint32_t At(int x, int y) { return target->m_levels[0].texels[size_t(y) * w + x]; }
};

// ---- Reference images: PAM files (RGB_ALPHA, 8 bits) under tests/Compat/Graphics/data/ ----------
inline bool ReadPam(const std::string& path, int& w, int& h, std::vector<uint32_t>& px) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char line[128];
    // Zeroed first, so a header that lacks either size fails the check below.
    w = h = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "WIDTH %d", &w) == 1 || std::sscanf(line, "HEIGHT %d", &h) == 1) continue;
        // fgets has consumed the newline after ENDHDR, so the file now stands at the first pixel
        // byte. Other header lines are ignored.
        if (std::strncmp(line, "ENDHDR", 6) == 0) break;
    }
    px.assign(size_t(w) * size_t(h), 0);
    // A file with too few pixels is rejected; bytes after the last pixel are not looked at.
    const bool ok = w > 0 && h > 0 && std::fread(px.data(), 4, px.size(), f) == px.size();
    std::fclose(f);
    return ok;
}

// Pixels go out in memory order, which ReadPam reads back the same way; the header carries the
// WIDTH, HEIGHT and ENDHDR lines it looks for.
inline void WritePam(const std::string& path, int w, int h, const std::vector<uint32_t>& px) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", w, h);
    std::fwrite(px.data(), 4, px.size(), f);
    std::fclose(f);
}

// Compares every pixel with data/<name>.pam. On a difference writes <name>.actual.pam and
// <name>.diff.pam (red where pixels differ, the reference dimmed elsewhere) into the working
// directory. KK_UPDATE_REFERENCES=1 rewrites the reference instead.
inline void ExpectMatchesReference(const std::string& name, int w, int h, const std::vector<uint32_t>& px) {
    const std::string ref = std::string(KK_TEST_DATA) + "/" + name + ".pam";
    // Only the exact value "1" counts. Nothing is compared in this mode.
    if (const char* u = std::getenv("KK_UPDATE_REFERENCES"); u && std::strcmp(u, "1") == 0) {
        WritePam(ref, w, h, px);
        return;
    }
    int rw = 0, rh = 0;
    std::vector<uint32_t> want;
    // A failed ASSERT leaves this helper but not the test that called it. The size checks must
    // precede the loop, which indexes want with positions from px.
    ASSERT_TRUE(ReadPam(ref, rw, rh, want)) << "missing reference " << ref;
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    int bad = 0, firstX = -1, firstY = -1;
    std::vector<uint32_t> diff(px.size());
    for (size_t i = 0; i < px.size(); ++i) {
        if (px[i] != want[i]) {
            // Only the first difference is located: with w = 256, i = 515 gives (3, 2).
            if (bad++ == 0) { firstX = int(i % size_t(w)); firstY = int(i / size_t(w)); }
            diff[i] = 0xFF0000FFu;
        } else {
            // Shifting by 2 quarters each channel, 200 becoming 50, and the mask removes bits that
            // slid in from the channel above. Alpha is set to opaque.
            diff[i] = 0xFF000000u | ((want[i] >> 2) & 0x003F3F3Fu);
        }
    }
    if (bad) {
        WritePam(name + ".actual.pam", w, h, px);
        WritePam(name + ".diff.pam", w, h, diff);
    }
    EXPECT_EQ(bad, 0) << name << ": " << bad << " pixels differ, first at (" << firstX << ", " << firstY
                      << "); wrote " << name << ".actual.pam and " << name << ".diff.pam";
}

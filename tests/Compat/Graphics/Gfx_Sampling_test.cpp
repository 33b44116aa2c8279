// Sampling: point and linear filtering with wrap and clamp, mip selection, the alpha test, fog.
#include "GfxTestRig.h"

namespace {

const uint32_t A = Rgba(255, 0, 0, 255), B = Rgba(0, 255, 0, 255), C = Rgba(0, 0, 255, 255), D = Rgba(255, 255, 255, 255);

TEST(GfxSampling, PointWrapAndClamp) {
    // A 2 x 2 texture drawn over 8 x 8 pixels with u, v from -0.5 to 1.5.
    for (GfxTextureAddressMode mode : {GFX_TEXTURE_ADDRESS_WRAP, GFX_TEXTURE_ADDRESS_CLAMP}) {
        for (bool fast : {true, false}) {
            GfxRig r(8, 8);
            r.ctx->SetFastPathsEnabled(fast);
            r.BindTexture(2, 2, {A, B, C, D});
            r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, mode);
            r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Quad(0, 0, 8, 8, -0.5f, -0.5f, 1.5f, 1.5f));
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    // Pixel centre maps to u = -0.5 + (x + 0.5) / 4; texel = floor(u * 2).
                    const int tx = int(std::floor((-0.5f + (float(x) + 0.5f) / 4.0f) * 2.0f));
                    const int ty = int(std::floor((-0.5f + (float(y) + 0.5f) / 4.0f) * 2.0f));
                    const int ax = mode == GFX_TEXTURE_ADDRESS_WRAP ? (tx % 2 + 2) % 2 : std::clamp(tx, 0, 1);
                    const int ay = mode == GFX_TEXTURE_ADDRESS_WRAP ? (ty % 2 + 2) % 2 : std::clamp(ty, 0, 1);
                    const uint32_t texels[4] = {A, B, C, D};
                    const uint32_t want = texels[ay * 2 + ax];
                    EXPECT_EQ(r.At(x, y), want) << mode << " " << x << "," << y;
                }
        }
    }
}

TEST(GfxSampling, LinearWeightsAndEdges) {
    // 1-row texture black | white magnified to 8 pixels: weights step by 1/4 between centres,
    // quantised to 1/256.
    for (GfxTextureAddressMode mode : {GFX_TEXTURE_ADDRESS_CLAMP, GFX_TEXTURE_ADDRESS_WRAP}) {
        GfxRig r(8, 1);
        r.BindTexture(2, 1, {Rgba(0, 0, 0, 255), Rgba(255, 255, 255, 255)});
        r.SetSampler(GFX_FILTER_MIN_MAG_MIP_LINEAR, mode);
        r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Quad(0, 0, 8, 1, 0, 0, 1, 1));
        // u at pixel x = (x + 0.5) / 8; texel position = u * 2 - 0.5.
        const uint32_t clampWant[8] = {0, 0, 32, 96, 159, 223, 255, 255};
        const uint32_t wrapWant[8] = {96, 32, 32, 96, 159, 223, 223, 159};
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(r.At(x, 0) & 0xFF, mode == GFX_TEXTURE_ADDRESS_CLAMP ? clampWant[x] : wrapWant[x]) << mode << " " << x;
    }
}

TEST(GfxSampling, MipLevelsFollowMinification) {
    // A 4 x 4 texture with three levels of distinct colours, drawn at 1:1, 1:2 and 1:4.
    GfxRig r(7, 4);
    GfxTexture2DDesc d;
    d.Width = d.Height = 4;
    d.MipLevels = 0;   // full chain: 3 levels
    d.BindFlags = GFX_BIND_SHADER_RESOURCE;
    std::vector<uint32_t> l0(16, A), l1(4, B), l2(1, C);
    const GfxSubresourceData init[3] = {{l0.data(), 16, 0}, {l1.data(), 8, 0}, {l2.data(), 4, 0}};
    GfxTexture2D* t = nullptr;
    ASSERT_EQ(r.dev->CreateTexture2D(&d, init, &t), GFX_OK);
    GfxTexture2DDesc got;
    t->GetDesc(&got);
    EXPECT_EQ(got.MipLevels, 3u);
    GfxShaderResourceView* v = nullptr;
    ASSERT_EQ(r.dev->CreateShaderResourceView(t, nullptr, &v), GFX_OK);
    r.ctx->PSSetShaderResources(0, 1, &v);
    r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_CLAMP);
    r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Quad(0, 0, 4, 4, 0, 0, 1, 1));
    r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Quad(4, 0, 6, 2, 0, 0, 1, 1));
    r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Quad(6, 0, 7, 1, 0, 0, 1, 1));
    EXPECT_EQ(r.At(1, 1), A);
    EXPECT_EQ(r.At(5, 1), B);
    EXPECT_EQ(r.At(6, 0), C);
    v->Release();
    t->Release();
}

TEST(GfxSampling, TextureTimesColourAlphaTestAndFog) {
    GfxRig r(4, 1);
    r.BindTexture(1, 1, {Rgba(200, 100, 50, 180)});
    r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_CLAMP);
    // Modulation: round(t * c / 255) per channel.
    r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Quad(0, 0, 1, 1, 0, 0, 1, 1, Rgba(128, 255, 0, 255)));
    EXPECT_EQ(r.At(0, 0), Rgba(100, 100, 0, 180));
    // Alpha test passes only when alpha > reference: 180 > 179 draws, 180 > 180 does not.
    GfxPixelMaterialConstants m{};
    m.alphatestenable = 1;
    m.alpharef = 179.0f / 255.0f;
    r.SetPixelMaterial(m);
    r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Quad(1, 0, 2, 1, 0, 0, 1, 1));
    m.alpharef = 180.0f / 255.0f;
    r.SetPixelMaterial(m);
    r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Quad(2, 0, 3, 1, 0, 0, 1, 1));
    EXPECT_EQ(r.At(1, 0), Rgba(200, 100, 50, 180));
    EXPECT_EQ(r.At(2, 0), 0u);
    // Fog: view depth 0.5 between fog start 0 and end 1 mixes half the fog colour in.
    GfxVertexMaterialConstants vm{0, 1, 0.0f, 1.0f};
    r.ctx->UpdateSubresource(r.cbVMat, 0, nullptr, &vm, 0, 0);
    m = GfxPixelMaterialConstants{};
    m.fogenable = 1;
    m.fogcol[0] = 1.0f;
    r.SetPixelMaterial(m);
    auto q = GfxRig::Quad(3, 0, 4, 1, 0, 0, 1, 1);
    for (V24& v : q) v.z = 0.5f;
    r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, q);
    EXPECT_EQ(r.At(3, 0), Rgba(228, 50, 25, 180));
}

TEST(GfxSampling, NoTextureBoundSamplesTransparentBlack) {
    GfxRig r(1, 1);
    r.Clear(Rgba(9, 9, 9, 9));
    r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Quad(0, 0, 1, 1, 0, 0, 1, 1));
    EXPECT_EQ(r.At(0, 0), 0u);
}

}  // namespace

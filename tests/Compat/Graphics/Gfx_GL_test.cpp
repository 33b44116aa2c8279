// The hardware (OpenGL ES) device against the software device: the same scenes drawn on both
// must give the same pixels within a small tolerance (rounding of blends and filters, and the
// driver's own rules for pixels exactly on an edge).
#include "GfxTestRig.h"

#include "Compat/Graphics/Gfx_GL.h"
#include "Compat/Graphics/Gfx_SwapChain.h"
#include "Compat/Graphics/Gfx_UserShaders.h"

#include <functional>
#include <map>

namespace {

// GTEST_SKIP returns from the function it stands in, so this has to be used directly in a test
// body and before any hardware rig is made; inside a helper it would leave only the helper. The
// do/while makes it a single statement.
#define REQUIRE_HARDWARE()                                                                  \
    do {                                                                                    \
        const char* why = "";                                                               \
        if (!GfxHardwareAvailable(&why)) GTEST_SKIP() << "no OpenGL ES 3 driver here: " << why; \
    } while (0)

// Cells whose x + y is odd get `a`, so the top-left texel is `b`. Checker(2, a, b) gives the rows
// b a and a b.
std::vector<uint32_t> Checker(int n, uint32_t a, uint32_t b) {
    std::vector<uint32_t> t(size_t(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) t[size_t(y) * n + x] = ((x + y) & 1) ? a : b;
    return t;
}

// Counts pixels whose channels differ by more than `tol`; reports the first.
int Mismatches(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int w, int tol, std::string* first) {
    int bad = 0;
    // The loop runs over `a` and indexes `b` with the same i, so `b` must be at least as long. The
    // width only turns an index into a position for the message: index 130 at width 64 is (2, 2).
    for (size_t i = 0; i < a.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            const int x = int((a[i] >> (8 * c)) & 0xFF), y = int((b[i] >> (8 * c)) & 0xFF);
            if (std::abs(x - y) > tol) {
                // Only the first bad pixel is described, and a caller that wants just the count
                // may pass null for `first`.
                if (bad == 0 && first) {
                    char buf[128];
                    std::snprintf(buf, sizeof buf, "first at (%d, %d): software %08x, hardware %08x", int(i % size_t(w)),
                                  int(i / size_t(w)), a[i], b[i]);
                    *first = buf;
                }
                ++bad;
                // One channel out of tolerance is enough; leaving the channel loop here keeps the
                // result a count of pixels, not of channels.
                break;
            }
        }
    }
    return bad;
}

// `draw` runs once for each device, so it may touch nothing but the rig it is given; anything it
// kept between calls would make the two pictures differ for reasons other than the device. `depth`
// is handed to the rig's constructor.
struct Scene {
    const char* name;
    bool depth;
    std::function<void(GfxRig&)> draw;
};

const Scene kScenes[] = {
    {"blend modes", false,
     [](GfxRig& r) {
         r.Clear(Rgba(20, 40, 60, 255));
         r.SetBlend(false, GFX_BLEND_ONE, GFX_BLEND_ZERO, GFX_BLEND_ONE, GFX_BLEND_ZERO);
         r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(2, 2, 30, 30, Rgba(200, 10, 10, 255)));
         // Ordinary alpha blending. Over the red rectangle, alpha 128 gives red 10 * 0.502 + 200 *
         // 0.498, about 105. Both devices round such sums in their own way, which is why a
         // tolerance is needed.
         r.SetBlend(true, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA);
         r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(16, 8, 50, 40, Rgba(10, 200, 90, 128)));
         r.SetBlend(true, GFX_BLEND_SRC_ALPHA, GFX_BLEND_ONE, GFX_BLEND_SRC_ALPHA, GFX_BLEND_ONE);
         r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(30, 20, 60, 60, Rgba(90, 90, 200, 160)));
         // Multiplies the target by the source colour and replaces alpha. Where only the
         // background (20, 40, 60) lies below, the source (128, 255, 64) leaves about (10, 40,
         // 15).
         r.SetBlend(true, GFX_BLEND_DEST_COLOR, GFX_BLEND_ZERO, GFX_BLEND_ONE, GFX_BLEND_ZERO);
         r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(4, 36, 40, 62, Rgba(128, 255, 64, 255)));
         // The target is scaled by one minus the source colour: on the background (20, 40, 60),
         // the source (255, 0, 128) leaves about (0, 40, 30). The write mask 0x7 takes in red,
         // green and blue but not alpha.
         r.SetBlend(true, GFX_BLEND_ZERO, GFX_BLEND_INV_SRC_COLOR, GFX_BLEND_ZERO, GFX_BLEND_ONE, 0x7);
         r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(44, 2, 62, 18, Rgba(255, 0, 128, 0)));
     }},
    {"sprites point and linear", false,
     [](GfxRig& r) {
         r.Clear(Rgba(0, 0, 0, 0));
         // The even cells are blue with alpha 128, so source-alpha blending shows at half of the
         // texels while the red ones cover fully.
         r.BindTexture(4, 4, Checker(4, Rgba(255, 0, 0, 255), Rgba(0, 0, 255, 128)));
         r.SetBlend(true, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA);
         r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_CLAMP);
         r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Quad(0, 0, 32, 32, 0, 0, 1, 1));
         // u runs to 2 over 32 pixels and passes 1 at x = 48. From there on, clamping repeats the
         // last texel column instead of starting the checker again.
         r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Quad(32, 0, 64, 16, 0, 0, 2, 1, Rgba(255, 255, 0, 200)));
         r.SetSampler(GFX_FILTER_MIN_MAG_MIP_LINEAR, GFX_TEXTURE_ADDRESS_WRAP);
         // Three repeats across and one and a half down, so the linear filter must also mix texels
         // across the wrapped edges, last column with first, and not only inside the texture.
         r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Quad(8, 36, 56, 62, 0, 0, 3, 1.5f));
     }},
    {"lines and points", false,
     [](GfxRig& r) {
         r.Clear(Rgba(0, 0, 0, 255));
         r.SetBlend(false, GFX_BLEND_ONE, GFX_BLEND_ZERO, GFX_BLEND_ONE, GFX_BLEND_ZERO);
         const uint32_t c = Rgba(255, 255, 255, 255);
         // Coordinates ending in .5 lie on pixel centres, so the row or column that a line or
         // point covers does not depend on how a device settles a tie at a pixel edge.
         r.DrawColour(GFX_TOPOLOGY_LINELIST, {{2.5f, 4.5f, 0, c}, {60.5f, 4.5f, 0, c}, {6.5f, 8.5f, 0, c},
                                               {6.5f, 60.5f, 0, c}});
         r.DrawColour(GFX_TOPOLOGY_POINTLIST, {{20.5f, 20.5f, 0, c}, {30.5f, 31.5f, 0, c}, {40.5f, 50.5f, 0, c}});
     }},
    {"depth and stencil", true,
     [](GfxRig& r) {
         r.Clear(Rgba(0, 0, 0, 255));
         r.SetBlend(false, GFX_BLEND_ONE, GFX_BLEND_ZERO, GFX_BLEND_ONE, GFX_BLEND_ZERO);
         GfxDepthStencilDesc d;
         d.DepthEnable = true;
         // LESS makes the order of depth matter more than the order of drawing. Green at 0.7 fails
         // where it meets red at 0.5, so (35, 35) stays red; blue at 0.2 passes over both, so (25,
         // 35) turns blue.
         d.DepthFunc = GFX_COMPARISON_LESS;
         r.SetDepth(d, 0);
         r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(4, 4, 40, 40, Rgba(255, 0, 0, 255), 0.5f));
         r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(20, 20, 60, 60, Rgba(0, 255, 0, 255), 0.7f));
         r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(10, 30, 30, 50, Rgba(0, 0, 255, 255), 0.2f));
         // Stencil: mark a band, then draw only where it is marked.
         GfxDepthStencilDesc s;
         // With the depth test off, the depths left by the three rectangles cannot reject pixels
         // of the stencil passes; the stencil alone decides.
         s.DepthEnable = false;
         s.StencilEnable = true;
         // Both faces get the same settings, so the result does not hang on the winding of the
         // rectangle's triangles.
         s.FrontFace.StencilFunc = s.BackFace.StencilFunc = GFX_COMPARISON_ALWAYS;
         s.FrontFace.StencilPassOp = s.BackFace.StencilPassOp = GFX_STENCIL_OP_REPLACE;
         // The final 0 is the colour write mask: the marking pass changes the stencil and leaves
         // the picture as it is.
         r.SetBlend(false, GFX_BLEND_ONE, GFX_BLEND_ZERO, GFX_BLEND_ONE, GFX_BLEND_ZERO, 0);
         r.SetDepth(s, 3);
         // With ALWAYS and REPLACE this writes the reference 3 into rows 44 to 53 across the full
         // width.
         r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(0, 44, 64, 54, 0));
         s.FrontFace.StencilFunc = s.BackFace.StencilFunc = GFX_COMPARISON_EQUAL;
         // KEEP leaves the marks unchanged while they are being tested.
         s.FrontFace.StencilPassOp = s.BackFace.StencilPassOp = GFX_STENCIL_OP_KEEP;
         // Colour writes have to come back on here, or the yellow rectangle below would leave no
         // trace. Though it spans the whole target, it lands only in rows 44 to 53, where the
         // stencil equals 3.
         r.SetBlend(false, GFX_BLEND_ONE, GFX_BLEND_ZERO, GFX_BLEND_ONE, GFX_BLEND_ZERO);
         r.SetDepth(s, 3);
         r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(0, 0, 64, 64, Rgba(255, 255, 0, 255)));
     }},
    {"alpha test, fog, scissor and viewport", false,
     [](GfxRig& r) {
         r.Clear(Rgba(10, 10, 10, 255));
         r.SetBlend(false, GFX_BLEND_ONE, GFX_BLEND_ZERO, GFX_BLEND_ONE, GFX_BLEND_ZERO);
         GfxPixelMaterialConstants pm{};
         pm.alphatestenable = 1;
         // The two rectangles lie on either side of this reference: alpha 100 is about 0.39 and
         // alpha 200 about 0.78.
         pm.alpharef = 0.5f;
         pm.fogenable = 1;
         pm.fogcol[0] = 1.0f;
         r.SetPixelMaterial(pm);
         GfxVertexMaterialConstants vm{};
         vm.fogenable = 1;
         // Fog starts at 0 with a range of 1, so the rectangles' depths of 0.25 and 0.5 fall at
         // different places within it.
         vm.fogstart = 0.0f;
         vm.rcpfogrange = 1.0f;
         r.ctx->UpdateSubresource(r.cbVMat, 0, nullptr, &vm, 0, 0);
         r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(0, 0, 30, 30, Rgba(0, 0, 255, 100), 0.25f));
         r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(10, 10, 40, 40, Rgba(0, 255, 0, 200), 0.5f));
         // Both material buffers go back to zeros, so that the scissor and viewport draw below is
         // neither alpha tested nor fogged.
         pm = GfxPixelMaterialConstants{};
         r.SetPixelMaterial(pm);
         vm = GfxVertexMaterialConstants{};
         r.ctx->UpdateSubresource(r.cbVMat, 0, nullptr, &vm, 0, 0);
         GfxRasterizerDesc rd;
         rd.CullMode = GFX_CULL_NONE;
         rd.ScissorEnable = true;
         r.SetRaster(rd);
         // The scissor is in target pixels, not relative to the viewport. The viewport squeezes
         // the 64 x 64 rectangle into the lower right quarter, and the scissor then cuts it to x
         // 36 to 57 and y 36 to 49.
         const GfxRect sc{36, 36, 58, 50};
         r.ctx->RSSetScissorRects(1, &sc);
         GfxViewport vp{32, 32, 32, 32, 0, 1};
         r.ctx->RSSetViewports(1, &vp);
         r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(0, 0, 64, 64, Rgba(200, 100, 50, 255)));
     }},
    {"culling", false,
     [](GfxRig& r) {
         r.Clear(0);
         r.SetBlend(false, GFX_BLEND_ONE, GFX_BLEND_ZERO, GFX_BLEND_ONE, GFX_BLEND_ZERO);
         GfxRasterizerDesc rd;   // back faces culled; clockwise on screen is the front
         r.SetRaster(rd);
         const uint32_t c = Rgba(255, 255, 255, 255);
         r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, {{2, 2, 0, c}, {30, 2, 0, c}, {2, 30, 0, c}});      // clockwise
         r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, {{34, 2, 0, c}, {34, 30, 0, c}, {62, 2, 0, c}});    // counter-clockwise
         // A strip reverses the vertex order of every second triangle, and the rasteriser has to
         // allow for that. Both halves of this square then count as clockwise and survive; without
         // the allowance one half would be culled.
         r.DrawColour(GFX_TOPOLOGY_TRIANGLESTRIP, {{2, 34, 0, c}, {30, 34, 0, c}, {2, 62, 0, c}, {30, 62, 0, c}});
     }},
};

TEST(GfxHardwareDevice, ScenesMatchTheSoftwareDevice) {
    REQUIRE_HARDWARE();
    for (const Scene& s : kScenes) {
        // New rigs for each scene keep blend, sampler, raster and material settings of one scene
        // from leaking into the next.
        GfxRig soft(64, 64, s.depth);
        GfxRig gl(64, 64, s.depth, GfxHardwareMode::GL);
        ASSERT_FALSE(soft.dev->IsHardware());
        // Without this check, a rig that fell back to software would compare the software device
        // with itself and the test would pass for nothing.
        ASSERT_TRUE(gl.dev->IsHardware());
        s.draw(soft);
        s.draw(gl);
        std::string first;
        const int bad = Mismatches(soft.Read(), gl.Read(), 64, 3, &first);
        // Two allowances work together: a channel may be off by 3 before its pixel counts as
        // different, and up to 8 of the 4096 pixels may differ, which leaves room for edge pixels.
        EXPECT_LE(bad, 8) << s.name << ": " << bad << " pixels differ; " << first;
    }
}

// Drawing into a texture, then sampling it, copying it and reading it back through every path the
// CPU copy and the driver's copy meet: uploads into a drawn texture, copies both ways, present.
TEST(GfxHardwareDevice, SurfacesCopiesAndUploadsKeepBothCopiesInStep) {
    REQUIRE_HARDWARE();
    std::vector<uint32_t> results[2];
    // Pass 0 is the software device and pass 1 the hardware one; the same steps run on both and
    // the pictures are compared after the loop.
    for (int pass = 0; pass < 2; ++pass) {
        GfxRig r(32, 32, false, pass ? GfxHardwareMode::GL : GfxHardwareMode::Software);
        GfxTexture2DDesc td;
        td.Width = td.Height = 16;
        // Both flags are needed because the surface is first drawn into and later sampled.
        td.BindFlags = GFX_BIND_RENDER_TARGET | GFX_BIND_SHADER_RESOURCE;
        GfxTexture2D* surface = nullptr;
        ASSERT_EQ(r.dev->CreateTexture2D(&td, nullptr, &surface), GFX_OK);
        GfxRenderTargetView* srtv = nullptr;
        ASSERT_EQ(r.dev->CreateRenderTargetView(surface, nullptr, &srtv), GFX_OK);
        const float blue[4] = {0, 0, 1, 1};
        r.ctx->ClearRenderTargetView(srtv, blue);
        // A drawn texture gets a CPU upload into part of it.
        const std::vector<uint32_t> patch(16, Rgba(0, 255, 0, 255));
        // The box covers texels 4 to 7 both ways, its right and bottom being exclusive. That is 16
        // texels, matching `patch`, with a row pitch of 4 texels * 4 bytes = 16.
        GfxBox box{4, 4, 0, 8, 8, 1};
        r.ctx->UpdateSubresource(surface, 0, &box, patch.data(), 16, 0);
        // Draw into the surface with a pixel projection of 16 x 16 through a viewport.
        r.ctx->OMSetRenderTargets(1, &srtv, nullptr);
        // The viewport is larger than the 16 x 16 surface on purpose: the rig is 32 x 32, so at
        // this size one unit of the rig's coordinates is one texel, and what falls outside the
        // surface is clipped.
        GfxViewport vp{0, 0, 32, 32, 0, 1};
        r.ctx->RSSetViewports(1, &vp);
        r.SetBlend(false, GFX_BLEND_ONE, GFX_BLEND_ZERO, GFX_BLEND_ONE, GFX_BLEND_ZERO);
        r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(8, 0, 16, 12, Rgba(255, 0, 0, 255)));
        // The surface must stop being the render target before it is bound for sampling, since a
        // texture may not be read and written by the same draw.
        r.ctx->OMSetRenderTargets(1, &r.rtv, nullptr);
        // The surface drawn onto the main target, then a region copied within the GPU and a copy
        // made from the target into the surface.
        GfxShaderResourceView* srv = nullptr;
        ASSERT_EQ(r.dev->CreateShaderResourceView(surface, nullptr, &srv), GFX_OK);
        r.ctx->PSSetShaderResources(0, 1, &srv);
        r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_CLAMP);
        r.Clear(Rgba(30, 30, 30, 255));
        r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Quad(0, 0, 32, 32, 0, 0, 1, 1));
        GfxBox corner{0, 0, 0, 8, 8, 1};
        // Copies the target's top-left 8 x 8 pixels to (8, 8) in the surface. The target shows the
        // surface at twice its size, so that corner holds texels 0 to 3, which are still the blue
        // of the clear; the copy also replaces rows 8 to 11 of the red strip.
        r.ctx->CopySubresourceRegion(surface, 0, 8, 8, 0, r.target, 0, &corner);
        // Sampling the surface again right after the copy, at one texel to a pixel, shows whether
        // the copied block has reached the texture that the draw reads.
        r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Quad(16, 16, 32, 32, 0, 0, 1, 1));
        results[pass] = r.Read();
        // Present hands over the drawn pixels.
        struct Sink : GfxPresentSink {
            std::vector<uint32_t> frame;
            void Present(const GfxPresentFrame& f) override {
                frame.assign(size_t(f.width) * f.height, 0);
                // Rows are copied one at a time because the source steps by its pitch, while
                // `frame` is packed without gaps.
                for (int y = 0; y < f.height; ++y) std::memcpy(&frame[size_t(y) * f.width], f.pixels + size_t(y) * f.pitch, size_t(f.width) * 4);
            }
            // The frame is compared word for word with Read(), so the sink asks for the same
            // channel order.
            bool TakesRgba() override { return true; }
        } sink;
        GfxFactory* factory = nullptr;
        ASSERT_EQ(GfxCreateFactory(&factory), GFX_OK);
        GfxSwapChainDesc sd;
        sd.BufferDesc.Width = sd.BufferDesc.Height = 32;
        // The chain presents into this local object, so `sink` has to live until the chain has
        // been released.
        sd.OutputWindow = &sink;
        GfxSwapChain* chain = nullptr;
        ASSERT_EQ(factory->CreateSwapChain(r.dev, &sd, &chain), GFX_OK);
        GfxTexture2D* back = nullptr;
        ASSERT_EQ(chain->GetBuffer(0, &back), GFX_OK);
        r.ctx->CopyResource(back, r.target);
        ASSERT_EQ(chain->Present(0, 0), GFX_OK);
        // Within one device the presented frame must equal the pixels read back exactly; a
        // tolerance is used only between devices.
        EXPECT_EQ(sink.frame, results[pass]) << "pass " << pass;
        for (GfxObject* o : std::initializer_list<GfxObject*>{back, chain, factory, srv, srtv, surface}) o->Release();
    }
    std::string first;
    // Stricter than the scene test, with no differing pixel allowed and a tolerance of 2: blending
    // is off, sampling is by point and the rectangles lie on whole pixels.
    EXPECT_EQ(Mismatches(results[0], results[1], 32, 2, &first), 0) << first;
}

TEST(GfxHardwareDevice, ModeChoosesTheDeviceOfTheHardwareDriverType) {
    REQUIRE_HARDWARE();
    // The mode outlives this test, so the old value is kept and set again at the end for the tests
    // that follow.
    const GfxHardwareMode was = GfxGetHardwareMode();
    GfxSetHardwareMode(GfxHardwareMode::GL);
    GfxDevice* dev = nullptr;
    ASSERT_EQ(GfxCreateDevice(GFX_DRIVER_HARDWARE, 0, nullptr, 0, &dev, nullptr, nullptr), GFX_OK);
    EXPECT_TRUE(dev->IsHardware());
    dev->Release();
    // The mode applies to the hardware driver type only; WARP gives the software device even while
    // GL is chosen.
    ASSERT_EQ(GfxCreateDevice(GFX_DRIVER_WARP, 0, nullptr, 0, &dev, nullptr, nullptr), GFX_OK);
    EXPECT_FALSE(dev->IsHardware());
    dev->Release();
    // The same driver type as in the first creation now gives the software device, so it is the
    // mode and not the type that decides.
    GfxSetHardwareMode(GfxHardwareMode::Software);
    ASSERT_EQ(GfxCreateDevice(GFX_DRIVER_HARDWARE, 0, nullptr, 0, &dev, nullptr, nullptr), GFX_OK);
    EXPECT_FALSE(dev->IsHardware());
    dev->Release();
    GfxSetHardwareMode(was);
}

}  // namespace

namespace {

// A game's GLSL ES pair: position by a matrix uniform, texture x colour x a tint uniform.
const char* const kTintVertex = R"(#version 300 es
in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TextureCoord;
uniform mat4 u_Matrix;
out vec4 v_colour;
out vec2 v_uv;
void main() {
    gl_Position = u_Matrix * vec4(in_Position, 1.0);
    v_colour = in_Colour;
    v_uv = in_TextureCoord;
}
)";
// A strength of 0 leaves texture times colour and 1 gives the plain tint; alpha comes from the
// texture and vertex colour in either case.
const char* const kTintFragment = R"(#version 300 es
precision mediump float;
in vec4 v_colour;
in vec2 v_uv;
uniform float u_Strength;
uniform vec3 u_Tint;
uniform sampler2D pf_BaseTexture;
out vec4 o_colour;
void main() {
    vec4 t = texture(pf_BaseTexture, v_uv) * v_colour;
    o_colour = vec4(mix(t.rgb, u_Tint, u_Strength), t.a);
}
)";

TEST(GfxHardwareDevice, GlslProgramsDrawWithUniformsFromTheirReflectedPacking) {
    REQUIRE_HARDWARE();
    GfxRig r(16, 16, false, GfxHardwareMode::GL);
    GfxUserProgram v, f;
    std::string error;
    int stage = -1;
    // Reflection needs a live hardware device, because the sources are compiled and linked by its
    // driver; `stage` tells which of the two sources failed.
    ASSERT_TRUE(GfxGlslReflect(*r.dev, kTintVertex, kTintFragment, &v, &f, &error, &stage)) << error;
    // One buffer; the matrix at 0 (four registers), the float at 64 and the vec3 after it in the
    // same register; a second float would start the next one.
    ASSERT_EQ(v.buffers.size(), 1u);
    std::map<std::string, GfxUserVariable> vars;
    // Looked up by name so that the checks do not depend on the order in which the uniforms are
    // listed. The fragment program's uniforms appear in `v` too, since both stages share one
    // buffer.
    for (const GfxUserVariable& x : v.variables) vars[x.name] = x;
    ASSERT_EQ(vars.size(), 3u);
    EXPECT_EQ(vars["u_Matrix"].offset, 0);
    EXPECT_EQ(vars["u_Matrix"].size, 64);
    EXPECT_EQ(vars["u_Strength"].offset, 64);
    EXPECT_EQ(vars["u_Tint"].offset, 68);
    // 64 bytes of matrix, 4 of float and 12 of vec3 come to 80, exactly five registers of 16
    // bytes.
    EXPECT_EQ(v.buffers[0].size, 80);
    ASSERT_EQ(f.samplers.size(), 1u);
    EXPECT_EQ(f.samplers[0].name, "pf_BaseTexture");
    EXPECT_EQ(v.inputs.size(), 3u);

    const std::vector<uint8_t> vb = GfxGlslBytecode(kTintVertex, 0), pb = GfxGlslBytecode(kTintFragment, 1);
    GfxVertexShader* vs = nullptr;
    GfxPixelShader* ps = nullptr;
    ASSERT_EQ(r.dev->CreateVertexShader(vb.data(), vb.size(), nullptr, &vs), GFX_OK);
    ASSERT_EQ(r.dev->CreatePixelShader(pb.data(), pb.size(), nullptr, &ps), GFX_OK);
    // The elements follow V24: 8 bytes of texture coordinates, 4 of colour and 12 of position make
    // the stride of 24. Their order differs from that of the shader's inputs, so they have to be
    // matched by meaning, not by place.
    const GfxInputElementDesc e24[] = {{"TEXCOORD", 0, GFX_FORMAT_R32G32_FLOAT, 0, 0},
                                       {"COLOR", 0, GFX_FORMAT_R8G8B8A8_UNORM, 0, 8},
                                       {"POSITION", 0, GFX_FORMAT_R32G32B32_FLOAT, 0, 12}};
    GfxInputLayout* layout = nullptr;
    ASSERT_EQ(r.dev->CreateInputLayout(e24, 3, vb.data(), vb.size(), &layout), GFX_OK);
    // The constants: the rig's pixel projection, half strength, a blue tint.
    uint8_t bytes[96] = {};
    // Column by column, as GLSL reads a mat4, so the translation is in the last four numbers. x =
    // 8 becomes 8 * 2 / 16 - 1 = 0, the middle; y = 0 becomes 1, the top.
    const float m[16] = {2.0f / 16, 0, 0, 0, 0, -2.0f / 16, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    std::memcpy(bytes, m, 64);
    const float strength = 0.5f, tint[3] = {0, 0, 1};
    std::memcpy(bytes + 64, &strength, 4);
    // These offsets must agree with the reflected ones checked above: the tint starts at 68,
    // directly after the float.
    std::memcpy(bytes + 68, tint, 12);
    GfxBuffer* cb = r.MakeConstants(96);
    r.ctx->UpdateSubresource(cb, 0, nullptr, bytes, 0, 0);
    // Bound to the vertex stage only, yet the fragment program's strength and tint come from it as
    // well.
    r.ctx->VSSetConstantBuffers(0, 1, &cb);
    r.BindTexture(1, 1, {Rgba(255, 0, 0, 255)});
    r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_CLAMP);
    const std::vector<V24> quad = GfxRig::Quad(0, 0, 8, 16, 0, 0, 1, 1);
    r.Upload(quad.data(), quad.size() * sizeof(V24));
    const uint32_t stride = 24, offset = 0;
    r.ctx->IASetVertexBuffers(0, 1, &r.vb, &stride, &offset);
    r.ctx->IASetInputLayout(layout);
    r.ctx->IASetPrimitiveTopology(GFX_TOPOLOGY_TRIANGLELIST);
    r.ctx->VSSetShader(vs, nullptr, 0);
    r.ctx->PSSetShader(ps, nullptr, 0);
    r.ctx->Draw(6, 0);
    const std::vector<uint32_t> px = r.Read();
    // Row 5, column 3 lies inside the quad, which covers columns 0 to 7. Red texture and blue tint
    // mixed at one half give 127.5 in red and in blue, hence 128 with a tolerance of 2.
    const uint32_t got = px[5 * 16 + 3];
    EXPECT_NEAR(int(got & 0xFF), 128, 2);
    EXPECT_NEAR(int((got >> 16) & 0xFF), 128, 2);
    // This relies on the target of a new rig reading as zero, as nothing clears it here.
    EXPECT_EQ(px[5 * 16 + 12], 0u) << "the right half is not drawn";
    for (GfxObject* o : std::initializer_list<GfxObject*>{vs, ps, layout, cb}) o->Release();
}

TEST(GfxHardwareDevice, GlslCompileAndLinkErrorsCarryTheDriversLog) {
    REQUIRE_HARDWARE();
    GfxRig r(4, 4, false, GfxHardwareMode::GL);
    // The undeclared name is chosen to be easy to find in the driver's message, whose wording
    // otherwise differs between drivers.
    const std::string broken = "#version 300 es\nprecision mediump float;\nout vec4 o;\nvoid main() { o = vec4(undeclared_thing); }\n";
    GfxUserProgram v, f;
    std::string error;
    int stage = -1;
    EXPECT_FALSE(GfxGlslReflect(*r.dev, kTintVertex, broken, &v, &f, &error, &stage));
    // Stage 1 is the pixel program: the vertex source is valid, so the failure must be put down to
    // the second one.
    EXPECT_EQ(stage, 1);
    EXPECT_NE(error.find("undeclared_thing"), std::string::npos) << error;
    const std::vector<uint8_t> pb = GfxGlslBytecode(broken, 1);
    GfxPixelShader* ps = nullptr;
    // Creating the shader directly, without reflecting first, must fail as well.
    EXPECT_EQ(r.dev->CreatePixelShader(pb.data(), pb.size(), nullptr, &ps), GFX_E_INVALIDARG);
    // The software device refuses GLSL programs as it refuses any program it cannot run.
    GfxRig soft(4, 4);
    const std::vector<uint8_t> vb = GfxGlslBytecode(kTintVertex, 0);
    GfxVertexShader* vs = nullptr;
    EXPECT_EQ(soft.dev->CreateVertexShader(vb.data(), vb.size(), nullptr, &vs), GFX_E_INVALIDARG);
    EXPECT_FALSE(GfxGlslReflect(*soft.dev, kTintVertex, kTintFragment, &v, &f, &error, &stage));
}

}  // namespace

TEST(GfxHardwareDevice, RefusesNativeUserProgramsItCannotRun) {
    REQUIRE_HARDWARE();
    GfxRig r(4, 4, false, GfxHardwareMode::GL);
    GfxUserProgram p;
    p.name = "test_gl_native_ps";
    p.stage = 1;
    // The program is a C++ function that runs on the CPU for each pixel. A driver cannot execute
    // it, and no GLSL is registered with it.
    p.pixel = [](const GfxUserContext&, const float*, float out[4]) { out[0] = out[1] = out[2] = out[3] = 255.0f; return true; };
    // Registration comes before the bytecode is made, as the blob refers to the program by name.
    GfxRegisterUserProgram(p);
    const std::vector<uint8_t> blob = GfxUserProgramBytecode("test_gl_native_ps", 1);
    GfxPixelShader* ps = nullptr;
    EXPECT_EQ(r.dev->CreatePixelShader(blob.data(), blob.size(), nullptr, &ps), GFX_E_INVALIDARG);
    GfxRig soft(4, 4);
    // The very same blob works on the software device, which shows that the refusal above is due
    // to the device and not to a faulty program.
    ASSERT_EQ(soft.dev->CreatePixelShader(blob.data(), blob.size(), nullptr, &ps), GFX_OK);
    ps->Release();
}

namespace {

// The programs carried for effects, filters and distance-field text, drawn on a device through
// their native interface: pf_Matrices in vertex buffer 0, the pixel program's own buffer at pixel
// slot 0.
struct Carried {
    GfxVertexShader* vs = nullptr;
    GfxPixelShader* ps = nullptr;
    GfxInputLayout* layout = nullptr;
    GfxBuffer* matrices = nullptr;
    GfxBuffer* constants = nullptr;
    // Failures are reported with EXPECT because the ASSERT macros return from the function, which
    // a constructor does not allow. Construction therefore goes on after a failed creation,
    // possibly with null members.
    Carried(GfxRig& r, const char* pixel) {
        const std::vector<uint8_t> vb = GfxUserProgramBytecode("kk_default_vs", 0), pb = GfxUserProgramBytecode(pixel, 1);
        EXPECT_EQ(r.dev->CreateVertexShader(vb.data(), vb.size(), nullptr, &vs), GFX_OK);
        EXPECT_EQ(r.dev->CreatePixelShader(pb.data(), pb.size(), nullptr, &ps), GFX_OK) << pixel;
        const GfxInputElementDesc e24[] = {{"TEXCOORD", 0, GFX_FORMAT_R32G32_FLOAT, 0, 0},
                                           {"COLOR", 0, GFX_FORMAT_R8G8B8A8_UNORM, 0, 8},
                                           {"POSITION", 0, GFX_FORMAT_R32G32B32_FLOAT, 0, 12}};
        EXPECT_EQ(r.dev->CreateInputLayout(e24, 3, vb.data(), vb.size(), &layout), GFX_OK);
        // Five matrices of 16 floats; only the one at index 4, starting at float 64, is filled in
        // and the others stay zero.
        float m[80] = {};
        float* wvp = m + 64;   // pf_Matrices[4]: the rig's pixel projection
        // Maps x from 0..w to -1..1 and, with the negative y scale below, y downwards: in a 64 x
        // 64 rig, pixel (32, 32) goes to (0, 0).
        wvp[0] = 2.0f / float(r.w);
        wvp[5] = -2.0f / float(r.h);
        wvp[10] = 1.0f;
        wvp[12] = -1.0f;
        wvp[13] = 1.0f;
        wvp[15] = 1.0f;
        matrices = r.MakeConstants(sizeof m);
        r.ctx->UpdateSubresource(matrices, 0, nullptr, m, 0, 0);
        constants = r.MakeConstants(48);
    }
    // The device belongs to the rig, so a Carried should be declared after its rig and thus be
    // destroyed before it.
    ~Carried() {
        for (GfxObject* o : std::initializer_list<GfxObject*>{vs, ps, layout, matrices, constants})
            if (o) o->Release();
    }
    void Draw(GfxRig& r, const std::vector<V24>& v, const std::vector<float>& pixelConstants) {
        // Twelve floats fill the 48-byte buffer. Constants that are not given are sent as zero, so
        // nothing remains from an earlier draw; `pixelConstants` may hold at most 12 values.
        float k[12] = {};
        std::copy(pixelConstants.begin(), pixelConstants.end(), k);
        r.ctx->UpdateSubresource(constants, 0, nullptr, k, 0, 0);
        // Each draw binds its buffers, layout and shaders anew, because the rig's own drawing
        // helpers use the same slots.
        r.ctx->VSSetConstantBuffers(0, 1, &matrices);
        r.ctx->PSSetConstantBuffers(0, 1, &constants);
        r.Upload(v.data(), v.size() * sizeof(V24));
        const uint32_t stride = 24, offset = 0;
        r.ctx->IASetVertexBuffers(0, 1, &r.vb, &stride, &offset);
        r.ctx->IASetInputLayout(layout);
        r.ctx->IASetPrimitiveTopology(GFX_TOPOLOGY_TRIANGLELIST);
        r.ctx->VSSetShader(vs, nullptr, 0);
        r.ctx->PSSetShader(ps, nullptr, 0);
        r.ctx->Draw(uint32_t(v.size()), 0);
    }
};

// A 16 x 16 picture with colour, alpha and hard edges.
std::vector<uint32_t> Picture() {
    // Red and green rise smoothly with x and y, while blue jumps between 20 and 230 at every 4 x 4
    // block. Alpha varies too but stays above 55: at (15, 15) it is 255 - 225 % 200 = 230.
    std::vector<uint32_t> t(256);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            t[size_t(y) * 16 + x] = Rgba(uint32_t(x * 16), uint32_t(y * 16), (x / 4 + y / 4) % 2 ? 230u : 20u,
                                         uint32_t(255 - (x * y) % 200));
    return t;
}

// A distance field of glyph-like strokes (a ring and a bar), white with the distance in alpha:
// 0.5 on the outline, one texel = 1/16, as the font cache stores distance-field glyphs.
std::vector<uint32_t> DistanceField() {
    std::vector<uint32_t> t(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float cx = float(x) + 0.5f - 14.0f, cy = float(y) + 0.5f - 16.0f;
            const float ring = 3.0f - std::fabs(std::sqrt(cx * cx + cy * cy) - 9.0f);
            const float bar = 2.5f - std::fabs(float(x) + 0.5f - 27.0f);
            // The smaller of two distances is their intersection, which cuts the bar off 13 texels
            // above and below the centre; the larger is the union, which joins ring and bar.
            const float inside = std::max(ring, std::min(bar, 13.0f - std::fabs(cy)));
            // Sixteen texels span the whole range, so anything 8 or more outside gives 0. The
            // middle of the ring, 3 inside, gives 0.6875, stored as 175.
            const float d = std::clamp(0.5f + inside / 16.0f, 0.0f, 1.0f);
            t[size_t(y) * 32 + x] = Rgba(255, 255, 255, uint32_t(std::lrint(d * 255.0f)));
        }
    return t;
}

struct CarriedScene {
    const char* name;
    const char* pixel;
    std::function<void(GfxRig&, Carried&)> draw;
};

// Each entry names a pixel program and draws with it; the constants in braces go to that program's
// own buffer.
const CarriedScene kCarriedScenes[] = {
    {"plain", "kk_plain_ps",
     [](GfxRig& r, Carried& c) {
         r.BindTexture(16, 16, Picture());
         r.SetSampler(GFX_FILTER_MIN_MAG_MIP_LINEAR, GFX_TEXTURE_ADDRESS_CLAMP);
         c.Draw(r, GfxRig::Quad(2, 2, 62, 40, 0, 0, 1, 1, Rgba(255, 200, 128, 220)), {});
     }},
    {"tint", "kk_tint_ps",
     [](GfxRig& r, Carried& c) {
         r.BindTexture(16, 16, Picture());
         r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_WRAP);
         c.Draw(r, GfxRig::Quad(0, 8, 64, 56, 0, 0, 2, 1.5f), {1.0f, 0.5f, 0.25f, 0.75f});
     }},
    {"invert filter", "kk_invert_ps",
     [](GfxRig& r, Carried& c) {
         r.BindTexture(16, 16, Picture());
         r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_CLAMP);
         // Straight colour at strength 0.7; premultiplied (single-layer) at full strength.
         c.Draw(r, GfxRig::Quad(0, 0, 64, 32, 0, 0, 1, 1), {0.7f, 0.0f, 1.5f, 0, 64, 64, 1.0f / 64, 1.0f / 64});
         c.Draw(r, GfxRig::Quad(0, 32, 64, 64, 0, 0, 1, 1), {1.0f, 1.0f, 1.5f, 0, 64, 64, 1.0f / 64, 1.0f / 64});
     }},
    {"distance-field text", "kk_sdf_ps",
     [](GfxRig& r, Carried& c) {
         r.BindTexture(32, 32, DistanceField());
         r.SetSampler(GFX_FILTER_MIN_MAG_MIP_LINEAR, GFX_TEXTURE_ADDRESS_CLAMP);
         // 32 texels over 64 pixels doubles the field; the next draw squeezes it into 16 pixels,
         // half its size, so the program's edge is tested at two scales.
         c.Draw(r, GfxRig::Quad(0, 0, 64, 64, 0, 0, 1, 1, Rgba(250, 220, 40, 255)), {});     // enlarged
         c.Draw(r, GfxRig::Quad(40, 40, 56, 56, 0, 0, 1, 1, Rgba(20, 20, 240, 200)), {});    // reduced
     }},
};

}  // namespace

// Every carried effect, filter and text program runs on the hardware device as its GLSL twin and
// gives the software device's pixels.
TEST(GfxHardwareDevice, CarriedEffectProgramsMatchTheSoftwareDevice) {
    REQUIRE_HARDWARE();
    for (const CarriedScene& s : kCarriedScenes) {
        std::vector<uint32_t> px[2];
        for (int pass = 0; pass < 2; ++pass) {
            GfxRig r(64, 64, false, pass ? GfxHardwareMode::GL : GfxHardwareMode::Software);
            ASSERT_EQ(r.dev->IsHardware(), pass == 1);
            // Declared after the rig, so its shaders and buffers are released while the device
            // still exists.
            Carried c(r, s.pixel);
            r.Clear(Rgba(30, 60, 90, 255));
            r.SetBlend(true, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA);
            s.draw(r, c);
            px[pass] = r.Read();
        }
        std::string first;
        const int bad = Mismatches(px[0], px[1], 64, 3, &first);
        EXPECT_LE(bad, 8) << s.name << ": " << bad << " pixels differ; " << first;
        // Two empty pictures would match perfectly, so one pixel must differ from the clear
        // colour. (20, 20) is covered by the first quad of each scene, and in the text scene it
        // falls on the ring's stroke.
        EXPECT_NE(px[0][size_t(20) * 64 + 20], Rgba(30, 60, 90, 255)) << s.name << " drew nothing";
    }
}

// A lost context marks its device removed (creations and present report it) and touches no other
// device: a second hardware device keeps drawing what the software device draws.
TEST(GfxHardwareDevice, ALostContextRemovesItsDeviceAndSparesTheOthers) {
    REQUIRE_HARDWARE();
    // All three devices are alive at once, so the loss of one context happens while another
    // hardware context is in use.
    GfxRig lost(16, 16, false, GfxHardwareMode::GL), other(16, 16, false, GfxHardwareMode::GL), soft(16, 16);
    GfxSwapChainDesc sd;
    sd.BufferDesc.Width = sd.BufferDesc.Height = 16;
    GfxFactory* factory = nullptr;
    ASSERT_EQ(GfxCreateFactory(&factory), GFX_OK);
    GfxSwapChain* sc = nullptr;
    ASSERT_EQ(factory->CreateSwapChain(lost.dev, &sd, &sc), GFX_OK);
    // The check and the present below both succeed first, so the errors that follow can only come
    // from the loss.
    EXPECT_EQ(GfxGLCheckLost(*lost.dev), GFX_OK);
    lost.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(0, 0, 16, 16, Rgba(255, 255, 255, 255)));
    EXPECT_EQ(sc->Present(0, 0), GFX_OK);

    GfxGLLoseContext(*lost.dev);
    lost.ctx->Draw(6, 0);   // goes nowhere; the loss is seen at the present
    // The draw does not look for a loss, so the device still counts as present; the failing
    // Present is what marks it removed.
    EXPECT_FALSE(lost.dev->IsRemoved());
    EXPECT_EQ(sc->Present(0, 0), GFX_ERROR_DEVICE_REMOVED);
    EXPECT_TRUE(lost.dev->IsRemoved());
    GfxTexture2DDesc td;
    td.Width = td.Height = 4;
    td.BindFlags = GFX_BIND_SHADER_RESOURCE;
    GfxTexture2D* t = nullptr;
    // Once the device is marked, creation reports the removal too, even for an ordinary small
    // texture.
    EXPECT_EQ(lost.dev->CreateTexture2D(&td, nullptr, &t), GFX_ERROR_DEVICE_REMOVED);

    // The second hardware device gets its first work only after the loss, with a new texture and a
    // draw, and is compared with the software device.
    for (GfxRig* r : {&other, &soft}) {
        r->BindTexture(2, 2, Checker(2, Rgba(255, 0, 0, 255), Rgba(0, 0, 255, 255)));
        r->SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_CLAMP);
        r->DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Quad(0, 0, 16, 16, 0, 0, 1, 1));
    }
    std::string first;
    EXPECT_EQ(Mismatches(soft.Read(), other.Read(), 16, 3, &first), 0) << first;

    // A reset the driver reports (this context's doing) is the reset reason.
    GfxGLLoseContext(*other.dev, true);
    EXPECT_EQ(GfxGLCheckLost(*other.dev), GFX_ERROR_DEVICE_RESET);
    EXPECT_EQ(other.dev->GetDeviceRemovedReason(), GFX_ERROR_DEVICE_RESET);
    sc->Release();
    factory->Release();
}

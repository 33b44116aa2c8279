// Software graphics device against pixman on the editor's typical frame and on a plain blit.
//
//   sprite_frame: clear 800 x 640, 4,800 sprites of 8 x 8 texels drawn 2x with alpha blending,
//                 then 200 text quads of 8 x 12 texels at 1:1.
//   blit_1mpix:   one 1000 x 1000 textured quad, 1:1, alpha blended.
//   gl_sprite_frame: the sprite frame on the hardware (OpenGL ES) device, against a plain GL loop
//                 that uploads and draws the same vertices from one buffer, and against the
//                 software device; wall time per frame up to the driver's finish (the driver
//                 draws on threads of its own). Skipped without an OpenGL ES driver.
//
// The reference composites the same images with nearest-scaled OVER. pixman is loaded at run time
// (its shared library), so this program builds without pixman's development files; without the
// library only the "ours" benchmarks run.
#include "Compat/Graphics/Gfx_Device.h"
#include "Compat/Graphics/Gfx_Shaders.h"
#include "bench/bench_main.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// One generated scene is drawn by several renderers so that their times can be compared: the
// device under test in software or OpenGL ES mode, a hand-written GL loop, and pixman. Scene
// supplies texels and item positions from a fixed hash, so each run and each renderer gets the
// same work. Textures, buffers and pipeline state are prepared before a timing loop starts; inside
// it the device and GL paths rebuild and upload their quads, while pixman composites item by item.
// The GL loop shares the vertex format and quad builder with the device path. The pixman cases are
// registered at start-up only if the library and its entry points were found.
constexpr int kW = 800, kH = 640, kSprites = 4800, kText = 200;

// Deterministic bit mixer standing in for a random generator: the same input gives the same output
// on every run. Zero maps to zero, so ArtTexel(0), the first atlas texel, has k = 0 and is
// transparent.
uint32_t Hash(uint32_t x) {
    x ^= x >> 16; x *= 0x7feb352dU; x ^= x >> 15; x *= 0x846ca68bU; x ^= x >> 16;
    return x;
}

// Pixel-art-like texels: about 40% transparent, 55% opaque, 5% partly transparent.
uint32_t ArtTexel(uint32_t seed) {
    // The percentage k selects the alpha class: 0 to 39 gives alpha 0, 40 to 94 gives 255, and 95
    // to 99 takes alpha from bits 8 to 15 of the hash. Transparent texels keep a non-zero colour
    // underneath, which blending by source alpha must hide.
    const uint32_t h = Hash(seed), k = h % 100;
    const uint32_t a = k < 40 ? 0 : (k < 95 ? 255 : (h >> 8) & 0xFF);
    return ((h >> 4) & 0x00FFFFFFu) | (a << 24);
}

// Input shared by all the renderers: three images with red in the low byte and straight (not
// premultiplied) alpha, plus the draw lists. Changing a size here means changing the texture sizes
// and the UV divisors 64, 128 and 96 used by the drawing code.
struct Scene {
    std::vector<uint32_t> atlas = std::vector<uint32_t>(64 * 64);      // 64 sprites of 8 x 8
    std::vector<uint32_t> font = std::vector<uint32_t>(128 * 96);      // 128 glyphs of 8 x 12
    std::vector<uint32_t> image = std::vector<uint32_t>(1000 * 1000);
    // x and y are the top left destination pixel, sx and sy the top left source texel. Sizes are
    // not stored: the drawing code assumes 8 x 8 texels drawn as 16 x 16 pixels for sprites and 8
    // x 12 for text.
    struct Item { int x, y, sx, sy; };
    std::vector<Item> sprites, text;
    Scene() {
        for (size_t i = 0; i < atlas.size(); ++i) atlas[i] = ArtTexel(uint32_t(i));
        // About one texel in three is opaque white and the rest are fully zero, so text quads mix
        // covered and empty pixels without partial alpha.
        for (size_t i = 0; i < font.size(); ++i) font[i] = (Hash(uint32_t(i) + 77) % 3 == 0) ? 0xFFFFFFFFu : 0u;
        for (size_t i = 0; i < image.size(); ++i) image[i] = ArtTexel(uint32_t(i) * 3 + 1);
        for (int i = 0; i < kSprites; ++i) {
            // Separate bit ranges of one hash give position and atlas cell. The unsigned product
            // wraps, which is harmless for a hash input. Taking the remainder by kW - 16 = 784 and
            // kH - 16 = 624 keeps each 16-pixel sprite wholly inside the target, so no renderer
            // has to clip; the cell offsets are multiples of 8 from 0 to 56.
            const uint32_t h = Hash(uint32_t(i) * 2654435761u);
            sprites.push_back({int(h % (kW - 16)), int((h >> 10) % (kH - 16)), int((h >> 20) % 8) * 8, int((h >> 23) % 8) * 8});
        }
        // Forty glyphs to a line at a 9-pixel pitch make five lines, starting at y = 600, 607,
        // 614, 621 and 628. The lines overlap, since a glyph is 12 high and the pitch is 7, and
        // the last one ends exactly at 640, the bottom of the target. Glyph cells run 16 to a row
        // and repeat after 128.
        for (int i = 0; i < kText; ++i)
            text.push_back({8 + (i % 40) * 9, 600 + (i / 40) * 7, (i % 16) * 8, ((i / 16) % 8) * 12});
    }
};
// Built on first use and then shared. The renderers reach it during their set-up, so generating a
// million image texels does not fall into a timed iteration.
const Scene& TheScene() { static Scene s; return s; }

// ---- Ours --------------------------------------------------------------------------------------
struct V24 { float u, v; uint32_t colour; float x, y, z; };

// Owns a device with everything a 2D frame needs. The constructor binds the whole pipeline state
// once; Frame and Blit afterwards change only the vertex data and the bound texture, so any state
// altered between calls would carry over into the next iteration.
struct Ours {
    GfxDevice* dev = nullptr;
    GfxDeviceContext* ctx = nullptr;
    GfxTexture2D* target = nullptr;
    GfxRenderTargetView* rtv = nullptr;
    GfxShaderResourceView* atlas = nullptr;
    GfxShaderResourceView* font = nullptr;
    GfxShaderResourceView* image = nullptr;
    GfxBuffer* vb = nullptr;
    GfxBuffer* cb = nullptr;
    GfxInputLayout* layout = nullptr;
    GfxVertexShader* vs = nullptr;
    GfxPixelShader* ps = nullptr;

    // Uploads w x h texels of 4 bytes with a row pitch of w * 4 and returns a view that the caller
    // must release. The local texture reference is dropped here, so the texture lives on through
    // its view.
    GfxShaderResourceView* Texture(int w, int h, const std::vector<uint32_t>& px) {
        GfxTexture2DDesc d;
        d.Width = uint32_t(w);
        d.Height = uint32_t(h);
        d.BindFlags = GFX_BIND_SHADER_RESOURCE;
        GfxSubresourceData init{px.data(), uint32_t(w * 4), 0};
        GfxTexture2D* t = nullptr;
        dev->CreateTexture2D(&d, &init, &t);
        GfxShaderResourceView* v = nullptr;
        dev->CreateShaderResourceView(t, nullptr, &v);
        t->Release();
        return v;
    }

    // The order matters in places: the mode has to be chosen before the device is created, and the
    // input layout needs the vertex shader's bytecode. A caller asking for GL checks first that a
    // driver is available, as SpriteFrameOn does.
    explicit Ours(int w, int h, GfxHardwareMode mode = GfxHardwareMode::Software) {
        GfxSetHardwareMode(mode);
        GfxCreateDevice(GFX_DRIVER_HARDWARE, 0, nullptr, 0, &dev, nullptr, &ctx);
        // Put back at once so that the GL choice applies to this device only and a benchmark
        // running later in the same process starts from software mode.
        GfxSetHardwareMode(GfxHardwareMode::Software);
        GfxTexture2DDesc td;
        td.Width = uint32_t(w);
        td.Height = uint32_t(h);
        td.BindFlags = GFX_BIND_RENDER_TARGET | GFX_BIND_SHADER_RESOURCE;
        dev->CreateTexture2D(&td, nullptr, &target);
        dev->CreateRenderTargetView(target, nullptr, &rtv);
        const Scene& s = TheScene();
        atlas = Texture(64, 64, s.atlas);
        font = Texture(128, 96, s.font);
        image = Texture(1000, 1000, s.image);
        GfxBufferDesc bd;
        // 1,179,648 bytes. A frame needs (4800 + 200) quads * 6 vertices * 24 bytes = 720,000, so
        // it fits in one mapping; raising kSprites or kText far enough requires a larger buffer
        // here.
        bd.ByteWidth = 0x90000 * 2;
        bd.Usage = GFX_USAGE_DYNAMIC;
        bd.BindFlags = GFX_BIND_VERTEX_BUFFER;
        bd.CPUAccessFlags = GFX_CPU_ACCESS_WRITE;
        dev->CreateBuffer(&bd, nullptr, &vb);
        GfxBufferDesc cd;
        cd.ByteWidth = sizeof(GfxTransformConstants);
        cd.BindFlags = GFX_BIND_CONSTANT_BUFFER;
        GfxTransformConstants t{};
        float* m = t.worldviewprojmat;
        // Maps pixels with y downwards to clip space: x * 2 / w - 1 and 1 - y * 2 / h. At 800 x
        // 640, pixel (0, 0) becomes (-1, 1) and (800, 640) becomes (1, -1). The translation sits
        // in elements 12 and 13. The matrix depends only on the target size, so the buffer is
        // filled once at creation.
        m[0] = 2.0f / float(w); m[5] = -2.0f / float(h); m[10] = 1; m[12] = -1; m[13] = 1; m[15] = 1;
        GfxSubresourceData init{&t, 0, 0};
        dev->CreateBuffer(&cd, &init, &cb);
        size_t n;
        const uint8_t* code = GfxBuiltinShaderBytecode(GFX_SHADER_TEXTURED_VS, &n);
        dev->CreateVertexShader(code, n, nullptr, &vs);
        // The byte offsets 0, 8 and 12 mirror the fields of V24 and have to change together with
        // it, as do the stride below and the attribute pointers in the plain GL loop.
        const GfxInputElementDesc e[] = {{"TEXCOORD", 0, GFX_FORMAT_R32G32_FLOAT, 0, 0},
                                         {"COLOR", 0, GFX_FORMAT_R8G8B8A8_UNORM, 0, 8},
                                         {"POSITION", 0, GFX_FORMAT_R32G32B32_FLOAT, 0, 12}};
        // Must come before the pixel shader lookup, which overwrites n; the layout is described
        // against the vertex shader's code and its length.
        dev->CreateInputLayout(e, 3, code, n, &layout);
        const uint8_t* pcode = GfxBuiltinShaderBytecode(GFX_SHADER_TEXTURED_PS, &n);
        dev->CreatePixelShader(pcode, n, nullptr, &ps);
        // The state a 2D frame runs with: normal blending, no depth, no culling, point sampling.
        GfxBlendDesc b;
        b.RenderTarget[0] = {true, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_OP_ADD,
                             GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_OP_ADD, 0xF};
        GfxBlendState* bs = nullptr;
        dev->CreateBlendState(&b, &bs);
        ctx->OMSetBlendState(bs, nullptr, 0xFFFFFFFFu);
        // Only the local reference is given up; the state stays in use through the context it was
        // bound to. The depth, rasterizer and sampler states below follow the same pattern.
        bs->Release();
        GfxDepthStencilDesc dd;
        dd.DepthEnable = false;
        GfxDepthStencilState* ds = nullptr;
        dev->CreateDepthStencilState(&dd, &ds);
        ctx->OMSetDepthStencilState(ds, 0);
        ds->Release();
        GfxRasterizerDesc rd;
        rd.CullMode = GFX_CULL_NONE;
        // Scissoring is switched on, so the rectangle set further down has to cover the whole
        // target; it then takes part in the work without cutting anything off.
        rd.ScissorEnable = true;
        GfxRasterizerState* rs = nullptr;
        dev->CreateRasterizerState(&rd, &rs);
        ctx->RSSetState(rs);
        rs->Release();
        GfxSamplerDesc sd;
        sd.Filter = GFX_FILTER_MIN_MAG_MIP_POINT;
        GfxSamplerState* ss = nullptr;
        dev->CreateSamplerState(&sd, &ss);
        ctx->PSSetSamplers(0, 1, &ss);
        ss->Release();
        GfxViewport vp{0, 0, float(w), float(h), 0, 1};
        ctx->RSSetViewports(1, &vp);
        GfxRect sc{0, 0, w, h};
        ctx->RSSetScissorRects(1, &sc);
        ctx->OMSetRenderTargets(1, &rtv, nullptr);
        ctx->VSSetConstantBuffers(0, 1, &cb);
        ctx->IASetInputLayout(layout);
        ctx->IASetPrimitiveTopology(GFX_TOPOLOGY_TRIANGLELIST);
        ctx->VSSetShader(vs, nullptr, 0);
        ctx->PSSetShader(ps, nullptr, 0);
        const uint32_t stride = 24, offset = 0;
        ctx->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    }
    ~Ours() {
        // Objects made from the device go first, then the context, and the device last.
        for (GfxObject* o : std::initializer_list<GfxObject*>{rtv, target, atlas, font, image, vb, cb, layout, vs, ps}) o->Release();
        ctx->Release();
        dev->Release();
    }

    // Writes two triangles as six vertices, top left, top right, bottom left, then top right,
    // bottom right, bottom left, and returns the position after them so that calls can be chained.
    // The colour is opaque white, which leaves texels unchanged when multiplied. There is no
    // bounds check: the caller provides room for six vertices per call.
    static V24* Quad(V24* v, float x, float y, float w, float h, float u0, float v0, float u1, float v1) {
        const uint32_t c = 0xFFFFFFFFu;
        *v++ = {u0, v0, c, x, y, 0};
        *v++ = {u1, v0, c, x + w, y, 0};
        *v++ = {u0, v1, c, x, y + h, 0};
        *v++ = {u1, v0, c, x + w, y, 0};
        *v++ = {u1, v1, c, x + w, y + h, 0};
        *v++ = {u0, v1, c, x, y + h, 0};
        return v;
    }

    void Frame() {
        const Scene& s = TheScene();
        const float clear[4] = {0.1f, 0.1f, 0.15f, 1.0f};
        ctx->ClearRenderTargetView(rtv, clear);
        GfxMappedSubresource m;
        // Discarding the old contents means the whole frame has to be written again, and it lets
        // the device avoid waiting for draws that still use the previous vertices. The pointer is
        // valid only until Unmap, which comes before the draws.
        ctx->Map(vb, 0, GFX_MAP_WRITE_DISCARD, 0, &m);
        V24* v = static_cast<V24*>(m.pData);
        for (const Scene::Item& it : s.sprites)
            v = Quad(v, float(it.x), float(it.y), 16, 16, float(it.sx) / 64, float(it.sy) / 64, float(it.sx + 8) / 64, float(it.sy + 8) / 64);
        // Sprites and text share one buffer but use different textures, hence two draws. The text
        // starts at vertex 4800 * 6 = 28,800, which is valid only because the sprites were written
        // first.
        const size_t spriteVerts = size_t(kSprites) * 6;
        for (const Scene::Item& it : s.text)
            v = Quad(v, float(it.x), float(it.y), 8, 12, float(it.sx) / 128, float(it.sy) / 96, float(it.sx + 8) / 128, float(it.sy + 12) / 96);
        ctx->Unmap(vb, 0);
        ctx->PSSetShaderResources(0, 1, &atlas);
        ctx->Draw(uint32_t(spriteVerts), 0);
        ctx->PSSetShaderResources(0, 1, &font);
        ctx->Draw(uint32_t(kText) * 6, uint32_t(spriteVerts));
    }

    // Draws the 1000 x 1000 image pixel for pixel at the origin; a target of at least that size
    // keeps it unclipped. Nothing is cleared, so each iteration blends over the result of the one
    // before. The six vertices are uploaded each time and belong to the measured cost.
    void Blit() {
        GfxMappedSubresource m;
        ctx->Map(vb, 0, GFX_MAP_WRITE_DISCARD, 0, &m);
        Quad(static_cast<V24*>(m.pData), 0, 0, 1000, 1000, 0, 0, 1, 1);
        ctx->Unmap(vb, 0);
        ctx->PSSetShaderResources(0, 1, &image);
        ctx->Draw(6, 0);
    }
};

void SpriteFrameOurs(benchmark::State& state) {
    Ours o(kW, kH);
    for (auto _ : state) {
        o.Frame();
        // Makes the target's pixel storage count as used, so the compiler cannot treat the drawing
        // as having no effect.
        benchmark::DoNotOptimize(o.target->m_levels[0].texels.data());
    }
}
BENCHMARK(SpriteFrameOurs)->Name("sprite_frame/ours")->Unit(benchmark::kMicrosecond);

void BlitOurs(benchmark::State& state) {
    Ours o(1024, 1024);
    for (auto _ : state) {
        o.Blit();
        benchmark::DoNotOptimize(o.target->m_levels[0].texels.data());
    }
}
BENCHMARK(BlitOurs)->Name("blit_1mpix/ours")->Unit(benchmark::kMicrosecond);

// ---- The hardware device and a plain GL loop ----------------------------------------------------
using Clock = std::chrono::steady_clock;

// Runs the same frame on either device with wall time measured by hand, so the GL and software
// rows are directly comparable. Device creation and the first frame stay outside the timing.
void SpriteFrameOn(benchmark::State& state, GfxHardwareMode mode) {
    if (mode == GfxHardwareMode::GL && !GfxHardwareAvailable()) { state.SkipWithError("no OpenGL ES driver"); return; }
    Ours o(kW, kH, mode);
    o.Frame();   // the driver compiles its programs for the first frame's state
    if (mode == GfxHardwareMode::GL) glFinish();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        o.Frame();
        // GL calls may return before the driver has drawn anything. Waiting here charges the
        // drawing to its own frame instead of a later one; software mode has no GL context to wait
        // on.
        if (mode == GfxHardwareMode::GL) glFinish();   // the device's context is current after its draws
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
}

// The same frame written straight against the driver: one context, one program, one buffer.
void SpriteFramePlainGl(benchmark::State& state) {
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // A surfaceless display needs no window system. The entry point is an extension, so its lookup
    // may yield null; that case ends in the same skip as a failed initialisation.
    EGLDisplay d = getDisplay ? getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr) : EGL_NO_DISPLAY;
    EGLint major, minor;
    if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor) || !eglBindAPI(EGL_OPENGL_ES_API)) {
        state.SkipWithError("no OpenGL ES driver");
        return;
    }
    const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    EGLContext c = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
    // The context is made current without any surface, so there is no default framebuffer and all
    // drawing has to go to the framebuffer object created below.
    if (c == EGL_NO_CONTEXT || !eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c)) {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    // The shader negates clip y after the matrix has already flipped it. Pixel row 0 therefore
    // lands in row 0 of the target texture, which GL counts from the bottom.
    const char* vsrc = "#version 300 es\nlayout(location=0) in vec2 uv; layout(location=1) in vec4 col;"
                       "layout(location=2) in vec3 pos; uniform mat4 m; out vec2 t; out vec4 c;"
                       "void main() { t = uv; c = col; vec4 p = m * vec4(pos, 1.0); gl_Position = vec4(p.x, -p.y, p.z, p.w); }";
    const char* fsrc = "#version 300 es\nprecision highp float; in vec2 t; in vec4 c; uniform sampler2D s; out vec4 o;"
                       "void main() { o = c * texture(s, t); }";
    const GLuint prog = glCreateProgram();
    for (auto [stage, src] : {std::pair{GLenum(GL_VERTEX_SHADER), vsrc}, std::pair{GLenum(GL_FRAGMENT_SHADER), fsrc}}) {
        const GLuint sh = glCreateShader(stage);
        glShaderSource(sh, 1, &src, nullptr);
        glCompileShader(sh);
        glAttachShader(prog, sh);
        // The shader is only marked for deletion while attached, so linking still works and it
        // goes away together with the program.
        glDeleteShader(sh);
    }
    glLinkProgram(prog);
    // glUniformMatrix4fv writes to the program in use, so this has to come first. The sampler
    // uniform is left at its initial value 0, which matches texture unit 0, the unit active by
    // default.
    glUseProgram(prog);
    const float m[16] = {2.0f / kW, 0, 0, 0, 0, -2.0f / kH, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    glUniformMatrix4fv(glGetUniformLocation(prog, "m"), 1, GL_FALSE, m);
    const Scene& s = TheScene();
    GLuint tex[3];
    glGenTextures(3, tex);
    // Each image is paired with its width and the height follows from the texel count: 4096 / 64 =
    // 64 and 12,288 / 128 = 96. The third texture name is kept for the render target.
    const std::pair<const std::vector<uint32_t>*, int> images[2] = {{&s.atlas, 64}, {&s.font, 128}};
    for (int i = 0; i < 2; ++i) {
        glBindTexture(GL_TEXTURE_2D, tex[i]);
        const int w = images[i].second, h = int(images[i].first->size()) / w;
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, w, h);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, images[i].first->data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        // GL magnifies linearly by default, which would blend neighbouring texels in the 2x
        // sprites and make this a different workload from the point-sampled device.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glBindTexture(GL_TEXTURE_2D, tex[2]);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kW, kH);
    GLuint fbo, vao, vbo;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex[2], 0);
    glGenVertexArrays(1, &vao);
    // The vertex array must be bound before the attribute calls because it records them; each
    // pointer call also captures the buffer bound at that moment, and its last argument is then an
    // offset into that buffer.
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const size_t verts = size_t(kSprites + kText) * 6;
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts * sizeof(V24)), nullptr, GL_DYNAMIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(0));
    // Normalised, so a colour byte of 255 reaches the shader as 1.0 and white leaves the texel
    // unchanged.
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<void*>(8));
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
    for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
    glViewport(0, 0, kW, kH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    std::vector<V24> cpu(verts);
    const auto frame = [&] {
        glClearColor(0.1f, 0.1f, 0.15f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        V24* v = cpu.data();
        for (const Scene::Item& it : s.sprites)
            v = Ours::Quad(v, float(it.x), float(it.y), 16, 16, float(it.sx) / 64, float(it.sy) / 64, float(it.sx + 8) / 64, float(it.sy + 8) / 64);
        for (const Scene::Item& it : s.text)
            v = Ours::Quad(v, float(it.x), float(it.y), 8, 12, float(it.sx) / 128, float(it.sy) / 96, float(it.sx + 8) / 128, float(it.sy + 12) / 96);
        // Vertices are built in ordinary memory and copied over in one call. The copy is part of
        // the frame time, just as filling the mapped buffer is for the device.
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(verts * sizeof(V24)), cpu.data());
        glBindTexture(GL_TEXTURE_2D, tex[0]);
        glDrawArrays(GL_TRIANGLES, 0, kSprites * 6);
        glBindTexture(GL_TEXTURE_2D, tex[1]);
        glDrawArrays(GL_TRIANGLES, kSprites * 6, kText * 6);
        glFinish();
    };
    frame();   // the driver compiles its programs for the first frame's state
    for (auto _ : state) {
        const auto t0 = Clock::now();
        frame();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(3, tex);
    glDeleteProgram(prog);
    // Releasing the context first lets it be destroyed right away; a context that is still current
    // is only marked for destruction.
    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(d, c);
}

// Manual time is required for these three: the bodies report their own interval, which ends after
// the driver has finished.
BENCHMARK_CAPTURE(SpriteFrameOn, gl, GfxHardwareMode::GL)
    ->Name("gl_sprite_frame/ours")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(SpriteFramePlainGl)->Name("gl_sprite_frame/plain_gl")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SpriteFrameOn, soft, GfxHardwareMode::Software)
    ->Name("gl_sprite_frame/software")->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- pixman, through its shared library --------------------------------------------------------
struct Pixman {
    using Image = void;
    // Matrix entries are 16.16 fixed point, so 1 << 16 is 1.0.
    struct Transform { int32_t m[3][3]; };
    Image* (*create_bits)(uint32_t format, int w, int h, uint32_t* bits, int stride) = nullptr;
    int (*unref)(Image*) = nullptr;
    int (*set_transform)(Image*, const Transform*) = nullptr;
    int (*set_filter)(Image*, int filter, const int32_t* params, int n) = nullptr;
    void (*composite32)(int op, Image* src, Image* mask, Image* dst, int32_t sx, int32_t sy, int32_t mx, int32_t my,
                        int32_t dx, int32_t dy, int32_t w, int32_t h) = nullptr;
    int (*fill)(uint32_t* bits, int stride, int bpp, int x, int y, int w, int h, uint32_t value) = nullptr;
    static constexpr uint32_t kA8R8G8B8 = 0x20028888u;
    // The two equal values belong to different pixman enumerations, one for compositing operators
    // and one for filters.
    static constexpr int kOver = 3, kNearest = 3;

    // Leaves the pointers null if the library is missing, and a single one null if its symbol is.
    // The library is never closed, because the pointers are used for the rest of the run.
    Pixman() {
        void* lib = dlopen("libpixman-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        create_bits = reinterpret_cast<decltype(create_bits)>(dlsym(lib, "pixman_image_create_bits"));
        unref = reinterpret_cast<decltype(unref)>(dlsym(lib, "pixman_image_unref"));
        set_transform = reinterpret_cast<decltype(set_transform)>(dlsym(lib, "pixman_image_set_transform"));
        set_filter = reinterpret_cast<decltype(set_filter)>(dlsym(lib, "pixman_image_set_filter"));
        composite32 = reinterpret_cast<decltype(composite32)>(dlsym(lib, "pixman_image_composite32"));
        fill = reinterpret_cast<decltype(fill)>(dlsym(lib, "pixman_fill"));
    }
    // Has to be true before any pointer is called. The benchmark bodies do not test it themselves;
    // registration below does.
    bool ok() const { return create_bits && unref && set_transform && set_filter && composite32 && fill; }
};
const Pixman& ThePixman() { static Pixman p; return p; }

// Premultiplied copy (pixman's a8r8g8b8 is premultiplied, blue in the low byte).
std::vector<uint32_t> Premultiplied(const std::vector<uint32_t>& rgba) {
    std::vector<uint32_t> out(rgba.size());
    for (size_t i = 0; i < rgba.size(); ++i) {
        const uint32_t p = rgba[i], a = p >> 24;
        // Besides multiplying by alpha this swaps red and blue. For 0x80FF4020, alpha is 128 and
        // red 32, green 64, blue 255 become 16, 32, 128 after truncation, giving 0x80102080. Fully
        // transparent texels become 0 whatever colour they carried.
        const uint32_t r = (p & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255, b = ((p >> 16) & 0xFF) * a / 255;
        out[i] = (a << 24) | (r << 16) | (g << 8) | b;
    }
    return out;
}

void SpriteFramePixman(benchmark::State& state) {
    const Pixman& px = ThePixman();
    const Scene& s = TheScene();
    // pixman draws from and into these vectors directly, so they must stay alive and keep their
    // size until the images are released.
    std::vector<uint32_t> dst(size_t(kW) * kH), atlasBits = Premultiplied(s.atlas), fontBits = Premultiplied(s.font);
    Pixman::Image* d = px.create_bits(Pixman::kA8R8G8B8, kW, kH, dst.data(), kW * 4);
    Pixman::Image* atlas = px.create_bits(Pixman::kA8R8G8B8, 64, 64, atlasBits.data(), 64 * 4);
    Pixman::Image* font = px.create_bits(Pixman::kA8R8G8B8, 128, 96, fontBits.data(), 128 * 4);
    // The transform maps destination to source coordinates, so a scale of 0.5 enlarges twofold.
    const Pixman::Transform half{{{1 << 15, 0, 0}, {0, 1 << 15, 0}, {0, 0, 1 << 16}}};
    px.set_transform(atlas, &half);
    px.set_filter(atlas, Pixman::kNearest, nullptr, 0);
    px.set_filter(font, Pixman::kNearest, nullptr, 0);
    for (auto _ : state) {
        // The stride here counts 32-bit words, whereas create_bits takes bytes, hence kW and not
        // kW * 4. The colour is the clear colour of the other renderers: 0.1 * 255 rounds to 0x1A
        // and 0.15 * 255 to 0x26.
        px.fill(dst.data(), kW, 32, 0, 0, kW, kH, 0xFF1A1A26u);
        // Source positions are given in the enlarged space, so they are doubled: for sx = 24 the
        // 16 pixels from 48 to 63 map back to texels 24 to 31. The font has no transform and uses
        // its texel positions directly.
        for (const Scene::Item& it : s.sprites)
            px.composite32(Pixman::kOver, atlas, nullptr, d, it.sx * 2, it.sy * 2, 0, 0, it.x, it.y, 16, 16);
        for (const Scene::Item& it : s.text)
            px.composite32(Pixman::kOver, font, nullptr, d, it.sx, it.sy, 0, 0, it.x, it.y, 8, 12);
        benchmark::DoNotOptimize(dst.data());
    }
    px.unref(font);
    px.unref(atlas);
    px.unref(d);
}

void BlitPixman(benchmark::State& state) {
    const Pixman& px = ThePixman();
    // The size and placement match BlitOurs: a 1024 x 1024 destination with the image at the
    // origin, not cleared between iterations. Premultiplying happens before the loop and is not
    // timed.
    std::vector<uint32_t> dst(size_t(1024) * 1024), bits = Premultiplied(TheScene().image);
    Pixman::Image* d = px.create_bits(Pixman::kA8R8G8B8, 1024, 1024, dst.data(), 1024 * 4);
    Pixman::Image* src = px.create_bits(Pixman::kA8R8G8B8, 1000, 1000, bits.data(), 1000 * 4);
    px.set_filter(src, Pixman::kNearest, nullptr, 0);
    for (auto _ : state) {
        px.composite32(Pixman::kOver, src, nullptr, d, 0, 0, 0, 0, 0, 0, 1000, 1000);
        benchmark::DoNotOptimize(dst.data());
    }
    px.unref(src);
    px.unref(d);
}

// The constant exists for its initialiser, which runs before main and so registers the cases in
// time. Being last in the file, they are registered after the ones above. ThePixman loads the
// library on this first call, independent of static initialisation order.
const bool g_registered = [] {
    if (ThePixman().ok()) {
        benchmark::RegisterBenchmark("sprite_frame/pixman", SpriteFramePixman)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("blit_1mpix/pixman", BlitPixman)->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace

KK_BENCHMARK_MAIN()

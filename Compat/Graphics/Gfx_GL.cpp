// The hardware device on OpenGL ES 3.0.
//
// Conventions, so that the driver draws what the software device draws:
//   - Texture rows are stored top row first, as the CPU copy holds them, so texture coordinate
//     v = 0 is the top row in both. Drawing keeps that order by negating clip-space y in every
//     vertex program; the front face (clockwise on screen) then is counter-clockwise for the driver,
//     and viewport and scissor rectangles are given with their top edge as the driver's y.
//   - Clip-space z runs 0..1 (it is mapped onto the driver's -1..1 in the vertex program).
//   - The built-in programs compute what the native ones compute (Gfx_Shaders.cpp), with colours
//     on the 0..1 scale; constant buffers are read from their CPU bytes and set as uniforms when a
//     buffer has changed since the program last read it.
//   - A native user program runs as its GLSL twin (Gfx_UserShaders.h), its uniforms read from the
//     constant buffers and offsets the native program's interface gives them.
//   - Everything runs on the thread that made the device; the driver's context is made current
//     before each operation when another device's context is. A context found lost (at a failed
//     make-current, or by the driver's reset status at present) is never made current again; its
//     device reports itself removed, and buffers and textures a caller keeps across the rebuild
//     get driver objects of the new device at their next use.
#include "Compat/Graphics/Gfx_GL.h"

#include "Compat/Graphics/Gfx_Shaders.h"
#include "Compat/Graphics/Gfx_UserShaders.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- Context -----------------------------------------------------------------------------------
EGLDisplay g_display = EGL_NO_DISPLAY;
bool g_displayTried = false;
const char* g_displayWhy = "";

// The first call decides for the whole process: a later call only returns that outcome, and after
// a failure g_displayWhy still holds the reason that GfxGLCreate hands on. g_display is set last,
// once every test has passed, so it doubles as the success flag.
bool OpenDisplay() {
    if (g_displayTried) return g_display != EGL_NO_DISPLAY;
    g_displayTried = true;
    // Asked without a display, this lists the extensions of EGL itself. It returns null where EGL
    // has no such list, so the pointer is tested before it is searched.
    const char* exts = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!exts || !std::strstr(exts, "EGL_MESA_platform_surfaceless")) {
        g_displayWhy = "EGL has no surfaceless platform";
        return false;
    }
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) { g_displayWhy = "EGL cannot open platform displays"; return false; }
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) { g_displayWhy = "EGL display not usable"; return false; }
    const char* dexts = eglQueryString(d, EGL_EXTENSIONS);
    // Both are needed by what GfxGLCreate does with this display: it makes a context current with
    // no surface, and it creates the context with no configuration.
    if (!dexts || !std::strstr(dexts, "EGL_KHR_surfaceless_context") || !std::strstr(dexts, "EGL_KHR_no_config_context")) {
        g_displayWhy = "EGL display lacks surfaceless contexts";
        return false;
    }
    g_display = d;
    return true;
}

// The window the next device presents into (Gfx_GL.h), and the EGL display on its X11 connection.
void* g_windowX11 = nullptr;
unsigned long g_windowId = 0;
// The X11 connection that g_windowEgl was opened, or tried, for. It is the key of a one-entry
// cache, so setting another window on the same connection does not initialise EGL again.
void* g_windowEglFor = nullptr;
EGLDisplay g_windowEgl = EGL_NO_DISPLAY;

EGLDisplay WindowDisplay() {
    if (!g_windowX11) return EGL_NO_DISPLAY;
    if (g_windowEglFor == g_windowX11) return g_windowEgl;
    // The key is recorded before the attempt and the result starts as none. A connection that
    // fails is therefore remembered as failed, and is tried again only after a different
    // connection has been in between.
    g_windowEglFor = g_windowX11;
    g_windowEgl = EGL_NO_DISPLAY;
    const char* exts = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!exts || !std::strstr(exts, "EGL_EXT_platform_x11") || !getPlatformDisplay) return EGL_NO_DISPLAY;
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_X11_EXT, g_windowX11, nullptr);
    EGLint major = 0, minor = 0;
    if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) return EGL_NO_DISPLAY;
    g_windowEgl = d;
    return d;
}

// Read-backs are counted per mip level, not per texture: one ReadBack of a texture with five
// levels adds 5.
int64_t g_readBacks = 0, g_windowPresents = 0;
int g_lastInterval = -1;

}  // namespace

// One linked program of a context, together with what its uniforms were last set from. The driver
// keeps uniform values inside the program object, so this record has to be kept per program too;
// two variants of the same shader pair each have their own.
struct GfxGLProgram {
    int vs = 0, ps = 0;
    uint32_t variant = 0;   // the built-in programs' parts left out (kNoFog, kNoAlphaTest)
    GLuint name = 0;
    bool textured = false, lit = false;
    GLint uWorld = -1, uWorldView = -1, uWvp = -1, uVfog = -1, uLighting = -1, uAmbient = -1, uDir = -1, uPoint = -1;
    GLint uPfog = -1, uFogCol = -1, uAlphaTest = -1, uAlphaRef = -1;
    // GLSL programs: every uniform with the constant buffer its value lies in (`which`: 0..3 vertex
    // slots, 4..7 pixel slots) and where in it, and the number of samplers (texture slots
    // 0 .. samplers - 1).
    struct Uniform { GLint location; GLenum type; GLint count; int offset; int which; };
    bool user = false;
    std::vector<Uniform> uniforms;
    int samplers = 0;
    // The constant buffers (and their write counts) the uniforms were last set from.
    GfxRef<GfxBuffer> from[8];
    uint64_t writes[8] = {};
    // Tells a slot that was never read from one last read with no buffer bound. Both have a null
    // buffer and a count of 0, and without this flag the first draw with no buffer would skip
    // setting the defaults.
    bool set[8] = {};
};

// One cached frame buffer, found again by the driver names of its attachments and their levels; a
// name of 0 means that attachment is absent. An entry must not outlive its textures, so
// ~GfxGLTexture removes those that name it.
struct GfxGLFbo {
    GLuint colour = 0, depth = 0;
    int colourLevel = 0, depthLevel = 0;
    GLuint name = 0;
};

// Everything that belongs to one driver context. The device, its textures and its buffers share it
// through shared_ptr, so it outlives each texture and buffer made on it and their destructors can
// still make the context current to delete their names.
struct GfxGL {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    // The window's surface when the device presents into the window (else none: surfaceless).
    EGLSurface surface = EGL_NO_SURFACE;
    // Starts at -1 so that the first present sets the interval whatever value it asks for.
    EGLint interval = -1;   // the swap interval last set on the surface
    std::string renderer;
    // Loss: the driver's reset status (robust contexts only) and a failed make-current both mark
    // the context lost; nothing is drawn on it again and the device reports itself removed.
    GLenum (*resetStatus)() = nullptr;
    bool lost = false;
    // Stays GL_NO_ERROR when the loss was noticed by a failed make-current; GfxGLCheckLost then
    // reports the device as removed rather than reset.
    GLenum lostStatus = GL_NO_ERROR;
    // The vertex array is bound once at creation and stays bound. The two frame buffers are
    // scratch objects for read-backs, copies and presents: a texture is attached for the operation
    // and then detached, and they never enter the fbos cache.
    GLuint vao = 0, readFbo = 0, drawFbo = 0;
    std::vector<GfxGLProgram> programs;
    std::vector<GfxGLFbo> fbos;
    struct Sampler { GfxSamplerDesc desc; GLuint name; };
    std::vector<Sampler> samplers;
    // What BindFbo believes is bound to GL_FRAMEBUFFER; ~0u means nothing has been bound yet. Code
    // that binds a frame buffer by any other way must either restore this one or update the field,
    // or BindFbo will skip a bind that is needed and drawing goes to the wrong target.
    GLuint boundFbo = ~0u;
    ~GfxGL();
};

// The driver's half of a GfxTexture2D, whose other half is the CPU copy in m_levels. Copies are
// brought into line only when one side is about to be used, as the two stale flags tell.
struct GfxGLTexture {
    std::shared_ptr<GfxGL> gl;
    GLuint name = 0;
    bool depth = false;
    // cpuStale means the driver has newer texels than m_levels, and ReadBack clears it; gpuStale
    // means the reverse, and Upload clears it. Each of the two transfers replaces all levels, so
    // anything that draws into part of a texture has to upload pending CPU writes first.
    bool cpuStale = false, gpuStale = false;
    // The mip range last set on the driver's texture object. It is texture state and not sampler
    // state, so two views of one texture change it in turn; -1 makes the first bind set it.
    int baseLevel = -1, maxLevel = -1;
    ~GfxGLTexture();
};

struct GfxGLBuffer {
    std::shared_ptr<GfxGL> gl;
    GLuint name = 0;
    // Compared with the buffer's own write count at each draw. The starting value of all ones
    // stands for nothing uploaded yet, as GfxGLBufferCreated only reserves the storage.
    uint64_t writes = ~uint64_t(0);
    size_t lo = 0, hi = 0;   // bytes the driver holds as they are now
    ~GfxGLBuffer();
};

namespace {

// The context this code last made current, or null. It saves an EGL call per operation, so each
// place that releases or destroys a current context has to clear it as well.
GfxGL* g_current = nullptr;

// Makes the context current; false when it is lost. A lost context leaves no context current, so
// the driver ignores whatever the caller still sends (it must not reach another device's context).
bool Use(GfxGL& gl) {
    if (g_current == &gl && !gl.lost) return true;
    // A context destroyed by GfxGLLoseContext is EGL_NO_CONTEXT here, so the next use of that
    // device falls through and marks it lost.
    if (!gl.lost && gl.context != EGL_NO_CONTEXT &&
        eglMakeCurrent(gl.display, gl.surface, gl.surface, gl.context)) {
        g_current = &gl;
        return true;
    }
    gl.lost = true;
    eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    g_current = nullptr;
    return false;
}

// ---- Built-in programs -------------------------------------------------------------------------
const char* const kVertexSource = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_colour;
layout(location = 2) in vec3 a_normal;
layout(location = 3) in vec2 a_texcoord;
uniform mat4 u_world;
uniform mat4 u_worldview;
uniform mat4 u_wvp;
uniform vec4 u_vfog;        // fog on, start, 1 / range
uniform int u_lighting;
uniform vec4 u_ambient;
uniform vec4 u_dir[16];     // direction, colour
uniform vec4 u_point[16];   // position and range, colour
out vec4 v_colour;
out vec2 v_uv;
#ifndef NOFOG
out float v_fog;
#endif
void main() {
    vec4 p = vec4(a_position, 1.0);
    vec4 c = u_wvp * p;
    vec4 colour = a_colour;
#ifdef LIT
    if (u_lighting != 0) {
        vec3 wp = (u_world * p).xyz;
        vec3 n = mat3(u_world) * a_normal;
        float len = length(n);
        if (len > 0.0) n /= len;
        vec3 sum = u_ambient.rgb;
        for (int i = 0; i < 8; ++i) {
            vec3 d = u_dir[2 * i].xyz;
            float dl = length(d);
            if (dl <= 0.0) continue;
            float k = -dot(n, d) / dl;
            if (k > 0.0) sum += u_dir[2 * i + 1].rgb * k;
        }
        for (int i = 0; i < 8; ++i) {
            float range = u_point[2 * i].w;
            if (!(range > 0.0)) continue;
            vec3 L = u_point[2 * i].xyz - wp;
            float d = length(L);
            if (d >= range) continue;
            float atten = 1.0 - d / range;
            float k = d > 0.0 ? dot(n, L) / d : 1.0;
            if (k > 0.0) sum += u_point[2 * i + 1].rgb * k * atten;
        }
        colour.rgb *= clamp(sum, 0.0, 1.0);
    }
#endif
    v_colour = colour;
#ifdef TEXCOORD
    v_uv = a_texcoord;
#else
    v_uv = vec2(0.0);
#endif
#ifndef NOFOG
    v_fog = 0.0;
    if (u_vfog.x != 0.0) v_fog = clamp(((u_worldview * p).z - u_vfog.y) * u_vfog.z, 0.0, 1.0);
#endif
    gl_Position = vec4(c.x, -c.y, 2.0 * c.z - c.w, c.w);
    gl_PointSize = 1.0;
}
)";

// The alpha test works on the value an 8-bit target would store: alpha 0.5 becomes floor(127.5 +
// 0.5) = 128 and is discarded for a reference of 128 but kept for 127. Fog changes only the
// colour, so its place before the test does not affect the outcome. A fog factor of 0.25 keeps
// three quarters of the colour and adds one quarter of the fog colour.
const char* const kPixelSource = R"(#version 300 es
precision highp float;
in vec4 v_colour;
in vec2 v_uv;
#ifndef NOFOG
in float v_fog;
#endif
uniform sampler2D u_texture;
uniform int u_pfog;
uniform vec3 u_fogcol;
uniform int u_alphatest;
uniform float u_alpharef;   // on the 0..255 scale
out vec4 o_colour;
void main() {
    vec4 c = v_colour;
#ifdef TEXTURED
    c *= texture(u_texture, v_uv);
#endif
#ifndef NOFOG
    if (u_pfog != 0) c.rgb = c.rgb * (1.0 - v_fog) + u_fogcol * v_fog;
#endif
#ifndef NOALPHATEST
    if (u_alphatest != 0 && floor(clamp(c.a, 0.0, 1.0) * 255.0 + 0.5) <= u_alpharef) discard;
#endif
    o_colour = c;
}
)";

std::string g_lastLog;

// Puts the defines between the first line of the body and the rest, because GLSL ES wants the
// #version line before everything else. The body must therefore start with its #version line and
// contain a newline. Returns 0 when compiling fails, with no shader left behind.
GLuint Compile(GLenum stage, const std::string& defines, const char* body) {
    const char* nl = std::strchr(body, '\n');
    const std::string src = std::string(body, size_t(nl - body) + 1) + defines + (nl + 1);
    GLuint s = glCreateShader(stage);
    const char* p = src.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        g_lastLog = log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

GfxGLProgram* LinkGlsl(GfxGL& gl, int vs, int ps, std::string* error, int* stage);

// The parts of a built-in program a draw may do without: fog when neither stage's constants
// turn it on, the alpha test when the pixel constants do not. Either is a plain pass-through
// there, so leaving it out changes no pixel; the driver then interpolates and tests less.
constexpr uint32_t kNoFog = 1, kNoAlphaTest = 2;

// Looks the program up among those already linked and links it on first use. The returned pointer
// points into gl.programs and is good only until the next program is added. A pair that fails is
// not remembered, so each later draw with it tries again. Null means the draw cannot be done.
GfxGLProgram* FindProgram(GfxGL& gl, int vs, int ps, uint32_t variant = 0) {
    // User programs have no variants. LinkGlsl stores them as variant 0, so searching with any
    // other value would miss the cached entry and link the same pair again.
    if (vs >= GFX_GLSL_PROGRAM_BASE || ps >= GFX_GLSL_PROGRAM_BASE) variant = 0;
    for (GfxGLProgram& p : gl.programs)
        if (p.vs == vs && p.ps == ps && p.variant == variant) return &p;
    if (vs >= GFX_GLSL_PROGRAM_BASE || ps >= GFX_GLSL_PROGRAM_BASE) return LinkGlsl(gl, vs, ps, nullptr, nullptr);
    const uint32_t inputs = GfxShaderInputs(vs);
    const bool lit = vs == GFX_SHADER_LIT3D_VS;
    const bool textured = GfxPixelProgramTextured(ps);
    std::string vdef = (inputs & GFX_INPUT_TEXCOORD) ? "#define TEXCOORD 1\n" : "";
    if (lit) vdef += "#define LIT 1\n";
    std::string fdef = textured ? "#define TEXTURED 1\n" : "";
    // Fog has to go from both stages together: v_fog is an output of one and an input of the
    // other, and a pixel program that reads an input the vertex program lacks does not link.
    if (variant & kNoFog) {
        vdef += "#define NOFOG 1\n";
        fdef += "#define NOFOG 1\n";
    }
    if (variant & kNoAlphaTest) fdef += "#define NOALPHATEST 1\n";
    const GLuint v = Compile(GL_VERTEX_SHADER, vdef, kVertexSource);
    const GLuint f = Compile(GL_FRAGMENT_SHADER, fdef, kPixelSource);
    if (!v || !f) {
        if (v) glDeleteShader(v);
        if (f) glDeleteShader(f);
        return nullptr;
    }
    GfxGLProgram prog;
    prog.vs = vs;
    prog.ps = ps;
    prog.variant = variant;
    prog.textured = textured;
    prog.lit = lit;
    prog.name = glCreateProgram();
    glAttachShader(prog.name, v);
    glAttachShader(prog.name, f);
    glLinkProgram(prog.name);
    // The program keeps its attached shaders for as long as it needs them, so they can be marked
    // for deletion right after linking, whether or not it succeeded.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(prog.name, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(prog.name);
        return nullptr;
    }
    // A uniform that this variant leaves out, such as the light arrays without LIT, gets location
    // -1. The driver ignores a value set at -1, so SetConstants can set most uniforms without
    // asking which variant it has.
    const GLuint n = prog.name;
    prog.uWorld = glGetUniformLocation(n, "u_world");
    prog.uWorldView = glGetUniformLocation(n, "u_worldview");
    prog.uWvp = glGetUniformLocation(n, "u_wvp");
    prog.uVfog = glGetUniformLocation(n, "u_vfog");
    prog.uLighting = glGetUniformLocation(n, "u_lighting");
    prog.uAmbient = glGetUniformLocation(n, "u_ambient");
    prog.uDir = glGetUniformLocation(n, "u_dir");
    prog.uPoint = glGetUniformLocation(n, "u_point");
    prog.uPfog = glGetUniformLocation(n, "u_pfog");
    prog.uFogCol = glGetUniformLocation(n, "u_fogcol");
    prog.uAlphaTest = glGetUniformLocation(n, "u_alphatest");
    prog.uAlphaRef = glGetUniformLocation(n, "u_alpharef");
    // A sampler uniform is set on the program in use and then stays in it, so texture unit 0 is
    // chosen once here and not at each draw.
    glUseProgram(n);
    glUniform1i(glGetUniformLocation(n, "u_texture"), 0);
    gl.programs.push_back(prog);
    return &gl.programs.back();
}

// Sets the uniforms that come from constant-buffer slot `which` (0..3 vertex b0..b3, 4..7 pixel
// b0..b3) when the bound buffer or its bytes changed since the last time.
bool Stale(GfxGLProgram& p, int which, GfxBuffer* b) {
    // The slot is recorded as read before anything is set, so a caller that gets true must set all
    // uniforms of that slot at once; the next call returns false. The write count catches a buffer
    // rewritten in place: the same buffer going from count 3 to count 4 is stale again.
    const uint64_t w = b ? b->m_writes : 0;
    if (p.set[which] && p.from[which].Get() == b && p.writes[which] == w) return false;
    p.set[which] = true;
    p.from[which].Reset(b);
    p.writes[which] = w;
    return true;
}

// Fills the whole struct whatever the buffer holds: with no buffer everything is zero, a short
// buffer leaves the tail zero, and the surplus of a longer one is ignored. The struct is copied as
// raw bytes, so its layout must be that of the buffer.
template <class T>
void ReadConstants(GfxBuffer* b, T& out) {
    std::memset(&out, 0, sizeof out);
    if (b) std::memcpy(&out, b->m_bytes.data(), std::min(sizeof out, b->m_bytes.size()));
}

void SetGlslConstants(GfxDeviceContext& ctx, GfxGLProgram& p);

// Expects the program to be in use already, since glUniform calls go to the current program.
// Vertex slots 0 to 2 carry the matrices, fog and lighting switches, and lights; pixel slot 0,
// counted as 4 by Stale, carries fog colour and alpha test.
void SetConstants(GfxDeviceContext& ctx, GfxGLProgram& p) {
    if (p.user) {
        SetGlslConstants(ctx, p);
        return;
    }
    if (GfxBuffer* b = ctx.m_vsConstants[0].Get(); Stale(p, 0, b)) {
        GfxTransformConstants t;
        if (b) ReadConstants(b, t);
        else {
            std::memset(&t, 0, sizeof t);
            // With no transform buffer the matrices are identities, so positions are taken as clip
            // space. Elements 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix.
            for (float* m : {t.worldmat, t.worldviewmat, t.worldviewprojmat}) m[0] = m[5] = m[10] = m[15] = 1.0f;
        }
        // GL_FALSE means the sixteen floats are taken column by column as they lie in the buffer:
        // floats 0 to 3 are the first column of the matrix in the vertex program.
        glUniformMatrix4fv(p.uWorld, 1, GL_FALSE, t.worldmat);
        glUniformMatrix4fv(p.uWorldView, 1, GL_FALSE, t.worldviewmat);
        glUniformMatrix4fv(p.uWvp, 1, GL_FALSE, t.worldviewprojmat);
    }
    if (GfxBuffer* b = ctx.m_vsConstants[1].Get(); Stale(p, 1, b)) {
        GfxVertexMaterialConstants m;
        ReadConstants(b, m);
        // Packed as the vertex program reads it: switch, start, reciprocal range. With start 10
        // and reciprocal 0.1, a view depth of 15 gives (15 - 10) * 0.1 = 0.5, half fogged.
        glUniform4f(p.uVfog, m.fogenable ? 1.0f : 0.0f, m.fogstart, m.rcpfogrange, 0.0f);
        glUniform1i(p.uLighting, m.lightingenable);
    }
    if (p.lit) {
        if (GfxBuffer* b = ctx.m_vsConstants[2].Get(); Stale(p, 2, b)) {
            GfxLightingConstants l;
            ReadConstants(b, l);
            glUniform4fv(p.uAmbient, 1, l.ambientcol);
            // Passes eight lights as sixteen vectors in one go, starting at the first light. This
            // holds only while each light is exactly its vector followed by its colour, with no
            // gap between lights; the vertex program reads light i at elements 2 * i and 2 * i +
            // 1.
            glUniform4fv(p.uDir, 16, l.m_dirlights[0].vector);
            glUniform4fv(p.uPoint, 16, l.m_pointlights[0].vector);
        }
    }
    if (GfxBuffer* b = ctx.m_psConstants[0].Get(); Stale(p, 4, b)) {
        GfxPixelMaterialConstants m;
        ReadConstants(b, m);
        glUniform1i(p.uPfog, m.fogenable);
        float fc[3];
        // NaN is replaced first because clamp would let it through: both of its comparisons are
        // false for NaN.
        for (int i = 0; i < 3; ++i) fc[i] = std::clamp(std::isnan(m.fogcol[i]) ? 0.0f : m.fogcol[i], 0.0f, 1.0f);
        glUniform3fv(p.uFogCol, 1, fc);
        glUniform1i(p.uAlphaTest, m.alphatestenable);
        const float ref = m.alpharef * 255.0f;
        // The reference goes to the 0..255 scale the pixel program compares on. A reference of 0.5
        // gives 127.5, rounded to 128, so a pixel of alpha 0.5 is discarded. NaN and anything at
        // or below -1 become -1, which no pixel is at or below, so nothing is discarded; values
        // above 255 become 255, which discards every pixel.
        const float r255 = !(ref > -1.0f) ? -1.0f : (ref > 255.0f ? 255.0f : float(std::lrint(ref)));
        glUniform1f(p.uAlphaRef, r255);
    }
}

// ---- GLSL programs -----------------------------------------------------------------------------
struct GlslProgram {
    int stage;
    std::string source;
    // Bits by AttributeSlot, taken from the source text; 0 for pixel programs.
    uint32_t inputs = 0;
    int native = 0;   // the native program this is the twin of (its interface places the uniforms)
};
// id - GFX_GLSL_PROGRAM_BASE; one per distinct source, stage and native program.
std::vector<GlslProgram> g_glsl;

// The source made to follow the device's conventions: the program's own main runs first, then
// clip space is adapted (vertex programs).
std::string Adapted(const std::string& src, int stage) {
    // Everything up to and including the #version line is kept in front, as the directive may not
    // follow other code. A source without one is taken whole as the body.
    size_t body = 0;
    std::string version;
    if (src.compare(0, 8, "#version") == 0 || src.find("#version") != std::string::npos) {
        const size_t v = src.find("#version");
        const size_t nl = src.find('\n', v);
        body = nl == std::string::npos ? src.size() : nl + 1;
        version = src.substr(0, body);
    }
    // The program's own main is renamed by a macro, which is dropped again before the real main is
    // added below. The #line directive numbers the body from 2, so that messages in the compile
    // log match the lines of a source whose first line is #version.
    std::string out = version + "#define main kk_program_main\n#line 2\n" + src.substr(body) + "\n#undef main\n";
    // The depth mapping is done before the division by w: with w = 2, z values of 0, 1 and 2
    // become -2, 0 and 2, which is -1, 0 and 1 after it.
    if (stage == 0)
        out += "void main() { kk_program_main(); gl_Position = vec4(gl_Position.x, -gl_Position.y, "
               "2.0 * gl_Position.z - gl_Position.w, gl_Position.w); }\n";
    else
        out += "void main() { kk_program_main(); }\n";
    return out;
}

// Returns 0 on failure; the log is fetched only then, and only when the caller passes a string. On
// success `error` is left as it was.
GLuint CompileSource(GLenum stage, const std::string& src, std::string* error) {
    GLuint s = glCreateShader(stage);
    const char* p = src.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok) return s;
    if (error) {
        GLint n = 0;
        glGetShaderiv(s, GL_INFO_LOG_LENGTH, &n);
        // The driver's length includes the closing zero, and may be 0 when there is no log. At
        // least one byte is kept so that there is always a terminator to measure to; the resize
        // below then drops the padding.
        error->assign(size_t(std::max(n, 1)), '\0');
        glGetShaderInfoLog(s, n, nullptr, error->data());
        error->resize(std::strlen(error->c_str()));
    }
    glDeleteShader(s);
    return 0;
}

// Vertex input of an attribute, by its name; -1 for none.
int AttributeSlot(const char* name) {
    // The match is case-sensitive and the first hit wins: a_Position gives 0, a_position gives -1,
    // and a name holding both Normal and TexCoord gives 2. The numbers are the attribute locations
    // GfxGLDraw feeds, in the order position, colour, normal, texture coordinates.
    const std::string n(name);
    if (n.find("Position") != std::string::npos) return 0;
    if (n.find("Colour") != std::string::npos || n.find("Color") != std::string::npos) return 1;
    if (n.find("Normal") != std::string::npos) return 2;
    if (n.find("TextureCoord") != std::string::npos || n.find("TexCoord") != std::string::npos) return 3;
    return -1;
}

// The inputs a vertex program declares ("in" or "attribute" variables at the start of a line),
// as AttributeSlot bits; declared inputs count whether or not the driver keeps them.
uint32_t DeclaredInputs(const std::string& src) {
    // Works on the text line by line. For `layout(location = 0) in vec3 a_Position;` the layout
    // part is removed, the rest is cut at the semicolon, and the last word, a_Position, sets bit
    // 0.
    uint32_t bits = 0;
    size_t at = 0;
    while (at < src.size()) {
        size_t end = src.find('\n', at);
        if (end == std::string::npos) end = src.size();
        std::string line = src.substr(at, end - at);
        at = end + 1;
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        line.erase(0, first);
        if (line.rfind("layout", 0) == 0) {
            const size_t close = line.find(')');
            if (close == std::string::npos) continue;
            // When nothing follows the bracket the search returns npos, the whole line is erased,
            // and the test below skips it.
            line.erase(0, line.find_first_not_of(" \t", close + 1));
        }
        if (line.rfind("in ", 0) != 0 && line.rfind("attribute ", 0) != 0) continue;
        const size_t semi = line.find(';');
        if (semi == std::string::npos) continue;
        line.resize(semi);
        const size_t last = line.find_last_of(" \t");
        if (last == std::string::npos) continue;
        const int slot = AttributeSlot(line.c_str() + last + 1);
        if (slot >= 0) bits |= 1u << slot;
    }
    return bits;
}

// Links the two shaders with attribute locations bound by name; 0 on failure (log in `error`).
GLuint LinkPair(GLuint v, GLuint f, uint32_t* inputs, std::string* error) {
    // Links twice. Only a linked program can list its attributes, and a location bound by name
    // takes effect only at the next link, so the first link serves to find the names and the
    // second to place them.
    GLuint prog = glCreateProgram();
    glAttachShader(prog, v);
    glAttachShader(prog, f);
    glLinkProgram(prog);
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (ok) {
        // Bind the attributes the program has to the device's input locations, then link again.
        GLint n = 0;
        glGetProgramiv(prog, GL_ACTIVE_ATTRIBUTES, &n);
        uint32_t bits = 0;
        for (GLint i = 0; i < n; ++i) {
            char name[256];
            GLint size;
            GLenum type;
            glGetActiveAttrib(prog, GLuint(i), sizeof name, nullptr, &size, &type, name);
            const int slot = AttributeSlot(name);
            // Attributes whose names say nothing, built-in ones among them, are left for the
            // driver to place.
            if (slot < 0) continue;
            glBindAttribLocation(prog, GLuint(slot), name);
            bits |= 1u << slot;
        }
        if (inputs) *inputs = bits;
        glLinkProgram(prog);
        // The status is read again so that a failure of the second link takes the same path as one
        // of the first.
        glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    }
    if (ok) return prog;
    if (error) {
        char log[4096] = {};
        glGetProgramInfoLog(prog, sizeof log, nullptr, log);
        *error = log;
    }
    glDeleteProgram(prog);
    return 0;
}

// Components and registers (columns) of one element of a uniform type; false for samplers and
// unknown types.
bool Shape(GLenum type, int& comps, int& regs, bool& isInt) {
    // A register is 16 bytes. A mat3 has 3 components in each of 3 registers, a vec2 has 2 in one.
    // When the result is false `comps` is not set and must not be read.
    isInt = false;
    regs = 1;
    switch (type) {
    case GL_FLOAT: comps = 1; return true;
    case GL_FLOAT_VEC2: comps = 2; return true;
    case GL_FLOAT_VEC3: comps = 3; return true;
    case GL_FLOAT_VEC4: comps = 4; return true;
    case GL_INT: case GL_BOOL: comps = 1; isInt = true; return true;
    case GL_INT_VEC2: case GL_BOOL_VEC2: comps = 2; isInt = true; return true;
    case GL_INT_VEC3: case GL_BOOL_VEC3: comps = 3; isInt = true; return true;
    case GL_INT_VEC4: case GL_BOOL_VEC4: comps = 4; isInt = true; return true;
    case GL_FLOAT_MAT2: comps = 2; regs = 2; return true;
    case GL_FLOAT_MAT3: comps = 3; regs = 3; return true;
    case GL_FLOAT_MAT4: comps = 4; regs = 4; return true;
    default: return false;
    }
}

bool IsSampler(GLenum type) { return type == GL_SAMPLER_2D; }

// The name of the program's active uniform i without its "[0]", its element count and type;
// `indexed` tells whether the driver named it as an array.
std::string ActiveUniformBase(GLuint program, GLint i, GLint* count, GLenum* type, bool* indexed) {
    char name[256];
    glGetActiveUniform(program, GLuint(i), sizeof name, nullptr, count, type, name);
    std::string base(name);
    *indexed = std::strchr(name, '[') != nullptr;
    if (const size_t b = base.find('['); b != std::string::npos) base.resize(b);
    return base;
}

// Lays out the program's uniforms by the constant-buffer rules (see Gfx_UserShaders.h); fills the
// program's uniform table and, when given, the interface the data's reflection describes.
void LayOut(GfxGLProgram& p, GfxUserProgram* vsOut, GfxUserProgram* psOut) {
    // Walks the uniforms with a running byte offset. The uniforms of both stages go into one
    // buffer, read from vertex slot 0, and samplers get texture units 0, 1, 2 and so on in name
    // order. The program is put in use because the sampler units are set along the way.
    GLint n = 0;
    glGetProgramiv(p.name, GL_ACTIVE_UNIFORMS, &n);
    glUseProgram(p.name);
    int off = 0;
    p.samplers = 0;
    // The driver lists uniforms in an order of its own: they are laid out in the order of their names.
    struct Active { std::string base; GLint count; GLenum type; bool array; };
    std::vector<Active> list;
    for (GLint i = 0; i < n; ++i) {
        GLint count;
        GLenum type;
        bool indexed;
        std::string base = ActiveUniformBase(p.name, i, &count, &type, &indexed);
        // An array of a single element has a count of 1, as a plain variable has; only the bracket
        // in the driver's name shows that it must follow the array rules.
        list.push_back({std::move(base), count, type, count > 1 || indexed});
    }
    // The order has to be repeatable: GfxGlslReflect lays the same program out a second time to
    // describe it, and callers fill their buffer by that description while draws read it by the
    // first layout.
    std::sort(list.begin(), list.end(), [](const Active& a, const Active& b) { return a.base < b.base; });
    for (const Active& a : list) {
        const std::string& base = a.base;
        const GLint count = a.count;
        const GLenum type = a.type;
        const GLint loc = glGetUniformLocation(p.name, base.c_str());
        if (IsSampler(type)) {
            glUniform1i(loc, p.samplers);
            if (psOut) psOut->samplers.push_back({base, p.samplers});
            ++p.samplers;
            continue;
        }
        int comps, regs;
        bool isInt;
        if (!Shape(type, comps, regs, isInt)) continue;
        const bool array = a.array;
        // Each register but the last takes its full 16 bytes: a mat4 is 16 * 3 + 16 = 64, a float
        // array of three 16 * 2 + 4 = 36, a vec3 just 12. What follows may use the rest of the
        // last register.
        const int size = 16 * (count * regs - 1) + 4 * comps;
        // Arrays and matrices start on a new register, and no vector may straddle two. After a
        // vec3 at 0 a float fits at 12; a vec2 then lies at 16, and a vec3 after it would span 24
        // to 36, so it moves to (24 + 15) & ~15 = 32.
        if (array || regs > 1 || (off % 16) + size > 16) off = (off + 15) & ~15;
        p.uniforms.push_back({loc, type, count, off, 0});
        if (vsOut) {
            GfxUserVariable v;
            v.name = base;
            v.buffer = 0;
            v.offset = off;
            v.size = size;
            // 0 is a scalar, 1 a vector, 2 a matrix. For a matrix the registers are its columns; a
            // vector counts as one row with as many columns as it has components.
            v.cls = regs > 1 ? 2 : (comps > 1 ? 1 : 0);
            v.columns = regs > 1 ? regs : comps;
            v.rows = regs > 1 ? comps : 1;
            v.elements = array ? count : 0;
            vsOut->variables.push_back(v);
        }
        off += size;
    }
    // The buffer is declared in whole registers: 36 bytes of variables make a buffer of 48. A
    // program with no plain uniforms gets none.
    if (vsOut && off > 0) vsOut->buffers.push_back({"$Globals", 0, (off + 15) & ~15});
}

// Lays out the uniforms of a twin pair by the native programs' interfaces: each uniform and sampler
// is found by name in the vertex program's interface, then the pixel program's; what neither names
// keeps its default (zero).
void LayOutNative(GfxGLProgram& p, const GfxUserProgram* vs, const GfxUserProgram* ps) {
    GLint n = 0;
    glGetProgramiv(p.name, GL_ACTIVE_UNIFORMS, &n);
    glUseProgram(p.name);
    p.samplers = 0;
    for (GLint i = 0; i < n; ++i) {
        GLint count;
        GLenum type;
        bool indexed;
        const std::string base = ActiveUniformBase(p.name, i, &count, &type, &indexed);
        const GLint loc = glGetUniformLocation(p.name, base.c_str());
        for (const GfxUserProgram* u : {vs, ps}) {
            if (!u) continue;
            bool found = false;
            if (IsSampler(type)) {
                for (const GfxUserSampler& x : u->samplers)
                    if (x.name == base && x.slot >= 0 && x.slot < GFX_SHADER_SLOTS) {
                        glUniform1i(loc, x.slot);
                        // The highest slot plus one, not the number of samplers: with slots 0 and
                        // 2 in use this is 3, and GfxGLDraw binds unit 1 as well.
                        p.samplers = std::max(p.samplers, x.slot + 1);
                        found = true;
                    }
            } else {
                for (const GfxUserVariable& v : u->variables) {
                    if (v.name != base || v.buffer < 0 || size_t(v.buffer) >= u->buffers.size()) continue;
                    const int slot = u->buffers[size_t(v.buffer)].slot;
                    // Only slots b0 to b3 exist in the table SetGlslConstants works from; pixel
                    // slots follow the vertex ones as 4 to 7.
                    if (slot < 0 || slot > 3) continue;
                    p.uniforms.push_back({loc, type, count, v.offset, (u->stage ? 4 : 0) + slot});
                    found = true;
                    break;
                }
            }
            // A uniform declared in both stages is a single uniform once linked, so it can take
            // its value from one buffer only. The vertex interface is searched first and wins.
            if (found) break;
        }
    }
}

// Both shaders are compiled anew for each pair, then the pair is linked and added to the context's
// programs. `error` and `stage` may be null; stage 0 points at the vertex program and 1 at the
// pixel program, and a link failure is reported as 0.
GfxGLProgram* LinkGlsl(GfxGL& gl, int vs, int ps, std::string* error, int* stage) {
    // Gives null for an id outside the table, which includes the built-in programs, and for a
    // program of the wrong stage. A GLSL program can therefore be paired only with another GLSL
    // program.
    const auto source = [](int id, int want) -> const GlslProgram* {
        const int i = id - GFX_GLSL_PROGRAM_BASE;
        if (i < 0 || size_t(i) >= g_glsl.size() || g_glsl[size_t(i)].stage != want) return nullptr;
        return &g_glsl[size_t(i)];
    };
    const GlslProgram* v = source(vs, 0);
    const GlslProgram* f = source(ps, 1);
    if (!v || !f) {
        if (error) *error = "a program of the other kind cannot be linked with a GLSL ES program";
        if (stage) *stage = v ? 1 : 0;
        return nullptr;
    }
    const GLuint vsh = CompileSource(GL_VERTEX_SHADER, Adapted(v->source, 0), error);
    if (!vsh) { if (stage) *stage = 0; return nullptr; }
    const GLuint fsh = CompileSource(GL_FRAGMENT_SHADER, Adapted(f->source, 1), error);
    if (!fsh) { glDeleteShader(vsh); if (stage) *stage = 1; return nullptr; }
    GfxGLProgram prog;
    prog.vs = vs;
    prog.ps = ps;
    prog.user = true;
    prog.name = LinkPair(vsh, fsh, nullptr, error);
    glDeleteShader(vsh);
    glDeleteShader(fsh);
    if (!prog.name) { if (stage) *stage = 0; return nullptr; }
    // One twin in the pair is enough to use the native interfaces; uniforms that only the other
    // program has then stay at zero unless an interface names them.
    if (v->native || f->native) LayOutNative(prog, GfxUserProgramById(v->native), GfxUserProgramById(f->native));
    else LayOut(prog, nullptr, nullptr);
    gl.programs.push_back(std::move(prog));
    return &gl.programs.back();
}

void SetGlslConstants(GfxDeviceContext& ctx, GfxGLProgram& p) {
    GfxBuffer* buffers[8];
    bool stale[8];
    for (int w = 0; w < 8; ++w) {
        buffers[w] = (w < 4 ? ctx.m_vsConstants[w] : ctx.m_psConstants[w - 4]).Get();
        stale[w] = false;
    }
    // The array is used for two things in turn: first it marks the slots that the program has
    // uniforms in, then whether each of those has changed. Slots the program does not use are
    // never passed to Stale.
    for (const GfxGLProgram::Uniform& u : p.uniforms) stale[u.which] = true;
    for (int w = 0; w < 8; ++w)
        if (stale[w]) stale[w] = Stale(p, w, buffers[w]);
    static const std::vector<uint8_t> kNone;
    float f[16 * 64];
    GLint k[4 * 64];
    for (const GfxGLProgram::Uniform& u : p.uniforms) {
        if (!stale[u.which]) continue;
        const std::vector<uint8_t>& bytes = buffers[u.which] ? buffers[u.which]->m_bytes : kNone;
        int comps, regs;
        bool isInt;
        Shape(u.type, comps, regs, isInt);
        // The scratch arrays are sized for 64 registers, so at most 64 elements of a vector array
        // or 64 / 4 = 16 of a mat4 array are set by one call.
        const int count = std::min<int>(u.count, 64 / regs);
        // Gathered tightly from 16-byte registers; missing bytes read as zero.
        for (int e = 0; e < count * regs; ++e)
            for (int c = 0; c < comps; ++c) {
                // The source steps 16 bytes per register, the result is packed without gaps as the
                // driver expects. For a mat3 at offset 32, column 1, component 2 is read at 32 +
                // 16 + 8 = 56 and stored at 1 * 3 + 2 = 5.
                const size_t at = size_t(u.offset) + size_t(e) * 16 + size_t(c) * 4;
                uint32_t word = 0;
                if (at + 4 <= bytes.size()) std::memcpy(&word, bytes.data() + at, 4);
                if (isInt) k[e * comps + c] = GLint(word);
                else std::memcpy(&f[e * comps + c], &word, 4);
            }
        switch (u.type) {
        case GL_FLOAT: glUniform1fv(u.location, count, f); break;
        case GL_FLOAT_VEC2: glUniform2fv(u.location, count, f); break;
        case GL_FLOAT_VEC3: glUniform3fv(u.location, count, f); break;
        case GL_FLOAT_VEC4: glUniform4fv(u.location, count, f); break;
        case GL_FLOAT_MAT2: glUniformMatrix2fv(u.location, count, GL_FALSE, f); break;
        case GL_FLOAT_MAT3: glUniformMatrix3fv(u.location, count, GL_FALSE, f); break;
        case GL_FLOAT_MAT4: glUniformMatrix4fv(u.location, count, GL_FALSE, f); break;
        // What is left are the integer and boolean types; the driver takes booleans through the
        // integer calls, with any non-zero value as true.
        default:
            if (comps == 1) glUniform1iv(u.location, count, k);
            else if (comps == 2) glUniform2iv(u.location, count, k);
            else if (comps == 3) glUniform3iv(u.location, count, k);
            else glUniform4iv(u.location, count, k);
        }
    }
}

// ---- Textures and frame buffers ----------------------------------------------------------------
void Upload(GfxTexture2D& t) {
    // Sends every level from the CPU copy. The context must be current and t.m_gl set. Depth
    // textures have no texels to send, so only their flag is cleared. A row length of 0 means the
    // rows lie close together, as wide as the level.
    GfxGLTexture& g = *t.m_gl;
    g.gpuStale = false;
    if (g.depth) return;
    glBindTexture(GL_TEXTURE_2D, g.name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    for (size_t l = 0; l < t.m_levels.size(); ++l) {
        const GfxLevel& lv = t.m_levels[l];
        glTexSubImage2D(GL_TEXTURE_2D, GLint(l), 0, 0, lv.width, lv.height, GL_RGBA, GL_UNSIGNED_BYTE, lv.texels.data());
    }
}

// Ready for the driver to read or write: its copy current.
void ReadyOnGpu(GfxTexture2D& t) {
    if (t.m_gl->gpuStale) Upload(t);
}

void BindFbo(GfxGL& gl, GLuint fbo) {
    if (gl.boundFbo == fbo) return;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.boundFbo = fbo;
}

// The frame buffer drawing into colour level `cl` of `colour` and level `dl` of `depth` (either
// may be absent).
GLuint TargetFbo(GfxGL& gl, GfxGLTexture* colour, int cl, GfxGLTexture* depth, int dl) {
    // Made on first use and kept until one of its textures goes. A new frame buffer is left bound,
    // a cached one is not, so callers pass the result through BindFbo in either case.
    const GLuint c = colour ? colour->name : 0, d = depth ? depth->name : 0;
    for (const GfxGLFbo& f : gl.fbos)
        if (f.colour == c && f.depth == d && f.colourLevel == cl && f.depthLevel == dl) return f.name;
    GfxGLFbo f{c, d, cl, dl, 0};
    glGenFramebuffers(1, &f.name);
    glBindFramebuffer(GL_FRAMEBUFFER, f.name);
    gl.boundFbo = f.name;
    if (c) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c, cl);
    if (d) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, d, dl);
    const GLenum none = GL_NONE, first = GL_COLOR_ATTACHMENT0;
    // A depth-only frame buffer is told to draw no colour. The setting belongs to the frame buffer
    // object, so once is enough.
    glDrawBuffers(1, c ? &first : &none);
    gl.fbos.push_back(f);
    return f.name;
}

// Reads every level into the CPU copy by attaching them in turn to the scratch frame buffer. This
// makes the processor wait for the driver to finish its drawing, which is why it runs only when
// cpuStale asks for it. The context must be current.
void ReadBack(GfxTexture2D& t) {
    GfxGLTexture& g = *t.m_gl;
    g.cpuStale = false;
    if (g.depth) return;
    GfxGL& gl = *g.gl;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl.readFbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    for (size_t l = 0; l < t.m_levels.size(); ++l) {
        GfxLevel& lv = t.m_levels[l];
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g.name, GLint(l));
        glReadPixels(0, 0, lv.width, lv.height, GL_RGBA, GL_UNSIGNED_BYTE, lv.texels.data());
        lv.uniform = false;
        ++g_readBacks;
    }
    // The level is detached because an attachment on an unbound frame buffer would keep the
    // texture's storage alive after its name is deleted.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    // BindFbo sets the read and draw bindings together, so the read binding is put back to what
    // boundFbo says.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl.boundFbo == ~0u ? 0 : gl.boundFbo);
}

// Samplers are matched on the bytes of their description and kept for the life of the context, so
// equal descriptions share one driver object.
GLuint SamplerFor(GfxGL& gl, const GfxSamplerDesc& d) {
    for (const GfxGL::Sampler& s : gl.samplers)
        if (std::memcmp(&s.desc, &d, sizeof d) == 0) return s.name;
    GLuint s = 0;
    glGenSamplers(1, &s);
    const uint32_t f = d.Filter == GFX_FILTER_ANISOTROPIC ? 0x15u : uint32_t(d.Filter);
    // Each bit selects linear over nearest: bit 0 between mip levels, bit 2 for magnification, bit
    // 4 for minification. A filter of 0x14 is linear within a level and nearest between levels;
    // anisotropic filtering is taken as linear in all three.
    const bool mip = f & 0x1, mag = f & 0x4, min = f & 0x10;
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, mag ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER,
                        min ? (mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                            : (mip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST));
    // Every address mode other than wrap is drawn as clamp to edge.
    const auto wrap = [](GfxTextureAddressMode m) { return m == GFX_TEXTURE_ADDRESS_WRAP ? GL_REPEAT : GL_CLAMP_TO_EDGE; };
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, wrap(d.AddressU));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, wrap(d.AddressV));
    glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, d.MinLOD);
    glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, std::min(d.MaxLOD, 1000.0f));
    gl.samplers.push_back({d, s});
    return s;
}

bool Adopt(GfxDevice& device, GfxTexture2D& t);

void BindTexture(GfxDeviceContext& ctx, GfxGL& gl, int slot) {
    // The unit is selected first because everything below that binds a texture, uploads included,
    // acts on the active unit.
    glActiveTexture(GLenum(GL_TEXTURE0 + slot));
    GfxShaderResourceView* v = ctx.m_psViews[slot].Get();
    GfxTexture2D* t = v ? v->m_texture.Get() : nullptr;
    // Adopt comes before m_gl is read, as it may replace it. With no view, no driver objects or a
    // depth texture, the unit is left empty.
    if (!t || !Adopt(*ctx.m_device, *t) || t->m_gl->depth) {
        glBindTexture(GL_TEXTURE_2D, 0);
    } else {
        ReadyOnGpu(*t);
        GfxGLTexture& g = *t->m_gl;
        glBindTexture(GL_TEXTURE_2D, g.name);
        // The view's levels as an inclusive range: first mip 2 with 3 levels gives 2 to 4. Level 0
        // of the sampler then means mip 2 of the texture.
        const int base = v->m_firstMip, max = v->m_firstMip + v->m_mipCount - 1;
        if (g.baseLevel != base) { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, base); g.baseLevel = base; }
        if (g.maxLevel != max) { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, max); g.maxLevel = max; }
    }
    const GfxSamplerDesc sd = ctx.m_psSamplers[slot] ? ctx.m_psSamplers[slot]->m_desc : GfxSamplerDesc{};
    glBindSampler(GLuint(slot), SamplerFor(gl, sd));
}

// ---- State translation -------------------------------------------------------------------------
GLenum BlendFactor(uint32_t b) {
    switch (b) {
    case GFX_BLEND_ZERO: return GL_ZERO;
    case GFX_BLEND_ONE: return GL_ONE;
    case GFX_BLEND_SRC_COLOR: return GL_SRC_COLOR;
    case GFX_BLEND_INV_SRC_COLOR: return GL_ONE_MINUS_SRC_COLOR;
    case GFX_BLEND_SRC_ALPHA: return GL_SRC_ALPHA;
    case GFX_BLEND_INV_SRC_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case GFX_BLEND_DEST_ALPHA: return GL_DST_ALPHA;
    case GFX_BLEND_INV_DEST_ALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case GFX_BLEND_DEST_COLOR: return GL_DST_COLOR;
    case GFX_BLEND_INV_DEST_COLOR: return GL_ONE_MINUS_DST_COLOR;
    case GFX_BLEND_SRC_ALPHA_SAT: return GL_SRC_ALPHA_SATURATE;
    case GFX_BLEND_BLEND_FACTOR: return GL_CONSTANT_COLOR;
    case GFX_BLEND_INV_BLEND_FACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}
GLenum BlendOp(uint32_t o) {
    switch (o) {
    case GFX_BLEND_OP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case GFX_BLEND_OP_REV_SUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case GFX_BLEND_OP_MIN: return GL_MIN;
    case GFX_BLEND_OP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}
// The comparisons keep their order: never, less, equal, less-equal, greater, not-equal,
// greater-equal, always.
GLenum Comparison(uint32_t c) { return GLenum(GL_NEVER + (c >= 1 && c <= 8 ? c - 1 : 7)); }
GLenum StencilOp(uint32_t o) {
    // The names cross over: the saturating operations are the driver's plain INCR and DECR, and
    // the plain ones here are its wrapping forms.
    switch (o) {
    case GFX_STENCIL_OP_ZERO: return GL_ZERO;
    case GFX_STENCIL_OP_REPLACE: return GL_REPLACE;
    case GFX_STENCIL_OP_INCR_SAT: return GL_INCR;
    case GFX_STENCIL_OP_DECR_SAT: return GL_DECR;
    case GFX_STENCIL_OP_INVERT: return GL_INVERT;
    case GFX_STENCIL_OP_INCR: return GL_INCR_WRAP;
    case GFX_STENCIL_OP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

// The test is written so that NaN fails it and gives 0. Otherwise values are clamped and rounded:
// 0.5 is 127.5 and becomes 128.
uint8_t Unorm8(float c) {
    if (!(c > 0.0f)) return 0;
    if (c >= 1.0f) return 255;
    return uint8_t(std::lrint(c * 255.0f));
}

// Attribute layout of one element format: components, type, normalised; false when unknown.
bool Attribute(GfxFormat f, GLint& size, GLenum& type, GLboolean& norm) {
    // The UINT byte format is normalised just as the UNORM one is, so the programs see colours on
    // the 0..1 scale from both. `size` is not set when the result is false.
    norm = GL_FALSE;
    type = GL_FLOAT;
    switch (f) {
    case GFX_FORMAT_R32_FLOAT: size = 1; return true;
    case GFX_FORMAT_R32G32_FLOAT: size = 2; return true;
    case GFX_FORMAT_R32G32B32_FLOAT: size = 3; return true;
    case GFX_FORMAT_R32G32B32A32_FLOAT: size = 4; return true;
    case GFX_FORMAT_R8G8B8A8_UNORM:
    case GFX_FORMAT_R8G8B8A8_UINT: size = 4; type = GL_UNSIGNED_BYTE; norm = GL_TRUE; return true;
    default: return false;
    }
}
// Bytes one attribute takes in a vertex; 0 for an unknown format, which GfxGLDraw then leaves
// disabled.
int AttributeBytes(GfxFormat f) {
    GLint size;
    GLenum type;
    GLboolean norm;
    if (!Attribute(f, size, type, norm)) return 0;
    return type == GL_FLOAT ? 4 * size : 4;
}

}  // namespace

GfxGL::~GfxGL() {
    if (surface != EGL_NO_SURFACE && context == EGL_NO_CONTEXT) eglDestroySurface(display, surface);
    if (context == EGL_NO_CONTEXT) return;
    // On a lost context the driver's objects cannot be deleted one by one; they go with the
    // context, and only the EGL objects are destroyed here.
    if (!Use(*this)) {
        eglDestroyContext(display, context);
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
        return;
    }
    for (const GfxGLProgram& p : programs) glDeleteProgram(p.name);
    for (const GfxGLFbo& f : fbos) glDeleteFramebuffers(1, &f.name);
    for (const Sampler& s : samplers) glDeleteSamplers(1, &s.name);
    glDeleteFramebuffers(1, &readFbo);
    glDeleteFramebuffers(1, &drawFbo);
    glDeleteVertexArrays(1, &vao);
    // EGL puts off destroying a context or surface while it is current, so it is released first.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    g_current = nullptr;
    eglDestroyContext(display, context);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
}

// Frame buffers with this texture are dropped first. The driver may give the freed name to a new
// texture, and TargetFbo would then match an old entry whose attachment is gone. When the context
// cannot be made current nothing is deleted, as it all goes with the context.
GfxGLTexture::~GfxGLTexture() {
    if (!Use(*gl)) return;
    for (size_t i = 0; i < gl->fbos.size();) {
        GfxGLFbo& f = gl->fbos[i];
        if (f.colour == name || f.depth == name) {
            // Deleting the bound frame buffer would put the binding back to 0 behind boundFbo, so
            // both are changed here together.
            if (gl->boundFbo == f.name) { glBindFramebuffer(GL_FRAMEBUFFER, 0); gl->boundFbo = 0; }
            glDeleteFramebuffers(1, &f.name);
            gl->fbos.erase(gl->fbos.begin() + long(i));
        } else {
            ++i;
        }
    }
    glDeleteTextures(1, &name);
}

GfxGLBuffer::~GfxGLBuffer() {
    if (Use(*gl)) glDeleteBuffers(1, &name);
}

// ---- Creation ----------------------------------------------------------------------------------
namespace {
// A window surface on the window display for the window set, and the configuration it was made
// with; false when none can be made (the device then draws surfaceless).
bool MakeWindowSurface(EGLDisplay d, EGLConfig* config, EGLSurface* surface) {
    const EGLint want[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                           EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLConfig configs[64];
    EGLint n = 0;
    if (!eglChooseConfig(d, want, configs, 64, &n)) return false;
    for (EGLint i = 0; i < n; ++i) {   // the first whose visual suits the window
        EGLSurface s = eglCreateWindowSurface(d, configs[i], EGLNativeWindowType(g_windowId), nullptr);
        if (s != EGL_NO_SURFACE) {
            *config = configs[i];
            *surface = s;
            return true;
        }
    }
    return false;
}
}  // namespace

void GfxGLSetWindow(void* x11Display, unsigned long window) {
    // Connection and window count only as a pair; if either is missing both are cleared. An
    // existing device keeps its surface, and the change is seen by the next GfxGLCreate.
    g_windowX11 = window ? x11Display : nullptr;
    g_windowId = x11Display ? window : 0;
}

int64_t GfxGLReadBacks() { return g_readBacks; }
int64_t GfxGLWindowPresents() { return g_windowPresents; }
int GfxGLLastSwapInterval() { return g_lastInterval; }
bool GfxGLPresentsInWindow(const GfxDevice& device) {
    return device.m_gl && device.m_gl->surface != EGL_NO_SURFACE;
}

std::shared_ptr<GfxGL> GfxGLCreate(const char** why) {
    // With a window set, the context is made on the window's display with a surface on the window;
    // else (and when that cannot be done) surfaceless.
    EGLDisplay display = WindowDisplay();
    EGLConfig config = EGL_NO_CONFIG_KHR;
    EGLSurface surface = EGL_NO_SURFACE;
    // The API is chosen before any surface or context is made, as EGL creates contexts for the API
    // currently bound. MakeWindowSurface writes its results only on success, so after a failure
    // the surfaceless path still starts with no configuration and no surface.
    if (display != EGL_NO_DISPLAY && (!eglBindAPI(EGL_OPENGL_ES_API) || !MakeWindowSurface(display, &config, &surface)))
        display = EGL_NO_DISPLAY;
    if (display == EGL_NO_DISPLAY) {
        if (!OpenDisplay()) { if (why) *why = g_displayWhy; return nullptr; }
        display = g_display;
    }
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
        if (why) *why = "EGL has no OpenGL ES";
        return nullptr;
    }
    // A context that is lost on a driver reset reports it, where EGL offers that; else a plain one.
    const char* dexts = eglQueryString(display, EGL_EXTENSIONS);
    EGLContext c = EGL_NO_CONTEXT;
    bool robust = false;
    if (dexts && std::strstr(dexts, "EGL_EXT_create_context_robustness")) {
        const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT, EGL_LOSE_CONTEXT_ON_RESET_EXT,
                                EGL_NONE};
        c = eglCreateContext(display, config, EGL_NO_CONTEXT, attrs);
        robust = c != EGL_NO_CONTEXT;
    }
    // Reached both when the robust extension is absent and when a robust context was refused. Such
    // a device has no reset status to ask, and a loss is noticed only by a failed make-current.
    if (c == EGL_NO_CONTEXT) {
        const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
        c = eglCreateContext(display, config, EGL_NO_CONTEXT, attrs);
    }
    if (c == EGL_NO_CONTEXT) {
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
        if (why) *why = "no OpenGL ES 3.0 context";
        return nullptr;
    }
    // From here the object owns the context and the surface, and returning early frees both
    // through its destructor.
    auto gl = std::make_shared<GfxGL>();
    gl->display = display;
    gl->context = c;
    gl->surface = surface;
    if (!eglMakeCurrent(display, surface, surface, c)) {
        if (why) *why = "the OpenGL ES context cannot be made current";
        // Cleared so that no later Use takes its shortcut on the strength of a switch that was
        // interrupted; the next one asks EGL again.
        g_current = nullptr;
        return nullptr;
    }
    g_current = gl.get();
    const auto str = [](GLenum e) { const GLubyte* s = glGetString(e); return s ? reinterpret_cast<const char*>(s) : ""; };
    gl->renderer = std::string(str(GL_VENDOR)) + " " + str(GL_RENDERER) + " " + str(GL_VERSION);
    if (robust) {
        const std::string exts = str(GL_EXTENSIONS);
        // The same query under three names, in order of preference. The offer is checked first
        // because eglGetProcAddress may return a pointer even for a function the context does not
        // support.
        const struct { const char* fn; bool offered; } forms[] = {
            {"glGetGraphicsResetStatus", std::strncmp(str(GL_VERSION), "OpenGL ES 3.2", 13) == 0},
            {"glGetGraphicsResetStatusKHR", exts.find("GL_KHR_robustness") != std::string::npos},
            {"glGetGraphicsResetStatusEXT", exts.find("GL_EXT_robustness") != std::string::npos},
        };
        for (const auto& f : forms)
            if (f.offered && !gl->resetStatus) gl->resetStatus = reinterpret_cast<GLenum (*)()>(eglGetProcAddress(f.fn));
    }
    // Bound for the life of the context: the attribute state GfxGLDraw sets is recorded in it.
    glGenVertexArrays(1, &gl->vao);
    glBindVertexArray(gl->vao);
    glGenFramebuffers(1, &gl->readFbo);
    glGenFramebuffers(1, &gl->drawFbo);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return gl;
}

const char* GfxGLRendererName(const GfxGL& gl) { return gl.renderer.c_str(); }

GfxResult GfxGLCheckLost(GfxDevice& device) {
    if (!device.m_gl) return GFX_OK;
    GfxGL& gl = *device.m_gl;
    // Use comes first, so a context that can no longer be made current is marked lost here too.
    // The driver is asked only while the context is usable and offers the query.
    if (Use(gl) && gl.resetStatus) {
        const GLenum status = gl.resetStatus();
        if (status != GL_NO_ERROR) {
            gl.lost = true;
            gl.lostStatus = status;
            Use(gl);   // lets go of the dead context
        }
    }
    if (!gl.lost) return GFX_OK;
    constexpr GLenum kGuilty = 0x8253;   // GL_GUILTY_CONTEXT_RESET: this context caused the reset
    const GfxResult reason = gl.lostStatus == kGuilty ? GFX_ERROR_DEVICE_RESET : GFX_ERROR_DEVICE_REMOVED;
    // The first reason stays: a device already removed is not marked again, and callers get the
    // reason recorded then.
    if (!device.IsRemoved()) device.SetRemoved(reason);
    return device.GetDeviceRemovedReason();
}

bool GfxGLPresent(GfxDevice& device, GfxTexture2D& buffer, uint32_t interval) {
    // False means that this device has no window to present into or the buffer has no driver
    // texture, so nothing was done. True means the present was dealt with, which includes dropping
    // it on a lost context.
    if (!device.m_gl || device.m_gl->surface == EGL_NO_SURFACE || !buffer.m_gl) return false;
    GfxGL& gl = *device.m_gl;
    if (!Use(gl)) return true;   // lost: the caller's check reports it
    ReadyOnGpu(buffer);
    EGLint sw = 0, sh = 0;
    // Asked at each present, since the window may have changed size since the last one.
    eglQuerySurface(gl.display, gl.surface, EGL_WIDTH, &sw);
    eglQuerySurface(gl.display, gl.surface, EGL_HEIGHT, &sh);
    const GfxLevel& lv = buffer.m_levels[0];
    // The buffer's rows are stored top row first, the window's bottom row first: the copy flips
    // them, and scales the buffer to the whole window with nearest-pixel sampling.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    // A scissor rectangle would cut the copy into the window as well, so it is turned off for the
    // copy and put back afterwards.
    if (scissor) glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl.readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, buffer.m_gl->name, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, lv.width, lv.height, 0, sh, sw, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, gl.boundFbo == ~0u ? 0 : gl.boundFbo);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (gl.interval != EGLint(interval)) {
        eglSwapInterval(gl.display, EGLint(interval));
        gl.interval = EGLint(interval);
    }
    eglSwapBuffers(gl.display, gl.surface);
    g_lastInterval = int(interval);
    ++g_windowPresents;
    return true;
}

void GfxGLLoseContext(GfxDevice& device, bool byReset) {
    if (!device.m_gl) return;
    GfxGL& gl = *device.m_gl;
    if (byReset) {   // the driver reports that this context caused a reset; the context stays
        // Replaces the driver's query, so the next GfxGLCheckLost goes through the same steps as
        // for a real reset and reports GFX_ERROR_DEVICE_RESET.
        gl.resetStatus = [] { return GLenum(0x8253); };
        return;
    }
    // Without this, Use would take its shortcut and treat the destroyed context as current. The
    // lost flag is not set here; the next Use finds no context and sets it.
    if (g_current == &gl) {
        eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        g_current = nullptr;
    }
    if (gl.context != EGL_NO_CONTEXT) eglDestroyContext(gl.display, gl.context);
    gl.context = EGL_NO_CONTEXT;
    // The window may take a new device's surface.
    if (gl.surface != EGL_NO_SURFACE) eglDestroySurface(gl.display, gl.surface);
    gl.surface = EGL_NO_SURFACE;
}

void GfxGLReleaseContext() {
    if (!g_current) return;
    // The context itself stays intact, and the next Use makes it current again.
    eglMakeCurrent(g_current->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    g_current = nullptr;
}

GfxResult GfxGLTextureCreated(GfxDevice& device, GfxTexture2D& t) {
    if (t.m_desc.BindFlags == 0) return GFX_OK;   // staging: the CPU copy is the texture
    GfxGL& gl = *device.m_gl;
    if (!Use(gl)) return GfxGLCheckLost(device);
    auto g = std::make_shared<GfxGLTexture>();
    g->gl = device.m_gl;
    g->depth = t.m_desc.Format == GFX_FORMAT_D24_UNORM_S8_UINT;
    glGenTextures(1, &g->name);
    glBindTexture(GL_TEXTURE_2D, g->name);
    // Errors left over from earlier calls are drained, so that the check after the allocation
    // tells only about the allocation. glTexStorage2D reserves all levels at once, in a size that
    // is fixed from then on.
    while (glGetError() != GL_NO_ERROR) {}
    glTexStorage2D(GL_TEXTURE_2D, GLsizei(t.m_levels.size()), g->depth ? GL_DEPTH24_STENCIL8 : GL_RGBA8,
                   GLsizei(t.m_desc.Width), GLsizei(t.m_desc.Height));
    // The texture object goes out of scope here and deletes its name; t is left without driver
    // objects.
    if (glGetError() != GL_NO_ERROR) return GFX_E_OUTOFMEMORY;
    // Has to be set before Upload, which works on t.m_gl and sends the CPU copy as the first
    // contents.
    t.m_gl = g;
    Upload(t);
    return GFX_OK;
}

void GfxGLBufferCreated(GfxDevice& device, GfxBuffer& b) {
    // Only vertex buffers need a driver object, as constants are read from m_bytes. The storage is
    // reserved without contents; GfxGLDraw sends the bytes it needs.
    if (!(b.m_desc.BindFlags & GFX_BIND_VERTEX_BUFFER)) return;
    GfxGL& gl = *device.m_gl;
    if (!Use(gl)) { GfxGLCheckLost(device); return; }
    auto g = std::make_shared<GfxGLBuffer>();
    g->gl = device.m_gl;
    glGenBuffers(1, &g->name);
    glBindBuffer(GL_ARRAY_BUFFER, g->name);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(b.m_bytes.size()), nullptr,
                 b.m_desc.Usage == GFX_USAGE_DYNAMIC ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    b.m_gl = g;
}

// ---- Coherence ---------------------------------------------------------------------------------
namespace {
// A texture of another device (one lost since, whose objects a caller kept) is given driver objects
// of this one, made from its CPU copy; false when it has none to have (staging) or making fails.
bool Adopt(GfxDevice& device, GfxTexture2D& t) {
    if (t.m_gl && t.m_gl->gl == device.m_gl) return true;
    if (!t.m_gl) return false;
    // When the old context still works, what it drew is fetched before its objects are let go.
    // When it is lost, the CPU copy is used as it stands.
    GfxGLSyncToCpu(t);
    t.m_gl.reset();
    return GfxGLTextureCreated(device, t) == GFX_OK && t.m_gl;
}
}  // namespace

void GfxGLSyncToCpu(GfxTexture2D& t) {
    if (!t.m_gl || !t.m_gl->cpuStale) return;
    // On a lost context cpuStale stays set, and the CPU copy keeps what it last held.
    if (!Use(*t.m_gl->gl)) return;
    ReadBack(t);
}

void GfxGLCpuWrote(GfxTexture2D& t, int level, int x0, int y0, int x1, int y1) {
    if (!t.m_gl) return;
    GfxGLTexture& g = *t.m_gl;
    // With a full upload already due, or no single level given, the change is only noted and
    // ReadyOnGpu sends everything later. Otherwise the box goes to the driver at once. Depth
    // textures never become stale this way.
    if (g.depth || g.gpuStale || level < 0) { g.gpuStale = !g.depth; return; }
    if (!Use(*g.gl)) return;
    const GfxLevel& lv = t.m_levels[size_t(level)];
    glBindTexture(GL_TEXTURE_2D, g.name);
    // The box is cut out of rows as wide as the whole level, so the driver is told that width.
    // With a width of 64, a box at x0 = 3, y0 = 2 starts at texel 2 * 64 + 3 = 131. The box
    // excludes x1 and y1.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, lv.width);
    glTexSubImage2D(GL_TEXTURE_2D, level, x0, y0, x1 - x0, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE,
                    &lv.texels[size_t(y0) * size_t(lv.width) + size_t(x0)]);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// ---- Clears and copies -------------------------------------------------------------------------
bool GfxGLClearTarget(GfxDeviceContext& ctx, GfxRenderTargetView& view, const float rgba[4]) {
    GfxTexture2D& t = *view.m_texture.Get();
    if (!Adopt(*ctx.m_device, t)) return false;
    GfxGL& gl = *ctx.m_device->m_gl;
    if (!Use(gl)) return true;   // lost: nothing more is drawn
    // Pending CPU writes must reach the driver before the clear, or a later upload would replace
    // the cleared level. With a single level the clear overwrites everything, so the upload is
    // left out and its flag simply dropped below.
    if (t.m_levels.size() > 1) ReadyOnGpu(t);   // the other levels are kept
    BindFbo(gl, TargetFbo(gl, t.m_gl.get(), view.m_mip, nullptr, 0));
    // Scissor and colour mask restrict clears too. They are not restored, as GfxGLDraw sets both
    // at every draw.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Rounded to what an 8-bit channel can hold, so that the driver has nothing left to round: 0.5
    // is passed on as 128 / 255.
    const GLfloat c[4] = {Unorm8(rgba[0]) / 255.0f, Unorm8(rgba[1]) / 255.0f, Unorm8(rgba[2]) / 255.0f,
                          Unorm8(rgba[3]) / 255.0f};
    glClearBufferfv(GL_COLOR, 0, c);
    if (t.m_levels.size() == 1) t.m_gl->gpuStale = false;   // the whole texture is the cleared level
    t.m_gl->cpuStale = true;
    return true;
}

bool GfxGLClearDepth(GfxDeviceContext& ctx, GfxDepthStencilView& view, uint32_t flags, float depth, uint8_t stencil) {
    GfxTexture2D& t = *view.m_texture.Get();
    if (!Adopt(*ctx.m_device, t)) return false;
    GfxGL& gl = *ctx.m_device->m_gl;
    if (!Use(gl)) return true;
    BindFbo(gl, TargetFbo(gl, nullptr, 0, t.m_gl.get(), view.m_mip));
    glDisable(GL_SCISSOR_TEST);
    // The write masks apply to clears as well, and an earlier draw may have turned them off.
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    const float d = std::clamp(std::isnan(depth) ? 0.0f : depth, 0.0f, 1.0f);
    // Depth and stencil are cleared together in one call when both are asked for. The texture is
    // not marked cpuStale, since depth is never read back.
    if ((flags & GFX_CLEAR_DEPTH) && (flags & GFX_CLEAR_STENCIL)) glClearBufferfi(GL_DEPTH_STENCIL, 0, d, stencil);
    else if (flags & GFX_CLEAR_DEPTH) glClearBufferfv(GL_DEPTH, 0, &d);
    else { const GLint s = stencil; glClearBufferiv(GL_STENCIL, 0, &s); }
    return true;
}

bool GfxGLCopyTexture(GfxDeviceContext& ctx, GfxTexture2D& dst, int dstLevel, int dstX, int dstY, GfxTexture2D& src,
                      int srcLevel, int x0, int y0, int x1, int y1) {
    // Returns false when source and destination are the same texture, when either is a depth
    // texture, or when either has no driver objects here; nothing has been copied then.
    if (&dst == &src || !Adopt(*ctx.m_device, dst) || !Adopt(*ctx.m_device, src) || dst.m_gl->depth || src.m_gl->depth)
        return false;
    GfxGL& gl = *ctx.m_device->m_gl;
    if (!Use(gl)) return true;
    ReadyOnGpu(src);
    ReadyOnGpu(dst);   // the texels outside the box are kept
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl.readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, src.m_gl->name, srcLevel);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl.drawFbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, dst.m_gl->name, dstLevel);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Both rectangles have the same size and direction, so texels are neither scaled nor flipped.
    // The box from (4, 4) to (12, 8) copied to (0, 0) fills (0, 0) to (8, 4).
    glBlitFramebuffer(x0, y0, x1, y1, dstX, dstY, dstX + (x1 - x0), dstY + (y1 - y0), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    // Both bindings were changed above, so they are set to a known state and boundFbo with them;
    // the next draw or clear binds its own target.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.boundFbo = 0;
    dst.m_gl->cpuStale = true;
    return true;
}

// ---- Draw --------------------------------------------------------------------------------------
namespace {
// What the bound constants let a built-in program leave out (kNoFog, kNoAlphaTest).
uint32_t BuiltinVariant(const GfxDeviceContext& ctx) {
    GfxVertexMaterialConstants v;
    GfxPixelMaterialConstants f;
    ReadConstants(ctx.m_vsConstants[1].Get(), v);
    ReadConstants(ctx.m_psConstants[0].Get(), f);
    // Fog is left out only when both stages have it off, since v_fog links them. A buffer that is
    // not bound reads as zero and so counts as off. FindProgram ignores the result for user
    // programs.
    return (v.fogenable == 0 && f.fogenable == 0 ? kNoFog : 0u) | (f.alphatestenable == 0 ? kNoAlphaTest : 0u);
}
}  // namespace

void GfxGLDraw(GfxDeviceContext& ctx, uint32_t count, uint32_t start) {
    // A draw that cannot be carried out does nothing and reports nothing. All driver state a draw
    // depends on is set anew below, because clears, copies and presents change it without putting
    // it all back.
    if (ctx.m_device->m_removed || count == 0 || !ctx.m_vs || !ctx.m_layout || !ctx.m_vb || !ctx.m_hasViewport) return;
    GfxRenderTargetView* rtv = ctx.m_targets[0].Get();
    GfxDepthStencilView* dsv = ctx.m_depth.Get();
    GfxTexture2D* ct = rtv ? rtv->m_texture.Get() : nullptr;
    GfxTexture2D* dt = dsv ? dsv->m_texture.Get() : nullptr;
    // A target that gets no driver objects counts as not bound; the draw goes on if the other one
    // is there.
    if (ct && !Adopt(*ctx.m_device, *ct)) ct = nullptr;
    if (dt && !Adopt(*ctx.m_device, *dt)) dt = nullptr;
    if (!ct && !dt) return;
    const GfxViewport& vp = ctx.m_viewport;
    // The sizes are tested in this form so that NaN is refused too. The limits keep the rounded
    // values below well within integer range.
    if (!(vp.Width > 0.0f) || !(vp.Height > 0.0f) || !std::isfinite(vp.TopLeftX) || !std::isfinite(vp.TopLeftY) ||
        vp.Width > 32768.0f || vp.Height > 32768.0f || std::fabs(vp.TopLeftX) > 32768.0f || std::fabs(vp.TopLeftY) > 32768.0f)
        return;
    GfxBuffer& vb = *ctx.m_vb.Get();
    if (!vb.m_gl || vb.m_gl->gl != ctx.m_device->m_gl) GfxGLBufferCreated(*ctx.m_device, vb);   // made on another device
    if (!vb.m_gl || vb.m_gl->gl != ctx.m_device->m_gl) return;
    const GfxInputLayout& L = *ctx.m_layout.Get();
    const int psProgram = ctx.m_ps ? ctx.m_ps->m_program : 0;
    GfxGL& gl = *ctx.m_device->m_gl;
    // Done after the adoptions above, which may have made another device's context current or
    // found this one lost.
    if (!Use(gl)) return;

    // Vertices: only those wholly inside the buffer are drawn.
    int end = 0;
    // The bytes of one vertex that are really read. Position as three floats at 0, a byte colour
    // at 12 and texture coordinates at 16 give max(12, 16, 24) = 24; an offset below 0 means the
    // input is absent.
    for (const GfxFetch* f : {&L.m_position, &L.m_colour, &L.m_normal, &L.m_texcoord})
        if (f->offset >= 0) end = std::max(end, f->offset + AttributeBytes(f->format));
    const size_t size = vb.m_bytes.size(), stride = ctx.m_vbStride, base = ctx.m_vbOffset;
    if (base + size_t(end) > size) return;
    // The last vertex needs only `end` bytes, not a full stride. With 100 bytes, base 0, end 24
    // and stride 32 this gives 76 / 32 + 1 = 3: vertices at 0, 32 and 64 fit, the one at 96 would
    // not.
    const size_t fit = stride == 0 ? count : (size - base - size_t(end)) / stride + 1;
    if (start >= fit) return;
    count = uint32_t(std::min<size_t>(count, fit - start));
    GfxGLBuffer& gb = *vb.m_gl;
    glBindBuffer(GL_ARRAY_BUFFER, gb.name);
    // A new write count means that any byte may have changed, so the range the driver holds is
    // emptied.
    if (gb.writes != vb.m_writes) { gb.writes = vb.m_writes; gb.lo = gb.hi = 0; }
    // The byte range this draw reads: with base 0, stride 24 and end 24, six vertices from 10 on
    // cover 240 up to 360.
    const size_t a = base + size_t(start) * stride;
    const size_t b = std::min(size, base + size_t(start + count - 1) * stride + size_t(end));
    if (a < gb.lo || b > gb.hi) {
        glBufferSubData(GL_ARRAY_BUFFER, GLintptr(a), GLsizeiptr(b - a), vb.m_bytes.data() + a);
        // Ranges that touch or overlap are joined: 0..240 and 240..360 become 0..360. With a gap
        // between them only the new range is remembered, since one pair of bounds cannot describe
        // the gap; the older bytes are sent again if a draw needs them.
        if (gb.hi > gb.lo && a <= gb.hi && b >= gb.lo) { gb.lo = std::min(gb.lo, a); gb.hi = std::max(gb.hi, b); }
        else { gb.lo = a; gb.hi = b; }
    }
    const GfxFetch* fetch[4] = {&L.m_position, &L.m_colour, &L.m_normal, &L.m_texcoord};
    for (GLuint i = 0; i < 4; ++i) {
        GLint n;
        GLenum type;
        GLboolean norm;
        if (fetch[i]->offset < 0 || !Attribute(fetch[i]->format, n, type, norm)) {
            glDisableVertexAttribArray(i);
            continue;
        }
        glEnableVertexAttribArray(i);
        // The driver ties the attribute to the buffer bound at this moment, so the bind above must
        // come first. The offset leaves out `start`, which glDrawArrays adds itself.
        glVertexAttribPointer(i, n, type, norm, GLsizei(stride),
                              reinterpret_cast<const void*>(base + size_t(fetch[i]->offset)));
    }

    // Program and constants.
    GfxGLProgram* prog = FindProgram(gl, ctx.m_vs->m_program, psProgram, BuiltinVariant(ctx));
    if (!prog) return;
    glUseProgram(prog->name);
    SetConstants(ctx, *prog);
    if (prog->textured) BindTexture(ctx, gl, 0);
    // Only one of these two does anything: built-in programs have no sampler count, and user
    // programs never set `textured`.
    for (int i = 0; i < prog->samplers && i < GFX_SHADER_SLOTS; ++i) BindTexture(ctx, gl, i);

    // Targets.
    if (ct) ReadyOnGpu(*ct);
    if (dt) ReadyOnGpu(*dt);
    BindFbo(gl, TargetFbo(gl, ct ? ct->m_gl.get() : nullptr, ct ? rtv->m_mip : 0, dt ? dt->m_gl.get() : nullptr,
                          dt ? dsv->m_mip : 0));
    glViewport(GLint(std::lrint(vp.TopLeftX)), GLint(std::lrint(vp.TopLeftY)), GLsizei(std::lrint(vp.Width)),
               GLsizei(std::lrint(vp.Height)));
    glDepthRangef(std::clamp(vp.MinDepth, 0.0f, 1.0f), std::clamp(vp.MaxDepth, 0.0f, 1.0f));

    // Rasteriser.
    const GfxRasterizerDesc raster = ctx.m_raster ? ctx.m_raster->m_desc : GfxRasterizerDesc{};
    if (raster.ScissorEnable) {
        const GfxRect& s = ctx.m_scissor;
        glEnable(GL_SCISSOR_TEST);
        // An inverted rectangle becomes an empty one, as the driver rejects negative sizes.
        glScissor(s.left, s.top, std::max(0, s.right - s.left), std::max(0, s.bottom - s.top));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    if (raster.CullMode == GFX_CULL_NONE) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(raster.CullMode == GFX_CULL_FRONT ? GL_FRONT : GL_BACK);
    }
    glFrontFace(raster.FrontCounterClockwise ? GL_CW : GL_CCW);

    // Output merger.
    const GfxRenderTargetBlendDesc bd = ctx.m_blend ? ctx.m_blend->m_desc.RenderTarget[0] : GfxRenderTargetBlendDesc{};
    if (bd.BlendEnable) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(BlendFactor(bd.SrcBlend), BlendFactor(bd.DestBlend), BlendFactor(bd.SrcBlendAlpha),
                            BlendFactor(bd.DestBlendAlpha));
        glBlendEquationSeparate(BlendOp(bd.BlendOp), BlendOp(bd.BlendOpAlpha));
        const float* k = ctx.m_blendFactor;
        glBlendColor(Unorm8(k[0]) / 255.0f, Unorm8(k[1]) / 255.0f, Unorm8(k[2]) / 255.0f, Unorm8(k[3]) / 255.0f);
    } else {
        glDisable(GL_BLEND);
    }
    const uint8_t m = bd.RenderTargetWriteMask;
    // The mask bits are 1 red, 2 green, 4 blue and 8 alpha.
    glColorMask((m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
    const GfxDepthStencilDesc dd = ctx.m_depthState ? ctx.m_depthState->m_desc : GfxDepthStencilDesc{};
    // Without a depth target the test is off whatever the state asks for. The driver writes depth
    // only while the test is enabled, so a state that writes without comparing needs the test
    // enabled with a comparison that always passes.
    if (dt && dd.DepthEnable) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(Comparison(dd.DepthFunc));
        glDepthMask(dd.DepthWriteMask == GFX_DEPTH_WRITE_MASK_ALL);
    } else {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
    }
    if (dt && dd.StencilEnable) {
        glEnable(GL_STENCIL_TEST);
        const GLint ref = GLint(ctx.m_stencilRef & 0xFF);
        glStencilFuncSeparate(GL_FRONT, Comparison(dd.FrontFace.StencilFunc), ref, dd.StencilReadMask);
        glStencilFuncSeparate(GL_BACK, Comparison(dd.BackFace.StencilFunc), ref, dd.StencilReadMask);
        glStencilOpSeparate(GL_FRONT, StencilOp(dd.FrontFace.StencilFailOp), StencilOp(dd.FrontFace.StencilDepthFailOp),
                            StencilOp(dd.FrontFace.StencilPassOp));
        glStencilOpSeparate(GL_BACK, StencilOp(dd.BackFace.StencilFailOp), StencilOp(dd.BackFace.StencilDepthFailOp),
                            StencilOp(dd.BackFace.StencilPassOp));
        glStencilMask(dd.StencilWriteMask);
    } else {
        glDisable(GL_STENCIL_TEST);
    }

    GLenum mode;
    switch (ctx.m_topology) {
    case GFX_TOPOLOGY_POINTLIST: mode = GL_POINTS; break;
    case GFX_TOPOLOGY_LINELIST: mode = GL_LINES; break;
    case GFX_TOPOLOGY_LINESTRIP: mode = GL_LINE_STRIP; break;
    case GFX_TOPOLOGY_TRIANGLELIST: mode = GL_TRIANGLES; break;
    case GFX_TOPOLOGY_TRIANGLESTRIP: mode = GL_TRIANGLE_STRIP; break;
    default: return;
    }
    glDrawArrays(mode, GLint(start), GLsizei(count));
    // Marked only once something was really drawn, so that the next CPU access reads the texture
    // back.
    if (ct) ct->m_gl->cpuStale = true;
}

// ---- GLSL blobs --------------------------------------------------------------------------------
std::vector<uint8_t> GfxGlslBytecode(const std::string& source, int stage) {
    // Twelve bytes of header, in the byte order of the machine, then the source text without a
    // terminator. The three words are a marker, the number 1 and the stage.
    std::vector<uint8_t> out(12 + source.size());
    const uint32_t words[3] = {0x47534B4Bu /* "KKSG" */, 1u, uint32_t(stage)};
    std::memcpy(out.data(), words, 12);
    std::memcpy(out.data() + 12, source.data(), source.size());
    return out;
}

// Accepts only a blob made for the stage asked for. `source` may be null for a plain test, and is
// left alone when the result is false. A blob of exactly 12 bytes is valid and gives an empty
// source.
bool GfxParseGlslBytecode(const void* bytecode, size_t size, int stage, std::string* source) {
    if (!bytecode || size < 12) return false;
    uint32_t w[3];
    std::memcpy(w, bytecode, 12);
    if (w[0] != 0x47534B4Bu || w[1] != 1u || w[2] != uint32_t(stage)) return false;
    const char* text = static_cast<const char*>(bytecode) + 12;
    if (source) source->assign(text, size - 12);
    return true;
}

int GfxGLProgramFromBlob(GfxDevice& device, const void* bytecode, size_t size, int stage) {
    std::string src;
    if (!device.m_gl || !GfxParseGlslBytecode(bytecode, size, stage, &src)) return 0;
    // The same source gives the same id again. Twins of native programs are passed over, as their
    // uniforms are placed by another interface and the two must not share an entry.
    for (size_t i = 0; i < g_glsl.size(); ++i)
        if (g_glsl[i].stage == stage && !g_glsl[i].native && g_glsl[i].source == src) return GFX_GLSL_PROGRAM_BASE + int(i);
    if (!Use(*device.m_gl)) return 0;
    // A trial compile, so that a program the driver rejects fails here and not at its first draw.
    // The shader is thrown away: LinkGlsl compiles it again for each pair and context.
    const GLuint sh = CompileSource(stage ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, Adapted(src, stage), nullptr);
    if (!sh) return 0;
    glDeleteShader(sh);
    GlslProgram p{stage, src, stage == 0 ? DeclaredInputs(src) : 0u};
    // An id is a position in this table, so entries are only ever appended. The table is shared by
    // all devices, while linked programs belong to one context.
    g_glsl.push_back(std::move(p));
    return GFX_GLSL_PROGRAM_BASE + int(g_glsl.size() - 1);
}

int GfxGLProgramFromNative(GfxDevice& device, int native, int stage) {
    const GfxUserProgram* u = GfxUserProgramById(native);
    // Returns 0 when the native program is unknown, is of the other stage or has no GLSL twin.
    if (!device.m_gl || !u || u->stage != stage || u->glsl.empty()) return 0;
    for (size_t i = 0; i < g_glsl.size(); ++i)
        if (g_glsl[i].native == native && g_glsl[i].stage == stage && g_glsl[i].source == u->glsl)
            return GFX_GLSL_PROGRAM_BASE + int(i);
    if (!Use(*device.m_gl)) return 0;
    const GLuint sh = CompileSource(stage ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, Adapted(u->glsl, stage), nullptr);
    if (!sh) return 0;
    glDeleteShader(sh);
    GlslProgram p{stage, u->glsl, stage == 0 ? DeclaredInputs(u->glsl) : 0u, native};
    g_glsl.push_back(std::move(p));
    return GFX_GLSL_PROGRAM_BASE + int(g_glsl.size() - 1);
}

uint32_t GfxGLProgramInputs(int program) {
    const int i = program - GFX_GLSL_PROGRAM_BASE;
    if (i < 0 || size_t(i) >= g_glsl.size()) return 0;
    // Input bits: 1 position, 2 colour, 4 normal, 8 texture coordinates (the slots of AttributeSlot).
    const uint32_t b = g_glsl[size_t(i)].inputs;
    return ((b & 1) ? GFX_INPUT_POSITION : 0) | ((b & 2) ? GFX_INPUT_COLOUR : 0) | ((b & 4) ? GFX_INPUT_NORMAL : 0) |
           ((b & 8) ? GFX_INPUT_TEXCOORD : 0);
}

// Compiles each source alone for its log, registers both, links the pair or finds it linked, and
// lays its uniforms out once more to describe them. The outputs are written only on success;
// `error` and `stage` may be null.
bool GfxGlslReflect(GfxDevice& device, const std::string& vertex, const std::string& fragment,
                    GfxUserProgram* vertexOut, GfxUserProgram* fragmentOut, std::string* error, int* stage) {
    if (error) error->clear();
    if (stage) *stage = 0;
    if (!device.m_gl) { if (error) *error = "GLSL ES programs need the hardware device"; return false; }
    GfxGL& gl = *device.m_gl;
    if (!Use(gl)) { if (error) *error = "the hardware device is lost"; return false; }
    // The compile logs come from compiling each program on its own first.
    const std::vector<uint8_t> vb = GfxGlslBytecode(vertex, 0), fb = GfxGlslBytecode(fragment, 1);
    for (int s = 0; s < 2; ++s) {
        const std::string& src = s ? fragment : vertex;
        const GLuint sh = CompileSource(s ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, Adapted(src, s), error);
        if (!sh) { if (stage) *stage = s; return false; }
        glDeleteShader(sh);
    }
    const int vs = GfxGLProgramFromBlob(device, vb.data(), vb.size(), 0);
    const int ps = GfxGLProgramFromBlob(device, fb.data(), fb.size(), 1);
    if (!vs || !ps) { if (error && error->empty()) *error = "the program does not link"; return false; }
    // This way of linking passes on no log, so after a failure the link is repeated below just to
    // get the message.
    GfxGLProgram* p = FindProgram(gl, vs, ps);
    if (!p) {
        // Not linked before: the link log.
        p = LinkGlsl(gl, vs, ps, error, stage);
        if (!p) return false;
    }
    // LayOut appends to the uniform table of the program it is given, so it works on a throwaway
    // record with the same driver name and the cached program's table stays as it is. The record
    // does not own the name, and nothing is deleted when it goes.
    GfxGLProgram probe;
    probe.name = p->name;
    GfxUserProgram v, f;
    v.stage = 0;
    f.stage = 1;
    LayOut(probe, &v, &f);
    static const char* const kSemantics[4] = {"POSITION", "COLOR", "NORMAL", "TEXCOORD"};
    // Taken from the declarations in the source, so an input the driver optimised away is still
    // listed.
    const uint32_t inputs = g_glsl[size_t(vs - GFX_GLSL_PROGRAM_BASE)].inputs;
    for (int i = 0; i < 4; ++i)
        if (inputs & (1u << i)) v.inputs.push_back({kSemantics[i], 0});
    if (vertexOut) *vertexOut = std::move(v);
    if (fragmentOut) *fragmentOut = std::move(f);
    return true;
}

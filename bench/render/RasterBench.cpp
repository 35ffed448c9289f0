// The software rasteriser beside Mesa's llvmpipe (EGL surfaceless, GLES 2) drawing the same recorded
// frame at 1280 x 720: the same triangles (random positions, depths and colours), one 256 x 256 texture
// sampled bilinearly, depth test on. Triangles per second and pixels per second. The shaded frame draws the
// same triangles through a skinning vertex shader (two bones a vertex, normals turned with them) and a
// textured pixel shader lit per pixel: our interpreter running vs_2_0 and ps_2_0 code against llvmpipe
// running the equivalent GLSL pair.
#include "Platform/d3d9/raster/Rasterizer.h"
#include "Platform/d3d9/toolchain/ShaderToolchain.h"
#include "Platform/win32/WindowRecord.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

using namespace Zint;
using namespace Zint::D3D9;

namespace {

// Shared by both sides: the size sets the render targets, the scale from pixels to clip space, the
// centre the bones turn about and the range of the random positions, so a change here moves them
// together.
constexpr UINT W = 1280, H = 720;

// 28 bytes with no padding: position at 0, colour at 16, texture coordinates at 20. Ours and
// Llvmpipe write these offsets out as numbers, so a change of the fields has to be repeated in
// both.
struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

// Returns three unshared vertices for each triangle. The seed is fixed, so separate runs and both
// sides draw the same triangles.
std::vector<Vertex> Frame(size_t triangles)
{
    std::mt19937 rng{42};
    // The depths stay inside 0 to 1, so the near and far planes cut nothing. The corners lie up to
    // 24 pixels from a point on the screen, so some triangles cross its edge.
    std::uniform_real_distribution<float> px(0, float(W)), py(0, float(H)), d(-24, 24), z(0.05f, 0.95f);
    std::vector<Vertex> v;
    for (size_t i = 0; i < triangles; ++i) {
        float cx = px(rng), cy = py(rng), cz = z(rng);
        D3DCOLOR c = 0xFF000000u | (rng() & 0xFFFFFF);
        // All three corners take the depth cz and rhw 1, so a triangle is flat in depth and its
        // texture is mapped without perspective. With y pointing down, a negative cross product is
        // anticlockwise: from (100,100), offsets (0,10) and (10,0) give 0 * 0 - 10 * 10 = -100,
        // and the last two corners are swapped.
        float x1 = cx + d(rng), y1 = cy + d(rng), x2 = cx + d(rng), y2 = cy + d(rng);
        // Clockwise on screen, as the default culling keeps.
        if ((x1 - cx) * (y2 - cy) - (y1 - cy) * (x2 - cx) < 0)
            std::swap(x1, x2), std::swap(y1, y2);
        v.push_back({cx, cy, cz, 1, c, 0, 0});
        v.push_back({x1, y1, cz, 1, c, 1, 0});
        v.push_back({x2, y2, cz, 1, c, 0, 1});
    }
    return v;
}

// A vertex of the shaded frame: position in pixels, normal, texture coordinates, the weight of the
// first bone and two bone indices.
struct SkinVertex {
    // 40 bytes: position at 0, normal at 12, texture coordinates at 24, weight at 32, bone indices
    // at 36. The declaration in Ours and the attribute pointers in Llvmpipe repeat these numbers.
    float x, y, z;
    float nx, ny, nz;
    float u, v;
    float weight;
    uint8_t bones[4];
};

// The GLSL array bones[12] is this count times three rows, written out in the shader text, so a
// larger count needs that text changed too.
constexpr int kBones = 4;

// Turns each flat vertex into a skinned one at the same place, dropping its colour and rhw. The
// seed is its own and fixed, so the two sides can each call this and get identical vertices.
std::vector<SkinVertex> SkinFrame(const std::vector<Vertex>& flat)
{
    std::mt19937 rng{7};
    std::uniform_real_distribution<float> n(-1, 1), w(0, 1);
    std::vector<SkinVertex> v;
    for (const Vertex& f : flat) {
        // With z at -1.5 and x and y within 1, a normal's dot product with kLight is at least -0.3
        // - 0.4 + 1.299 = 0.599 before normalising. The normals are therefore never zero and face
        // the light, so the clamp in the pixel shaders does not blacken them.
        SkinVertex s{f.x, f.y, f.z, n(rng), n(rng), -1.5f, f.u, f.v, w(rng), {}};
        // The two indices may be equal, in which case the blend gives that bone's own result. The
        // last two bytes stay 0 and neither shader reads them.
        s.bones[0] = uint8_t(rng() % kBones), s.bones[1] = uint8_t(rng() % kBones);
        v.push_back(s);
    }
    return v;
}

// Bone b: a small turn about the screen's z axis through its centre and a shift of a few pixels, as
// three rows of a 4 x 3 matrix (row vectors: p' = p M).
void Bone(int b, float rows[3][4])
{
    // For b from 0 to 3 the angle is -0.01, 0, 0.01 and 0.02 radians, so bone 1 is a pure shift.
    const float a = 0.01f * float(b - 1), c = std::cos(a), s = std::sin(a);
    // The shift dx, dy is what the centre itself moves by, since the turn leaves it in place: bone
    // 0 takes (640, 360) to (638.5, 361).
    const float cx = W / 2.0f, cy = H / 2.0f, dx = float(b) - 1.5f, dy = 1.0f - float(b) * 0.5f;
    // Rows as the shader's dp4 reads them: x' = c x - s y + tx.
    const float m[3][4] = {{c, -s, 0, cx - c * cx + s * cy + dx}, {s, c, 0, cy - s * cx - c * cy + dy}, {0, 0, 1, 0}};
    // The last column holds the translation. Positions use all four columns, normals only the
    // first three, so normals turn but do not shift.
    std::memcpy(rows, m, sizeof(m));
}

// Of unit length (0.09 + 0.16 + 0.75), so its dot product with a normalised normal is the cosine
// of the angle between them. Four floats because a Direct3D constant register holds four; the GL
// side reads the first three.
const float kLight[4] = {0.3f, -0.4f, -0.866f, 0};
const float kLightColor[4] = {0.9f, 0.85f, 0.8f, 1};
const float kAmbient[4] = {0.15f, 0.15f, 0.2f, 0};

// Each bone takes three registers from c10, so the index is multiplied by 3 before it goes into
// a0: bone 2 gives 6 and reads c16 to c18. r3 is first filled with 1 because lrp writes only xyz
// and the m4x4 needs w = 1. The lrp gives v3.x to the first bone and the rest to the second.
const char* kSkinVs = "vs_2_0\n"
                      "dcl_position v0\ndcl_normal v1\ndcl_texcoord v2\ndcl_blendweight v3\ndcl_blendindices v4\n"
                      "def c9, 3, 1, 0, 0\n"
                      "mul r0.xy, v4.xy, c9.x\nmova a0.xy, r0.xy\n"
                      "mov r3, c9.y\n"
                      "m4x3 r1.xyz, v0, c[a0.x + 10]\nm4x3 r2.xyz, v0, c[a0.y + 10]\nlrp r3.xyz, v3.x, r1, r2\n"
                      "m4x4 oPos, r3, c0\n"
                      "m3x3 r4.xyz, v1, c[a0.x + 10]\nm3x3 r5.xyz, v1, c[a0.y + 10]\nlrp r6.xyz, v3.x, r4, r5\n"
                      "mov r6.w, c9.z\nmov oT1, r6\nmov oT0, v2\n";
// c0 is the light's direction, c1 its colour and c2 the ambient term. The normal is normalised
// again here because interpolating between corners changes its length. The last mul writes only
// rgb, so the texture's alpha passes through.
const char* kLitPs = "ps_2_0\n"
                     "dcl t0.xy\ndcl t1.xyz\ndcl_2d s0\n"
                     "texld r0, t0, s0\nnrm r1, t1\ndp3_sat r2, r1, c0\nmad r2, r2, c1, c2\n"
                     "mul r0.rgb, r0, r2\nmov oC0, r0\n";

// Squares of 16 texels: at x = 20, y = 5 the sum 1 + 0 is odd and the texel white. Both colours
// have equal red, green and blue, so the same bytes can be loaded as A8R8G8B8 and as GL_RGBA.
std::vector<uint32_t> Checker()
{
    std::vector<uint32_t> t(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            t[size_t(y) * 256 + x] = ((x / 16 + y / 16) & 1) ? 0xFFFFFFFF : 0xFF808080;
    return t;
}

// Uses the steady clock, so a change of the system time during a run does not disturb the result.
double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Processor seconds of the whole process (every thread).
double CpuSeconds()
{
    // Only the difference between two readings is used. It can exceed the wall time: four threads
    // busy for 10 ms add 40 ms.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The values are averages over the timed frames. Llvmpipe fills in only seconds and cpu; main
// takes the pixel count from a run of Ours.
struct Result {
    double seconds = 0, cpu = 0; // a frame's wall time and processor time
    uint64_t pixels = 0;
    // Ours: a frame's seconds in Clear and in the rasteriser's phases.
    double clear = 0;
    Rasterizer::Times phases;
};

// Sets up a device, draws one warm-up frame and then reps timed ones, and releases everything
// again. reps must be at least 1, as the totals are divided by it.
Result Ours(const std::vector<Vertex>& frame, int reps, bool shaded)
{
    auto window = Win32::CreateWindowRecord(WS_CHILD | WS_VISIBLE, RECT{0, 0, LONG(W), LONG(H)});
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = W, pp.BackBufferHeight = H, pp.BackBufferFormat = D3DFMT_A8R8G8B8, pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD, pp.hDeviceWindow = window.get(), pp.Windowed = TRUE;
    // With an automatic depth buffer Direct3D 9 starts with the depth test on, comparing less or
    // equal, so no render state is set for it.
    pp.EnableAutoDepthStencil = TRUE, pp.AutoDepthStencilFormat = D3DFMT_D24X8;
    IDirect3DDevice9* dev = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, window.get(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev);
    // The device is given this object's address, so the object has to outlive it: dev is released
    // below before the locals are destroyed.
    Rasterizer raster;
    SoftDevice(dev)->SetDrawBackend(&raster);
    // POSITIONT marks positions already in screen pixels, so the flat frame skips the vertex
    // transform.
    const D3DVERTEXELEMENT9 decl[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                      {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                      {0, 20, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                      D3DDECL_END};
    IDirect3DVertexDeclaration9* vd = nullptr;
    dev->CreateVertexDeclaration(decl, &vd);
    dev->SetVertexDeclaration(vd);
    IDirect3DTexture9* tex = nullptr;
    dev->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
    D3DLOCKED_RECT r;
    tex->LockRect(0, &r, nullptr, 0);
    auto checker = Checker();
    // Copied row by row because the locked rows lie Pitch bytes apart, which may be more than the
    // 1024 bytes of 256 texels.
    for (int y = 0; y < 256; ++y)
        std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch, &checker[size_t(y) * 256], 1024);
    tex->UnlockRect(0);
    // The stage states stay at Direct3D's defaults, where stage 0 multiplies the texture by the
    // vertex colour. The flat GLSL pair writes the same product out.
    dev->SetTexture(0, tex);
    // The default filter is point sampling; linear matches GL_LINEAR on the other side.
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    // The shaded frame's declaration, shaders and constants.
    std::vector<SkinVertex> skin;
    IDirect3DVertexDeclaration9* skinDecl = nullptr;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    if (shaded) {
        // Kept in a local of the whole function because the draw lambda reads its memory for each
        // frame.
        skin = SkinFrame(frame);
        const D3DVERTEXELEMENT9 sd[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                        {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        {0, 32, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_BLENDWEIGHT, 0},
                                        {0, 36, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0},
                                        D3DDECL_END};
        dev->CreateVertexDeclaration(sd, &skinDecl);
        dev->SetVertexDeclaration(skinDecl);
        std::vector<DWORD> code;
        ShaderDiagnostics diag;
        // The order matters, as both shaders share one code vector: the vertex shader is created
        // before the second assembly refills it. The first failure ends the chain.
        if (!AssembleShaderText(kSkinVs, code, diag) || FAILED(dev->CreateVertexShader(code.data(), &vs)) ||
            !AssembleShaderText(kLitPs, code, diag) || FAILED(dev->CreatePixelShader(code.data(), &ps))) {
            std::fprintf(stderr, "shaders refused: %s\n", diag.text.c_str());
            // Ends the process with an error, so no timing line is printed for a frame that could
            // not be drawn as asked.
            std::exit(1);
        }
        dev->SetVertexShader(vs);
        dev->SetPixelShader(ps);
        // Pixels to clip space, then the bones from c10.
        const float toClip[4][4] = {{2.0f / W, 0, 0, -1}, {0, -2.0f / H, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        // One row to a register in c0 to c3, as m4x4 takes a dot product with each. Pixel (0, 0)
        // goes to (-1, 1) and (1280, 720) to (1, -1); depth is passed on unchanged.
        dev->SetVertexShaderConstantF(0, &toClip[0][0], 4);
        for (int b = 0; b < kBones; ++b) {
            float rows[3][4];
            Bone(b, rows);
            // The count is in registers of four floats: bone 3 fills c19 to c21. The start at 10
            // has to agree with the offset in kSkinVs, which keeps c9 for its own constants.
            dev->SetVertexShaderConstantF(UINT(10 + 3 * b), &rows[0][0], 3);
        }
        dev->SetPixelShaderConstantF(0, kLight, 1);
        dev->SetPixelShaderConstantF(1, kLightColor, 1);
        dev->SetPixelShaderConstantF(2, kAmbient, 1);
    }
    Result res;
    double clearSeconds = 0;
    // One whole frame. The clear is timed by itself but also counts in the frame's total, as
    // glClear does on the other side.
    auto draw = [&] {
        auto c0 = std::chrono::steady_clock::now();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
        clearSeconds += Seconds(c0);
        dev->BeginScene();
        if (shaded)
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(skin.size() / 3), skin.data(), sizeof(SkinVertex));
        else
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(frame.size() / 3), frame.data(), sizeof(Vertex));
        dev->EndScene();
    };
    // Warm up (threads started, buffers touched) as the other side does, then the timed frames.
    draw();
    // The rasteriser's counters already include the warm-up frame, so the values are noted here
    // and subtracted after the timed frames.
    const uint64_t before = raster.PixelsWritten();
    const Rasterizer::Times phases = raster.PhaseTimes();
    // The warm-up call added its own clear to this sum.
    clearSeconds = 0;
    const double cpu0 = CpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i)
        draw();
    res.seconds = Seconds(t0) / reps;
    res.cpu = (CpuSeconds() - cpu0) / reps;
    // The frames are identical, so the average is the count of one frame.
    res.pixels = (raster.PixelsWritten() - before) / uint64_t(reps);
    res.clear = clearSeconds / reps;
    // Read before the optional hash below, which comes after all the timing and so does not alter
    // the figures.
    const Rasterizer::Times after = raster.PhaseTimes();
    if (std::getenv("ZINT_BENCH_HASH")) {
        // The last frame's pixels, to check that a change of the rasteriser leaves them as they were.
        IDirect3DSurface9* back = nullptr;
        IDirect3DSurface9* copy = nullptr;
        D3DLOCKED_RECT lr{};
        uint64_t h = 1469598103934665603ull, lit = 0;
        // GetRenderTargetData needs a system-memory surface of the back buffer's size and format.
        // If any step fails the loop is skipped, and the line printed shows the starting hash and
        // 0 channels lit.
        if (SUCCEEDED(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) &&
            SUCCEEDED(dev->CreateOffscreenPlainSurface(W, H, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
            SUCCEEDED(dev->GetRenderTargetData(back, copy)) && SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
            // Reads W * 4 bytes of each row and skips any padding up to Pitch, so the hash depends
            // on the picture alone.
            for (UINT y = 0; y < H; ++y)
                for (UINT x = 0; x < W * 4; ++x) {
                    const uint8_t b = static_cast<const uint8_t*>(lr.pBits)[size_t(y) * size_t(lr.Pitch) + x];
                    // Each byte is mixed in before the multiplication, so the order of the bytes
                    // counts as well as their values. The product wraps at 64 bits, which is well
                    // defined for unsigned numbers.
                    h = (h ^ b) * 1099511628211ull;
                    // Byte 3 of a pixel is alpha and is left out. A pixel 0xFF0080FF adds 2: its
                    // blue and green bytes are set and its red is 0.
                    lit += (x & 3) != 3 && b != 0;
                }
            copy->UnlockRect();
        }
        // Either pointer may still be null if the chain above stopped early.
        for (IUnknown* o : std::initializer_list<IUnknown*>{back, copy})
            if (o)
                o->Release();
        // Goes to stderr so that the result line on stdout keeps its fixed columns.
        std::fprintf(stderr, "frame hash %016llx, %llu channels lit\n", static_cast<unsigned long long>(h),
                     static_cast<unsigned long long>(lit));
    }
    res.phases = {(after.draw - phases.draw) / reps, (after.setup - phases.setup) / reps,
                  (after.sort - phases.sort) / reps, (after.fill - phases.fill) / reps};
    // Unbinding first makes the device drop its own references, so the releases below can free the
    // objects.
    dev->SetTexture(0, nullptr);
    dev->SetVertexDeclaration(nullptr);
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    // All three are null for the flat frame.
    for (IUnknown* o : std::initializer_list<IUnknown*>{vs, ps, skinDecl})
        if (o)
            o->Release();
    tex->Release();
    vd->Release();
    dev->Release();
    d3d->Release();
    return res;
}

// Does not look at the compile status: a shader that failed makes the link fail, and Llvmpipe
// tests that.
GLuint Compile(GLenum type, const char* src)
{
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
}

// Mesa's llvmpipe through EGL surfaceless; false when it cannot be had.
bool Llvmpipe(const std::vector<Vertex>& frame, int reps, bool shaded, Result& res)
{
    // An extension function, so its address has to be asked for at run time; null means this EGL
    // cannot open a surfaceless display.
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getDisplay)
        return false;
    EGLDisplay dpy = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr))
        return false;
    const EGLint cfgAttr[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig cfg;
    EGLint count = 0;
    eglChooseConfig(dpy, cfgAttr, &cfg, 1, &count);
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint ctxAttr[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    // cfg is written only when a config was found, so count decides whether it is used; otherwise
    // the context is created without one.
    EGLContext ctx = eglCreateContext(dpy, count ? cfg : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, ctxAttr);
    // Made current with no surface, so there is no default framebuffer to draw to and the one
    // built below takes its place.
    if (ctx == EGL_NO_CONTEXT || !eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx))
        return false;
    GLuint fbo, color, depth;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, W, H);
    GLuint colorTex;
    glGenTextures(1, &colorTex);
    glBindTexture(GL_TEXTURE_2D, colorTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The texture is the colour target, at 8 bits a channel like the A8R8G8B8 back buffer.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTex, 0);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, W, H);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return false;
    GLuint prog = glCreateProgram();
    if (shaded) {
        // The same skinning and per-pixel light as the assembled pair.
        glAttachShader(prog, Compile(GL_VERTEX_SHADER,
                                     "attribute vec3 p; attribute vec3 n; attribute vec2 t; attribute float w;"
                                     "attribute vec4 b; uniform vec4 bones[12]; uniform vec2 s;"
                                     "varying vec2 vt; varying vec3 vn;"
                                     "vec3 row4(int i, vec4 q){ return vec3(dot(q, bones[i]), dot(q, bones[i+1]), dot(q, bones[i+2])); }"
                                     "vec3 row3(int i, vec3 q){ return vec3(dot(q, bones[i].xyz), dot(q, bones[i+1].xyz), dot(q, bones[i+2].xyz)); }"
                                     "void main(){ int i = int(b.x) * 3; int j = int(b.y) * 3; vec4 q = vec4(p, 1.0);"
                                     "vec3 sp = mix(row4(j, q), row4(i, q), w); vn = mix(row3(j, n), row3(i, n), w); vt = t;"
                                     "gl_Position = vec4(sp.x*s.x-1.0, 1.0-sp.y*s.y, sp.z*2.0-1.0, 1.0); }"));
        glAttachShader(prog, Compile(GL_FRAGMENT_SHADER,
                                     "precision mediump float; varying vec2 vt; varying vec3 vn; uniform sampler2D tex;"
                                     "uniform vec3 light; uniform vec3 lightColor; uniform vec3 ambient;"
                                     "void main(){ vec4 c = texture2D(tex, vt); float d = clamp(dot(normalize(vn), light), 0.0, 1.0);"
                                     "gl_FragColor = vec4(c.rgb * (d * lightColor + ambient), c.a); }"));
        // Attribute locations take effect at the link, so they are bound before it. The numbers
        // are the ones the glVertexAttribPointer calls use.
        glBindAttribLocation(prog, 0, "p");
        glBindAttribLocation(prog, 1, "n");
        glBindAttribLocation(prog, 2, "t");
        glBindAttribLocation(prog, 3, "w");
        glBindAttribLocation(prog, 4, "b");
    } else {
        // The vertex shader does the pixel to clip step itself. GL's clip depth runs from -1 to 1,
        // so z is doubled and shifted: 0.05 becomes -0.9, and the default depth range maps it back
        // to 0.05.
        glAttachShader(prog, Compile(GL_VERTEX_SHADER, "attribute vec4 p; attribute vec4 c; attribute vec2 t;"
                                                      "varying vec4 vc; varying vec2 vt; uniform vec2 s;"
                                                      "void main(){ vc=c; vt=t; gl_Position=vec4(p.x*s.x-1.0, 1.0-p.y*s.y, p.z*2.0-1.0, 1.0); }"));
        glAttachShader(prog, Compile(GL_FRAGMENT_SHADER, "precision mediump float; varying vec4 vc; varying vec2 vt;"
                                                        "uniform sampler2D tex; void main(){ gl_FragColor = texture2D(tex, vt) * vc; }"));
        glBindAttribLocation(prog, 0, "p");
        glBindAttribLocation(prog, 1, "c");
        glBindAttribLocation(prog, 2, "t");
    }
    glLinkProgram(prog);
    GLint linked = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &linked);
    // Also catches a shader that did not compile; main then reports llvmpipe as unavailable.
    if (!linked)
        return false;
    // glUniform writes to the program in use, so this comes before the uniforms. The sampler tex
    // is left at its initial 0, the unit the checker texture is bound to.
    glUseProgram(prog);
    glUniform2f(glGetUniformLocation(prog, "s"), 2.0f / W, 2.0f / H);
    if (shaded) {
        // Twelve rows in one block, bone b from row 3 * b, which is the index the GLSL computes
        // from a vertex's bone number.
        float bones[kBones * 3][4];
        for (int b = 0; b < kBones; ++b)
            Bone(b, &bones[3 * b]);
        glUniform4fv(glGetUniformLocation(prog, "bones"), kBones * 3, &bones[0][0]);
        glUniform3fv(glGetUniformLocation(prog, "light"), 1, kLight);
        glUniform3fv(glGetUniformLocation(prog, "lightColor"), 1, kLightColor);
        glUniform3fv(glGetUniformLocation(prog, "ambient"), 1, kAmbient);
    }
    GLuint tex;
    glGenTextures(1, &tex);
    // Also takes the colour target off this texture unit, so the frame does not sample the texture
    // it is drawing to.
    glBindTexture(GL_TEXTURE_2D, tex);
    auto checker = Checker();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, checker.data());
    // GL's default minifying filter wants mipmaps. With only level 0 loaded the texture would be
    // incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLuint vbo;
    glGenBuffers(1, &vbo);
    // While a buffer is bound, the pointer arguments below are byte offsets into it.
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    if (shaded) {
        std::vector<SkinVertex> skin = SkinFrame(frame);
        // Uploaded once, ahead of the timed frames.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(skin.size() * sizeof(SkinVertex)), skin.data(), GL_STATIC_DRAW);
        const GLsizei st = sizeof(SkinVertex);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, st, nullptr);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(12));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(24));
        glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(32));
        // Not normalised, so the shader sees the indices as 0 to 3.
        glVertexAttribPointer(4, 4, GL_UNSIGNED_BYTE, GL_FALSE, st, reinterpret_cast<void*>(36));
        for (GLuint i = 0; i < 5; ++i)
            glEnableVertexAttribArray(i);
    } else {
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(frame.size() * sizeof(Vertex)), frame.data(), GL_STATIC_DRAW);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        // Normalised, unlike the bone indices: a byte of 255 reaches the shader as 1.0.
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(16));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(20));
        for (GLuint i = 0; i < 3; ++i)
            glEnableVertexAttribArray(i);
    }
    glEnable(GL_DEPTH_TEST);
    // GL's default is GL_LESS; this matches the less-or-equal test of Direct3D.
    glDepthFunc(GL_LEQUAL);
    // Needed because the context was made current without a surface to take a size from.
    glViewport(0, 0, W, H);
    // Warm up, then the timed frames; a read-back waits for each.
    uint32_t px;
    // Reading one pixel is enough to make the whole frame finish; without it the clock could stop
    // while drawing was still queued.
    auto draw = [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(frame.size()));
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &px);
    };
    draw();
    const double cpu0 = CpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i)
        draw();
    res.seconds = Seconds(t0) / reps;
    res.cpu = (CpuSeconds() - cpu0) / reps;
    // A context that is still current is not destroyed until it is released, so it is let go
    // first.
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(dpy, ctx);
    eglTerminate(dpy);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // "ours" or "llvmpipe" runs one side (the script sets ZINT_RASTER_THREADS or LP_NUM_THREADS per row);
    // "shaded" after it draws the frame through the shader pair.
    const char* side = argc > 1 ? argv[1] : "ours";
    // Counts only as the second argument, so a shaded run has to name its side first.
    const bool shaded = argc > 2 && std::strcmp(argv[2], "shaded") == 0;
    // 20000 triangles make 60000 vertices, and both sides get the same frame and the same number
    // of timed repeats.
    const size_t triangles = 20000;
    const int reps = 10;
    auto frame = Frame(triangles);
    Result r;
    if (std::strcmp(side, "llvmpipe") == 0) {
        if (!Llvmpipe(frame, reps, shaded, r)) {
            std::printf("llvmpipe unavailable\n");
            return 1;
        }
        // Runs after llvmpipe has been timed, and only its pixel count is kept, so its own time
        // does not reach the printed line.
        Result ours = Ours(frame, 1, shaded); // the same frame's covered pixels
        r.pixels = ours.pixels;
    } else {
        // Reached for any first argument other than llvmpipe, and with no argument at all.
        r = Ours(frame, reps, shaded);
    }
    // side, seconds a frame, pixels, triangles, processor seconds a frame; ours adds the frame's seconds in
    // Clear, in Draw and in its phases (set-up, sort, fill).
    std::printf("%s %.6f %llu %zu %.6f", side, r.seconds, static_cast<unsigned long long>(r.pixels), triangles, r.cpu);
    // Tests the same word as above, so the extra columns appear just when Ours filled them in.
    if (std::strcmp(side, "llvmpipe") != 0)
        std::printf(" %.6f %.6f %.6f %.6f %.6f", r.clear, r.phases.draw, r.phases.setup, r.phases.sort, r.phases.fill);
    std::printf("\n");
}

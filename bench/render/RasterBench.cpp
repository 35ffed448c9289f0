// The software rasteriser beside Mesa's llvmpipe (EGL surfaceless, GLES 2) drawing the same recorded
// frame at 1280 x 720: the same triangles (random positions, depths and colours), one 256 x 256 texture
// sampled bilinearly, depth test on. Triangles per second and pixels per second.
#include "Platform/d3d9/raster/Rasterizer.h"
#include "Platform/win32/WindowRecord.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace Zint;
using namespace Zint::D3D9;

namespace {

constexpr UINT W = 1280, H = 720;

struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

std::vector<Vertex> Frame(size_t triangles)
{
    std::mt19937 rng{42};
    std::uniform_real_distribution<float> px(0, float(W)), py(0, float(H)), d(-24, 24), z(0.05f, 0.95f);
    std::vector<Vertex> v;
    for (size_t i = 0; i < triangles; ++i) {
        float cx = px(rng), cy = py(rng), cz = z(rng);
        D3DCOLOR c = 0xFF000000u | (rng() & 0xFFFFFF);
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

std::vector<uint32_t> Checker()
{
    std::vector<uint32_t> t(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            t[size_t(y) * 256 + x] = ((x / 16 + y / 16) & 1) ? 0xFFFFFFFF : 0xFF808080;
    return t;
}

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Result {
    double seconds = 0;
    uint64_t pixels = 0;
};

Result Ours(const std::vector<Vertex>& frame, int reps)
{
    auto window = Win32::CreateWindowRecord(WS_CHILD | WS_VISIBLE, RECT{0, 0, LONG(W), LONG(H)});
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = W, pp.BackBufferHeight = H, pp.BackBufferFormat = D3DFMT_A8R8G8B8, pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD, pp.hDeviceWindow = window.get(), pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE, pp.AutoDepthStencilFormat = D3DFMT_D24X8;
    IDirect3DDevice9* dev = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, window.get(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev);
    Rasterizer raster;
    SoftDevice(dev)->SetDrawBackend(&raster);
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
    for (int y = 0; y < 256; ++y)
        std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch, &checker[size_t(y) * 256], 1024);
    tex->UnlockRect(0);
    dev->SetTexture(0, tex);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    Result res;
    auto draw = [&] {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
        dev->BeginScene();
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(frame.size() / 3), frame.data(), sizeof(Vertex));
        dev->EndScene();
    };
    // Warm up (threads started, buffers touched) as the other side does, then the timed frames.
    draw();
    const uint64_t before = raster.PixelsWritten();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i)
        draw();
    res.seconds = Seconds(t0) / reps;
    res.pixels = (raster.PixelsWritten() - before) / uint64_t(reps);
    dev->SetTexture(0, nullptr);
    dev->SetVertexDeclaration(nullptr);
    tex->Release();
    vd->Release();
    dev->Release();
    d3d->Release();
    return res;
}

GLuint Compile(GLenum type, const char* src)
{
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
}

// Mesa's llvmpipe through EGL surfaceless; false when it cannot be had.
bool Llvmpipe(const std::vector<Vertex>& frame, int reps, Result& res)
{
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
    EGLContext ctx = eglCreateContext(dpy, count ? cfg : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, ctxAttr);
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
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTex, 0);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, W, H);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return false;
    GLuint prog = glCreateProgram();
    glAttachShader(prog, Compile(GL_VERTEX_SHADER, "attribute vec4 p; attribute vec4 c; attribute vec2 t;"
                                                  "varying vec4 vc; varying vec2 vt; uniform vec2 s;"
                                                  "void main(){ vc=c; vt=t; gl_Position=vec4(p.x*s.x-1.0, 1.0-p.y*s.y, p.z*2.0-1.0, 1.0); }"));
    glAttachShader(prog, Compile(GL_FRAGMENT_SHADER, "precision mediump float; varying vec4 vc; varying vec2 vt;"
                                                    "uniform sampler2D tex; void main(){ gl_FragColor = texture2D(tex, vt) * vc; }"));
    glBindAttribLocation(prog, 0, "p");
    glBindAttribLocation(prog, 1, "c");
    glBindAttribLocation(prog, 2, "t");
    glLinkProgram(prog);
    glUseProgram(prog);
    glUniform2f(glGetUniformLocation(prog, "s"), 2.0f / W, 2.0f / H);
    GLuint tex;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    auto checker = Checker();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, checker.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLuint vbo;
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(frame.size() * sizeof(Vertex)), frame.data(), GL_STATIC_DRAW);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(16));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(20));
    for (GLuint i = 0; i < 3; ++i)
        glEnableVertexAttribArray(i);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glViewport(0, 0, W, H);
    // Warm up, then the timed frames; a read-back waits for each.
    uint32_t px;
    auto draw = [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(frame.size()));
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &px);
    };
    draw();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i)
        draw();
    res.seconds = Seconds(t0) / reps;
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(dpy, ctx);
    eglTerminate(dpy);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // "ours" or "llvmpipe" runs one side (the script sets ZINT_RASTER_THREADS or LP_NUM_THREADS per row).
    const char* side = argc > 1 ? argv[1] : "ours";
    const size_t triangles = 20000;
    const int reps = 10;
    auto frame = Frame(triangles);
    Result r;
    if (std::strcmp(side, "llvmpipe") == 0) {
        if (!Llvmpipe(frame, reps, r)) {
            std::printf("llvmpipe unavailable\n");
            return 1;
        }
        Result ours = Ours(frame, 1); // the same frame's covered pixels
        r.pixels = ours.pixels;
    } else {
        r = Ours(frame, reps);
    }
    std::printf("%s %.6f %llu %zu\n", side, r.seconds, static_cast<unsigned long long>(r.pixels), triangles);
}

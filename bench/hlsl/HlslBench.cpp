// The code the HLSL compiler writes against code written by hand: one recorded 1280 x 720 frame of
// skinned, textured triangles lit per pixel, drawn through a vs_2_0 and ps_2_0 pair assembled from hand
// written text and through the same pair compiled from HLSL, on one thread. Prints the frame time of
// each, their ratio, the instruction counts, and the time the compiler takes for the pair.
#include "Platform/d3d9/d3dx/D3DX9.h"
#include "Platform/d3d9/raster/Rasterizer.h"
#include "Platform/d3d9/raster/ShaderVM.h"
#include "Platform/d3d9/toolchain/ShaderToolchain.h"
#include "Platform/win32/WindowRecord.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Zint;
using namespace Zint::D3D9;

namespace {

constexpr UINT W = 1280, H = 720;
// Three registers per bone make 12, the size of the HLSL array, filling c10 to c21.
constexpr int kBones = 4;

// The 40 bytes go to the device as they are, so the order and sizes must match the vertex
// declaration in Draw: offsets 0, 12, 24, 32 and 36.
struct SkinVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
    float weight;
    uint8_t bones[4];
};

// Builds a plain triangle list, three vertices per triangle and none shared, with positions in
// pixels. The fixed seed gives both shader pairs the same work.
std::vector<SkinVertex> Frame(size_t triangles)
{
    std::mt19937 rng{42};
    std::uniform_real_distribution<float> px(0, float(W)), py(0, float(H)), d(-24, 24), z(0.05f, 0.95f), n(-1, 1),
        w(0, 1);
    std::vector<SkinVertex> v;
    for (size_t i = 0; i < triangles; ++i) {
        float cx = px(rng), cy = py(rng), cz = z(rng);
        // The other two corners lie within 24 pixels of the first on each axis, which keeps the
        // triangles small.
        float x1 = cx + d(rng), y1 = cy + d(rng), x2 = cx + d(rng), y2 = cy + d(rng);
        // A negative cross product means the corners run the other way round, and Direct3D culls
        // counterclockwise triangles by default. Swapping two corners gives them one winding:
        // (0,0), (0,10), (10,0) yields -100 and after the swap +100.
        if ((x1 - cx) * (y2 - cy) - (y1 - cy) * (x2 - cx) < 0)
            std::swap(x1, x2), std::swap(y1, y2);
        const float xs[3] = {cx, x1, x2}, ys[3] = {cy, y1, y2}, us[3] = {0, 1, 0}, vs[3] = {0, 0, 1};
        for (int k = 0; k < 3; ++k) {
            // The normal's z is fixed at -1.5, so its length is never zero and it can be
            // normalized. The bones turn only about z, so skinning leaves that component as it is.
            SkinVertex s{xs[k], ys[k], cz, n(rng), n(rng), -1.5f, us[k], vs[k], w(rng), {}};
            // Two bones influence a vertex: the weight belongs to the first, the rest to the
            // second. The other two indices stay 0 and are not read by the shaders.
            s.bones[0] = uint8_t(rng() % kBones), s.bones[1] = uint8_t(rng() % kBones);
            v.push_back(s);
        }
    }
    return v;
}

// Bone b: a small turn about the screen's centre and a shift, as three rows (row vectors: p' = p M).
void Bone(int b, float rows[3][4])
{
    // The fourth column moves the centre back to its place after the turn and adds the shift. Bone
    // 1 has angle 0, so only the shift remains: -0.5 in x and 0.5 in y.
    const float a = 0.01f * float(b - 1), c = std::cos(a), s = std::sin(a);
    const float cx = W / 2.0f, cy = H / 2.0f, dx = float(b) - 1.5f, dy = 1.0f - float(b) * 0.5f;
    const float m[3][4] = {{c, -s, 0, cx - c * cx + s * cy + dx}, {s, c, 0, cy - s * cx - c * cy + dy}, {0, 0, 1, 0}};
    std::memcpy(rows, m, sizeof(m));
}

// The bone index times 3 addresses its first row: bone 2 gives 6, so c16 to c18. Positions and
// normals are transformed by both bones and blended, weight 1 taking the first bone whole. r3 is
// filled with 1 beforehand because the blend writes only xyz and the clip transform needs w = 1.
// Normals use three columns, which leaves the shift out.
const char* kHandVs = "vs_2_0\n"
                      "dcl_position v0\ndcl_normal v1\ndcl_texcoord v2\ndcl_blendweight v3\ndcl_blendindices v4\n"
                      "def c9, 3, 1, 0, 0\n"
                      "mul r0.xy, v4.xy, c9.x\nmova a0.xy, r0.xy\n"
                      "mov r3, c9.y\n"
                      "m4x3 r1.xyz, v0, c[a0.x + 10]\nm4x3 r2.xyz, v0, c[a0.y + 10]\nlrp r3.xyz, v3.x, r1, r2\n"
                      "m4x4 oPos, r3, c0\n"
                      "m3x3 r4.xyz, v1, c[a0.x + 10]\nm3x3 r5.xyz, v1, c[a0.y + 10]\nlrp r6.xyz, v3.x, r4, r5\n"
                      "mov r6.w, c9.z\nmov oT1, r6\nmov oT0, v2\n";
// The light term is clamped to 0..1, scaled by the light colour in c1 and raised by the ambient in
// c2. Only rgb is multiplied, so the texel's alpha passes through.
const char* kHandPs = "ps_2_0\n"
                      "dcl t0.xy\ndcl t1.xyz\ndcl_2d s0\n"
                      "texld r0, t0, s0\nnrm r1, t1\ndp3_sat r2, r1, c0\nmad r2, r2, c1, c2\n"
                      "mul r0.rgb, r0, r2\nmov oC0, r0\n";

// The same two shaders in HLSL, their constants bound where the hand-written ones read them.
const char* kHlslVs = R"(row_major float4x4 ToClip : register(c0);
float4 Bones[12] : register(c10);
struct In { float4 p : POSITION; float3 n : NORMAL; float2 t : TEXCOORD0; float w : BLENDWEIGHT; float4 b : BLENDINDICES; };
struct Out { float4 pos : POSITION; float2 t : TEXCOORD0; float4 n : TEXCOORD1; };
float3 Rows4(int i, float4 q) { return float3(dot(q, Bones[i]), dot(q, Bones[i + 1]), dot(q, Bones[i + 2])); }
float3 Rows3(int i, float3 q) { return float3(dot(q, Bones[i].xyz), dot(q, Bones[i + 1].xyz), dot(q, Bones[i + 2].xyz)); }
Out VS(In v)
{
    Out o;
    int i = v.b.x * 3, j = v.b.y * 3;
    float4 sp = float4(lerp(Rows4(j, v.p), Rows4(i, v.p), v.w), 1);
    o.pos = mul(ToClip, sp);
    o.n = float4(lerp(Rows3(j, v.n), Rows3(i, v.n), v.w), 0);
    o.t = v.t;
    return o;
}
)";
// The compound assignment multiplies the texel by the whole sum of light and ambient, the same
// result as the mad followed by mul in the assembly.
const char* kHlslPs = R"(float4 Light : register(c0);
float4 LightColor : register(c1);
float4 Ambient : register(c2);
sampler2D Diffuse : register(s0);
float4 PS(float2 t : TEXCOORD0, float3 n : TEXCOORD1) : COLOR
{
    float4 c = tex2D(Diffuse, t);
    c.rgb *= saturate(dot(normalize(n), Light.xyz)) * LightColor.rgb + Ambient.rgb;
    return c;
}
)";

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A failure prints the diagnostics and ends the program, so callers always get usable code.
std::vector<DWORD> Assemble(const char* text)
{
    std::vector<DWORD> code;
    ShaderDiagnostics diag;
    if (!AssembleShaderText(text, code, diag)) {
        std::fprintf(stderr, "%s", diag.text.c_str());
        std::exit(1);
    }
    return code;
}

std::vector<DWORD> Compile(const char* text, const char* entry, const char* profile)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    // The message buffer may be null even on failure, hence the fallback text, and it may be set
    // on success, hence the checked release further down.
    if (FAILED(D3DXCompileShader(text, UINT(std::strlen(text)), nullptr, nullptr, entry, profile, 0, &code, &errors,
                                 nullptr))) {
        std::fprintf(stderr, "%s", errors ? static_cast<const char*>(errors->GetBufferPointer()) : "compile failed");
        std::exit(1);
    }
    const DWORD* p = static_cast<const DWORD*>(code->GetBufferPointer());
    // The buffer's size is in bytes, the vector's in DWORDs. The code is copied out so that the
    // buffer can be released here.
    std::vector<DWORD> out(p, p + code->GetBufferSize() / 4);
    code->Release();
    if (errors)
        errors->Release();
    return out;
}

// Counts the entries of the decoded program, not the DWORDs, and gives 0 if the code cannot be
// decoded.
size_t Instructions(const std::vector<DWORD>& code)
{
    Vm::ShaderProgram p;
    return Vm::DecodeShader(code.data(), code.size(), p) ? p.code.size() : 0;
}

// Seconds per frame of the frame through the pair, on one thread.
double Draw(const std::vector<SkinVertex>& frame, const std::vector<DWORD>& vsCode, const std::vector<DWORD>& psCode,
            int reps)
{
    auto window = Win32::CreateWindowRecord(WS_CHILD | WS_VISIBLE, RECT{0, 0, LONG(W), LONG(H)});
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = W, pp.BackBufferHeight = H, pp.BackBufferFormat = D3DFMT_A8R8G8B8, pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD, pp.hDeviceWindow = window.get(), pp.Windowed = TRUE;
    // With an automatic depth buffer Direct3D turns the depth test on, so overlapping triangles
    // hide each other by their z.
    pp.EnableAutoDepthStencil = TRUE, pp.AutoDepthStencilFormat = D3DFMT_D24X8;
    IDirect3DDevice9* dev = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, window.get(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev);
    Rasterizer raster;
    // One thread keeps thread scheduling out of the comparison.
    raster.SetThreads(1);
    SoftDevice(dev)->SetDrawBackend(&raster);
    IDirect3DTexture9* tex = nullptr;
    dev->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
    D3DLOCKED_RECT r;
    tex->LockRect(0, &r, nullptr, 0);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // Squares of 16 texels: (0,0) gives 0 and is grey, (16,0) gives 1 and is white,
            // (16,16) gives 2, whose low bit is 0, and is grey again.
            const uint32_t texel = ((x / 16 + y / 16) & 1) ? 0xFFFFFFFFu : 0xFF808080u; // a checker
            // Rows advance by the locked pitch, which may be larger than 256 * 4 bytes.
            std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, &texel, 4);
        }
    tex->UnlockRect(0);
    dev->SetTexture(0, tex);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // UBYTE4 hands the bone indices to the shader as whole numbers, not scaled to 0..1, as the
    // register arithmetic needs.
    const D3DVERTEXELEMENT9 sd[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                    {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                    {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                    {0, 32, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_BLENDWEIGHT, 0},
                                    {0, 36, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0},
                                    D3DDECL_END};
    IDirect3DVertexDeclaration9* decl = nullptr;
    dev->CreateVertexDeclaration(sd, &decl);
    dev->SetVertexDeclaration(decl);
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    if (FAILED(dev->CreateVertexShader(vsCode.data(), &vs)) || FAILED(dev->CreatePixelShader(psCode.data(), &ps))) {
        std::fprintf(stderr, "shaders refused by the device\n");
        std::exit(1);
    }
    dev->SetVertexShader(vs);
    dev->SetPixelShader(ps);
    // Maps pixels to clip space with y turned over: x = 0 gives -1 and 1280 gives 1, y = 0 gives 1
    // and 720 gives -1. Depth passes unchanged and w stays 1.
    const float toClip[4][4] = {{2.0f / W, 0, 0, -1}, {0, -2.0f / H, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    dev->SetVertexShaderConstantF(0, &toClip[0][0], 4);
    for (int b = 0; b < kBones; ++b) {
        float rows[3][4];
        Bone(b, rows);
        // The stride of 3 and the base of 10 must agree with both vertex shaders; bone 3 lands in
        // c19 to c21.
        dev->SetVertexShaderConstantF(UINT(10 + 3 * b), &rows[0][0], 3);
    }
    // The light vector has a length of about 1 and a negative z like the normals, so most of the
    // lit side faces the viewer.
    const float light[4] = {0.3f, -0.4f, -0.866f, 0}, color[4] = {0.9f, 0.85f, 0.8f, 1}, ambient[4] = {0.15f, 0.15f, 0.2f, 0};
    dev->SetPixelShaderConstantF(0, light, 1);
    dev->SetPixelShaderConstantF(1, color, 1);
    dev->SetPixelShaderConstantF(2, ambient, 1);
    auto draw = [&] {
        // Depth is cleared as well as colour: depth left from the previous frame would reject
        // hidden pixels at once, and later frames would shade less than the first.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
        dev->BeginScene();
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(frame.size() / 3), frame.data(), sizeof(SkinVertex));
        dev->EndScene();
    };
    // One frame is drawn untimed, so first-use costs stay out of the average.
    draw();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i)
        draw();
    const double seconds = Seconds(t0) / reps;
    // Unbinding lets the device drop its references before the objects are released. The device
    // itself goes before the rasterizer, a local object it draws through, leaves scope.
    dev->SetTexture(0, nullptr);
    dev->SetVertexDeclaration(nullptr);
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    vs->Release();
    ps->Release();
    decl->Release();
    tex->Release();
    dev->Release();
    d3d->Release();
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const size_t triangles = argc > 1 ? size_t(std::atol(argv[1])) : 20000;
    const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::vector<SkinVertex> frame = Frame(triangles);
    const std::vector<DWORD> handVs = Assemble(kHandVs), handPs = Assemble(kHandPs);
    auto c0 = std::chrono::steady_clock::now();
    const int compiles = 200;
    std::vector<DWORD> hlslVs, hlslPs;
    // Each round compiles both shaders and replaces the last result, so the average is per pair
    // and the final round's code is the one drawn.
    for (int i = 0; i < compiles; ++i) {
        hlslVs = Compile(kHlslVs, "VS", "vs_2_0");
        hlslPs = Compile(kHlslPs, "PS", "ps_2_0");
    }
    const double compile = Seconds(c0) / compiles;
    // Both calls take the same vertices and repeat count and build their own device, so only the
    // shader code differs.
    const double hand = Draw(frame, handVs, handPs, reps);
    const double hlsl = Draw(frame, hlslVs, hlslPs, reps);
    std::printf("%-36s %12s %14s %14s\n", "skinned, lit frame (1280x720, 1 thread)", "ms/frame", "vs instr.", "ps instr.");
    std::printf("%-36s %12.2f %14zu %14zu\n", "hand-written assembly", hand * 1e3, Instructions(handVs), Instructions(handPs));
    std::printf("%-36s %12.2f %14zu %14zu\n", "compiled from HLSL", hlsl * 1e3, Instructions(hlslVs), Instructions(hlslPs));
    // A ratio above 1 means the compiled pair takes longer per frame than the hand-written one.
    std::printf("compiled / hand-written frame time: %.2f (%zu triangles, %d frames)\n", hlsl / hand, triangles, reps);
    std::printf("compiling the HLSL pair: %.0f us\n", compile * 1e6);
    return 0;
}

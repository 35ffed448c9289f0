// The sample game folder, made with the project's own VScript writer and archive builder.
#include "SampleGame.h"
#include "SampleModels.h"
#include "SampleScreenShaders.h"
#include "SampleTextures.h"

#include "Arkive/Arkive.h"
#include "Kernel/VScriptSave.h"
#include "Platform/win32/SafeSave.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace Zint {

namespace {

// Aliases and folders (relative to the game folder) of the engine configuration.
const std::pair<const char*, const char*> kLocations[] = {
    {"textures", "Textures\\"}, {"shaders", "Shaders\\"}, {"models", "Models\\"},
    {"sounds", "Sounds\\"},     {"scripts", "Scripts\\"},
    // Shader sources named by kind ("vs:Default.vsh", "ps:...") sit with the effects.
    {"vs", "Shaders\\"},         {"ps", "Shaders\\"},
};

// Builds one SurfaceMaterial block per name in the list and returns the serialised tree.
// WriteSampleGame stores the bytes in the archive as Scripts\Surfaces.zintvs; a further surface
// needs just another name here, since its friction and sound path are both derived from the name.
std::string SurfacesFile()
{
    VScriptSave root;
    root.InitRoot();
    for (const char* name : {"default", "stone", "metal", "wood"}) {
        VScriptSave* surface = root.AddBlock("SurfaceMaterial", name);
        // The friction is chosen by the first letter alone: "metal" gets 0.4, while "default",
        // "stone" and "wood" get 0.8. A new name that starts with m, "mud" for instance, would
        // also get 0.4 unless this test is made stricter.
        surface->AddKey("friction")->AddFloat(name[0] == 'm' ? 0.4f : 0.8f);
        // For "wood" this gives "sounds:Steps\wood.wav". The part before the colon is the alias
        // that kLocations maps to the folder Sounds\, so renaming that alias breaks these paths.
        surface->AddKey("sound")->AddString((std::string("sounds:Steps\\") + name + ".wav").c_str());
    }
    return root.ToBytes();
}

// The static physics script: two templates and two materials.
std::string PhysicsFile()
{
    // The calls below build one tree under this root: AddBlock and AddKey return the node just
    // made, so a chain goes one level deeper with each call, and ToBytes at the end serialises the
    // whole of it.
    VScriptSave root;
    root.InitRoot();
    VScriptSave* templates = root.AddBlock("Templates");
    templates->AddBlock("Template", "crate")->AddKey("editor")->AddString("RigidBody");
    // This template is a bare named block with no keys, unlike "crate", which carries an "editor"
    // value.
    templates->AddBlock("Template", "static");
    VScriptSave* materials = root.AddBlock("Materials");
    VScriptSave* wood = materials->AddBlock("Material", "wood");
    wood->AddKey("density")->AddFloat(0.6f);
    wood->AddKey("editor")->AddString("RigidBody");
    materials->AddBlock("Material", "stone")->AddKey("density")->AddFloat(2.5f);
    return root.ToBytes();
}

// The AI anchor types and the fire-point classes.
std::string AnchorsFile()
{
    // The same bytes are used three times: stored in the archive, written loose beside it, and
    // handed out by SampleAnchorsFile. An anchor or fire point added here therefore reaches all
    // three places together.
    VScriptSave root;
    root.InitRoot();
    root.AddBlock("Anchor", "Sit:SIT1")->AddKey("Description")->AddString("Sit down");
    root.AddBlock("Anchor", "Guard:GRD1")->AddKey("Description")->AddString("Stand guard");
    // Cover behind a crate: hidden crouching 8 back from its side, firing standing past its edge.
    VScriptSave* cover = root.AddBlock("FirePoint", "Cover:COVR");
    cover->AddKey("Pistol")->AddBool(false);
    cover->AddKey("MachineGun")->AddBool(false);
    VScriptSave* editor = cover->AddBlock("Editor");
    editor->AddKey("GenerateFirePoint")->AddBool(true);
    // Writes one key with exactly three float values into the Editor block. It captures the editor
    // pointer, so it can be used only after that block has been added.
    const auto vec = [&](const char* key, float x, float y, float z) {
        const float v[3] = {x, y, z};
        editor->AddKey(key)->AddFloats(v, 3);
    };
    vec("GeneratorOffset", -8, 0, 0);
    vec("GeneratorHideOffset", 0, 2, 0);
    vec("GeneratorFireOffset", 0, 5, 14);
    vec("GeneratorPointOffset", 0, 0, 0);
    // The two sector keys hold a low and a high bound in their first two values, here -15 to 15
    // and below -5 to 5. The third value is 0 because the helper writes three floats whatever the
    // key needs.
    vec("GeneratorHideSector", -15, 15, 0);
    vec("GeneratorFireSector", -5, 5, 0);
    editor->AddKey("GeneratorHideTraceDistance")->AddFloat(15);
    editor->AddKey("GeneratorFireTraceDistance")->AddFloat(30);
    editor->AddKey("GeneratorHidePersentLevel")->AddFloat(80);
    editor->AddKey("GeneratorFirePersentLevel")->AddFloat(70);
    return root.ToBytes();
}

// The sample game's shader folder: the effects, the common parameters and the shader sources.
// Shaders.zintvs (the shader list) is written by its own table with the render system's tests.

const char* const kCommonFx = R"(// Program-wide shader parameters of the sample game: the colour of selected objects, the
// material's diffuse map, and what the World's passes feed: the depth bias and point-light depth
// parameters, the shadow map, the point lights' indirection cube, the projector's texture, the
// terrain's shadow map and the reflection map (core textures 0 to 4), the sun's colours and
// direction, the ocean, the screen and camera planes, the terrain's projection, map coordinates and
// compound mask, the skin's ambient and the reflection's power; the terrain's two layers; and the
// lightmap a brush is drawn with (the instance's object texture 0).

float4 SelectionColor = 1.0, 0.5, 0.0, 1.0;
float4 DepthBias = 0.0, 1.0, 0.0, 0.0;
float4 LightParamsQ = 1.0, 1.0, 1.0, 1.0;
float4 SunDirection = 0.0, -1.0, 0.0, 0.0;
float4 CameraPlanes = 1.0, 1500.0, 0.0, 0.0;
float4 ScreenSize = 1.0, 1.0, 0.0, 0.0;
float4 TerrainProj = 0.0, 0.0, 0.0, 0.0;
float4 TerrainMapCoords = 0.0, 0.0, 0.0, 0.0;
float4 HumanSkinAmbient = 0.5, 0.5, 0.5, 1.0;
float4 ReflectionPower = 0.0, 0.0, 0.0, 0.0;
float_array SunColors;
float_array OceanParams;

sampler DiffuseMap = {
    Texture = { slot: Material, index: 0 };
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = LINEAR;
};

sampler ShadowBuffer = {
    Texture = { slot: Core, index: 0 };
    MinFilter = POINT;
    MagFilter = POINT;
    MipFilter = NONE;
    AddressU = BORDER;
    AddressV = BORDER;
};

sampler IndirectionMap = {
    Texture = { slot: Core, index: 1 };
    MinFilter = POINT;
    MagFilter = POINT;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

sampler ProjectorTexture = {
    Texture = { slot: Core, index: 2 };
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

sampler TerrainShadowmap = {
    Texture = { slot: Core, index: 3 };
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

sampler ReflectionMap = {
    Texture = { slot: Core, index: 4 };
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

sampler LightMap = {
    Texture = { slot: Object, index: 0 };
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

sampler CompoundMask = {
    Texture = "textures:white.bmp";
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = NONE;
};

sampler TerrainLayer0 = {
    Texture = { slot: Material, index: 0 };
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = LINEAR;
    AddressU = WRAP;
    AddressV = WRAP;
};

sampler TerrainLayer1 = {
    Texture = { slot: Material, index: 1 };
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = LINEAR;
    AddressU = WRAP;
    AddressV = WRAP;
};
)";

// The file is loaded in two forms. Without SHADER_LIGHTMAP it declares a condition shader that
// names this same file with the define set; with it, that declaration is skipped, so the loading
// does not recurse. Stage and constant numbers must match the registers in the shader sources: the
// lightmap is stage 1 in Default but stage 2 in ShadowReceiver, where stage 1 holds the shadow
// map, and c20 to c23 are the light's values in Receiver.psh.
const char* const kDefaultFx = R"(// The default effect of the sample game: lit by the HLSL pair, selected objects drawn in the
// selection colour by the assembly pixel shader. The casters' depth for the shadow maps, the
// receivers of the sun's and the point lights' shadows, the projector passes (without and with
// shadow) and the baked shadow-mask pass have render states of their own. Loaded with
// SHADER_LIGHTMAP (a brush drawn with its lightmap), the opaque and the receiver states also multiply
// by the lightmap at the second texture coordinates.

#ifdef SHADER_LIGHTMAP
renderstate Default = {
    pass = {
        CULLMODE = CCW;
        Texture[0] = DiffuseMap;
        Texture[1] = LightMap;
        VertexShader = "shaders:DefaultLightmap.vsh", ver: 2.0;
        PixelShader = "shaders:DefaultLightmap.psh", ver: 2.0, diffuse: 1;
    };
};
#else
shader condition = "shaders:Default.fx", SHADER_LIGHTMAP;

renderstate Default = {
    pass = {
        CULLMODE = CCW;
        Texture[0] = DiffuseMap;
        VertexShader = "shaders:Default.vsh", ver: 2.0;
        PixelShader = "shaders:Default.psh", ver: 2.0, diffuse: 1;
    };
};
#endif

renderstate RenderSelected = {
    pass = {
        CULLMODE = NONE;
        PixelShaderConstant[0] = SelectionColor;
        VertexShader = "shaders:Default.vsh", ver: 2.0;
        PixelShader = "shaders:Selected.psa", ver: 1.1;
    };
};

renderstate RenderShadowMap = {
    pass = {
        VertexShader = "shaders:ShadowDepth.vsh", ver: 3.0;
        PixelShader = "shaders:ShadowDepth.psh", ver: 3.0;
    };
};

renderstate ShadowReceiver = {
    condition = { shadows = TRUE; };
    pass = {
        CULLMODE = CCW;
        Texture[0] = DiffuseMap;
        Texture[1] = ShadowBuffer;
#ifdef SHADER_LIGHTMAP
        Texture[2] = LightMap;
#endif
        PixelShaderConstant[20] = Light_Attenuation;
        PixelShaderConstant[21] = Light_Diffuse;
        PixelShaderConstant[22] = DepthBias;
        PixelShaderConstant[23] = LightParamsQ;
#ifdef SHADER_LIGHTMAP
        VertexShader = "shaders:ReceiverLightmap.vsh", ver: 3.0;
        PixelShader = "shaders:ReceiverLightmap.psh", ver: 3.0;
#else
        VertexShader = "shaders:Receiver.vsh", ver: 3.0;
        PixelShader = "shaders:Receiver.psh", ver: 3.0;
#endif
    };
};

renderstate ProjectorLit = {
    condition = { lightpass = TRUE; projectorlights = 1; };
    pass = {
        CULLMODE = CCW;
        Texture[0] = DiffuseMap;
        Texture[1] = ShadowBuffer;
        Texture[2] = ProjectorTexture;
        PixelShaderConstant[21] = Light_Diffuse;
        VertexShader = "shaders:Projector.vsh", ver: 3.0;
        PixelShader = "shaders:ProjectorLit.psh", ver: 3.0;
    };
};

renderstate ProjectorShadowed = {
    condition = { lightpass = TRUE; projectorlights = 1; shadows = TRUE; };
    pass = {
        CULLMODE = CCW;
        Texture[0] = DiffuseMap;
        Texture[1] = ShadowBuffer;
        Texture[2] = ProjectorTexture;
        PixelShaderConstant[21] = Light_Diffuse;
        PixelShaderConstant[22] = DepthBias;
        VertexShader = "shaders:Projector.vsh", ver: 3.0;
        PixelShader = "shaders:ProjectorShadowed.psh", ver: 3.0;
    };
};

renderstate ShadowMask = {
    condition = { shadowmask = TRUE; };
    pass = {
        CULLMODE = CCW;
        Texture[0] = DiffuseMap;
        PixelShaderConstant[20] = Light_Attenuation;
        PixelShaderConstant[21] = Light_Diffuse;
        VertexShader = "shaders:ShadowMask.vsh", ver: 3.0;
        PixelShader = "shaders:ShadowMask.psh", ver: 3.0;
    };
};
)";

// WriteSampleShaders writes this source twice: as it stands for Default.vsh, and with LIGHTMAPPED
// defined for DefaultLightmap.vsh. The matrix stands on the right of mul, so positions are row
// vectors. The outputs must keep the semantics that kDefaultPsh takes as input, with the lightmap
// coordinates in TEXCOORD1 in both.
const char* const kDefaultVsh = R"(// Default vertex shader of the sample game: position by the world-view-projection, the material
// colour and the first texture coordinates. <version: vs_2_0>
// With LIGHTMAPPED also the lightmap coordinates (second texture coordinates).

float4x4 TWorldViewProjection;
float4 TDiffuseColor;

struct VS_OUTPUT {
    float4 pos : POSITION;
    float4 color : COLOR0;
    float2 uv : TEXCOORD0;
#ifdef LIGHTMAPPED
    float2 lightmap : TEXCOORD1;
#endif
};

#ifdef LIGHTMAPPED
VS_OUTPUT VS(float4 pos : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0, float2 lightmap : TEXCOORD1)
#else
VS_OUTPUT VS(float4 pos : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)
#endif
{
    VS_OUTPUT o;
    o.pos = mul(pos, TWorldViewProjection);
    o.color = TDiffuseColor;
    o.uv = uv;
#ifdef LIGHTMAPPED
    o.lightmap = lightmap;
#endif
    return o;
}
)";

// The lightmap scales the colour but leaves alpha as it was. With a texel of 0.8, a vertex colour
// of 0.5, Color0 at 1 and a lightmap value of 0.5, the result is 0.8 * 0.5 * 0.5 = 0.2, and alpha
// is still texel times vertex colour times Color0. The samplers s0 and s1 are the stages
// Texture[0] and Texture[1] of the Default state in kDefaultFx.
const char* const kDefaultPsh = R"(// Default pixel shader of the sample game: the diffuse map times the vertex colour, tinted by
// Color0. <version: ps_2_0>
// With LIGHTMAPPED also times the brush's lightmap.

float4 Color0 : register(c0);
sampler2D DiffuseMap : register(s0);
#ifdef LIGHTMAPPED
sampler2D LightMap : register(s1);

float4 PS(float4 color : COLOR0, float2 uv : TEXCOORD0, float2 lightmap : TEXCOORD1) : COLOR
{
    float4 lit = tex2D(DiffuseMap, uv) * color * Color0;
    return float4(lit.rgb * tex2D(LightMap, lightmap).rgb, lit.a);
}
#else

float4 PS(float4 color : COLOR0, float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(DiffuseMap, uv) * color * Color0;
}
#endif
)";

// In shader assembly the version instruction has to come before the other instructions, and
// comments start with a semicolon. The RenderSelected state fills c0 through
// PixelShaderConstant[0] and pairs this shader with Default.vsh, whose colour and texture
// coordinates go unread here.
const char* const kSelectedPsa = R"(ps_1_1
; The selection colour of constant c0, no texture.
mov r0, c0
)";

// Depth and w travel as two separate values, and the pixel shader divides them. Dividing here
// would give wrong depths inside large triangles, because z / w does not survive the
// perspective-correct interpolation of texture coordinates. The copy is also needed because a
// ps_3_0 shader cannot read the POSITION output.
const char* const kShadowDepthVsh = R"(// <version: vs_3_0>
// Shadow-map vertex shader of the sample game: the caster's position from the light's camera and
// its depth for the pixel shader.

float4x4 TWorldViewProjection;

struct VS_OUTPUT {
    float4 pos : POSITION;
    float2 depth : TEXCOORD0;
};

VS_OUTPUT VS(float4 pos : POSITION)
{
    VS_OUTPUT o;
    o.pos = mul(pos, TWorldViewProjection);
    o.depth = o.pos.zw;
    return o;
}
)";

// The input holds z in x and w in y, so z = 5 and w = 10 store a depth of 0.5. The receivers read
// the red channel; repeating the value in green and blue does not affect them.
const char* const kShadowDepthPsh = R"(// <version: ps_3_0>
// Shadow-map pixel shader of the sample game: the caster's depth in every channel.

float4 PS(float2 depth : TEXCOORD0) : COLOR
{
    float z = depth.x / depth.y;
    return float4(z, z, z, 1);
}
)";

const char* const kReceiverVsh = R"(// <version: vs_3_0>
// Shadow receiver vertex shader of the sample game: the position, the group colour (the ambient of
// the opaque pass), the texture coordinates, the world position, the
// position in the shadow map (first projector transform) and the distances to the cascade's two
// planes (second projector transform).

float4x4 TWorldViewProjection;
float4 TWorld[3];
float4x4 TProjectmapID1;
float4x4 TProjectmapID2;
float4 TAmbientColor;

struct VS_OUTPUT {
    float4 pos : POSITION;
    float4 color : COLOR0;
    float2 uv : TEXCOORD0;
    float3 world : TEXCOORD1;
    float4 shadow : TEXCOORD2;
    float4 planes : TEXCOORD3;
#ifdef LIGHTMAPPED
    float2 lightmap : TEXCOORD4;
#endif
};

#ifdef LIGHTMAPPED
VS_OUTPUT VS(float4 pos : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0, float2 lightmap : TEXCOORD1)
#else
VS_OUTPUT VS(float4 pos : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)
#endif
{
    VS_OUTPUT o;
    o.pos = mul(pos, TWorldViewProjection);
    o.color = TAmbientColor;
    o.uv = uv;
    o.world = float3(dot(pos, TWorld[0]), dot(pos, TWorld[1]), dot(pos, TWorld[2]));
    o.shadow = mul(pos, TProjectmapID1);
    o.planes = mul(pos, TProjectmapID2);
#ifdef LIGHTMAPPED
    o.lightmap = lightmap;
#endif
    return o;
}
)";

// One shader serves both kinds of light; LightColour.w above zero selects the point light. The
// atlas has a column per axis and a row per sign, positive on top. For d = (3, 1, -2) the x axis
// is largest, so v = (2, 1, 3) and the cell is (0, 0); ndc is (0.656, 0.328) and the texel about
// (424, 172). On equal lengths x wins over y, and y over z. The factor 0.98442 keeps lookups about
// four texels inside a cell's edge, so neighbouring faces are not read.
const char* const kReceiverPsh = R"(// <version: ps_3_0>
// Shadow receiver pixel shader of the sample game. The sun (no inverse radius in LightColour.w):
// the diffuse map times the group colour, darkened to half where the cascade's shadow map holds a
// nearer caster. A point light (its additive pass): the diffuse map times the light's colour,
// faded with the distance and dark where its cube face in the shadow atlas holds a nearer caster.
// With LIGHTMAPPED the sun's share is multiplied by the brush's lightmap.

float4 LightPosition : register(c20);
float4 LightColour : register(c21);
float4 DepthBias : register(c22);
float4 LightParamsQ : register(c23);
sampler2D DiffuseMap : register(s0);
sampler2D ShadowBuffer : register(s1);
#ifdef LIGHTMAPPED
sampler2D LightMap : register(s2);

float4 PS(float4 color : COLOR0, float2 uv : TEXCOORD0, float3 world : TEXCOORD1, float4 shadow : TEXCOORD2,
          float4 planes : TEXCOORD3, float2 lightmap : TEXCOORD4) : COLOR
#else
float4 PS(float4 color : COLOR0, float2 uv : TEXCOORD0, float3 world : TEXCOORD1, float4 shadow : TEXCOORD2,
          float4 planes : TEXCOORD3) : COLOR
#endif
{
    clip(min(planes.x, planes.y));
    float4 base = tex2D(DiffuseMap, uv);
    float isPoint = step(0.000001, LightColour.w);

    float w = shadow.w + (1 - step(0.000001, abs(shadow.w)));
    float2 suv = shadow.xy / w;
    float inside = step(0, suv.x) * step(suv.x, 1) * step(0, suv.y) * step(suv.y, 1);
    float stored = tex2D(ShadowBuffer, suv).r * DepthBias.y + DepthBias.z;
    float sunLit = 1 - inside * step(stored, shadow.z / w);

    // The cube face of the direction from the light, and its cell in the 1536 x 1024 atlas.
    float3 d = world - LightPosition.xyz;
    float falloff = saturate(1 - length(d) * LightColour.w);
    float3 a = abs(d);
    float wx = step(a.y, a.x) * step(a.z, a.x);
    float wy = (1 - wx) * step(a.z, a.y);
    float wz = 1 - wx - wy;
    float3 s = step(0, d);
    float3 v = wx * lerp(float3(d.z, d.y, -d.x), float3(-d.z, d.y, d.x), s.x)
             + wy * lerp(float3(d.x, d.z, -d.y), float3(d.x, -d.z, d.y), s.y)
             + wz * lerp(float3(-d.x, d.y, -d.z), d, s.z);
    float vz = max(v.z, 0.001);
    float2 ndc = v.xy * 0.98442 / vz;
    float2 cell = float2(wy + 2 * wz, wx * (1 - s.x) + wy * (1 - s.y) + wz * (1 - s.z)) * 512;
    float2 texel = cell + float2(0.5 + 0.5 * ndc.x, 0.5 - 0.5 * ndc.y) * 512;
    float pointStored = tex2D(ShadowBuffer, texel / float2(1536, 1024)).r;
    float pointLit = 1 - step(pointStored + 0.002, LightParamsQ.x - LightParamsQ.y / vz);

    float3 sun = base.rgb * color.rgb * (0.5 + 0.5 * sunLit);
#ifdef LIGHTMAPPED
    sun *= tex2D(LightMap, lightmap).rgb;
#endif
    float3 lamp = base.rgb * LightColour.rgb * falloff * pointLit;
    return float4(lerp(sun, lamp, isPoint), base.a);
}
)";

// The two projector transforms mean something else here than in Receiver.vsh. There the first
// leads into the shadow map and the second gives plane distances; here the first leads into the
// projector's texture and the second into its shadow map. Both positions are output for both pixel
// shaders, although ProjectorLit.psh has no use for the second.
const char* const kProjectorVsh = R"(// <version: vs_3_0>
// Projector vertex shader of the sample game: the position, the texture coordinates, the position in the projector's
// texture (first projector transform) and in its shadow map (second).

float4x4 TWorldViewProjection;
float4x4 TProjectmapID1;
float4x4 TProjectmapID2;

struct VS_OUTPUT {
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
    float4 proj : TEXCOORD1;
    float4 shadow : TEXCOORD2;
};

VS_OUTPUT VS(float4 pos : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)
{
    VS_OUTPUT o;
    o.pos = mul(pos, TWorldViewProjection);
    o.uv = uv;
    o.proj = mul(pos, TProjectmapID1);
    o.shadow = mul(pos, TProjectmapID2);
    return o;
}
)";

// The projector's pixel shader; with SHADOWED defined it is dark where its shadow map holds a nearer
// caster.
const char* const kProjectorPshBody = R"(
float4 LightColour : register(c21);
float4 DepthBias : register(c22);
sampler2D DiffuseMap : register(s0);
sampler2D ShadowBuffer : register(s1);
sampler2D ProjectorTexture : register(s2);

float4 PS(float2 uv : TEXCOORD0, float4 proj : TEXCOORD1, float4 shadow : TEXCOORD2) : COLOR
{
    float4 base = tex2D(DiffuseMap, uv);
    float w = max(proj.w, 0.000001);
    float2 puv = proj.xy / w;
    float inside = step(0, puv.x) * step(puv.x, 1) * step(0, puv.y) * step(puv.y, 1) * step(0.000001, proj.w);
    float lit = 1;
#ifdef SHADOWED
    float sw = max(shadow.w, 0.000001);
    lit = step(shadow.z / sw - 0.002 - DepthBias.z, tex2D(ShadowBuffer, shadow.xy / sw).r);
#endif
    return float4(base.rgb * tex2D(ProjectorTexture, puv).rgb * LightColour.rgb * inside * lit, 1);
}
)";

// This shader takes the second texture coordinates unconditionally, unlike the default and
// receiver sources, so the meshes drawn with it must supply TEXCOORD1. The world position is made
// as in Receiver.vsh and serves the distance fade in the pixel shader.
const char* const kShadowMaskVsh = R"(// <version: vs_3_0>
// Shadow-mask vertex shader of the sample game: the position, the texture coordinates, the lightmap coordinates
// (second texture coordinates) and the world position.

float4x4 TWorldViewProjection;
float4 TWorld[3];

struct VS_OUTPUT {
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
    float2 lightmap : TEXCOORD1;
    float3 world : TEXCOORD2;
};

VS_OUTPUT VS(float4 pos : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0, float2 lightmap : TEXCOORD1)
{
    VS_OUTPUT o;
    o.pos = mul(pos, TWorldViewProjection);
    o.uv = uv;
    o.lightmap = lightmap;
    o.world = float3(dot(pos, TWorld[0]), dot(pos, TWorld[1]), dot(pos, TWorld[2]));
    return o;
}
)";

// The dot product picks one light's channel out of the four in the mask: a mask of (0.2, 0.9, 0,
// 0) with ChannelMask (0, 1, 0, 0) gives 0.9. The fade uses the inverse radius in LightColour.w,
// so with a radius of 10 (w = 0.1) a point 4 away gets 1 - 0.4 = 0.6, and saturate holds it at 0
// beyond the radius. ChannelMask has no fixed register here, unlike the two light constants.
const char* const kShadowMaskPsh = R"(// <version: ps_3_0>
// Shadow-mask pixel shader of the sample game: one light's colour, faded with the distance and
// darkened by the channel of its baked mask.

float4 LightPosition : register(c20);
float4 LightColour : register(c21);
float4 ChannelMask;
sampler2D DiffuseMap : register(s0);
sampler2D LightShadowMaskSampler : register(s3);

float4 PS(float2 uv : TEXCOORD0, float2 lightmap : TEXCOORD1, float3 world : TEXCOORD2) : COLOR
{
    float4 base = tex2D(DiffuseMap, uv);
    float falloff = saturate(1 - length(world - LightPosition.xyz) * LightColour.w);
    float mask = dot(tex2D(LightShadowMaskSampler, lightmap), ChannelMask);
    return float4(base.rgb * LightColour.rgb * falloff * mask, 1);
}
)";

// The states differ mainly in their conditions. DefaultLayers and DefaultLayersLightmap bind the
// same textures and shaders, and the second adds just the detail condition. The second layer moves
// between stages: it is stage 1 in the two layer states but stage 2 in ShadowReceiverLayers, where
// stage 1 holds the shadow map, and TerrainLayers.psh and TerrainReceiverLayers.psh declare their
// samplers to match.
const char* const kTerrainFx = R"(// The terrain effect of the sample game: the lit vertex colours, or with texture layers the two
// layers of a face's material blended by the vertex alpha under them; and the receivers of the sun's
// cascades (the terrain's receiver variants, with and without texture layers) darkened where the
// cascade's shadow map holds a nearer caster.

renderstate Default = {
    pass = {
        CULLMODE = NONE;
        VertexShader = "shaders:Terrain.vsh", ver: 2.0;
        PixelShader = "shaders:Terrain.psh", ver: 2.0;
    };
};

renderstate DefaultLayers = {
    condition = { dirlights = 1; bump = TRUE; };
    pass = {
        CULLMODE = NONE;
        Texture[0] = TerrainLayer0;
        Texture[1] = TerrainLayer1;
        VertexShader = "shaders:TerrainLayers.vsh", ver: 2.0;
        PixelShader = "shaders:TerrainLayers.psh", ver: 2.0;
    };
};

renderstate DefaultLayersLightmap = {
    condition = { dirlights = 1; bump = TRUE; detail = TRUE; };
    pass = {
        CULLMODE = NONE;
        Texture[0] = TerrainLayer0;
        Texture[1] = TerrainLayer1;
        VertexShader = "shaders:TerrainLayers.vsh", ver: 2.0;
        PixelShader = "shaders:TerrainLayers.psh", ver: 2.0;
    };
};

renderstate ShadowReceiver = {
    condition = { shadows = TRUE; dirlights = 1; };
    pass = {
        CULLMODE = NONE;
        Texture[1] = ShadowBuffer;
        PixelShaderConstant[22] = DepthBias;
        VertexShader = "shaders:TerrainReceiver.vsh", ver: 3.0;
        PixelShader = "shaders:TerrainReceiver.psh", ver: 3.0;
    };
};

renderstate ShadowReceiverLayers = {
    condition = { shadows = TRUE; dirlights = 1; bump = TRUE; };
    pass = {
        CULLMODE = NONE;
        Texture[0] = TerrainLayer0;
        Texture[1] = ShadowBuffer;
        Texture[2] = TerrainLayer1;
        PixelShaderConstant[22] = DepthBias;
        VertexShader = "shaders:TerrainReceiver.vsh", ver: 3.0;
        PixelShader = "shaders:TerrainReceiverLayers.psh", ver: 3.0;
    };
};
)";

// The fixed direction has a length of about 1, so the dot product needs no normalising. A normal
// pointing straight up gives 0.8 and a brightness of 0.35 + 0.65 * 0.8 = 0.87; one facing away
// gets the floor of 0.35. Fog is 1 near the camera and falls to 0 at TFogParameters.y: with y =
// 1000 and z = 0.002, a distance of 600 gives 0.8. The distance uses the untransformed position,
// so vertices and camera must share one space. The other two terrain vertex shaders repeat the
// lighting formula and have to change with it.
const char* const kTerrainVsh = R"(// Terrain vertex shader of the sample game: position by the world-view-projection, the vertex colour
// lit by a fixed sky direction and tinted by the ambient colour of the terrain, and the fog factor
// from the distance to the camera. <version: vs_2_0>

float4x4 TWorldViewProjection;
float4 TAmbientColor;
float4 TFogParameters;
float4 TCameraPosition;

struct VS_OUTPUT {
    float4 pos : POSITION;
    float4 color : COLOR0;
    float fog : FOG;
};

VS_OUTPUT VS(float4 pos : POSITION, float3 normal : NORMAL, float4 color : COLOR0, float2 uv : TEXCOORD0)
{
    VS_OUTPUT o;
    o.pos = mul(pos, TWorldViewProjection);
    float light = max(dot(normal, float3(0.4, 0.8, 0.45)), 0.0);
    o.color = color * TAmbientColor * (0.35 + 0.65 * light);
    o.color.a = 1.0;
    float distance = length(pos.xyz - TCameraPosition.xyz);
    o.fog = saturate((TFogParameters.y - distance) * TFogParameters.z);
    return o;
}
)";

// The fog factor of the vertex shader is not read here. With pixel shaders below version 3.0,
// Direct3D blends the fog in after the shader has run, when fog is switched on.
const char* const kTerrainPsh = R"(// Terrain pixel shader of the sample game: the lit vertex colour. <version: ps_2_0>

float4 PS(float4 color : COLOR0) : COLOR
{
    return color;
}
)";

const char* const kTerrainReceiverVsh = R"(// <version: vs_3_0>
// Terrain receiver vertex shader of the sample game: the lit vertex colour as Terrain.vsh makes it,
// the position in the cascade's shadow map (first projector transform) and the distances to the
// cascade's two planes (second projector transform).

float4x4 TWorldViewProjection;
float4 TAmbientColor;
float4x4 TProjectmapID1;
float4x4 TProjectmapID2;

struct VS_OUTPUT {
    float4 pos : POSITION;
    float4 color : COLOR0;
    float4 shadow : TEXCOORD0;
    float4 planes : TEXCOORD1;
    float2 uv : TEXCOORD2;
};

VS_OUTPUT VS(float4 pos : POSITION, float3 normal : NORMAL, float4 color : COLOR0, float2 uv : TEXCOORD0)
{
    VS_OUTPUT o;
    o.pos = mul(pos, TWorldViewProjection);
    float light = max(dot(normal, float3(0.4, 0.8, 0.45)), 0.0);
    o.color.rgb = color.rgb * TAmbientColor.rgb * (0.35 + 0.65 * light);
    o.color.a = color.a;
    o.shadow = mul(pos, TProjectmapID1);
    o.planes = mul(pos, TProjectmapID2);
    o.uv = uv;
    return o;
}
)";

// When shadow.w is 0 the guard turns the divisor into 1, which avoids a division by zero. Outside
// the map, inside is 0 and the pixel counts as lit. A depth equal to the stored one counts as
// shadowed, so the bias has to lift the stored value: with 0.400 stored, DepthBias.y = 1 and z =
// 0.002 the limit is 0.402, so a depth of 0.401 is lit and 0.5 is in shadow. A shadowed pixel
// keeps half its brightness.
const char* const kTerrainReceiverPsh = R"(// <version: ps_3_0>
// Terrain receiver pixel shader of the sample game: the lit vertex colour, half as bright where the
// cascade's shadow map holds a nearer caster; pixels behind either of the cascade's planes are
// discarded.

float4 DepthBias : register(c22);
sampler2D ShadowBuffer : register(s1);

float4 PS(float4 color : COLOR0, float4 shadow : TEXCOORD0, float4 planes : TEXCOORD1) : COLOR
{
    clip(min(planes.x, planes.y));
    float w = shadow.w + (1 - step(0.000001, abs(shadow.w)));
    float2 suv = shadow.xy / w;
    float inside = step(0, suv.x) * step(suv.x, 1) * step(0, suv.y) * step(suv.y, 1);
    float stored = tex2D(ShadowBuffer, suv).r * DepthBias.y + DepthBias.z;
    float lit = 1 - inside * step(stored, shadow.z / w);
    return float4(color.rgb * (0.5 + 0.5 * lit), 1);
}
)";

// Alpha passes through untouched because it is a blend weight here and not an opacity; lighting it
// like the colour would shift the mix of the two layers on slopes. The colour and fog formulas are
// those of Terrain.vsh.
const char* const kTerrainLayersVsh = R"(// Terrain layer vertex shader of the sample game: the vertex colour lit as Terrain.vsh lights it
// (its alpha kept, the weight of the first layer), the layers' texture coordinates and the fog.
// <version: vs_2_0>

float4x4 TWorldViewProjection;
float4 TAmbientColor;
float4 TFogParameters;
float4 TCameraPosition;

struct VS_OUTPUT {
    float4 pos : POSITION;
    float4 color : COLOR0;
    float2 uv : TEXCOORD0;
    float fog : FOG;
};

VS_OUTPUT VS(float4 pos : POSITION, float3 normal : NORMAL, float4 color : COLOR0, float2 uv : TEXCOORD0)
{
    VS_OUTPUT o;
    o.pos = mul(pos, TWorldViewProjection);
    float light = max(dot(normal, float3(0.4, 0.8, 0.45)), 0.0);
    o.color.rgb = color.rgb * TAmbientColor.rgb * (0.35 + 0.65 * light);
    o.color.a = color.a;
    o.uv = uv;
    float distance = length(pos.xyz - TCameraPosition.xyz);
    o.fog = saturate((TFogParameters.y - distance) * TFogParameters.z);
    return o;
}
)";

// The first argument of lerp is the second layer, so alpha 1 shows just TerrainLayer0 and alpha 0
// just TerrainLayer1. With 0.8 in the first layer, 0.4 in the second and alpha 0.25, the mix is
// 0.4 + 0.25 * 0.4 = 0.5. Because of the doubling, a lit vertex colour of 0.5 leaves that mix
// unchanged, and brighter vertices raise it.
const char* const kTerrainLayersPsh = R"(// Terrain layer pixel shader of the sample game: the second layer under the first by the vertex
// alpha, times twice the lit vertex colour. <version: ps_2_0>

sampler2D TerrainLayer0 : register(s0);
sampler2D TerrainLayer1 : register(s1);

float4 PS(float4 color : COLOR0, float2 uv : TEXCOORD0) : COLOR
{
    float3 layers = lerp(tex2D(TerrainLayer1, uv).rgb, tex2D(TerrainLayer0, uv).rgb, color.a);
    return float4(layers * color.rgb * 2, 1);
}
)";

// This joins the shadow test of TerrainReceiver.psh with the blend of TerrainLayers.psh, so a
// change to either formula has to be repeated here or the terrain changes its look between passes.
// A blended value of 0.5 comes out as 0.25 in shadow. The second layer is read from s2 because the
// shadow map takes s1.
const char* const kTerrainReceiverLayersPsh = R"(// <version: ps_3_0>
// Terrain receiver pixel shader of the sample game with texture layers: the layers as
// TerrainLayers.psh blends them, half as bright where the cascade's shadow map holds a nearer caster;
// pixels behind either of the cascade's planes are discarded.

float4 DepthBias : register(c22);
sampler2D TerrainLayer0 : register(s0);
sampler2D ShadowBuffer : register(s1);
sampler2D TerrainLayer1 : register(s2);

float4 PS(float4 color : COLOR0, float4 shadow : TEXCOORD0, float4 planes : TEXCOORD1, float2 uv : TEXCOORD2) : COLOR
{
    clip(min(planes.x, planes.y));
    float w = shadow.w + (1 - step(0.000001, abs(shadow.w)));
    float2 suv = shadow.xy / w;
    float inside = step(0, suv.x) * step(suv.x, 1) * step(0, suv.y) * step(suv.y, 1);
    float stored = tex2D(ShadowBuffer, suv).r * DepthBias.y + DepthBias.z;
    float lit = 1 - inside * step(stored, shadow.z / w);
    float3 layers = lerp(tex2D(TerrainLayer1, uv).rgb, tex2D(TerrainLayer0, uv).rgb, color.a);
    return float4(layers * color.rgb * 2 * (0.5 + 0.5 * lit), 1);
}
)";

// WriteSampleShaders writes this text beside the shaders as README.txt. It repeats stage numbers,
// registers and semantics by hand, so a change to a shader or an effect above has to be carried
// over here as well.
const char* const kShadersReadme = R"(Shaders of the sample game ("shaders:" is this folder). Written by make_sample_game
(samples/generator/SampleGame.cpp), except the shader list.

Shaders.zintvs  the shader list: block "shaders", one "shader" key per alias (alias, description file)
                and the key "common" naming the common parameter file. Written by the table in
                QuorinEditor/RenderSystem/Shaders/tests/ShaderStartup_test.cpp (run it with ZINT_WRITE_SAMPLES=1).
Common.fx       the common parameter file: program-wide samplers and parameters. Besides SelectionColor and
                DiffuseMap it declares what the World's passes feed: the vectors DepthBias, LightParamsQ,
                SunDirection, CameraPlanes, ScreenSize, TerrainProj, TerrainMapCoords, HumanSkinAmbient and
                ReflectionPower, the arrays SunColors and OceanParams, the core textures ShadowBuffer (0),
                IndirectionMap (1), ProjectorTexture (2), TerrainShadowmap (3) and ReflectionMap (4), the
                terrain's CompoundMask (the plain white textures:white.bmp until a lightmap takes its
                place), the terrain's two layers TerrainLayer0 and TerrainLayer1 (material textures 0
                and 1) and LightMap (object texture 0: the lightmap a brush is drawn with).
Default.fx      the effect of the alias "default": render state "Default" draws with the HLSL pair
                below, the special render state "RenderSelected" with the assembly pixel shader, the
                special render state "RenderShadowMap" the casters' depth into the shadow maps. Render
                states by condition: "ShadowReceiver" (shadows) the receivers of the sun's cascades and of
                the shadowed point lights, "ProjectorLit" (light pass, one projector) and
                "ProjectorShadowed" (the same with shadows) what a projector lights, "ShadowMask"
                (shadow mask) the lights a brush's baked shadow masks stand in for. Its condition
                shader SHADER_LIGHTMAP is this file again with that name defined: brushes queued with a
                lightmap draw "Default" with DefaultLightmap.vsh and .psh and "ShadowReceiver" with
                ReceiverLightmap.vsh and .psh.
Terrain.fx      the effect of the alias "Terrain" (g_terrain_shaderid): render state "Default" draws
                the terrain's vertex colours with Terrain.vsh and Terrain.psh, "DefaultLayers" (one
                directional light, texture layers) its layers with TerrainLayers.vsh and .psh, and
                "DefaultLayersLightmap" the same once the terrain has a lightmap;
                "ShadowReceiver" (shadows, one directional light: the terrain's receiver variant) and
                "ShadowReceiverLayers" (the same with texture layers) the terrain's receivers of the
                sun's cascades with TerrainReceiver.vsh and TerrainReceiver.psh or
                TerrainReceiverLayers.psh.

Shader source files (name, kind, entry point, what the effect binds):
Default.vsh  HLSL vertex shader, entry "VS", "<version: vs_2_0>"; constants TWorldViewProjection
             (float4x4) and TDiffuseColor (float4); input POSITION, NORMAL, TEXCOORD0; output POSITION,
             COLOR0, TEXCOORD0.
Default.psh  HLSL pixel shader, entry "PS", "<version: ps_2_0>"; sampler DiffuseMap (s0, texture stage
             0, the material's texture 0) and constant Color0 (float4, c0, uploaded by the draw loop);
             input COLOR0, TEXCOORD0; output COLOR.
DefaultLightmap.vsh, DefaultLightmap.psh  the default pair with "#define LIGHTMAPPED 1": input TEXCOORD1
             (the lightmap coordinates) passed on as TEXCOORD1; sampler LightMap (s1) multiplies the colour.
Selected.psa assembly pixel shader ps_1_1: the colour of constant c0 (the pass sets c0 from the common
             parameter SelectionColor), no texture.
ShadowDepth.vsh, ShadowDepth.psh  vs_3_0 / ps_3_0: the caster's depth (z / w) in every channel.
Receiver.vsh, Receiver.psh  vs_3_0 / ps_3_0: stages DiffuseMap (s0) and ShadowBuffer (s1); pixel constants
             c20 the light's world position, c21 its colour (inverse radius in w; none for the sun),
             c22 DepthBias, c23 LightParamsQ; TProjectmapID1 the shadow-map position, TProjectmapID2
             the cascade's two plane distances (pixels behind either are discarded); TAmbientColor the
             group colour. The sun: the diffuse map times the group colour, half as bright in shadow;
             a point light adds the diffuse map times its colour, faded with the distance and dark
             where its cube face in the shadow atlas holds a nearer caster.
ReceiverLightmap.vsh, ReceiverLightmap.psh  the receiver pair with "#define LIGHTMAPPED 1": the lightmap
             coordinates (TEXCOORD1) passed on as TEXCOORD4, LightMap (s2) multiplies the sun's share.
Projector.vsh, ProjectorLit.psh, ProjectorShadowed.psh  vs_3_0 / ps_3_0: stages DiffuseMap (s0),
             ShadowBuffer (s1), ProjectorTexture (s2); c21 the projector's colour, c22 DepthBias;
             TProjectmapID1 the projector's texture position, TProjectmapID2 its shadow-map position.
ShadowMask.vsh, ShadowMask.psh  vs_3_0 / ps_3_0: stage DiffuseMap (s0), the mask LightShadowMaskSampler
             (s3, bound by the draw loop) read through ChannelMask at the second texture coordinates;
             c20 the light's world position, c21 its colour.
Terrain.vsh  HLSL vertex shader, entry "VS", "<version: vs_2_0>"; constants TWorldViewProjection and
             TAmbientColor; input POSITION, NORMAL, COLOR0, TEXCOORD0 (vertex declaration 7 and up);
             output POSITION, COLOR0.
Terrain.psh  HLSL pixel shader, entry "PS", "<version: ps_2_0>"; the vertex colour.
TerrainReceiver.vsh, TerrainReceiver.psh  vs_3_0 / ps_3_0: stage ShadowBuffer (s1), pixel constant c22
             DepthBias; TProjectmapID1 the shadow-map position, TProjectmapID2 the cascade's two plane
             distances (pixels behind either are discarded). The lit vertex colour, half as bright in
             shadow.
TerrainLayers.vsh, TerrainLayers.psh  vs_2_0 / ps_2_0: stages TerrainLayer0 (s0) and TerrainLayer1 (s1);
             the second layer under the first by the vertex alpha, times twice the lit vertex colour.
TerrainReceiverLayers.psh  ps_3_0 with TerrainReceiver.vsh: stages TerrainLayer0 (s0), ShadowBuffer
             (s1), TerrainLayer1 (s2); the layers as above, half as bright in shadow.

The screen passes (samplers and constants as the passes bind them; written by
samples/generator/SampleScreenShaders.cpp):
PostProcessSimple.vsh   the screen quad as it is.
PostProcessOffsets.vsh, PostProcessBlur.psh   four taps moved by c0 to c3, averaged (the glow's blur).
BlurGauss.vsh, BlurGauss.psh   the centre by its weight c0.x and four neighbours a texel and a half away.
Downsample4x.vsh, Downsample4x.psh   four source texels around each target pixel, averaged.
HDRBrightPass.psh   what is above 1 of the four nearest texels; HDRFinalPass.psh the picture with its
             bloom, through the exposure curve 1 - exp(-1.4 c).
PostAdditive.psh   the picture with the glow added. PostFilterTable.psh the colour table by red and green.
AmbientOcclusion.vsh, AmbientOcclusion.psh, AmbientOcclusionBlur.psh   the occlusion of eight neighbours of
             the depth map turned by the pattern textures:ssaofilter.tga, blurred over four diagonals.
)";

// The shader source with "#define <name> 1" after the line that names its version.
std::string WithDefineAfterVersion(const std::string& source, const char* name)
{
    // The define must come before the first #ifdef that tests it, yet the version tag should keep
    // its place at the top. For the receiver sources the tag is on the first line, so the define
    // becomes line two; for the default pair the tag ends the second comment line and the define
    // becomes line three.
    const size_t version = source.find("<version:");
    const size_t end = version == std::string::npos ? std::string::npos : source.find('\n', version);
    // Without a tag, or when no line end follows it, the position falls back to 0 and the define
    // becomes the first line. Otherwise the + 1 steps past the line end, so the comment that holds
    // the tag stays whole.
    const size_t at = end == std::string::npos ? 0 : end + 1;
    return source.substr(0, at) + "#define " + name + " 1\n" + source.substr(at);
}

// The text with CRLF line ends, as the game's tools write them.
std::string WithCrlf(const std::string& text)
{
    std::string out;
    // Reserves room for one added character per 16, a guess at the number of line ends. Text with
    // shorter lines still comes out right; the string merely grows once more.
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        // A carriage return goes in before each line feed without a look at what precedes it. The
        // input must therefore have bare LF ends, as the sources here do: "a\nb" becomes "a\r\nb",
        // but text that already has CRLF would get a second carriage return.
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// A failed write leaves the old file.
bool WriteWhole(const std::filesystem::path& path, const std::string& bytes)
{
    return SafeSaveBytes(path.string(), bytes.data(), bytes.size());
}
} // namespace

// Gives code outside this file the bytes of AnchorsFile, which the unnamed namespace keeps local.
// Each call builds the script anew.
std::string SampleAnchorsFile() { return AnchorsFile(); }

// Describes the one shader "Default" with a single texture key. WriteSampleGame writes the result
// loose as Scripts/MaterialsDesc.zintvs.
std::string SampleMaterialsDescFile()
{
    // The default effect draws the diffuse map of slot 0 tinted by the material's colour; it reads
    // no material constants.
    VScriptSave root;
    root.InitRoot();
    // The key takes two values in order, the slot number and then the slot's name. Slot 0 is the
    // one the DiffuseMap sampler of Common.fx reads as material texture 0, so the two must agree.
    VScriptSaveKey* diffuse = root.AddBlock("shaderfx")->AddBlock("shader", "Default")->AddKey("texture");
    diffuse->AddInt(0);
    diffuse->AddString("Diffuse");
    return root.ToBytes();
}

// Returns pairs of a path relative to the game folder and the file's bytes, and touches no disk
// itself. The caller has to create Scripts/Templates and Scripts/AI before it writes them, as
// WriteSampleGame does. The four template files come first and the guard's animation script last.
std::vector<std::pair<std::string, std::string>> SampleEntityTemplateFiles()
{
    std::vector<std::pair<std::string, std::string>> files;
    // One template class a file; every template names a model of the archive.
    const auto classFile = [&](const char* file, const char* cls, const std::function<void(VScriptSave&)>& fill) {
        // A new root for each call keeps the template classes apart. The templateClass key goes in
        // first, then the callback adds its templates, and the bytes are taken only after it
        // returns; what is added to the root later would be lost.
        VScriptSave root;
        root.InitRoot();
        root.AddKey("templateClass")->AddString(cls);
        fill(root);
        files.emplace_back(std::string("Scripts/Templates/") + file, root.ToBytes());
    };
    const auto add = [](VScriptSave& root, const char* cls, const char* name, const char* visual) {
        // Makes the template block and its editor block with the model name, then returns the
        // template so that the caller can hang more blocks on it.
        VScriptSave* t = root.AddBlock(cls, name);
        t->AddBlock("editor")->AddKey("visual")->AddString(visual);
        return t;
    };
    classFile("Actors.zintvs", "Actor", [&](VScriptSave& root) {
        VScriptSave* guard = add(root, "Actor", "Guard", "crate.zmf");
        // GetBlock finds the editor block that the add helper has just made, so its result is used
        // without a test. The same holds for the "Grenade" template below.
        guard->GetBlock("editor")->AddBlock("exportable")->AddKey("AI_IdleGroup")->AddInt(0);
        // This path names the animation script added at the end of this function, there with
        // forward slashes. Renaming one means renaming the other.
        guard->AddBlock("Animation")->AddKey("StateMachine")->AddString("Scripts\\AI\\Guard.zintvs");
        // FakeBot has no state machine of its own; its Animation block refers by name to the Guard
        // template added just before, so that name has to stay in step.
        add(root, "Actor", "FakeBot", "crate.zmf")->AddBlock("Animation")->AddKey("CopyFrom")->AddString("Guard");
    });
    classFile("Weapons.zintvs", "Weapon", [&](VScriptSave& root) {
        add(root, "Weapon", "Pistol9", "crate.zmf");
        add(root, "Weapon", "Grenade", "crate.zmf")->GetBlock("editor")->AddKey("PouchSlot")->AddBool(true);
    });
    classFile("Magazines.zintvs", "WeaponMagazine", [&](VScriptSave& root) { add(root, "WeaponMagazine", "Mag9", "crate.zmf"); });
    classFile("Containers.zintvs", "Container", [&](VScriptSave& root) {
        add(root, "Container", "Backpack", "crate.zmf");
        add(root, "Container", "Satchel", "crate.zmf");
    });
    // The guard's animations at 30 frames a second.
    VScriptSave machine;
    machine.InitRoot();
    VScriptSave* list = machine.AddBlock("animator")->AddBlock("animations");
    // The ranges lie end to end on one time line, with each clip starting at the frame where the
    // one before ends. At 30 frames a second Stand_Idle, with 60 frames, lasts 2 seconds and
    // Custom_Wave, with 45, lasts 1.5. Lengthening a clip means shifting those after it.
    const struct {
        const char* name;
        float start, end;
    } kAnimations[] = {{"Stand_Idle", 0, 60}, {"Stand_Look", 60, 120}, {"Custom_Wave", 120, 165}, {"Crouch_Idle", 165, 225}};
    for (const auto& a : kAnimations) {
        VScriptSave* b = list->AddBlock("animation", a.name);
        b->AddKey("startFrame")->AddFloat(a.start);
        b->AddKey("endFrame")->AddFloat(a.end);
        b->AddKey("fps")->AddFloat(30.0f);
    }
    files.emplace_back("Scripts/AI/Guard.zintvs", machine.ToBytes());
    return files;
}

// Builds one Job block per template with placeholder values: mostly empty strings for names and
// paths, and -1 for the times. Two helpers write the numbered key series that several jobs share.
// WriteSampleGame stores the result as Scripts/AIJob.zintvs.
std::string SampleAIJobFile()
{
    // The job templates the editor's AI tools give actors: animations, cascades, patrols and anchor
    // idles, each with the parameters those tools fill.
    VScriptSave root;
    root.InitRoot();
    const auto cascade = [](VScriptSave* job, int slots) {
        // The first slot has no number in its keys; the numbering starts with "#2" for the second.
        // With slots = 1 the loop does not run, and with 9 it ends at "#9", which makes 9 name and
        // time pairs plus the return waypoint, 19 keys in all.
        job->AddKey("Animation name")->AddString("");
        job->AddKey("Time")->AddFloat(-1.0f);
        // The longest name made here, "Animation name #10", needs 19 bytes with its terminator, so
        // 32 are enough. A longer key would be cut short by snprintf instead of overrunning the
        // buffer.
        char name[32];
        for (int i = 2; i <= slots; ++i) {
            std::snprintf(name, sizeof name, "Animation name #%d", i);
            job->AddKey(name)->AddString("");
            std::snprintf(name, sizeof name, "Time #%d", i);
            job->AddKey(name)->AddFloat(-1.0f);
        }
        job->AddKey("Return place waypoint")->AddString("");
    };
    const auto anchors = [](VScriptSave* job, int count) {
        char name[32];
        // This series counts from 0, unlike the animation slots: a count of 5 gives AnchorQueue0
        // to AnchorQueue4, and 14 ends at AnchorQueue13.
        for (int k = 0; k < count; ++k) {
            std::snprintf(name, sizeof name, "AnchorQueue%d", k);
            job->AddKey(name)->AddString("");
        }
    };
    // The plain custom animation is a cascade of one slot, so it gets the unnumbered name and time
    // and the return waypoint. The extended job below has the same three keys and adds "Loop".
    cascade(root.AddBlock("Job", "AI_JOB_CUSTOM_ANIMATION"), 1);
    VScriptSave* customEx = root.AddBlock("Job", "AI_JOB_CUSTOM_ANIMATION_EX");
    cascade(customEx, 1);
    customEx->AddKey("Loop")->AddBool(false);
    cascade(root.AddBlock("Job", "AI_JOB_CASCADE_ANIMATION"), 9);
    VScriptSave* cascadeEx = root.AddBlock("Job", "AI_JOB_CASCADE_ANIMATION_EX");
    // The extended cascade has ten slots where the plain one has nine, so the keys "#10" exist in
    // this job alone.
    cascade(cascadeEx, 10);
    cascadeEx->AddKey("Transition cascade anim")->AddBool(false);
    VScriptSave* patrol = root.AddBlock("Job", "AI_JOB_PATROL");
    patrol->AddKey("Path")->AddString("");
    patrol->AddKey("Speed")->AddFloat(1.0f);
    VScriptSave* multiple = root.AddBlock("Job", "AI_JOB_PATROL_MULTIPLE");
    multiple->AddKey("Path")->AddString("");
    multiple->AddKey("Follow")->AddString("");
    anchors(root.AddBlock("Job", "AI_JOB_ANCHORS_IDLE"), 5);
    VScriptSave* idleEx = root.AddBlock("Job", "AI_JOB_IDLE_EX");
    anchors(idleEx, 14);
    // The six switches start as true, so a job taken from this template has those behaviours on
    // until a tool writes another value. The keys contain spaces and must match letter for letter
    // what reads them.
    for (const char* flag : {"Can Patrol Point", "Can Smoke", "Can Speak", "Return spawn place", "Restore spawn direction",
                             "Can idle animation"})
        idleEx->AddKey(flag)->AddBool(true);
    idleEx->AddKey("Use anchor interval")->AddFloat(10.0f);
    return root.ToBytes();
}

// Writes the engine configuration, then the loose scripts, then the archive data.vfs, and finally
// reopens the archive to check it. It stops at the first failure with the path in the error text;
// files written up to then stay on disk. The shader folder is not part of it and comes from
// WriteSampleShaders.
bool WriteSampleGame(const std::string& dir, std::string& error)
{
    // The paths below are made by plain joining, so the folder needs a separator at its end: "out"
    // becomes "out/", while "out/" and "out\" stay as they are. An empty folder is left empty,
    // which makes the paths relative to the working directory; adding a slash there would point
    // them at the root of the drive.
    std::string base = dir;
    if (!base.empty() && base.back() != '/' && base.back() != '\\')
        base += '/';

    VScriptSave engine;
    engine.InitRoot();
    VScriptSave* locations = engine.AddBlock("Locations");
    // Each location is a key with two values, alias first and folder second. The key name
    // "location" repeats for the seven entries, so the aliases are what tells them apart.
    for (const auto& [alias, folder] : kLocations) {
        VScriptSaveKey* key = locations->AddKey("location");
        key->AddString(alias);
        key->AddString(folder);
    }
    VScriptSave* game = engine.AddBlock("Game");
    game->AddKey("name")->AddString("Quorin 2 sample");
    game->AddKey("start_level")->AddString("Levels\\sample.qlp");
    if (!engine.Save((base + "engine.zintvs").c_str())) {
        error = "cannot write " + base + "engine.zintvs";
        return false;
    }

    // The error code selects the overloads of create_directories that do not throw for a failed
    // folder. The code is not looked at afterwards: when a folder could not be made, the write
    // into it fails and reports the path.
    std::error_code made;
    std::filesystem::create_directories(base + "Scripts", made);
    if (!WriteWhole(base + "Scripts/MaterialsDesc.zintvs", SampleMaterialsDescFile())) {
        error = "cannot write " + base + "Scripts/MaterialsDesc.zintvs";
        return false;
    }
    if (!WriteWhole(base + "Scripts/AIJob.zintvs", SampleAIJobFile())) {
        error = "cannot write " + base + "Scripts/AIJob.zintvs";
        return false;
    }
    // The mission export reads the anchor types as "game:scripts/anchors.zintvs", whose forward slash
    // matches no archive entry (those are stored with a backslash): the file lies loose as well.
    if (!WriteWhole(base + "Scripts/anchors.zintvs", AnchorsFile())) {
        error = "cannot write " + base + "Scripts/anchors.zintvs";
        return false;
    }
    // These two folders must exist before the loop below, because SampleEntityTemplateFiles
    // returns paths in both of them.
    std::filesystem::create_directories(base + "Scripts/Templates", made);
    std::filesystem::create_directories(base + "Scripts/AI", made);
    for (const auto& [file, bytes] : SampleEntityTemplateFiles())
        if (!WriteWhole(base + file, bytes)) {
            error = "cannot write " + base + file;
            return false;
        }

    const std::string archivePath = base + "data.vfs";
    // The flat normal map the terrain binds for layers without one: 16 x 16 of (127, 127, 255).
    const std::string normalMap = FlatBitmap(16, 0x7F7FFF);
    // This text has its CRLF ends written out, as archive entries do not pass through WithCrlf.
    const std::string readme = "Textures of the sample game live here.\r\n";
    // An entry owns its bytes but holds its name as a bare pointer. The list is kept until the end
    // of the function because the check after closing compares the archive with it.
    std::vector<std::pair<const char*, std::string>> entries = {
        {"Scripts\\Surfaces.zintvs", SurfacesFile()},
        {"Scripts\\Physics.zintvs", PhysicsFile()},
        {"Scripts\\anchors.zintvs", AnchorsFile()},
        {"Textures\\readme.txt", readme},
        {"Textures\\defaultnormalmap.bmp", normalMap},
    };
    // Moving an entry takes over the bytes, but for the name just the pointer is copied. The names
    // that SampleModelFiles and SampleTextureFiles return must therefore outlive the lists they
    // come in, as string literals do, since they are used again after these loops.
    for (auto& file : SampleModelFiles())
        entries.push_back(std::move(file));
    for (auto& file : SampleTextureFiles())
        entries.push_back(std::move(file));
    IResourceFile archive;
    if (!archive.CreateResource(archivePath.c_str())) {
        error = "cannot create " + archivePath;
        return false;
    }
    archive.SetDescription("Quorin 2 sample game data");
    for (const auto& [name, bytes] : entries) {
        // The size is narrowed to 32 bits, so a single entry has to be smaller than 4 GiB. The
        // first entry that is refused ends the function, and the error gives both its name and the
        // archive's path.
        if (!archive.CreateFile(name, bytes.data(), uint32_t(bytes.size()))) {
            error = std::string("cannot add ") + name + " to " + archivePath;
            return false;
        }
    }
    // The archive is closed before the check opens the same path through a second object, so that
    // the check reads the finished file and not one still being written.
    archive.CloseResource();
    // Read it back: the archive must open and hold every entry.
    IResourceFile check;
    if (!check.OpenResource(archivePath.c_str(), VFSR_OPEN_READONLY)) {
        error = "cannot reopen " + archivePath;
        return false;
    }
    for (const auto& [name, bytes] : entries) {
        // The check compares lengths, not contents. It finds an entry that was cut short or stored
        // under a name that does not lead back to it, but not one with changed bytes of the same
        // length.
        if (check.GetFileLength(name) != bytes.size()) {
            error = std::string("entry ") + name + " did not survive in " + archivePath;
            return false;
        }
    }
    return true;
}

// Writes the shader folder on its own, independently of WriteSampleGame, and creates the folder it
// needs. It stops at the first file that fails and leaves those already written. The shader list
// Shaders.zintvs is not among them, so without that file the folder is not complete.
bool WriteSampleShaders(const std::string& dir, std::string& error)
{
    const std::filesystem::path folder = std::filesystem::path(dir) / "Shaders";
    std::error_code ec;
    // A folder that already exists is not an error here, so the function can be run again over an
    // earlier result. Unlike in WriteSampleGame, the error code is tested, and the message names
    // the folder instead of the first file in it.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "cannot create " + folder.string();
        return false;
    }
    // The body has neither a version tag nor a define, as both projector shaders are made from it
    // by putting their own header in front. As a std::string it can be joined to a literal with +,
    // which two character pointers cannot.
    const std::string projectorPsh = std::string(kProjectorPshBody);
    // The names on the left are the ones the effect files ask for as "shaders:Name", so a rename
    // has to be made in kDefaultFx or kTerrainFx too. Six files are variants of a shared source:
    // the four Lightmap files get LIGHTMAPPED after the version line, and of the two projector
    // shaders one gets SHADOWED in its header. A fix in the shared source reaches both variants.
    const std::pair<const char*, std::string> files[] = {
        {"Common.fx", kCommonFx},
        {"Default.fx", kDefaultFx},
        {"Default.vsh", kDefaultVsh},
        {"Default.psh", kDefaultPsh},
        {"Selected.psa", kSelectedPsa},
        {"ShadowDepth.vsh", kShadowDepthVsh},
        {"ShadowDepth.psh", kShadowDepthPsh},
        {"Receiver.vsh", kReceiverVsh},
        {"Receiver.psh", kReceiverPsh},
        {"DefaultLightmap.vsh", WithDefineAfterVersion(kDefaultVsh, "LIGHTMAPPED")},
        {"DefaultLightmap.psh", WithDefineAfterVersion(kDefaultPsh, "LIGHTMAPPED")},
        {"ReceiverLightmap.vsh", WithDefineAfterVersion(kReceiverVsh, "LIGHTMAPPED")},
        {"ReceiverLightmap.psh", WithDefineAfterVersion(kReceiverPsh, "LIGHTMAPPED")},
        {"Projector.vsh", kProjectorVsh},
        {"ProjectorLit.psh", "// <version: ps_3_0>\n// Projector pixel shader of the sample game, without shadow.\n" + projectorPsh},
        {"ProjectorShadowed.psh",
         "// <version: ps_3_0>\n// Projector pixel shader of the sample game, with shadow.\n#define SHADOWED 1\n" +
             projectorPsh},
        {"ShadowMask.vsh", kShadowMaskVsh},
        {"ShadowMask.psh", kShadowMaskPsh},
        {"Terrain.fx", kTerrainFx},
        {"Terrain.vsh", kTerrainVsh},
        {"Terrain.psh", kTerrainPsh},
        {"TerrainReceiver.vsh", kTerrainReceiverVsh},
        {"TerrainReceiver.psh", kTerrainReceiverPsh},
        {"TerrainLayers.vsh", kTerrainLayersVsh},
        {"TerrainLayers.psh", kTerrainLayersPsh},
        {"TerrainReceiverLayers.psh", kTerrainReceiverLayersPsh},
        {"README.txt", kShadersReadme},
    };
    // Line ends are converted here, at the moment of writing, so the table and
    // WithDefineAfterVersion work on plain LF text throughout.
    for (const auto& [name, text] : files)
        if (!WriteWhole(folder / name, WithCrlf(text))) {
            error = "cannot write " + (folder / name).string();
            return false;
        }
    // The screen passes' shaders go into the same folder after the table above. A name used in
    // both lists would be written twice, and the later text would replace the earlier.
    for (const auto& [name, text] : SampleScreenShaderFiles())
        if (!WriteWhole(folder / name, WithCrlf(text))) {
            error = "cannot write " + (folder / name).string();
            return false;
        }
    return true;
}

} // namespace Zint

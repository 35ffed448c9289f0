// <version: vs_3_0>
#define LIGHTMAPPED 1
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

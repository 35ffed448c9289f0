// Default vertex shader of the sample game: position by the world-view-projection, the material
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

// <version: vs_3_0>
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

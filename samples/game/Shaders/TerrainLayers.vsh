// Terrain layer vertex shader of the sample game: the vertex colour lit as Terrain.vsh lights it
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

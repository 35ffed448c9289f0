// Terrain vertex shader of the sample game: position by the world-view-projection, the vertex colour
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

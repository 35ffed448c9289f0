// <version: vs_3_0>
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

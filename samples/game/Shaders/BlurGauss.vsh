// <version: vs_2_0>
// The blur's quad: the centre and four neighbours a texel and a half away on either axis.

float4 Texel : register(c0);

struct VS_OUTPUT {
    float4 pos : POSITION;
    float2 centre : TEXCOORD0;
    float4 across : TEXCOORD1;
    float4 down : TEXCOORD2;
};

VS_OUTPUT VS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUTPUT o;
    o.pos = pos;
    o.centre = uv;
    float2 step = Texel.zw * 1.5;
    o.across = float4(uv.x - step.x, uv.y, uv.x + step.x, uv.y);
    o.down = float4(uv.x, uv.y - step.y, uv.x, uv.y + step.y);
    return o;
}

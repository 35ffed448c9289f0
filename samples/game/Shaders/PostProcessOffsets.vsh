// <version: vs_2_0>
// The screen quad with four sets of coordinates, each moved by one of the offsets c0 to c3.

float4 Offsets[4] : register(c0);

struct VS_OUTPUT {
    float4 pos : POSITION;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
    float2 uv2 : TEXCOORD2;
    float2 uv3 : TEXCOORD3;
};

VS_OUTPUT VS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUTPUT o;
    o.pos = pos;
    o.uv0 = uv + Offsets[0].xy;
    o.uv1 = uv + Offsets[1].xy;
    o.uv2 = uv + Offsets[2].xy;
    o.uv3 = uv + Offsets[3].xy;
    return o;
}

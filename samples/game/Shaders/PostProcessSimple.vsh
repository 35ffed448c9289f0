// <version: vs_2_0>
// The screen quad of the post passes: position and texture coordinates as they are.

struct VS_OUTPUT {
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
};

VS_OUTPUT VS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUTPUT o;
    o.pos = pos;
    o.uv = uv;
    return o;
}

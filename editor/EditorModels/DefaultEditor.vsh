// The editor's default vertex shader, bound for draws that ask for no vertex shader: the position by
// the world-view-projection the render server uploads to c0 to c3, the vertex colour and the first
// texture coordinates. <version: vs_1_1>

float4x4 TWorldViewProjection : register(c0);

struct VS_OUTPUT {
    float4 pos : POSITION;
    float4 color : COLOR0;
    float2 uv : TEXCOORD0;
};

VS_OUTPUT VS(float4 pos : POSITION, float4 color : COLOR0, float2 uv : TEXCOORD0)
{
    VS_OUTPUT o;
    o.pos = mul(pos, TWorldViewProjection);
    o.color = color;
    o.uv = uv;
    return o;
}

// Vertex shader of the particle renderer's refracted pass: the quads come in view space; the
// projection is in c0 to c3. <version: vs_1_1>

float4x4 Projection : register(c0);

struct VS_OUTPUT {
    float4 pos : POSITION;
    float4 color : COLOR0;
    float2 uv : TEXCOORD0;
};

VS_OUTPUT VS(float4 pos : POSITION, float4 color : COLOR0, float2 uv : TEXCOORD0)
{
    VS_OUTPUT o;
    o.pos = mul(pos, Projection);
    o.color = color;
    o.uv = uv;
    return o;
}

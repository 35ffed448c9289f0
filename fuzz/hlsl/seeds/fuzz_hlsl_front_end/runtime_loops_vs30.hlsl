4float4 K;
float4 main(float4 a : TEXCOORD0, out float4 p : POSITION) : TEXCOORD0
{
    p = a;
    float4 s = 0;
    for (int i = 0; i < a.x * 4; i++) {
        float u = s.x; s.x = s.y; s.y = u + i;
        for (int k = 0; k < K.y; k++) { if (s.z > K.z) break; s.z += k; }
    }
    do { s.w += 1; } while (s.w < a.y);
    return s;
}

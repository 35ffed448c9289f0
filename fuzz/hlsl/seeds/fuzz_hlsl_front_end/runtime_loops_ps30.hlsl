6float4 K;
float4 main(float4 c : COLOR0) : COLOR
{
    float4 r = c;
    int n = 0;
    while (true) { if (r.x > K.x || n > 20) break; r.x += abs(c.y) + 0.1; n++; if (r.y > 0) continue; r.y += 1; }
    return r + n;
}

// Screen filters over the finished picture: ambient occlusion from the depth map (multiplied into the
// scene, or shown alone for debugging) and the colour-table filter (the picture looked up in a volume
// texture and blended over itself by the table's alpha).
#pragma once

#include <cstdint>

namespace Zint {

class PixelShader;
class RenderServer;
class RenderTarget;
class Texture;
class VertexShader;

class SsaoPass {
public:
    SsaoPass() = default;
    ~SsaoPass();
    SsaoPass(const SsaoPass&) = delete;
    SsaoPass& operator=(const SsaoPass&) = delete;

    // Needs pixel shader 3.0; the occlusion and blur pixel shaders, their vertex shader and the filter
    // texture. False, with the warning, when any is missing.
    bool Init(RenderServer& server);
    // params: Radius, Bias, Scale, Power. The occlusion of depthMap goes into work (the post-filter
    // target), then multiplies the current target (debug: replaces it). False when it could not run.
    bool Render(RenderServer& server, RenderTarget& depthMap, RenderTarget& work, const float params[4],
                float nearPlane, float farPlane, bool debug);
    void Release();

private:
    PixelShader* m_OcclusionPS = nullptr;
    PixelShader* m_BlurPS = nullptr;
    VertexShader* m_VS = nullptr;
    Texture* m_Filter = nullptr;
};

class TableFilterPass {
public:
    TableFilterPass() = default;
    ~TableFilterPass();
    TableFilterPass(const TableFilterPass&) = delete;
    TableFilterPass& operator=(const TableFilterPass&) = delete;

    // "ps:PostFilterTable.psh" and "vs:PostProcessSimple.vsh"; their warnings when missing.
    bool LoadShaders(RenderServer& server);
    // copy: the current picture (already copied); table: the volume texture. False when it could not run.
    bool Render(RenderServer& server, RenderTarget& copy, Texture& table, float alpha);
    void Release();

private:
    PixelShader* m_TablePS = nullptr;
    VertexShader* m_VS = nullptr;
};

} // namespace Zint

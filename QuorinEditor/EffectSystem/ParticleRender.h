// The particle batcher of the World's frame: effect instances and flares hand it their emitters during
// a frame; it then writes every live particle of every queued emitter as a camera-facing quad into one
// dynamic vertex buffer and draws the quads in batches, one per emitter, switching the texture and the
// blend states between batches only where they differ. Neither emitters nor particles are sorted.
// Refracted emitters (blend mode 5) are kept in a list of their own, drawn only by the refracted pass.
#pragma once

#include <cstdint>
#include <memory>

namespace Zint {

class IParticleEmitter;
class PixelShader;
class RenderableBuffer;
class VertexShader;
struct Matrix;

class ParticleRender {
public:
    static constexpr int kMaxRefracted = 64;
    static constexpr int kQuadsPerBuffer = 3000;
    static constexpr int kVertexFormat = 5;
    static constexpr int kNumVertices = 12000;
    static constexpr int kNumIndices = 18000;
    static constexpr uint32_t kBufferFlags = 8;   // dynamic vertices, indices of their own

    ParticleRender() = default;
    ~ParticleRender();
    ParticleRender(const ParticleRender&) = delete;
    ParticleRender& operator=(const ParticleRender&) = delete;

    // Room for n emitters a frame (the lists start empty).
    void SetMaxEmitters(int n);
    // The buffer with its indices and the refracted pass's shaders, on the render server; true when the
    // buffer exists.
    bool Init();
    // Empties the emitter list, and the refracted list unless asked to keep it.
    void BeginFrame(bool keepRefracted);
    // Queues an emitter with live particles; a full list drops it (reported), and so does a 65th
    // refracted emitter (warned).
    void AddEmitter(IParticleEmitter* emitter);
    // Draws pass 0 (the emitter list) or pass 1 (the refracted list) seen through the camera's view and
    // projection; the view is the render server's view transform again afterwards.
    void Render(const Matrix& view, const Matrix& projection, int pass);
    // Frees the lists, the buffer and the shaders.
    void Release();

    int GetMaxEmitters() const { return m_MaxParticleEmitters; }
    int GetNumEmitters() const { return m_NumParticleEmitters; }
    int GetNumRefracted() const { return m_NumRefracted; }
    IParticleEmitter* GetEmitter(int i) const { return m_Emitters[i]; }
    bool IsReady() const { return m_RenderBuffer != nullptr; }

private:
    struct Batch {
        IParticleEmitter* emitter = nullptr;
        int firstVertex = 0;
        int numTriangles = 0;
        int numVertices = 0;
    };
    void FillQuadIndices();
    // Draws the open batches with the blend mode in force; returns the mode left in force.
    int DrawBatches(int blendInForce);
    void DrawPass(IParticleEmitter* const* list, int count, const Matrix& view);

    int m_MaxParticleEmitters = 0;
    std::unique_ptr<IParticleEmitter*[]> m_Emitters;
    int m_NumParticleEmitters = 0;
    int m_NumRefracted = 0;
    IParticleEmitter* m_Refracted[kMaxRefracted] = {};
    std::unique_ptr<Batch[]> m_Batches;
    int m_NumBatchSlots = 0;
    int m_NumBatches = 0;
    int m_VertexStart = 0;   // the locked range's first vertex in the pool's buffer
    uint32_t m_IndexStamp = 0;   // the device stamp the indices were written under
    RenderableBuffer* m_RenderBuffer = nullptr;
    PixelShader* m_PixelShader = nullptr;
    VertexShader* m_VertexShader = nullptr;
};

} // namespace Zint

// Shader::RenderState: one way of drawing with an effect: up to eight passes, an optional restore pass,
// three blend variants and the condition mask under which its effect files it. Render-state files are
// shared by every effect that names them (by path and define key).
#pragma once

#include "Kernel/RefClass.h"
#include "Kernel/String.h"
#include "RenderSystem/Shaders/ShaderDescKeywords.h"

#include <cstdint>

namespace Zint {
class FXDefines;

namespace Shader {

class Pass;
class Parameters;

// Condition mask bits.
enum : uint32_t {
    COND_POINTLIGHTS_MASK = 0xF,
    COND_DIRLIGHTS_MASK = 0xF0,
    COND_PROJLIGHTS_MASK = 0xF00,
    COND_LIGHTPASS = 0x2000000,
    COND_AMBIENTCUBE = 0x4000000,
    COND_MULTIPLELIGHTS = 0x8000000,
    COND_SHARMONICS = 0x10000000,
    COND_DETAIL = 0x20000000,
    COND_SHADOWMASK = 0x40000000,
    COND_SHADOWS = 0x80000000,
};

class RenderState : public RefClass {
public:
    static constexpr int MAX_NUM_PASSES = 8;
    static constexpr int BLEND_NUMSTATES = Shader::BLEND_NUMSTATES; // "AlphaTest", "AlphaBlend", "Additive"
    enum Flags : uint16_t { RSTATE_FIXED_FUNCTION = 0x1, RSTATE_COMPILED = 0x2, RSTATE_FROM_FILE = 0x4 };

    RenderState();
    ~RenderState() override;
    RenderState(const RenderState&) = delete;
    RenderState& operator=(const RenderState&) = delete;

    // A new empty pass appended, or null (reported) with eight passes already.
    Pass* AddNewPass();
    // Takes the pass; with eight passes already it is reported and deleted, and false returned.
    bool AddPass(Pass* pass);
    // Takes the pass as the restore pass; false (the pass deleted) when there is one already.
    bool SetRestorePass(Pass* pass);
    // Takes one reference of the caller; the previous one of the slot is released. False for a bad slot
    // (the state is released).
    bool SetBlendState(int slot, RenderState* state);

    bool Validate();
    bool Compile();
    void ReleaseDevice(uint16_t stamp);
    void RestoreDevice(uint16_t stamp);

    // The render state of the file, shared by path (ignoring case) and key; one reference for the
    // caller, or null when the file does not parse.
    static RenderState* Load(const char* path, Parameters* params, FXDefines* defines, uint32_t key);
    static int GetNumShared();

    const String& GetName() const { return m_Name; }
    void SetName(const char* name) { m_Name = name ? name : ""; }
    uint16_t GetFlags() const { return m_Flags; }
    void SetFlags(uint16_t flags) { m_Flags |= flags; }
    uint16_t GetDeviceStamp() const { return m_DeviceStamp; }
    int GetNumPasses() const { return m_NumPasses; }
    Pass* GetPass(int i) const { return i >= 0 && i < m_NumPasses ? m_Passes[i] : nullptr; }
    Pass* GetRestorePass() const { return m_RestorePass; }
    RenderState* GetBlendState(int slot) const { return slot >= 0 && slot < BLEND_NUMSTATES ? m_Blend[slot] : nullptr; }
    uint32_t GetConditionMask() const { return m_ConditionMask; }
    void SetConditionMask(uint32_t mask) { m_ConditionMask = mask; }
    uint32_t GetKey() const { return m_Key; }
    void SetKey(uint32_t key) { m_Key = key; }

private:
    void DeviceEvent(bool restore, uint16_t stamp);

    String m_Name;
    uint16_t m_Flags = 0;
    uint16_t m_DeviceStamp = 0;
    Pass* m_Passes[MAX_NUM_PASSES] = {};
    int m_NumPasses = 0;
    Pass* m_RestorePass = nullptr;
    RenderState* m_Blend[BLEND_NUMSTATES] = {};
    uint32_t m_ConditionMask = 0;
    uint32_t m_Key = 0;
};

} // namespace Shader
} // namespace Zint

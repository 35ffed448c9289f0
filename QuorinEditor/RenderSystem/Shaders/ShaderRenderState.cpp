/*
 * Owns the passes and blend variants of a render state, takes them through compiling and device
 * loss, and shares states loaded from files. Passes are deleted with their state, while blend
 * variants are counted references that may have other holders. Compiling, validating and device
 * events run through the passes, the restore pass and then the blend variants, which repeat the
 * same steps for their own. Loading searches the shared list first and adds a state only after its
 * file has parsed.
 */
#include "RenderSystem/Shaders/ShaderRenderState.h"

#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "RenderSystem/Shaders/ShaderParser.h"
#include "RenderSystem/Shaders/ShaderPass.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Zint::Shader {

namespace {
// File-loaded render states in load order; the list holds no reference.
std::vector<RenderState*>& SharedList()
{
    static std::vector<RenderState*> list;
    return list;
}
} // namespace

RenderState::RenderState() = default;

RenderState::~RenderState()
{
    for (int i = 0; i < m_NumPasses; ++i)
        delete m_Passes[i];
    delete m_RestorePass;
    for (RenderState*& b : m_Blend)
        if (b) {
            b->Release();
            b = nullptr;
        }
    // The shared list holds plain pointers, so a state must leave it here or a later Load would
    // return a deleted object.
    if (m_Flags & RSTATE_FROM_FILE) {
        std::vector<RenderState*>& list = SharedList();
        auto it = std::find(list.begin(), list.end(), this);
        if (it != list.end())
            list.erase(it);
    }
}

Pass* RenderState::AddNewPass()
{
    if (!ZINT_CHECK_TEXT(m_NumPasses < MAX_NUM_PASSES, "m_NumPasses<MAX_NUM_PASSES"))
        return nullptr;
    Pass* pass = new Pass();
    // The state keeps ownership of the returned pass; the caller fills it in but must not delete
    // it.
    m_Passes[m_NumPasses++] = pass;
    return pass;
}

bool RenderState::AddPass(Pass* pass)
{
    if (!ZINT_CHECK_TEXT(pass, "pass"))
        return false;
    if (!ZINT_CHECK_TEXT(m_NumPasses < MAX_NUM_PASSES, "m_NumPasses<MAX_NUM_PASSES")) {
        delete pass;
        return false;
    }
    m_Passes[m_NumPasses++] = pass;
    // A new part has not been compiled yet, so the next Compile must not return early.
    m_Flags &= ~uint16_t(RSTATE_COMPILED);
    return true;
}

bool RenderState::SetRestorePass(Pass* pass)
{
    if (!pass)
        return false;
    if (m_RestorePass) {
        delete pass;
        return false;
    }
    m_RestorePass = pass;
    m_Flags &= ~uint16_t(RSTATE_COMPILED);
    return true;
}

bool RenderState::SetBlendState(int slot, RenderState* state)
{
    if (!state)
        return false;
    if (slot < 0 || slot >= BLEND_NUMSTATES) {
        state->Release();
        return false;
    }
    if (m_Blend[slot])
        m_Blend[slot]->Release();
    // The caller's reference moves into the slot without an AddRef. Setting the state already
    // there also balances: the slot's old reference goes and the caller's stays.
    m_Blend[slot] = state;
    m_Flags &= ~uint16_t(RSTATE_COMPILED);
    return true;
}

bool RenderState::Validate()
{
    bool ok = true;
    // The &= form does not short-circuit, so later parts are validated even after one has failed.
    for (int i = 0; i < m_NumPasses; ++i)
        ok &= m_Passes[i]->Validate();
    if (m_RestorePass)
        ok &= m_RestorePass->Validate();
    for (RenderState* b : m_Blend)
        if (b)
            ok &= b->Validate();
    return ok;
}

// Stops at the first failure without setting RSTATE_COMPILED, so the next call starts again from
// the first pass.
bool RenderState::Compile()
{
    if (m_Flags & RSTATE_COMPILED)
        return true;
    for (int i = 0; i < m_NumPasses; ++i)
        if (!m_Passes[i]->Compile())
            return false;
    if (m_RestorePass && !m_RestorePass->Compile())
        return false;
    for (RenderState* b : m_Blend)
        if (b && !b->Compile())
            return false;
    m_Flags |= RSTATE_FIXED_FUNCTION | RSTATE_COMPILED;
    // Has to follow the compiling of the passes, which creates the shaders tested here. One pass
    // with a shader clears the flag; the restore pass and blend variants do not count.
    for (int i = 0; i < m_NumPasses; ++i)
        if (m_Passes[i]->UsesShaders())
            m_Flags &= ~uint16_t(RSTATE_FIXED_FUNCTION);
    return true;
}

void RenderState::ReleaseDevice(uint16_t stamp) { DeviceEvent(false, stamp); }

void RenderState::RestoreDevice(uint16_t stamp) { DeviceEvent(true, stamp); }

void RenderState::DeviceEvent(bool restore, uint16_t stamp)
{
    // A state reached along several paths handles an event once. Release and restore share this
    // stamp, so each event needs a new one, and a fresh state ignores stamp 0.
    if (stamp == m_DeviceStamp)
        return;
    m_DeviceStamp = stamp;
    // Releasing drops the passes' state blocks; restoring records them again.
    auto pass = [restore](Pass* p) { restore ? void(p->Restore()) : p->ReleaseDevice(); };
    for (int i = 0; i < m_NumPasses; ++i)
        pass(m_Passes[i]);
    if (m_RestorePass)
        pass(m_RestorePass);
    for (RenderState* b : m_Blend)
        if (b)
            b->DeviceEvent(restore, stamp);
}

RenderState* RenderState::Load(const char* path, Parameters* params, FXDefines* defines, uint32_t key)
{
    const char* p = path ? path : "";
    for (RenderState* rs : SharedList())
        if (rs->m_Key == key && StringEqualsNoCase(rs->m_Name.GetText(), p)) {
            rs->AddRef();
            return rs;
        }
    // A file that names itself, directly or through others, would load for ever.
    struct Loading {
        std::string path;
        uint32_t key;
    };
    static std::vector<Loading> loading;
    for (const Loading& l : loading)
        if (l.key == key && StringEqualsNoCase(l.path.c_str(), p)) {
            ReportError("ShaderParser (%s,0x%X) -> Circular render state loading detected..", p, unsigned(key));
            return nullptr;
        }
    // States still being parsed are not in the shared list, so this separate stack is what reveals
    // a cycle.
    loading.push_back({p, key});
    RenderState* rs = new RenderState();
    bool parsed = false;
    try {
        Parser parser;
        parsed = parser.ParseRenderStateFile(p, rs, params, defines, key);
    } catch (...) { // the reporter's throw mode
        // Without this pop, the leftover entry would make the next load of the same file and key
        // look circular.
        loading.pop_back();
        rs->m_Flags &= ~uint16_t(RSTATE_FROM_FILE);
        rs->Release();
        throw;
    }
    loading.pop_back();
    if (!parsed) {
        rs->m_Flags &= ~uint16_t(RSTATE_FROM_FILE); // never listed
        rs->Release();
        return nullptr;
    }
    ZINT_ASSERT_TEXT(*p, "name");
    rs->SetName(p);
    SharedList().push_back(rs);
    return rs;
}

int RenderState::GetNumShared() { return int(SharedList().size()); }

} // namespace Zint::Shader

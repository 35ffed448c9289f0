// Feeds arbitrary texts to the shader description reader: an effect file ("f.fx") whose second half is
// also a render-state file ("r.rs") and a second effect ("g.fx"), so that files can name each other.
// Every effect and render state made must be gone once the effect is released.
#include "Arkive/Arkive.h"
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "RenderSystem/Shaders/ShaderParameters.h"
#include "RenderSystem/Shaders/ShaderParser.h"
#include "RenderSystem/Shaders/ShaderVariantDefines.h"
#include "QuietOutput.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void AddFile(const char* name, const uint8_t* data, size_t size)
{
    if (void* buf = VFS_AddMemoryFile(name, static_cast<uint32_t>(size ? size : 1)))
        std::memcpy(buf, data, size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Zint::Shader;
    static bool ready = [] {
        VFS_Init();
        RegisterShaderConditionMask("SHADER_LOD", 0x20000);
        return true;
    }();
    (void)ready;
    Zint::Fuzz::KeepQuiet();
    if (size < 2 || size > 65536)
        return 0;
    const uint32_t flags = data[0] & 0x0F;
    ++data;
    --size;
    const size_t half = size / 2;
    AddFile("f.fx", data, size);
    AddFile("r.rs", data + half, size - half);
    AddFile("g.fx", data + half, size - half);

    const int loaded = Effect::GetNumLoaded();
    // A parameter set of its own each time, so that the names a run declares do not pile up.
    Parameters params;
    // A name no quoted file name can spell, so that the texts cannot load this effect into itself.
    Effect* effect = CreateEmptyShader("fuzz\"effect", flags);
    Parser parser;
    parser.ParseEffect("f.fx", effect, flags, &params, nullptr);
    effect->Validate();
    for (int i = 0; i < Effect::MAX_NUM_SPECIAL_RSTATES; ++i)
        effect->GetSpecialRenderState(i);
    effect->GetRenderState(0x80000003);
    effect->Release();
    if (Effect::GetNumLoaded() != loaded || RenderState::GetNumShared() != 0)
        std::abort();

    VFS_RemoveMemoryFile("f.fx", 1);
    VFS_RemoveMemoryFile("r.rs", 1);
    VFS_RemoveMemoryFile("g.fx", 1);
    return 0;
}

// Arbitrary bytes as an effect file, read through Arkive as a memory file: the load must stay inside
// the bytes and refuse what it cannot take. A definition that loads makes an instance that runs sixty
// frames and queues its emitters, however wild its values. The conversion for the game re-emits what
// it reads: when it succeeds, its little-endian output is the input it consumed, byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Arkive/Arkive.h"
#include "EffectSystem/EffectInstance.h"
#include "EffectSystem/EffectRandom.h"
#include "EffectSystem/EffectsManager.h"
#include "EffectSystem/ParticleRender.h"
#include "Kernel/MemoryExporter.h"
#include "QuietOutput.h"

using namespace Zint;

namespace {

uint32_t FixedClock() { return 1u; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    if (size == 0)
        return 0;
    if (!VFS_IsInit())
        VFS_Init();
    SetEffectClock(&FixedClock);
    // A copy of its own, so that a read past the end is caught.
    std::vector<uint8_t> bytes(data, data + size);
    const char* name = "fuzz.zef";
    if (VFS_AddMemoryFile(name, bytes.data(), int(bytes.size())) != 1)
        return 0;
    {
        EffectsManager manager;
        Matrix at;
        at.SetIdentity();
        if (IEffect* effect = manager.GetEffect(name, &at)) {
            ParticleRender render;
            render.SetMaxEmitters(16);
            for (int frame = 0; frame < 60; ++frame) {
                effect->Update(float(frame) / 30.0f);
                effect->UpdateEmitters();
                render.BeginFrame(false);
                effect->AddToRender(&render);
            }
            effect->Release();
        }
        if (IFileStream* stream = VFS_OpenFile(name, VFS_OPEN_EXISTING)) {
            MemoryExporter out;
            const bool converted = manager.ConvertEffect(stream, &out);
            VFS_CloseFile(stream);
            const std::vector<uint8_t>& written = out.GetBytes();
            if (converted && (written.size() > bytes.size() || !std::equal(written.begin(), written.end(), bytes.begin())))
                std::abort();
        }
    }
    VFS_RemoveMemoryFile(name, 0);
    return 0;
}

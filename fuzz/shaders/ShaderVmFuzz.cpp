// Bytecode of any shape through the interpreter: the first byte picks a profile, the rest are the tokens
// after the version. Code the decoder takes is run over registers and constants filled from the input,
// with a texture on every sampler: a run must stay inside its registers and stop.
#include "Platform/d3d9/raster/ShaderVM.h"

#include <cstring>
#include <vector>

using namespace Zint::D3D9;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const DWORD versions[] = {0xFFFE0101u, 0xFFFE0200u, 0xFFFE0201u, 0xFFFE0300u, 0xFFFF0101u,
                                     0xFFFF0102u, 0xFFFF0103u, 0xFFFF0104u, 0xFFFF0200u, 0xFFFF0201u,
                                     0xFFFF0300u};
    std::vector<DWORD> code{versions[data[0] % std::size(versions)]};
    const size_t words = (size - 1) / 4;
    code.resize(1 + words);
    std::memcpy(code.data() + 1, data + 1, words * 4);
    code.push_back(0x0000FFFFu);

    Vm::ShaderProgram program;
    if (!Vm::DecodeShader(code.data(), code.size(), program) || program.Empty())
        return 0;

    // Constants and inputs from the input's bytes, repeated.
    auto byteAt = [&](size_t i) { return data[1 + i % (size - 1 ? size - 1 : 1)]; };
    static float f[256][4];
    static int ints[16][4];
    static BOOL bools[16];
    for (size_t i = 0; i < 256 * 4; ++i)
        f[i / 4][i % 4] = float(int(byteAt(i)) - 128) / 16.0f;
    for (size_t i = 0; i < 64; ++i)
        ints[i / 4][i % 4] = int(byteAt(i + 7)) - 64;
    for (size_t i = 0; i < 16; ++i)
        bools[i] = byteAt(i + 3) & 1;
    Vm::Constants constants;
    constants.Load(program, f, program.pixel ? 224 : 256, ints, bools);

    static uint32_t texels[16];
    for (int i = 0; i < 16; ++i)
        texels[i] = 0xFF000000u | uint32_t(i * 0x111111);
    static Raster::TextureLevels levels;
    levels.count = 1;
    levels.levels[0] = SurfaceView{reinterpret_cast<uint8_t*>(texels), 16, 4, 4, D3DFMT_A8R8G8B8};
    Raster::SamplerSetup samplers[16];
    for (auto& s : samplers) {
        s.texture = &levels;
        s.magFilter = s.minFilter = D3DTEXF_LINEAR;
        s.mipFilter = D3DTEXF_LINEAR;
    }
    static const DWORD stages[DeviceState::kStages][DeviceState::kStageStates] = {};
    Vm::Environment env;
    env.constants = &constants;
    env.samplers = samplers;
    env.samplerCount = 16;
    env.stageStates = stages;

    Vm::State state{};
    auto* regs = reinterpret_cast<float*>(&state);
    const size_t floats = offsetof(Vm::State, killed) / sizeof(float);
    for (size_t i = 0; i < floats; ++i)
        regs[i] = float(int(byteAt(i * 3)) - 128) / 8.0f;
    state.active = uint8_t(1 + byteAt(5) % 15);
    Vm::Execute(program, env, state);
    return 0;
}

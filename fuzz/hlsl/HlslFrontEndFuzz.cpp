// HLSL text of any shape through the front end and the code generator; the first byte picks the
// profile. What compiles must be code the interpreter takes, and a run of it must stop.
#include "Platform/d3d9/raster/ShaderVM.h"
#include "Platform/d3d9/toolchain/ShaderToolchain.h"

#include <cstdlib>
#include <string>

using namespace Zint::D3D9;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 14))
        return 0;
    static const char* const profiles[] = {"vs_1_1", "vs_2_0", "vs_3_0", "ps_2_0", "ps_3_0"};
    const char* profile = profiles[data[0] % 5];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    ShaderDiagnostics diag;
    HlslProgram program;
    const DWORD version = ShaderProfileToken(profile);
    if (!CompileHlsl(text, "main", version, program, diag)) {
        if (!diag.failed)
            std::abort(); // a failure always says why
        return 0;
    }
    ShaderBlobInfo info;
    info.profile = profile;
    info.entry = "main";
    std::vector<DWORD> code = BuildShaderBlob(version, program, info);
    Vm::ShaderProgram decoded;
    std::string why;
    if (!Vm::DecodeShader(code.data(), code.size(), decoded, &why))
        std::abort(); // compiled code the interpreter refuses
    float f[256][4] = {};
    int i4[16][4] = {};
    BOOL b[16] = {};
    Vm::Constants constants;
    constants.Load(decoded, f, 256, i4, b);
    Vm::Environment env;
    env.constants = &constants;
    Vm::State state{};
    bool samples = false;
    for (const Vm::Declaration& d : decoded.declarations)
        samples = samples || d.type == kRegSampler;
    if (!samples) // sampling needs the rasteriser's samplers
        Vm::Execute(decoded, env, state);
    return 0;
}

// The shader interpreter: shader model 1 to 3 bytecode is decoded and checked once into a compact program,
// then run over four lanes at a time (a 2x2 pixel quad, or up to four vertices), registers stored
// component by component so each operation works on the lanes side by side.
#pragma once

#include "Platform/d3d9/raster/RasterInternal.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Zint::D3D9::Vm {

inline constexpr int kLanes = 4;
inline constexpr uint8_t kAllLanes = (1u << kLanes) - 1;

// Four components of four lanes: v[component][lane].
struct alignas(16) Reg {
    float v[4][kLanes];
};

// An operand as decoded: register type and number, swizzle, modifier and relative address.
struct Source {
    uint8_t type = 0;
    uint8_t mod = 0;
    uint8_t swizzle[4] = {0, 1, 2, 3};
    uint16_t index = 0;
    uint8_t relType = 0xFF; // 0xFF: no relative address; else the register type of a0 or aL
    uint8_t relComponent = 0;
};

struct Dest {
    uint8_t type = 0;
    uint16_t index = 0;
    uint8_t mask = 0xF;
    bool saturate = false;
    int8_t shift = 0; // result scale as a power of two (ps_1_x)
};

struct Instruction {
    uint16_t op = 0;
    uint8_t control = 0;
    uint8_t sources = 0;
    bool hasDest = false;
    bool predicated = false;
    bool direct = false; // arithmetic on direct registers and constants that the short path runs
    Dest dest;
    Source predicate;
    Source src[4];
    int32_t jump = -1;  // else/endif of an if, endloop of a loop, loop of an endloop, label of a call
    int32_t jump2 = -1; // endif of an if that has an else
};

struct Declaration {
    uint8_t type = 0;
    uint16_t index = 0;
    uint8_t usage = 0;
    uint8_t usageIndex = 0;
    uint8_t textureType = 0; // samplers: 2 2D, 3 cube, 4 volume
};

struct ShaderProgram {
    DWORD version = 0;
    bool pixel = false;
    int major = 0, minor = 0;
    std::vector<Instruction> code;
    std::vector<Declaration> declarations;
    std::vector<std::pair<uint16_t, std::array<float, 4>>> defF;
    std::vector<std::pair<uint16_t, std::array<int, 4>>> defI;
    std::vector<std::pair<uint16_t, bool>> defB;
    std::vector<int32_t> labels; // label number -> instruction index, -1 when absent
    int temps = 0; // temporary registers used (r0 up to this)
    uint16_t inputsRead = 0;   // v registers the code names
    uint8_t texturesRead = 0;  // t registers the code names (ps)
    bool writesDepth = false;
    bool usesKill = false;

    // No executable instructions: such a program runs and writes nothing.
    bool Empty() const { return code.empty(); }
};

// Decodes shader code of `tokens` tokens (up to and with the end token). False with a reason for
// code the interpreter refuses: unknown instructions, register numbers outside the profile's files,
// unbalanced or too deeply nested flow control, tokens running past the end.
bool DecodeShader(const DWORD* code, size_t tokens, ShaderProgram& out, std::string* error = nullptr);

// Constants of a draw, the shader's own definitions laid over the device's.
struct Constants {
    std::vector<std::array<float, 4>> f;
    int i[16][4] = {};
    bool b[16] = {};
    void Load(const ShaderProgram& p, const float (*f4)[4], UINT fCount, const int (*i4)[4], const BOOL* b1);
};

// What a run reads besides its registers.
struct Environment {
    const Constants* constants = nullptr;
    const Raster::SamplerSetup* samplers = nullptr; // indexed by sampler register
    int samplerCount = 0;
    const DWORD (*stageStates)[DeviceState::kStageStates] = nullptr; // bump matrices for ps_1_x
    // Every write goes lane by lane, as a run of one lane writes it (lanes of independent vertices).
    bool laneWrites = false;
};

// Whether the program gives each lane what a run of that lane alone gives: no loops, reps or calls (a
// run is never cut short) and no differences between lanes.
bool LanesIndependent(const ShaderProgram& program);

// Registers of one run over the lanes.
struct State {
    Reg r[32];
    Reg v[16];  // inputs
    Reg t[8];   // texture coordinates (ps)
    Reg o[16];  // vertex outputs: 0 position, 1 fog, 2 point size, 3-4 colours, 5-12 texture
                // coordinates; vs_3_0 writes o[] by register number
    Reg oC[4];  // pixel colours
    Reg oDepth;
    Reg a0;
    Reg p0;
    Reg misc[2]; // vPos, vFace
    uint8_t killed = 0; // lanes that texkill discarded
    uint8_t active = kAllLanes;
};

// Runs the program over the lanes of `active`. Bounded: stops after a fixed number of executed
// instructions, so no program loops for ever.
void Execute(const ShaderProgram& program, const Environment& env, State& state);

inline constexpr int kMaxSteps = 1 << 18;

// Straight-line pixel code resolved once per draw onto a flat file of four-lane slots (a slot is one
// component of one register for the four lanes): swizzles become slot numbers, the constants it reads
// are laid into the file, texld reads its sampler directly. Taken for shader model 2 and 3 code of plain
// arithmetic, nrm, texld and texkill without flow control, relative addresses, predicates or depth
// output; every lane gets exactly what Execute gives it.
struct FlatProgram {
    struct Slot {
        Raster::V4 v; // the four lanes
    };
    struct Op {
        uint16_t op = 0;
        uint8_t mask = 0xF;
        bool saturate = false;
        uint8_t sources = 0;
        uint8_t sampler = 0;
        uint8_t mod[3] = {}; // source modifiers as decoded; texld keeps its mode in mod[1]
        uint16_t src[3][4] = {}; // slot of each swizzled source component
        uint32_t keep[3] = {~0u, ~0u, ~0u}, flip[3] = {}; // the modifier as bits: (x & keep) ^ flip
        uint16_t dest = 0;       // slot of the destination's x
        // texld of an 8-bit ARGB level filtered linearly whatever the level of detail: read directly.
        const Raster::SamplerSetup* linear = nullptr;
        const SurfaceView* level = nullptr;
    };
    // The file: constants, then v0-v15, t0-t7, r0-r31 and oC0-oC3, four slots a register.
    static constexpr uint16_t kInputs = 0, kTextures = 64, kTemps = 96, kColors = 224, kFixed = 240;
    std::vector<Op> ops;
    std::vector<std::array<float, 4>> constants; // slot kFixed + 4 k + c holds constants[k][c] in every lane
    int temps = 0;
    size_t slots = kFixed;
    uint64_t id = 0; // distinct for every built program: a file loaded with its constants says so
    Environment env; // the samplers texld reads
};

// Builds the flat form of a pixel program whose inputs v and t are those of the masks (the registers a
// run fills); false when the code needs the interpreter.
bool BuildFlatProgram(const ShaderProgram& p, const Environment& env, uint16_t inputs, uint8_t textures,
                      FlatProgram& out);
// A thread's file for flat programs; Load lays a program's constants into it unless they are there.
struct FlatFile {
    std::vector<FlatProgram::Slot> slots;
    uint64_t loaded = 0;
    FlatProgram::Slot* Load(const FlatProgram& f);
};
// Runs the program on a file whose inputs are set; temporaries and oC0 are cleared first. Returns the
// lanes texkill discarded.
uint8_t RunFlat(const FlatProgram& f, FlatProgram::Slot* file);

} // namespace Zint::D3D9::Vm

namespace Zint::D3D9 {

// The decoded program of a device shader; null for none or for another implementation's shader.
const Vm::ShaderProgram* InterpretedProgram(IDirect3DVertexShader9* shader);
const Vm::ShaderProgram* InterpretedProgram(IDirect3DPixelShader9* shader);

} // namespace Zint::D3D9

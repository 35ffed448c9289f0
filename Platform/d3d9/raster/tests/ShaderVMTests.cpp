// The shader interpreter: each instruction and modifier against values worked out by hand, flow control
// over diverging lanes, differences within the quad, and the code the decoder refuses.
#include "Platform/d3d9/raster/ShaderVM.h"
#include "Platform/d3d9/toolchain/ShaderToolchain.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace Zint::D3D9::Vm {
namespace {

// An assembler failure is recorded with EXPECT, so the test goes on and the caller must cope with
// what comes back. Runner::Load does so by treating an empty vector as failure.
std::vector<DWORD> Assemble(const std::string& text)
{
    std::vector<DWORD> code;
    ShaderDiagnostics diag;
    EXPECT_TRUE(AssembleShaderText(text, code, diag)) << text << "\n" << diag.text;
    return code;
}

// Holds one program with its constants and registers. Load fills the first two and leaves `state`
// alone, so a test can set registers before or after Load, but must do so before Run. Results are
// read from `state` afterwards. Stage states and registers start at zero, so a test sets only what
// it needs.
struct Runner {
    DWORD stages[DeviceState::kStages][DeviceState::kStageStates] = {};
    const Raster::SamplerSetup* samplers = nullptr;
    ShaderProgram program;
    Constants constants;
    State state{};
    std::string error;

    // The order is fixed: constants are loaded against the decoded program. The constant arrays
    // handed in are all zero, so any other value a shader reads has to come from a def, defi or
    // defb in its own text.
    bool Load(const std::string& text)
    {
        std::vector<DWORD> code = Assemble(text);
        // `error` stays empty on this path, because the assembler's message was already reported
        // inside Assemble.
        if (code.empty())
            return false;
        if (!DecodeShader(code.data(), code.size(), program, &error))
            return false;
        static const float f[256][4] = {};
        static const int i[16][4] = {};
        static const BOOL b[16] = {};
        constants.Load(program, f, 256, i, b);
        return true;
    }
    // Bit l of `lanes` switches lane l on, so 0x7 runs lanes 0 to 2 and leaves lane 3 out. The
    // environment is rebuilt on each call from pointers into this Runner, which lets a test change
    // stage states or samplers up to the moment it runs.
    void Run(uint8_t lanes = kAllLanes)
    {
        Environment env;
        env.constants = &constants;
        env.stageStates = stages;
        env.samplers = samplers;
        // The count follows the pointer: without samplers it is 0, with them the array must hold
        // 16 entries, as TwoByTwo's does.
        env.samplerCount = samplers ? 16 : 0;
        state.active = lanes;
        Execute(program, env, state);
    }
    // Registers are stored by component first and lane second, so one lane's vector is spread over
    // four arrays. Components left out are written as 0, not kept.
    void Input(int reg, int lane, float x, float y = 0, float z = 0, float w = 0)
    {
        state.v[reg].v[0][lane] = x, state.v[reg].v[1][lane] = y;
        state.v[reg].v[2][lane] = z, state.v[reg].v[3][lane] = w;
    }
};

// One shader that needs no inputs, and the r0 it must leave in every lane.
struct Case {
    const char* name;
    const char* text; // writes r0
    float expected[4];
};

// The tolerance is absolute up to a magnitude of 1 and relative above it: 1e-5 for an expected
// 0.5, 3e-4 for 30. Infinities need the exact comparison, since the difference of two equal
// infinities is NaN and fails a nearness check. FLT_MAX, the expected magnitude for log of zero,
// is compared exactly too.
void ExpectNear(float actual, float expected, const std::string& what)
{
    if (std::isinf(expected) || std::isnan(expected) || std::fabs(expected) >= FLT_MAX)
        EXPECT_EQ(actual, expected) << what;
    else
        EXPECT_NEAR(actual, expected, 1e-5f * std::max(1.0f, std::fabs(expected))) << what;
}

void RunCases(const Case* cases, size_t count)
{
    for (size_t k = 0; k < count; ++k) {
        const Case& c = cases[k];
        // A fresh Runner for each case keeps registers left by one shader from reaching the next.
        Runner r;
        // ASSERT returns from this function only, so a case that does not load skips the remaining
        // cases of the table.
        ASSERT_TRUE(r.Load(c.text)) << c.name << ": " << r.error;
        r.Run();
        for (int comp = 0; comp < 4; ++comp)
            for (int lane = 0; lane < kLanes; ++lane)
                ExpectNear(r.state.r[0].v[comp][lane], c.expected[comp],
                           std::string(c.name) + " component " + "xyzw"[comp] + " lane " + std::to_string(lane));
    }
}

constexpr float kInf = INFINITY;

// A run of all four lanes takes a short path for plain arithmetic (direct registers and constants, negated
// or absolute sources, any swizzle and write mask, saturation, a destination also read); a run of one lane
// takes the general one. Each lane's bytes are the same either way, NaN and infinities included.
TEST(ShaderVM, AllLanesGiveWhatOneLaneAloneGives)
{
    // Between them the two programs write r0 to r12, oC0, o0 and o1, which is the set compared at
    // the end of the test. A register added to a program must also be added to those loops, or its
    // lanes go unchecked.
    const char* programs[] = {
        "ps_3_0\ndef c0, 0.5, -2, 3, 0.25\ndcl_texcoord0 v0\ndcl_texcoord1 v1\n"
        "add r0, v0, c0\nmul r1.xz, v0.yxwz, -v1\nmad_sat r2, v0, v1.w, c0.z\nsub r3.y, v0_abs.x, -v1_abs.y\n"
        "min r4, v0, v1.zyxw\nmax r4.w, r4.x, c0.y\ncmp r5, v0, v1, c0\nlrp r6, c0.w, v0, v1\n"
        "frc r7, v1\nrcp r8.x, v0.z\nrsq r8.yw, v1.x\ndp3 r9.x, v0, v1\ndp4 r9.zw, v0.wzyx, -v1\n"
        "dp2add r10, v0, v1, c0.x\nmov r11, v0\nadd r11.zw, r11.xyxy, r11\nmul_sat r12, r11, c0.y\n"
        "mov oC0, r12\nmov oC0.xw, r5\n",
        "vs_3_0\ndcl_position v0\ndcl_texcoord v1\ndcl_position o0\ndcl_texcoord o1\n"
        "def c0, 1, -1, 0.5, 2\nslt r0, v0, v1\nsge r1, v0, c0.z\nmul r2, v0, c0.w\nmad o0, r2, r0, r1\n"
        "abs r3, -v1.yzwx\nmov o1, r3\n",
    };
    // The list has both zeros, both infinities and NaN. The square of 1e-30 underflows to zero and
    // that of -3e30 overflows to infinity, so products can leave the float range as well.
    const float values[] = {0.0f, -0.0f, 1.5f, -2.25f, 7.0f, 1e-30f, -3e30f, INFINITY, -INFINITY, NAN, 0.999f, 0.5f};
    for (const char* text : programs) {
        Runner all;
        ASSERT_TRUE(all.Load(text)) << text << all.error;
        for (int reg = 0; reg < 2; ++reg)
            for (int lane = 0; lane < kLanes; ++lane) {
                // The strides spread the twelve values so that the four lanes of a component all
                // differ. For register 1, lane 2, component 1 the index is 17 + 10 + 3 = 30, and
                // 30 % 12 = 6 picks -3e30.
                auto at = [&](int k) { return values[size_t(reg * 17 + lane * 5 + k * 3) % std::size(values)]; };
                all.Input(reg, lane, at(0), at(1), at(2), at(3));
            }
        // Execution changes the registers in place, so the starting state is copied first. Every
        // single-lane run below then begins from the same bits as the four-lane run.
        const State before = all.state;
        all.Run();
        for (int lane = 0; lane < kLanes; ++lane) {
            Runner one;
            ASSERT_TRUE(one.Load(text));
            one.state = before;
            one.Run(uint8_t(1u << lane));
            // Bytes are compared because float equality would accept 0 for -0 and would reject a
            // NaN that matches itself. Only the lane that ran alone is looked at; the others in
            // `one` still hold their starting values.
            auto same = [&](const Reg& a, const Reg& b, const std::string& what) {
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(std::memcmp(&a.v[c][lane], &b.v[c][lane], 4), 0)
                        << what << "xyzw"[c] << " lane " << lane << ": " << a.v[c][lane] << " vs " << b.v[c][lane];
            };
            for (int r = 0; r < 13; ++r)
                same(all.state.r[r], one.state.r[r], "r" + std::to_string(r) + ".");
            same(all.state.oC[0], one.state.oC[0], "oC0.");
            for (int o = 0; o < 2; ++o)
                same(all.state.o[o], one.state.o[o], "o" + std::to_string(o) + ".");
        }
    }
}

// Where an instruction writes only some components, the shader first fills r0 with a known value,
// so the expected w also shows that the write mask was kept. "m3x3 keeps w" sets r0 to 1 and
// writes xyz. Comparing m3x3 with m4x3 shows the fourth column at work: x is 1 in the first, and 1
// + 10 * 1 = 11 in the second.
TEST(ShaderVM, ArithmeticInstructions)
{
    // Some results worked through: "slt sge" gives slt 1,0,0,0 and sge 0,1,1,1, and the mad
    // doubles the first and adds the second, for 2,1,1,1. lit has 0.25 squared, 0.0625, in z. nrm
    // divides by the length of xyz alone, 5, so w is 2 / 5 = 0.4. cnd needs more than 0.5, so 0.5
    // itself picks c2, while cmp takes zero as passing.
    static const Case cases[] = {
        {"add", "vs_2_0\ndef c0, 1, 2, 3, 4\ndef c1, 0.5, -2, 10, 0\nadd r0, c0, c1", {1.5f, 0, 13, 4}},
        {"sub", "vs_2_0\ndef c0, 1, 2, 3, 4\ndef c1, 0.5, -2, 10, 0\nsub r0, c0, c1", {0.5f, 4, -7, 4}},
        {"mul", "vs_2_0\ndef c0, 1, 2, 3, 4\ndef c1, 0.5, -2, 10, 0\nmul r0, c0, c1", {0.5f, -4, 30, 0}},
        {"mad", "vs_2_0\ndef c0, 1, 2, 3, 4\ndef c1, 2, 2, 2, 2\ndef c2, 1, 0, -1, 0.5\nmad r0, c0, c1, c2",
         {3, 4, 5, 8.5f}},
        {"dp3 ignores w", "vs_2_0\ndef c0, 1, 2, 3, 4\ndef c1, 4, 5, 6, 100\ndp3 r0, c0, c1", {32, 32, 32, 32}},
        {"dp4", "vs_2_0\ndef c0, 1, 2, 3, 4\ndef c1, 4, 5, 6, 0.5\ndp4 r0, c0, c1", {34, 34, 34, 34}},
        {"min max", "vs_2_0\ndef c0, 1, -2, 3, 4\ndef c1, 0, 5, 3, -4\nmin r1, c0, c1\nmax r2, c0, c1\nadd r0, r1, r2",
         {1, 3, 6, 0}},
        {"slt sge", "vs_2_0\ndef c0, 1, 2, 3, 4\ndef c1, 2, 2, 2, 2\nslt r1, c0, c1\nsge r2, c0, c1\nmad r0, r1, c1, r2",
         {2, 1, 1, 1}},
        {"rcp of w without swizzle", "vs_1_1\ndef c0, 7, 7, 7, 4\nrcp r0, c0", {0.25f, 0.25f, 0.25f, 0.25f}},
        {"rcp of zero is infinite", "vs_2_0\ndef c0, 0, 1, 1, 1\nrcp r0, c0.x", {kInf, kInf, kInf, kInf}},
        {"rcp of one is exactly one", "vs_2_0\ndef c0, 1, 1, 1, 1\nrcp r0, c0.x", {1, 1, 1, 1}},
        {"rsq takes the absolute value", "vs_2_0\ndef c0, -4, 1, 1, 1\nrsq r0, c0.x", {0.5f, 0.5f, 0.5f, 0.5f}},
        {"exp", "vs_2_0\ndef c0, 3, 1, 1, 1\nexp r0, c0.x", {8, 8, 8, 8}},
        {"log", "vs_2_0\ndef c0, -8, 1, 1, 1\nlog r0, c0.x", {3, 3, 3, 3}},
        {"log of zero", "vs_2_0\ndef c0, 0, 1, 1, 1\nlog r0, c0.x", {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}},
        {"pow of the absolute base", "vs_2_0\ndef c0, -2, 3, 0, 0\npow r0, c0.x, c0.y", {8, 8, 8, 8}},
        {"lit lit side", "vs_2_0\ndef c0, 0.5, 0.25, 0, 2\nlit r0, c0", {1, 0.5f, 0.0625f, 1}},
        {"lit back side", "vs_2_0\ndef c0, -0.5, 0.25, 0, 2\nlit r0, c0", {1, 0, 0, 1}},
        {"dst", "vs_2_0\ndef c0, 9, 2, 3, 9\ndef c1, 9, 4, 9, 5\ndst r0, c0, c1", {1, 8, 3, 5}},
        {"lrp", "ps_2_0\ndef c0, 0.25, 0.5, 1, 0\ndef c1, 4, 4, 4, 4\ndef c2, 0, 2, 1, 3\nlrp r0, c0, c1, c2",
         {1, 3, 4, 3}},
        {"frc", "vs_2_0\ndef c0, -1.25, 2.5, 3, 0.75\nfrc r0, c0", {0.75f, 0.5f, 0, 0.75f}},
        {"crs", "vs_2_0\ndef c0, 1, 0, 0, 0\ndef c1, 0, 1, 0, 0\nmov r0, c1.x\ncrs r0.xyz, c0, c1", {0, 0, 1, 0}},
        {"sgn", "vs_2_0\ndef c0, -3, 0, 2, -0.5\nsgn r0, c0, r1, r2", {-1, 0, 1, -1}},
        {"abs", "vs_2_0\ndef c0, -3, 0, 2, -0.5\nabs r0, c0", {3, 0, 2, 0.5f}},
        {"nrm scales w too", "vs_2_0\ndef c0, 3, 0, 4, 2\nnrm r0, c0", {0.6f, 0, 0.8f, 0.4f}},
        {"sincos", "vs_3_0\ndef c0, 0, 0, 0, 0\nmov r0, c0\nsincos r0.xy, c0.x", {1, 0, 0, 0}},
        {"sincos of shader model 2", "vs_2_0\ndef c0, 1.5707963, 0, 0, 0\ndef c1, 0, 0, 0, 0\nmov r0, c1\n"
                                     "sincos r0.xy, c0.x, c1, c1",
         {0, 1, 0, 0}},
        {"m4x4", "vs_2_0\ndef c0, 1, 2, 3, 1\ndef c4, 1, 0, 0, 10\ndef c5, 0, 2, 0, 0\ndef c6, 0, 0, 3, 0\n"
                 "def c7, 1, 1, 1, 1\nm4x4 r0, c0, c4",
         {11, 4, 9, 7}},
        {"m3x3 keeps w", "vs_2_0\ndef c0, 1, 2, 3, 1\ndef c4, 1, 0, 0, 10\ndef c5, 0, 2, 0, 0\ndef c6, 0, 0, 3, 0\n"
                         "mov r0, c0.w\nm3x3 r0.xyz, c0, c4",
         {1, 4, 9, 1}},
        {"m4x3", "vs_2_0\ndef c0, 1, 2, 3, 1\ndef c4, 1, 0, 0, 10\ndef c5, 0, 2, 0, 0\ndef c6, 0, 0, 3, 0\n"
                 "mov r0, c0.w\nm4x3 r0.xyz, c0, c4",
         {11, 4, 9, 1}},
        {"m3x2", "vs_2_0\ndef c0, 1, 2, 3, 1\ndef c4, 1, 1, 1, 10\ndef c5, 0, 2, 0, 0\n"
                 "mov r0, c0.w\nm3x2 r0.xy, c0, c4",
         {6, 4, 1, 1}},
        {"cmp", "ps_2_0\ndef c0, 0, -1, 2, -0.0001\ndef c1, 1, 1, 1, 1\ndef c2, 5, 5, 5, 5\ncmp r0, c0, c1, c2",
         {1, 5, 1, 5}},
        {"cnd", "ps_1_4\ndef c0, 0.5, 0.6, 0, 1\ndef c1, 1, 1, 1, 1\ndef c2, 0, 0, 0, 0\ncnd r0, c0, c1, c2",
         {0, 1, 0, 1}},
        {"dp2add", "ps_2_0\ndef c0, 1, 2, 9, 9\ndef c1, 3, 4, 9, 9\ndef c2, 0.5, 0, 0, 0\ndp2add r0, c0, c1, c2.x",
         {11.5f, 11.5f, 11.5f, 11.5f}},
        {"expp of vs_1_1", "vs_1_1\ndef c0, 0, 0, 0, 2.5\nexpp r0, c0.w", {4, 0.5f, 5.656854f, 1}},
        {"logp of vs_1_1", "vs_1_1\ndef c0, 0, 0, 0, 12\nlogp r0, c0.w", {3, 1.5f, 3.5849625f, 1}},
    };
    // expp of 2.5 gives 2^2 = 4, the fraction 0.5 and the full 2^2.5. logp of 12 = 1.5 * 2^3 gives
    // the exponent 3, the mantissa 1.5 and the full logarithm 3.585.
    RunCases(cases, std::size(cases));
}

// The cases pin the order in which modifiers apply. Signed scale is 2 * (x - 0.5), so 0.75 becomes
// 0.5, and negation comes after it, giving -0.5. A result shift comes before saturation: with x2,
// 1 becomes 2 and is then clamped to 1, where the other order would leave 2.
TEST(ShaderVM, SwizzlesMasksAndModifiers)
{
    static const Case cases[] = {
        {"swizzle", "vs_2_0\ndef c0, 1, 2, 3, 4\nmov r0, c0.wzyx", {4, 3, 2, 1}},
        {"replicate", "vs_2_0\ndef c0, 1, 2, 3, 4\nmov r0, c0.y", {2, 2, 2, 2}},
        {"write mask keeps the rest", "vs_2_0\ndef c0, 1, 2, 3, 4\ndef c1, 9, 9, 9, 9\nmov r0, c0\nmov r0.yw, c1",
         {1, 9, 3, 9}},
        {"negate", "vs_2_0\ndef c0, 1, -2, 3, 4\nmov r0, -c0", {-1, 2, -3, -4}},
        {"absolute", "ps_3_0\ndef c0, 1, -2, 3, -4\nmov r0, c0_abs", {1, 2, 3, 4}},
        {"negated absolute", "ps_3_0\ndef c0, 1, -2, 3, -4\nmov r0, -c0_abs", {-1, -2, -3, -4}},
        {"saturate", "ps_2_0\ndef c0, -1, 0.5, 2, 1\nmov_sat r0, c0", {0, 0.5f, 1, 1}},
        {"bias", "ps_1_4\ndef c0, 0, 0.5, 1, 0.75\nmov r0, c0_bias", {-0.5f, 0, 0.5f, 0.25f}},
        {"signed scale", "ps_1_4\ndef c0, 0, 0.5, 1, 0.75\nmov r0, c0_bx2", {-1, 0, 1, 0.5f}},
        {"negated signed scale", "ps_1_4\ndef c0, 0, 0.5, 1, 0.75\nmov r0, -c0_bx2", {1, 0, -1, -0.5f}},
        {"complement", "ps_1_4\ndef c0, 0, 0.5, 1, 0.75\nmov r0, 1-c0", {1, 0.5f, 0, 0.25f}},
        {"times two", "ps_1_4\ndef c0, 0, 0.5, 1, 0.75\nmov r0, c0_x2", {0, 1, 2, 1.5f}},
        {"result shift x4", "ps_1_4\ndef c0, 0, 0.125, 0.25, 0.0625\nmov_x4 r0, c0", {0, 0.5f, 1, 0.25f}},
        {"result shift d2", "ps_1_4\ndef c0, 0, 0.5, 1, 0.25\nmov_d2 r0, c0", {0, 0.25f, 0.5f, 0.125f}},
        {"shift then saturate", "ps_1_4\ndef c0, 0, 0.5, 1, 0.25\nmov_x2_sat r0, c0", {0, 1, 1, 0.5f}},
        {"ps_1_1 colour in r0", "ps_1_1\ndef c0, 0.25, 0.5, 0.75, 1\nmov r0, c0", {0.25f, 0.5f, 0.75f, 1}},
    };
    RunCases(cases, std::size(cases));
}

// c[a0.x + 2] and c2[a0.x] are two spellings of one address and must read the same constant. Each
// lane has its own a0, so one instruction reads c2, c3, c4 and a place outside the file, which
// gives 0.
TEST(ShaderVM, RelativeAddressingReadsPerLaneAndOutsideIsZero)
{
    Runner r;
    ASSERT_TRUE(r.Load("vs_2_0\ndcl_position v0\ndef c2, 10, 0, 0, 0\ndef c3, 20, 0, 0, 0\ndef c4, 30, 0, 0, 0\n"
                       "mova a0.x, v0.x\nmov r0, c[a0.x + 2]\nmov r1, c2[a0.x]"))
        << r.error;
    const float index[kLanes] = {0, 1, 1.6f, 400}; // mova rounds to nearest; 400 + 2 is outside the file
    for (int l = 0; l < kLanes; ++l)
        r.Input(0, l, index[l]);
    r.Run();
    const float expected[kLanes] = {10, 20, 30, 0};
    for (int l = 0; l < kLanes; ++l) {
        EXPECT_EQ(r.state.r[0].v[0][l], expected[l]) << "lane " << l;
        EXPECT_EQ(r.state.r[1].v[0][l], expected[l]) << "lane " << l;
    }

    // vs_1_1's mov to a0 rounds down, and its relative source has no extra token.
    Runner old;
    ASSERT_TRUE(old.Load("vs_1_1\ndcl_position v0\ndef c2, 10, 0, 0, 0\ndef c3, 20, 0, 0, 0\n"
                         "mov a0.x, v0.x\nmov r0, c[a0.x + 2]"))
        << old.error;
    // Rounding down turns 0.9 into 0 and reads c2, 10; rounding to nearest would read c3, 20. Lane
    // 1 goes from 1.2 to 1 and reads c3 under either rule.
    old.Input(0, 0, 0.9f);
    old.Input(0, 1, 1.2f);
    old.Run(0x3);
    EXPECT_EQ(old.state.r[0].v[0][0], 10);
    EXPECT_EQ(old.state.r[0].v[0][1], 20);
}

// i0 holds count 3, start 1 and step 2, so aL takes 1, 3 and 5 and the sum is 1 + 3 + 5 = 9. With
// a step of 1 it would be c1 + c2 + c3 = 4, as c2 is zero. rep uses only the count of i1 and adds
// 1 four times.
TEST(ShaderVM, LoopsAddressWithTheCounterAndStopAtTheirCount)
{
    Runner r;
    ASSERT_TRUE(r.Load("vs_3_0\ndefi i0, 3, 1, 2, 0\ndefi i1, 4, 0, 0, 0\n"
                       "def c0, 0, 0, 0, 0\ndef c1, 1, 0, 0, 0\ndef c3, 3, 0, 0, 0\ndef c5, 5, 0, 0, 0\n"
                       "mov r0, c0\nmov r1, c0\n"
                       "loop aL, i0\nadd r0, r0, c[aL]\nendloop\n" // c1 + c3 + c5
                       "rep i1\nadd r1, r1, c1\nendrep"))
        << r.error;
    r.Run();
    EXPECT_EQ(r.state.r[0].v[0][0], 9);
    EXPECT_EQ(r.state.r[1].v[0][0], 4);
}

// One program covers four kinds of choice, each with its result in its own register: if/else in
// r0, a loop left at different times in r1, a constant boolean in r2 and predication in r3.
TEST(ShaderVM, BranchesDivergeByLane)
{
    Runner r;
    ASSERT_TRUE(r.Load("vs_3_0\ndcl_position v0\ndef c0, 0, 0, 0, 0\ndef c1, 1, 0, 0, 0\ndef c2, 2, 0, 0, 0\n"
                       "defi i0, 10, 0, 1, 0\ndefb b0, true\n"
                       "if_gt v0.x, c0.x\nmov r0, c1\nelse\nmov r0, c2\nendif\n"
                       // Count up until the counter passes the lane's input, the lanes breaking apart.
                       "mov r1, c0\nloop aL, i0\nbreak_ge r1.x, v0.x\nadd r1, r1, c1\nendloop\n"
                       "if !b0\nmov r2, c2\nelse\nmov r2, c1\nendif\n"
                       "setp_lt p0, v0, c1\n(p0) mov r3, c2\n(!p0.x) mov r3, c1"))
        << r.error;
    // Lane by lane: 0 is not greater than 0, so lane 3 takes the else branch with lane 0. The loop
    // tests before it adds, so -1 and 0 leave with a count of 0, 0.5 leaves at 1 and 3 leaves at
    // 3, all well under the limit of 10. The two predicated moves are complementary: lane 2 fails
    // 3 < 1 and gets 1, the others get 2.
    const float input[kLanes] = {-1, 0.5f, 3, 0};
    for (int l = 0; l < kLanes; ++l)
        r.Input(0, l, input[l]);
    r.Run();
    const float branch[kLanes] = {2, 1, 1, 2};
    const float count[kLanes] = {0, 1, 3, 0};
    const float predicated[kLanes] = {2, 2, 1, 2};
    for (int l = 0; l < kLanes; ++l) {
        EXPECT_EQ(r.state.r[0].v[0][l], branch[l]) << "lane " << l;
        EXPECT_EQ(r.state.r[1].v[0][l], count[l]) << "lane " << l;
        EXPECT_EQ(r.state.r[2].v[0][l], 1) << "lane " << l;
        EXPECT_EQ(r.state.r[3].v[0][l], predicated[l]) << "lane " << l;
    }
}

// l1 adds 1 and is reached by call and by the callnz on b1, but not by the one on !b1, hence 2.
// The ret before the label ends the main program; without it execution would run on into l1 and
// add a third time.
TEST(ShaderVM, CallsReturnAndInactiveLanesKeepTheirRegisters)
{
    Runner r;
    ASSERT_TRUE(r.Load("vs_3_0\ndcl_position v0\ndef c0, 0, 0, 0, 0\ndef c1, 1, 0, 0, 0\ndefb b1, true\n"
                       "mov r0, c0\ncall l1\ncallnz l1, b1\ncallnz l1, !b1\nret\n"
                       "label l1\nadd r0, r0, c1\nret"))
        << r.error;
    // The program begins by clearing r0, so 42 survives only if neither that move nor the adds
    // touch a lane that is switched off.
    r.state.r[0].v[0][3] = 42; // lane 3 does not run
    r.Run(0x7);
    for (int l = 0; l < 3; ++l)
        EXPECT_EQ(r.state.r[0].v[0][l], 2) << "lane " << l;
    EXPECT_EQ(r.state.r[0].v[0][3], 42);
}

// The y component, x * y, has a different slope in each row and column, so it shows that each row
// takes its own dsx and each column its own dsy. Along x it changes by 0 in the upper row and 1 in
// the lower, and down y by 0 in the left column and 1 in the right.
TEST(ShaderVM, DifferencesAreTakenWithinTheQuad)
{
    Runner r;
    ASSERT_TRUE(r.Load("ps_3_0\ndcl_texcoord0 v0\ndsx r0, v0\ndsy r1, v0")) << r.error;
    // Lanes: 0 (0,0), 1 (1,0), 2 (0,1), 3 (1,1); v0.x = 2x + 5y, v0.y = x * y.
    for (int l = 0; l < kLanes; ++l) {
        // Bit 0 of the lane number is the column and bit 1 the row.
        float x = float(l & 1), y = float(l >> 1);
        r.Input(0, l, 2 * x + 5 * y, x * y);
    }
    r.Run();
    const float dxY[kLanes] = {0, 0, 1, 1}, dyY[kLanes] = {0, 1, 0, 1};
    for (int l = 0; l < kLanes; ++l) {
        EXPECT_EQ(r.state.r[0].v[0][l], 2) << "lane " << l;
        EXPECT_EQ(r.state.r[1].v[0][l], 5) << "lane " << l;
        EXPECT_EQ(r.state.r[0].v[1][l], dxY[l]) << "lane " << l;
        EXPECT_EQ(r.state.r[1].v[1][l], dyY[l]) << "lane " << l;
    }
}

// `killed` has one bit per lane. In the first case lane 0 is negative only in w, which does not
// count, and lanes 1 and 2 give 0x2 | 0x4 = 0x6. In the second, lane 0 is negative only in z,
// outside the mask, and lanes 1 and 3 give 0x2 | 0x8 = 0xA.
TEST(ShaderVM, TexkillMarksLanesWithANegativeComponent)
{
    struct {
        const char* text;
        float coord[kLanes][4];
        uint8_t killed;
    } cases[] = {
        // ps_1_x tests x, y and z of the texture coordinates.
        {"ps_1_1\ntexkill t0\nmov r0, v0", {{0, 0, 0, -1}, {-0.1f, 0, 0, 0}, {0, 0, -1, 0}, {1, 1, 1, 1}}, 0x6},
        // ps_2_0 tests the components of the mask.
        {"ps_2_0\ndcl t0.xy\ntexkill t0.xy\nmov oC0, t0", {{0, 0, -1, 0}, {0, -2, 0, 0}, {1, 1, 1, 1}, {-1, 0, 0, 0}}, 0xA},
    };
    for (const auto& c : cases) {
        Runner r;
        ASSERT_TRUE(r.Load(c.text)) << r.error;
        for (int l = 0; l < kLanes; ++l)
            for (int k = 0; k < 4; ++k)
                r.state.t[0].v[k][l] = c.coord[l][k];
        r.Run();
        EXPECT_EQ(r.state.killed, c.killed) << c.text;
    }
}

// A 2 x 2 texture, red and green above blue and white, point sampled and clamped, on every sampler.
struct TwoByTwo {
    // The samplers point at `levels` and the level points at these texels, all inside the same
    // object. It must therefore stay where it was built and outlive every run that uses it; a copy
    // would still refer to the original.
    uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    Raster::TextureLevels levels;
    Raster::SamplerSetup samplers[16];
    TwoByTwo()
    {
        levels.count = 1;
        // The pitch is in bytes: two texels of four bytes make 8.
        levels.levels[0] = SurfaceView{reinterpret_cast<uint8_t*>(texels), 8, 2, 2, D3DFMT_A8R8G8B8};
        for (auto& s : samplers) {
            s.texture = &levels;
            // Several cases rely on clamping. texreg2ar reads blue, whose alpha 1 and red 0 become
            // the coordinates (1, 0); clamped, that is the green texel at the upper right, while
            // wrapping would come back to red.
            s.addressU = s.addressV = D3DTADDRESS_CLAMP;
        }
    }
};

// Stage states are DWORDs that may carry a float's bits. Assigning the float would convert it and
// store the integer 1 for 1.0f.
void SetFloat(DWORD& state, float f) { std::memcpy(&state, &f, 4); }

// Most cases aim at the green texel, upper right, from a start at red, so a wrong coordinate shows
// as another colour. In texm3x2 the red texel (1, 0, 0) picks the x of each row: 0.8 from t1 and
// 0.2 from t2, which lands on green.
TEST(ShaderVM, TextureInstructionsOfPixelShaderModel1And2)
{
    TwoByTwo tex;
    struct {
        const char* name;
        const char* text; // writes r0
        float coords[3][4]; // t0, t1, t2
        float expected[4];
    } cases[] = {
        {"tex", "ps_1_1\ntex t0\nmov r0, t0", {{0.75f, 0.25f, 0, 1}}, {0, 1, 0, 1}},
        {"texcoord clamps and sets w", "ps_1_1\ntexcoord t0\nmov r0, t0", {{1.5f, -0.5f, 0.25f, 7}}, {1, 0, 0.25f, 1}},
        {"texreg2ar reads alpha and red", "ps_1_1\ntex t0\ntexreg2ar t1, t0\nmov r0, t1", {{0.25f, 0.75f, 0, 1}},
         {0, 1, 0, 1}},
        {"texm3x2", "ps_1_1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2",
         {{0.25f, 0.25f, 0, 1}, {0.8f, 0.1f, 0.3f, 0}, {0.2f, 0.9f, 0, 0}}, {0, 1, 0, 1}},
        {"texdp3tex", "ps_1_2\ntex t0\ntexdp3tex t1, t0\nmov r0, t1", {{0.25f, 0.25f, 0, 1}, {0.9f, 0, 0, 0}},
         {0, 1, 0, 1}},
        {"texdp3", "ps_1_2\ntex t0\ntexdp3 t1, t0\nmov r0, t1", {{0.25f, 0.25f, 0, 1}, {0.9f, 5, 5, 0}},
         {0.9f, 0.9f, 0.9f, 0.9f}},
        {"texbem by the stage's matrix", "ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1",
         {{0.25f, 0.25f, 0, 1}, {0.1f, 0.1f, 0, 0}}, {0, 1, 0, 1}},
        {"ps_1_4 texld and texcrd", "ps_1_4\ntexcrd r1.xyz, t1\ntexld r0, t0\nadd r0.xyz, r0, r1",
         {{0.25f, 0.75f, 0, 1}, {0.5f, 0.25f, 0, 0}}, {0.5f, 0.25f, 1, 1}},
        {"texldp divides by w", "ps_2_0\ndcl t0\ndcl_2d s0\ntexldp r0, t0, s0", {{1.5f, 0.5f, 0, 2}}, {0, 1, 0, 1}},
    };
    for (const auto& c : cases) {
        Runner r;
        r.samplers = tex.samplers;
        // The matrix belongs to the stage of the destination, t1, so it is set on stage 1. With
        // the identity, texbem adds red and green of t0, (1, 0), to (0.1, 0.1), and u = 1.1 clamps
        // to the right column.
        SetFloat(r.stages[1][D3DTSS_BUMPENVMAT00], 1);
        SetFloat(r.stages[1][D3DTSS_BUMPENVMAT11], 1);
        ASSERT_TRUE(r.Load(c.text)) << c.name << ": " << r.error;
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k)
                for (int l = 0; l < kLanes; ++l)
                    r.state.t[i].v[k][l] = c.coords[i][k];
        r.Run();
        for (int k = 0; k < 4; ++k)
            ExpectNear(r.state.r[0].v[k][0], c.expected[k], std::string(c.name) + " component " + "xyzw"[k]);
    }

    // bem: stage 0's matrix turns (0.5, 0.25) into (0.625, 0.5) added to the first source.
    Runner r;
    // The sums are 0.5 * 1 + 0.25 * 0.5 = 0.625 and 0.25 * 2 = 0.5. Adding c0 gives 0.725 and 0.7.
    // The uneven entries would expose a transposed matrix, and here the destination r0 selects
    // stage 0.
    SetFloat(r.stages[0][D3DTSS_BUMPENVMAT00], 1);
    SetFloat(r.stages[0][D3DTSS_BUMPENVMAT10], 0.5f);
    SetFloat(r.stages[0][D3DTSS_BUMPENVMAT11], 2);
    ASSERT_TRUE(r.Load("ps_1_4\ndef c0, 0.1, 0.2, 0.3, 0.4\ndef c1, 0.5, 0.25, 0, 0\nbem r0.rg, c0, c1")) << r.error;
    r.Run();
    ExpectNear(r.state.r[0].v[0][0], 0.725f, "bem red");
    ExpectNear(r.state.r[0].v[1][0], 0.7f, "bem green");
}

// Code by tokens, for what the assembler cannot write.
std::vector<DWORD> Tokens(std::initializer_list<DWORD> t) { return std::vector<DWORD>(t); }

TEST(ShaderVM, DecoderRefusesBadCode)
{
    // r0 is a destination with all four components written, and c0 a source with the plain xyzw
    // swizzle. The entries below build on these two.
    const DWORD r0 = ShaderRegisterToken(kRegTemp, 0) | 0xF0000, c0 = ShaderRegisterToken(kRegConst, 0) | 0xE40000;
    struct {
        const char* name;
        std::vector<DWORD> code;
    } cases[] = {
        {"no end token", Tokens({0xFFFE0200u, 0x02000001u, r0, c0})},
        {"unknown instruction", Tokens({0xFFFE0200u, 0x02000077u, r0, c0, 0xFFFFu})},
        {"instruction past the end", Tokens({0xFFFE0200u, 0x05000001u, r0, c0, 0xFFFFu})},
        {"comment past the end", Tokens({0xFFFE0200u, 0x7FFFFFFEu, 0xFFFFu})},
        {"temporary out of range", Tokens({0xFFFE0200u, 0x02000001u, ShaderRegisterToken(kRegTemp, 40) | 0xF0000, c0,
                                           0xFFFFu})},
        {"constant out of range", Tokens({0xFFFF0200u, 0x02000001u, r0, ShaderRegisterToken(kRegConst, 32) | 0xE40000,
                                          0xFFFFu})},
        {"write to an input", Tokens({0xFFFE0200u, 0x02000001u, ShaderRegisterToken(kRegInput, 0) | 0xF0000, c0,
                                      0xFFFFu})},
        {"relative destination", Tokens({0xFFFE0300u, 0x02000001u, r0 | 0x2000, c0, 0xFFFFu})},
        {"relative without its token", Tokens({0xFFFE0200u, 0x02000001u, r0, c0 | 0x2000, 0xFFFFu})},
        {"endif without if", Tokens({0xFFFE0200u, 0x0000002Bu, 0xFFFFu})},
        {"open if", Tokens({0xFFFE0200u, 0x01000028u, ShaderRegisterToken(kRegConstBool, 0), 0xFFFFu})},
        {"break outside a loop", Tokens({0xFFFE0200u, 0x0000002Cu, 0xFFFFu})},
        {"call of a missing label", Tokens({0xFFFE0200u, 0x01000019u, ShaderRegisterToken(kRegLabel, 3), 0xFFFFu})},
        {"flow control in shader model 1", Tokens({0xFFFE0101u, 0x0000002Bu, 0xFFFFu})},
        {"version 4", Tokens({0xFFFE0400u, 0xFFFFu})},
        {"not a version", Tokens({0x12345678u, 0xFFFFu})},
    };
    // A refusal has three parts that callers can count on: a false result, a message, and a
    // program left empty, not half decoded.
    for (const auto& c : cases) {
        ShaderProgram p;
        std::string error;
        EXPECT_FALSE(DecodeShader(c.code.data(), c.code.size(), p, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_TRUE(p.Empty()) << c.name;
    }
    // Nesting deeper than the limit.
    std::string deep = "vs_3_0\ndefb b0, true\n";
    // Each if has its endif, so the depth of 40 is the only ground for refusal and not an open
    // block. The call below also leaves out the error argument, which is optional.
    for (int i = 0; i < 40; ++i)
        deep += "if b0\n";
    for (int i = 0; i < 40; ++i)
        deep += "endif\n";
    std::vector<DWORD> code = Assemble(deep);
    ShaderProgram p;
    EXPECT_FALSE(DecodeShader(code.data(), code.size(), p));
}

// The loops alone ask for 255^3, over 16 million, passes, each entering a subroutine that calls
// itself without end, so the test returning at all is part of the result.
TEST(ShaderVM, RunsAreBoundedAndCodeWithoutInstructionsIsEmpty)
{
    // Nested loops and a recursive call: the run stops by its step budget.
    Runner r;
    ASSERT_TRUE(r.Load("vs_3_0\ndefi i0, 255, 0, 1, 0\ndef c1, 1, 0, 0, 0\n"
                       "rep i0\nrep i0\nrep i0\ncall l0\nendrep\nendrep\nendrep\nret\n"
                       "label l0\nadd r0, r0, c1\ncall l0\nret"))
        << r.error;
    r.Run();
    // Above 0 shows that the subroutine really ran. Each add raises r0 by 1 and is itself an
    // instruction, so the total cannot pass the step limit.
    EXPECT_GT(r.state.r[0].v[0][0], 0);
    EXPECT_LE(r.state.r[0].v[0][0], float(kMaxSteps));

    // The toolchain's compiled HLSL: version, comments, end.
    std::vector<DWORD> blob = {0xFFFF0200u, 0x0001FFFEu, 0x12345678u, 0xFFFFu};
    ShaderProgram p;
    ASSERT_TRUE(DecodeShader(blob.data(), blob.size(), p));
    // An accepted program can be empty too, so Empty() alone does not tell a refusal from code
    // with nothing to run; the return value does.
    EXPECT_TRUE(p.Empty());
}

} // namespace
} // namespace Zint::D3D9::Vm

namespace Zint::D3D9::Raster {
namespace {

// Four lanes of linear filtering at once give, bit for bit, what Sample8888 gives each lane, and leave
// to it what they cannot take (NaN, coordinates past +-4096, clamping, sides that are not powers of two).
TEST(Linear8888Lanes, MatchSample8888BitForBit)
{
    std::vector<uint32_t> texels(16 * 8);
    // The multiplier is odd, so the low 32 bits of the product differ for each of the 128 indices,
    // and the xor keeps them different. No two texels are equal.
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = uint32_t(i * 2654435761u) ^ 0x5A00A500u;
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
        SurfaceView level{reinterpret_cast<uint8_t*>(texels.data()), 16 * 4, 16, 8, format};
        SamplerSetup s;
        s.magFilter = s.minFilter = D3DTEXF_LINEAR;
        // These are the places where rounding is delicate: with a width of 16, 1/32 is the centre
        // of the first texel and 1/16 the border to the second. -1e-8 is so small that adding 1
        // gives exactly 1 in float. 4096 and -4096 are the last values the lanes must still
        // accept.
        std::vector<float> coords = {0, -0.0f, 1, -1, 0.5f, 1.0f / 32, 1.0f / 16, -1.0f / 32, 4096, -4096, 4095.99f,
                                     0.03125f, 0.96875f, 2.5f, -2.5f, 1e-8f, -1e-8f};
        uint32_t seed = 5;
        for (int i = 0; i < 400; ++i) {
            // The fixed seed and wrapping unsigned arithmetic give the same 400 coordinates on
            // every run, spread over about -7 to 7.
            seed = seed * 1664525u + 1013904223u;
            coords.push_back(float(int32_t(seed)) / float(INT32_MAX) * 7.0f);
        }
        // u takes four neighbours in the list and v steps by 7 from an offset of 5, so the lanes
        // get unrelated pairs. For i = 6, u reads entries 6 to 9 and v reads 11, 18, 25 and 32.
        // Indices wrap at the end of the list.
        for (size_t i = 0; i + 8 <= coords.size() + 4; i += 3) {
            float u[4], v[4];
            for (int l = 0; l < 4; ++l)
                u[l] = coords[(i + size_t(l)) % coords.size()], v[l] = coords[(i + 5 + size_t(l) * 7) % coords.size()];
            float out[4][4];
            // All the coordinates lie within the limit, so a refusal here is an error in itself;
            // `out` could not be compared after one.
            ASSERT_TRUE(Linear8888Lanes(s, level, u, v, out));
            for (int l = 0; l < 4; ++l) {
                const V4 want = Sample8888(s, level, u[l], v[l], true);
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(std::bit_cast<uint32_t>(out[c][l]), std::bit_cast<uint32_t>(want[c]))
                        << "u " << u[l] << " v " << v[l] << " channel " << c;
            }
        }
        const float ok[4] = {0.1f, 0.2f, 0.3f, 0.4f};
        float out[4][4];
        // The bad value sits in lane 1 only, first in u and then in v: one unsuitable lane is
        // enough to refuse all four.
        for (float bad : {NAN, 4097.0f, -1e30f, INFINITY}) {
            const float u[4] = {0.1f, bad, 0.3f, 0.4f};
            EXPECT_FALSE(Linear8888Lanes(s, level, u, ok, out)) << bad;
            EXPECT_FALSE(Linear8888Lanes(s, level, ok, u, out)) << bad;
        }
        // Each of these copies changes one thing, so the refusal can only come from that. Clamping
        // on u alone suffices.
        SamplerSetup clamp = s;
        clamp.addressU = D3DTADDRESS_CLAMP;
        EXPECT_FALSE(Linear8888Lanes(clamp, level, ok, ok, out));
        SurfaceView odd = level;
        // Only the width changes. The pitch stays at 64 bytes, so the narrower view still lies
        // within the texels.
        odd.width = 12;
        EXPECT_FALSE(Linear8888Lanes(s, odd, ok, ok, out));
    }
}

} // namespace
} // namespace Zint::D3D9::Raster

// Parameter declarations of shader descriptions and the references their values make.
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "RenderSystem/Shaders/ShaderParameters.h"
#include "RenderSystem/Shaders/ShaderParser.h"

#include "Kernel/tests/FXTestSupport.h"
#include "RenderSystem/tests/RenderTestFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

using namespace Zint;
using namespace Zint::Shader;
using Zint::RenderTest::LogCapture;

// Feeds short effect texts to the parser and checks the parameter set, log messages and light
// bindings that come out. Declarations are evaluated in order and values are copied, so a later
// line can use an earlier name but does not follow it when that name is declared again. The first
// test covers values that resolve, the second mostly those that are reported, and both read the
// captured log to tell the two apart.
TEST(ShaderParamDecl, DeclarationsFillTheParameterSet)
{
    LogCapture log;
    Zint::Test::FXFiles files;
    // Values fill components from the left: Base.zyx, 1 gives 3, 2, 1, 1, while 9, Base gives 9,
    // 1, 2, 3 and drops the 4 that no longer fits. The last two lines declare F and Base again,
    // after the others have taken their values.
    files.Add("fxdecl/params.fx", "float4 Base = 1, 2, 3, 4;\n"
                                  "float4 Tint = Base.zyx, 1;\n"
                                  "float4 Whole = Base;\n"
                                  "float4 After = 9, Base;\n"
                                  "float2 Short = 7;\n"
                                  "float F = Base.y;\n"
                                  "int I = LINEAR;\n"
                                  "int J = CCW;\n"
                                  "int K = MODULATE2X;\n"
                                  "int T = 2.9;\n"
                                  "float G = I;\n"
                                  "float Opacity;\n"
                                  "float_array Samples;\n"
                                  "float F = 5;\n"
                                  "float4 base = 5, 6;\n");
    Parameters set;
    Parser parser;
    ASSERT_TRUE(parser.ParseEffect("fxdecl/params.fx", nullptr, 0, &set, nullptr));

    struct Vector {
        const char* name;
        std::array<float, 4> value;
    };
    const Vector vectors[] = {
        {"Base", {5, 6, 0, 0}}, // declared again under another letter case
        {"Tint", {3, 2, 1, 1}},
        {"Whole", {1, 2, 3, 4}},
        {"After", {9, 1, 2, 3}},
        {"Short", {7, 0, 0, 0}},
    };
    for (const Vector& v : vectors) {
        const int i = set.FindVector(v.name);
        // The lookup returns -1 for a missing name, which would become a huge index once cast to
        // size_t, so the test has to stop here first.
        ASSERT_GE(i, 0) << v.name;
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(set.m_Vectors[size_t(i)].Value[c], v.value[size_t(c)]) << v.name << " " << c;
    }
    // Six vector declarations leave five entries, because base overwrites Base and zeroes the
    // components it does not give.
    EXPECT_EQ(set.m_Vectors.size(), 5u);
    struct Scalar {
        const char* name;
        double value;
    };
    // F took 2 from Base.y and then 5 from its second declaration. G converts the int I, and
    // Opacity, declared without a value, is 0.
    const Scalar floats[] = {{"F", 5.0}, {"G", 2.0}, {"Opacity", 0.0}};
    for (const Scalar& f : floats) {
        const int i = set.FindFloat(f.name);
        ASSERT_GE(i, 0) << f.name;
        EXPECT_EQ(set.m_Floats[size_t(i)].Value, float(f.value)) << f.name;
    }
    // LINEAR, CCW and MODULATE2X resolve to the integers 2, 3 and 5, and 2.9 is cut to 2, not
    // rounded.
    const Scalar ints[] = {{"I", 2}, {"J", 3}, {"K", 5}, {"T", 2}};
    for (const Scalar& n : ints) {
        const int i = set.FindInt(n.name);
        ASSERT_GE(i, 0) << n.name;
        EXPECT_EQ(set.m_Ints[size_t(i)].Value, int(n.value)) << n.name;
    }
    EXPECT_EQ(set.FindFloat("Base"), -1); // each type has its own list
    ASSERT_GE(set.FindArray("Samples"), 0);
    EXPECT_EQ(set.m_Arrays[size_t(set.FindArray("Samples"))].Data, nullptr);
    EXPECT_EQ(log.Asserts(), 0);
    // Declaring a name twice must pass without a parser message too, not just without an assert.
    for (const std::string& line : log.lines)
        EXPECT_EQ(line.find("ShaderParser"), std::string::npos) << line;
}

TEST(ShaderParamDecl, BadValuesAndReferencesAreReported)
{
    LogCapture log;
    Zint::Test::FXFiles files;
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"float4 V = MaterialConstant_1;", "Invalid value for (V = MaterialConstant_1).."},
        {"float H = materialconstant_1;", "Unknown value (H = materialconstant_1).."}, // constants are exact case
        {"float S = 1; float E = S.y;", "Invalid index (y) for variable (S).."},
        {"float4 W = 1; float X = W.xyzwx;", "Invalid index (xyzwx) for variable (W).."},
        {"float4 W = 1; float X = W.q;", "Invalid index (q) for variable (W).."},
        {"int N = NOTAVALUE;", "Unknown value (N = NOTAVALUE).."},
        {"float_array A; float B = A;", "Invalid value for (B = A).."},
        {"matrix M = 1;", "Unknown parameter type (matrix) specified.."},
        {"sampler = { Texture = \"t.dds\"; };", "Name must be specified for sampler.."},
        {"sampler NoTex = { MinFilter = LINEAR; };", "Texture must be specified for sampler (NoTex).."},
        {"sampler Bad = { Texture = { index: 9 }; };", "Invalid texture index 9 for sampler Bad"},
        {"sampler Odd = { Texture = { slot: 0 }; Wobble = 1; };", "Unknown sampler state parameter (Odd->Wobble).."},
    };
    // One path is reused, so Add has to replace the earlier text. The set and parser are new in
    // each round, which lets two cases declare W without one seeing the other.
    for (const Case& c : cases) {
        log.Clear();
        files.Add("fxdecl/bad.fx", c.text);
        Parameters set;
        Parser parser;
        parser.ParseEffect("fxdecl/bad.fx", nullptr, 0, &set, nullptr);
        EXPECT_TRUE(log.Saw(c.message)) << c.text;
    }
    // A define standing for a constant resolves through the preprocessor's table; a swizzle beyond the
    // define's own is reported.
    files.Add("fxdecl/define.fx", "#define LIGHTDIR Light1_Position.xy\n"
                                  "renderstate A = { pass = { VertexShaderConstant[3] = LIGHTDIR.y; "
                                  "VertexShaderConstant[4] = LIGHTDIR.z; }; };\n");
    log.Clear();
    Effect* e = Effect::Load("fxdecl/define.fx", 0, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(log.Saw("Invalid parameter index (LIGHTDIR.z) specified..")) << log.lines.size();
    ASSERT_EQ(log.Count("Invalid parameter index"), 1);
    const Pass* pass = e->GetDefaultRenderState()->GetPass(0);
    // The assignment with the bad LIGHTDIR.z still leaves a binding, so two are expected although
    // one was reported.
    ASSERT_EQ(pass->GetLightBindings().size(), 2u);
    // The value 5 fits four components per light: 1 * 4 for light 1, plus 1 for y.
    EXPECT_EQ(pass->GetLightBindings()[0].LightStart, 5); // light 1, component y
    e->Release();
}

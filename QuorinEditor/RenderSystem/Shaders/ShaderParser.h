// Shader::Parser: the reader that turns a shader description file into an effect's render states,
// passes, levels of detail, condition shaders and modifier commands, and declares its samplers and
// parameters. One parser reads one file; nested files are read by parsers of their own.
#pragma once

#include "Kernel/FXDefines.h"
#include "Kernel/FXParserReader.h"
#include "RenderSystem/Shaders/ShaderDescBlocks.h"
#include "RenderSystem/Shaders/ShaderDescSampler.h"
#include "RenderSystem/Shaders/ShaderDescSymbols.h"

#include <cstdint>
#include <string>

namespace Zint {
class FXParser;
class ShaderConstantModifier;

namespace Shader {

class Effect;
class Pass;
class Parameters;
class RenderState;

class Parser : public IFXParserReader {
public:
    Parser();
    ~Parser() override;
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Reads an effect file into effect, or with a null effect the common parameter file. defines null:
    // the preprocessor's own table.
    bool ParseEffect(const char* path, Effect* effect, uint32_t variantFlags, Parameters* params, FXDefines* defines);
    // Reads a render-state file into rstate (its top level is the inside of a render state).
    bool ParseRenderStateFile(const char* path, RenderState* rstate, Parameters* params, FXDefines* defines,
                              uint32_t key);

    int OnBeginBlock(const char* type, const char* name) override;
    void OnEndBlock(const char* type, const char* name, int blockId) override;
    void OnStatement(const char* first, const char* const* words, int count) override;
    int OnParameter(const char* first, const char* second, const int* index, const FXParam* params,
                    int count) override;
    int OnFormula(const char* const* tokens, int count) override;
    void OnError(const char* message) override;
    int OnResolveSymbol(const char* context, const char* name, float* f, int* i) override;
    bool WantsSymbolLookup() override { return true; }

    // What a parameter reference names (exposed for the pass statements and the tests).
    enum RefKind : uint8_t {
        REF_FLOAT = 0,
        REF_INT = 1,
        REF_VECTOR = 2,
        REF_ARRAY = 3,
        REF_MATERIAL = 5,
        REF_OBJECT = 6,
        REF_LIGHT_POSITION = 7,
        REF_LIGHT_DIFFUSE = 8,
        REF_LIGHT_SPECULAR = 9,
        REF_LIGHT_ATTENUATION = 10,
    };
    struct ParamRef {
        RefKind Kind = REF_FLOAT;
        int Index = -1;        // parameter index, or the constant's number
        int Components[4] = {};
        int NumComponents = 0; // 0 without a swizzle
    };
    // Resolves a bare word as a parameter reference; false when it names nothing (reported problems
    // of a swizzle still resolve).
    bool ResolveReference(const char* word, ParamRef& out);

private:
    void Reset();
    void ReleaseLeftovers();
    const char* FileName() const;
    bool Parse(const char* path, FXDefines* defines);

    // Blocks.
    void BeginRenderState(const char* name);
    void EndRenderState();
    void EndBlend();
    void EndPass();
    void StoreSampler();
    void InsertRenderState(RenderState* rstate, const char* name);
    void AssignBlend(RenderState* blend, const char* name);

    // Statements by level.
    void EffectStatement(const char* first, const char* second, const FXParam* params, int count);
    void RenderStateStatement(const char* first, const char* second, const FXParam* params, int count);
    void ConditionStatement(const char* first, const FXParam* params, int count);
    void ModifierStatement(const char* first, const FXParam* params, int count);
    void LoadRenderStateFile(const char* second, const FXParam* params, int count, bool blend);
    void AssignDefaultByName(const char* name);
    void LoadSubShader(const char* kind, const FXParam* params, int count);
    void CompileMacros(const FXParam* params, int count);

    // Parameter declarations (ShaderParamDecl.cpp).
    void DeclareParameter(const char* type, const char* name, const FXParam* params, int count);

    // Pass statements (ShaderPassStatements.cpp).
    void PassStatement(const char* first, const int* index, const FXParam* params, int count);
    PassStatementKind StatementKind(const char* name, bool indexed, const StateName** state);
    void DeviceState(PassStatementKind kind, const StateName* state, const int* index, const FXParam* params,
                     int count);
    void TextureStatement(const int* index, const FXParam* params, int count);
    void ConstantStatement(bool pixel, const int* index, const FXParam* params, int count);
    void ShaderStatement(bool pixel, const FXParam* params, int count);

    // Defines used by "UseMacros" loads: the own table when a statement asks for it and it is set.
    FXDefines* DefinesFor(bool useMacros, uint32_t& key);

    BlockKind m_Kind = BLOCK_NONE;
    DescBlockStack m_Blocks;
    FXParser* m_Preprocessor = nullptr;
    FXDefines* m_Defines = nullptr; // the table the current file is preprocessed with
    Effect* m_Shader = nullptr;
    RenderState* m_RenderState = nullptr;
    RenderState* m_BlendRenderState = nullptr;
    std::string m_BlendName;
    Pass* m_Pass = nullptr;
    bool m_PassIsRestore = false;
    Parameters* m_Params = nullptr;
    bool m_OwnsRenderState = false; // the open render state was made by this parser
    FXDefines m_OwnDefines;
    uint32_t m_OwnKey = 0;
    SamplerDeclaration m_Sampler;
    bool m_InSampler = false;
    ShaderConstantModifier* m_ModifierHead = nullptr;
    ShaderConstantModifier* m_ModifierTail = nullptr;
    bool m_InModifier = false;
};

// The values of a statement for messages: floats "%f", ints in decimal, texts as written, joined by
// " , " and cut to 255 characters.
std::string JoinStatementValues(const FXParam* params, int count);

} // namespace Shader
} // namespace Zint

/*
 * Builds effects and render states from description files while FXParser reads the text and calls
 * back. ParseEffect or ParseRenderStateFile sets the target, the parameter set and the outermost
 * block kind; the callbacks then act by the current kind of m_Blocks. The render state, pass,
 * sampler and modifiers being read stay in members until their block closes, when they are handed
 * to their owner. ReleaseLeftovers frees what an unfinished parse leaves there. Statements naming
 * other files start further loads, and a chain of open effect loads stops circles.
 */
#include "RenderSystem/Shaders/ShaderParser.h"

#include "Kernel/FXParser.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderConstantModifier.h"
#include "RenderSystem/Shaders/ShaderDescModifier.h"
#include "RenderSystem/Shaders/ShaderDescValues.h"
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "RenderSystem/Shaders/ShaderParameters.h"
#include "RenderSystem/Shaders/ShaderVariantDefines.h"

#include <cstdio>

namespace Zint::Shader {

namespace {
// Effect files nested deeper than this (each naming the next) are refused.
constexpr int kMaxEffectLoadDepth = 32;

bool Is(const char* a, const char* b) { return a && StringEqualsNoCase(a, b); }

// The first unlabelled value after the first, or null.
const FXParam* SecondValue(const FXParam* params, int count)
{
    for (int i = 1; i < count; ++i)
        if (!params[i].Label)
            return &params[i];
    return nullptr;
}
} // namespace

// Joins the values in order, so "a", 0.5 and 2 become "a , 0.500000 , 2". The loop stops adding
// once the limit is reached and the last value is then cut, so the result never exceeds
// MAX_RENDER_STATE_NAME. Null params give an empty string.
std::string JoinStatementValues(const FXParam* params, int count)
{
    std::string out;
    // Large enough for the longest finite float under %f: 39 digits before the point, six after it
    // and a sign.
    char buf[64];
    for (int i = 0; params && i < count && out.size() < MAX_RENDER_STATE_NAME; ++i) {
        if (i)
            out += " , ";
        const FXParam& p = params[i];
        if (p.Type == VP_FLOAT) {
            std::snprintf(buf, sizeof buf, "%f", double(p.ValueF));
            out += buf;
        } else if (p.Type == VP_STRING || p.Type == VP_NAME) {
            out += p.ValueS ? p.ValueS : "";
        } else {
            out += std::to_string(p.ValueI);
        }
    }
    if (out.size() > MAX_RENDER_STATE_NAME)
        out.resize(MAX_RENDER_STATE_NAME);
    return out;
}

Parser::Parser() = default;

Parser::~Parser() { ReleaseLeftovers(); }

// Frees what the parser still owns and clears each pointer, so repeated calls do no harm. It runs
// before and after a parse and from the destructor.
void Parser::ReleaseLeftovers()
{
    delete m_Pass;
    m_Pass = nullptr;
    // While a blend is open, m_RenderState is the blend and m_BlendRenderState the state around
    // it. The blend goes first, then the outer state is put back for the ownership test below.
    if (m_BlendRenderState) {
        m_RenderState->Release();
        m_RenderState = m_BlendRenderState;
        m_BlendRenderState = nullptr;
    }
    // A state passed in by ParseRenderStateFile belongs to its caller and is not released.
    if (m_RenderState && m_OwnsRenderState)
        m_RenderState->Release();
    m_RenderState = nullptr;
    m_OwnsRenderState = false;
    while (m_ModifierHead) {
        ShaderConstantModifier* next = m_ModifierHead->m_Next;
        ShaderConstantModifier::FreeCommand(m_ModifierHead);
        m_ModifierHead = next;
    }
    m_ModifierTail = nullptr;
    m_InModifier = false;
    m_InSampler = false;
}

void Parser::Reset()
{
    ReleaseLeftovers();
    m_Shader = nullptr;
    m_Params = nullptr;
    m_Kind = BLOCK_NONE;
}

// Empty when no parse is running, so messages can be built at any time.
const char* Parser::FileName() const { return m_Preprocessor ? m_Preprocessor->GetCurrentFileName() : ""; }

// Parses one effect file into effect for the given variant. The load chain is checked first, then
// the defines are brought in line with variantFlags for the length of the parse. The result is
// that of the parser; problems that are only reported do not turn it false here.
bool Parser::ParseEffect(const char* path, Effect* effect, uint32_t variantFlags, Parameters* params,
                         FXDefines* defines)
{
    Reset();
    const char* p = path ? path : "";
    // This return and the next come before the Restore object exists, so they pop nothing from the
    // chain.
    if (GetEffectLoadDepth() >= kMaxEffectLoadDepth) {
        ReportError("ShaderParser (%s,0x%X) -> Shader loading nested too deep..", p, unsigned(variantFlags));
        return false;
    }
    if (!PushEffectLoad(p, variantFlags)) {
        ReportError("ShaderParser (%s,0x%X) -> Circular shader loading detected..", p, unsigned(variantFlags));
        return false;
    }
    m_Kind = BLOCK_EFFECT;
    m_Blocks.Reset(BLOCK_EFFECT);
    m_Shader = effect;
    m_Params = params;
    if (effect)
        effect->SetVariantFlags(variantFlags);

    FXParser fx;
    FXDefines* table = defines ? defines : &fx.GetOwnDefines();
    // The table is rewritten only if it describes another variant. With defines that stand for
    // mask 1 and variantFlags 5, the parse sees 5 and the caller gets 1 back.
    const uint32_t computed = ConditionMaskFromDefines(table);
    if (computed != variantFlags)
        SetDefinesFromConditionMask(variantFlags, table);
    // Errors throw in the reporter's throw mode: the chain and the caller's defines are put back
    // however the parse ends.
    struct Restore {
        // This is the caller's table, or null when the parser's own is used, as that one ends with
        // the parse and needs no restoring.
        FXDefines* defines;
        uint32_t mask;
        bool changed;
        ~Restore()
        {
            if (changed && defines)
                SetDefinesFromConditionMask(mask, defines);
            PopEffectLoad();
        }
    } restore{defines, computed, computed != variantFlags};
    m_Preprocessor = &fx;
    m_Defines = table;
    const bool ok = fx.ParseFile(p, this, table);

    // Without a default, the first state in the effect's own order is taken. An effect with no
    // states stays without one, and the warning then says null.
    if (ok && effect && !effect->GetDefaultRenderState()) {
        const auto& states = effect->GetRenderStates();
        RenderState* first = states.empty() ? nullptr : states.begin()->second;
        if (first)
            effect->SetDefaultRenderState(first);
        LogPrint("WARNING: ShaderParser (%s) -> Default render state not defined, use (%s)..", p,
                 first ? first->GetName().GetText() : "null");
    }
    // fx ends with this function, so the members that may point into it are cleared.
    m_Preprocessor = nullptr;
    m_Defines = nullptr;
    Reset();
    return ok;
}

// Fills a render state that the caller owns. m_Shader stays null here, so statements that need an
// effect are turned down by their own checks.
bool Parser::ParseRenderStateFile(const char* path, RenderState* rstate, Parameters* params, FXDefines* defines,
                                  uint32_t key)
{
    Reset();
    if (!ZINT_CHECK_TEXT(rstate != nullptr, "m_RenderState!=NULL"))
        return false;
    m_Kind = BLOCK_RENDERSTATE;
    m_Blocks.Reset(BLOCK_RENDERSTATE);
    m_RenderState = rstate;
    m_OwnsRenderState = false;
    m_Params = params;
    FXParser fx;
    m_Preprocessor = &fx;
    m_Defines = defines ? defines : &fx.GetOwnDefines();
    const bool ok = fx.ParseFile(path ? path : "", this, m_Defines);
    // The flag and the key are set whether or not the parse succeeded.
    rstate->SetFlags(RenderState::RSTATE_FROM_FILE);
    rstate->SetKey(key);
    m_Preprocessor = nullptr;
    m_Defines = nullptr;
    // An unclosed pass or blend is dropped while m_RenderState is still set: with a blend open,
    // ReleaseLeftovers would call Release through that pointer, and it is null by the time Reset
    // runs.
    delete m_Pass;
    m_Pass = nullptr;
    if (m_BlendRenderState) { // a blend left open
        m_RenderState->Release();
        m_RenderState = m_BlendRenderState;
        m_BlendRenderState = nullptr;
    }
    m_RenderState = nullptr; // the caller's
    Reset();
    return ok;
}

// ---- blocks

int Parser::OnBeginBlock(const char* type, const char* name)
{
    // Returns the kind of the opened block, or -1 if it is not read. Each way out calls Begin or
    // Skip exactly once, because OnEndBlock calls End for a refused block too.
    const BlockKind current = m_Blocks.Current();
    if (current == BLOCK_NONE) {
        m_Blocks.Begin(type);
        return -1;
    }
    const BlockKind kind = FindBlockType(current, type);
    if (kind == BLOCK_NONE) {
        LogPrint("ShaderParser (%s) -> Unknown block (%s)..", FileName(), type ? type : "");
        m_Blocks.Skip();
        return -1;
    }
    if (m_Blocks.Depth() >= DescBlockStack::MAX_LOAD_STACK) {
        ZINT_ASSERT_TEXT(false, "m_Stack<MAX_LOAD_STACK");
        m_Blocks.Skip();
        return -1;
    }
    // A render state directly inside another is a blend of the outer one. Anywhere else it is a
    // state of the effect and must not start while one is still open.
    const bool blend = current == BLOCK_RENDERSTATE && kind == BLOCK_RENDERSTATE;
    if (kind == BLOCK_RENDERSTATE && !blend) {
        if (m_RenderState) {
            ReportError("ShaderParser (%s) -> Inner renderstates not allowed (%s)..", FileName(), name ? name : "");
            m_Blocks.Skip();
            return -1;
        }
        if (!m_Shader) {
            ZINT_ASSERT_TEXT(false, "m_Shader");
            m_Blocks.Skip();
            return -1;
        }
        // The parser holds this reference until EndRenderState passes it on.
        m_RenderState = new RenderState();
        m_OwnsRenderState = true;
        if (name)
            m_RenderState->SetName(name);
    } else if (blend) {
        // Blends go one level deep: a blend inside a blend finds m_BlendRenderState already taken.
        if (!ZINT_CHECK_TEXT(m_BlendRenderState == nullptr, "m_BlendRenderState==NULL") ||
            !ZINT_CHECK_TEXT(m_RenderState, "m_RenderState")) {
            m_Blocks.Skip();
            return -1;
        }
        // The name selects the blend slot when the block closes, so a blend without one could not
        // be stored.
        if (!name) {
            ReportError("ShaderParser (%s) -> Unknown blend render state (%s) specified..", FileName(),
                        m_RenderState->GetName().GetText());
            m_Blocks.Skip();
            return -1;
        }
        // The outer state is parked and the blend takes its place, so passes read from here on
        // land in the blend without special handling.
        m_BlendRenderState = m_RenderState;
        m_RenderState = new RenderState();
        m_RenderState->SetName(name);
        m_BlendName = name;
    } else if (kind == BLOCK_SAMPLER) {
        if (!name)
            ReportError("ShaderParser (%s) -> Name must be specified for sampler..", FileName());
        m_Sampler.Reset(name);
        m_InSampler = true;
    } else if (kind == BLOCK_MODIFIER) {
        if (m_InModifier) {
            ReportError("ShaderParser (%s) -> Inner modifiers not allowed (%s)..", FileName(), name ? name : "");
            m_Blocks.Skip();
            return -1;
        }
        m_InModifier = true;
    } else if (kind == BLOCK_CONDITION) {
        // Each condition block starts again from an empty mask, so a second one replaces the first
        // instead of adding to it. Inside a blend the outer mask is left alone.
        if (!m_BlendRenderState && m_RenderState)
            m_RenderState->SetConditionMask(0);
    } else if (kind == BLOCK_PASS) {
        if (!ZINT_CHECK_TEXT(m_Pass == nullptr, "m_Pass==NULL") || !ZINT_CHECK_TEXT(m_RenderState, "m_RenderState")) {
            m_Blocks.Skip();
            return -1;
        }
        m_Pass = new Pass();
        // A pass named "restore", in any case, goes to its own place in EndPass instead of the
        // pass list.
        m_PassIsRestore = Is(name, "restore");
    }
    m_Blocks.Begin(type);
    return int(kind);
}

void Parser::OnEndBlock(const char*, const char*, int)
{
    // Read before End, while the block being closed is still the current one.
    const BlockKind kind = m_Blocks.Current();
    if (kind != BLOCK_NONE) {
        // The kind being closed; the enclosing one is current after End.
        switch (kind) {
        case BLOCK_RENDERSTATE:
            // The blend has to be tested first, as it is the inner block. A state that is neither
            // a blend nor owned came from the caller and needs no closing step.
            if (m_BlendRenderState)
                EndBlend();
            else if (m_OwnsRenderState)
                EndRenderState();
            break;
        case BLOCK_SAMPLER:
            StoreSampler();
            m_InSampler = false;
            break;
        case BLOCK_PASS:
            EndPass();
            break;
        case BLOCK_MODIFIER:
            // The effect takes the whole list, so head and tail are cleared to keep
            // ReleaseLeftovers from freeing it.
            if (m_ModifierHead) {
                if (ZINT_CHECK_TEXT(m_Shader, "m_Shader")) {
                    m_Shader->AppendModifiers(m_ModifierHead);
                    m_ModifierHead = m_ModifierTail = nullptr;
                }
            }
            m_InModifier = false;
            break;
        default:
            break;
        }
    }
    m_Blocks.End();
}

// The outer state must be current again before AssignBlend, which stores into m_RenderState. The
// blend copies the outer condition mask as it is now; conditions read later in the outer state do
// not reach it.
void Parser::EndBlend()
{
    RenderState* blend = m_RenderState;
    m_RenderState = m_BlendRenderState;
    m_BlendRenderState = nullptr;
    blend->SetConditionMask(m_RenderState->GetConditionMask());
    AssignBlend(blend, m_BlendName.c_str());
}

// The members are cleared first because the reference passes to InsertRenderState.
void Parser::EndRenderState()
{
    RenderState* rs = m_RenderState;
    m_RenderState = nullptr;
    m_OwnsRenderState = false;
    InsertRenderState(rs, rs->GetName().GetText());
}

void Parser::EndPass()
{
    Pass* pass = m_Pass;
    m_Pass = nullptr;
    if (!ZINT_CHECK_TEXT(m_RenderState, "m_RenderState")) {
        delete pass;
        return;
    }
    if (m_PassIsRestore) {
        if (!m_RenderState->SetRestorePass(pass))
            ReportError("ShaderParser (%s) -> Duplicate restore pass specified for renderstate (%s)..", FileName(),
                        m_RenderState->GetName().GetText());
        return;
    }
    m_RenderState->AddPass(pass);
}

// Consumes the caller's reference on every path. A special name goes to its slot, replacing a
// state already there after a report; other states go to the effect's list, where one named
// "Default" becomes the default if there is none yet.
void Parser::InsertRenderState(RenderState* rstate, const char* name)
{
    if (!ZINT_CHECK_TEXT(m_Shader, "m_Shader")) {
        rstate->Release();
        return;
    }
    const int special = FindSpecialRenderState(name);
    if (special >= 0) {
        if (m_Shader->GetSpecialRenderState(special))
            ReportError("ShaderParser (%s) -> Duplicate special render state (%s) found..", FileName(), name);
        m_Shader->SetSpecialRenderState(special, rstate);
    } else if (m_Shader->AddRenderState(rstate)) {
        if (!m_Shader->GetDefaultRenderState() && Is(name, "Default"))
            m_Shader->SetDefaultRenderState(rstate);
    } else {
        LogPrint("WARNING: ShaderParser (%s) -> Failed to insert render state (%s)..", FileName(), name ? name : "");
        PrintConditionMask(rstate->GetConditionMask());
    }
    rstate->Release(); // the effect holds its own references
}

// Takes over the caller's reference: it is released for an unknown name and otherwise handed to
// the render state. An occupied slot is reported and then set to the new blend.
void Parser::AssignBlend(RenderState* blend, const char* name)
{
    const int slot = FindBlendState(name);
    if (slot < 0 || m_RenderState->GetBlendState(slot))
        ReportError("ShaderParser (%s) -> Unknown blend state (%s) for render state (%s)..", FileName(),
                    name ? name : "", m_RenderState->GetName().GetText());
    if (slot < 0) {
        blend->Release();
        return;
    }
    m_RenderState->SetBlendState(slot, blend);
}

// Turns the sampler just read into a texture parameter. A missing texture is reported, but the
// parameter is still stored.
void Parser::StoreSampler()
{
    if (m_Sampler.Name.empty() || !m_Params)
        return;
    const char* name = m_Sampler.Name.c_str();
    if (!m_Sampler.HasTexture())
        ReportError("ShaderParser (%s) -> Texture must be specified for sampler (%s)..", FileName(), name);
    // Without a render server the index is -1.
    const int samplerIndex = g_pRenderSg ? g_pRenderSg->GetSamplerIndex(m_Sampler.Describe(), true) : -1;
    const char* file = m_Sampler.File.empty() ? nullptr : m_Sampler.File.c_str();
    // A known name is updated in place, which keeps its index and lets SetTexture reuse its
    // constant texture.
    const int existing = m_Params->FindTextureIndex(name);
    if (existing >= 0) {
        m_Params->m_Textures[size_t(existing)].SamplerIndex = samplerIndex;
        m_Params->SetTexture(existing, m_Sampler.TextureRef, file);
    } else {
        m_Params->AddTexture(name, samplerIndex, m_Sampler.TextureRef, file);
    }
}

// ---- statements

void Parser::OnStatement(const char* first, const char* const* words, int count)
{
    // A type and a single name without a value, as in "float Speed", declares the parameter with
    // zeros.
    if (m_Blocks.Current() == BLOCK_EFFECT && count == 1)
        DeclareParameter(first, words[0], nullptr, 0);
}

// Passes a statement to the handler of the innermost block. In "float Speed = 1" first is the type
// and second the name. The result is -1 on every path.
int Parser::OnParameter(const char* first, const char* second, const int* index, const FXParam* params, int count)
{
    if (!first)
        return -1;
    switch (m_Blocks.Current()) {
    case BLOCK_EFFECT:
        EffectStatement(first, second, params, count);
        break;
    case BLOCK_RENDERSTATE:
        RenderStateStatement(first, second, params, count);
        break;
    case BLOCK_SAMPLER: {
        const std::string problem = ApplySamplerStatement(m_Sampler, FileName(), first, params, count);
        // The text goes in as an argument, so a percent sign in it is not read as a format.
        if (!problem.empty())
            ReportError("%s", problem.c_str());
        break;
    }
    case BLOCK_CONDITION:
        // Conditions inside a blend are ignored, since EndBlend copies the outer mask.
        if (!m_BlendRenderState)
            ConditionStatement(first, params, count);
        break;
    case BLOCK_PASS:
        PassStatement(first, index, params, count);
        break;
    case BLOCK_MODIFIER:
        ModifierStatement(first, params, count);
        break;
    default:
        break;
    }
    return -1;
}

// Tries the known keywords first and treats everything else as a parameter declaration, so a
// misspelt keyword ends up reported as an unknown parameter type. For "renderstate" the value type
// decides: a string is a file to load, a name picks a state as the default.
void Parser::EffectStatement(const char* first, const char* second, const FXParam* params, int count)
{
    const FXParam* v = count > 0 ? &params[0] : nullptr;
    if (Is(first, "renderstate") && v && v->Type == VP_STRING) {
        LoadRenderStateFile(second, params, count, false);
        return;
    }
    if (Is(first, "renderstate") && v && v->Type == VP_NAME) {
        if (Is(second, "default"))
            AssignDefaultByName(v->ValueS);
        else
            ReportError("ShaderParser (%s) -> Failed to assign renderstate (%s = %s)", FileName(), second, v->ValueS);
        return;
    }
    if (Is(first, "shader") && v && v->Type == VP_STRING) {
        LoadSubShader(second, params, count);
        return;
    }
    struct Flag {
        const char* name;
        uint16_t bit;
    };
    static const Flag flags[] = {
        {"UseEnvSamples", Effect::EFFECT_ENV_SAMPLES},
        {"UseRefractTexture", Effect::EFFECT_REFRACT_TEXTURE},
        {"UseTangentSpace", Effect::EFFECT_TANGENT_SPACE},
        {"UseHardRefraction", Effect::EFFECT_HARD_REFRACTION},
    };
    for (const Flag& f : flags)
        if (Is(first, f.name) && v) {
            // A nonzero value sets the bit; zero leaves the flags as they are and does not clear
            // one set earlier.
            if (m_Shader && DescValueAsInt(*v) != 0)
                m_Shader->SetFlags(f.bit);
            return;
        }
    if (Is(first, "CompileMacros")) {
        CompileMacros(params, count);
        return;
    }
    DeclareParameter(first, second, params, count);
}

// "Name" has no effect inside a blend, which is named by its block. Statements that match none of
// these are passed over without a message.
void Parser::RenderStateStatement(const char* first, const char* second, const FXParam* params, int count)
{
    if (Is(first, "Name")) {
        if (!m_BlendRenderState && m_RenderState)
            m_RenderState->SetName(JoinRenderStateName(params, count).c_str());
    } else if (Is(first, "CompileMacros")) {
        CompileMacros(params, count);
    } else if (Is(first, "blend") && second && *second && count > 0 && params[0].Type == VP_STRING) {
        LoadRenderStateFile(second, params, count, true);
    }
}

void Parser::ConditionStatement(const char* first, const FXParam* params, int count)
{
    if (!m_RenderState || count < 1)
        return;
    // Starts from the current mask, so the statements of one block add up. An unknown keyword
    // writes nothing back.
    uint32_t mask = m_RenderState->GetConditionMask();
    if (!ApplyConditionKeyword(first, DescValueAsInt(params[0]), mask)) {
        LogPrint("WARNING: ShaderParser (%s) -> Unknown render state condition (%s)..", FileName(), first);
        return;
    }
    m_RenderState->SetConditionMask(mask);
}

void Parser::ModifierStatement(const char* first, const FXParam* params, int count)
{
    if (!ZINT_CHECK_TEXT(m_Shader, "m_Shader"))
        return;
    // A statement that yields no modifier adds nothing to the list.
    ShaderConstantModifier* m = ParseModifierStatement(FileName(), m_Shader->GetConstants(), first, params, count);
    if (!m)
        return;
    m->m_Owner = m_Shader;
    m->m_Next = nullptr;
    // Appending at the tail keeps the modifiers in file order. They stay with the parser until the
    // block closes.
    if (m_ModifierTail)
        m_ModifierTail->m_Next = m;
    else
        m_ModifierHead = m;
    m_ModifierTail = m;
}

// Chooses the defines and key for a nested load. Without UseMacros it is the table of this parse
// with key 0. With it, it is the table filled by CompileMacros and its key, or null with key 0 if
// that key is 0.
FXDefines* Parser::DefinesFor(bool useMacros, uint32_t& key)
{
    if (!useMacros) {
        key = 0;
        return m_Defines;
    }
    key = m_OwnKey;
    return m_OwnKey ? &m_OwnDefines : nullptr;
}

// Loads a state from its own file and stores it like one written in place: as a blend of the
// current state or as a state of the effect.
void Parser::LoadRenderStateFile(const char* name, const FXParam* params, int count, bool blend)
{
    if (!blend && !ZINT_CHECK_TEXT(m_Shader, "m_Shader"))
        return;
    if (blend && !m_RenderState)
        return;
    std::string file;
    if (!ZINT_CHECK_TEXT(DescFileName(params[0], file), "strlen(File)<256"))
        return;
    const std::string resolved = ResolvePath(file.c_str());
    uint32_t key = 0;
    FXDefines* defines = DefinesFor(HasUseMacros(params, count), key);
    RenderState* rs = RenderState::Load(resolved.c_str(), m_Params, defines, key);
    if (!rs) {
        LogPrint("WARNING: ShaderParser (%s) -> Failed to load render state (%s)..", FileName(), resolved.c_str());
        return;
    }
    if (blend)
        AssignBlend(rs, name);
    else
        InsertRenderState(rs, name);
}

void Parser::AssignDefaultByName(const char* name)
{
    if (!ZINT_CHECK_TEXT(m_Shader, "m_Shader"))
        return;
    // Only states read so far can be found, so the assignment has to follow the state in the file.
    // Ordinary states are searched before special ones.
    RenderState* rs = m_Shader->FindRenderState(name);
    for (int i = 0; !rs && i < Effect::MAX_NUM_SPECIAL_RSTATES; ++i) {
        RenderState* special = m_Shader->GetSpecialRenderState(i);
        if (special && Is(special->GetName().GetText(), name))
            rs = special;
    }
    if (rs)
        m_Shader->SetDefaultRenderState(rs);
    else
        LogPrint("WARNING: ShaderParser (%s) -> Failed to assign default render state (%s)..", FileName(), name);
}

// Loads another effect and attaches it to this one. The second unlabelled value gives its variant
// flags: for a lod it is optional and this effect's flags are the fallback, for a condition it is
// also the number the shader is stored under, with 0 if absent.
void Parser::LoadSubShader(const char* kind, const FXParam* params, int count)
{
    if (!ZINT_CHECK_TEXT(m_Shader, "m_Shader"))
        return;
    std::string file;
    if (!ZINT_CHECK_TEXT(DescFileName(params[0], file), "strlen(params[0].ValueS)<256"))
        return;
    const FXParam* second = SecondValue(params, count);
    enum { LOD, CONDITION, OTHER } what = Is(kind, "lod") ? LOD : Is(kind, "condition") ? CONDITION : OTHER;
    uint32_t flags = m_Shader->GetVariantFlags();
    int32_t condition = -1;
    if (what == LOD) {
        // The limit and the duplicate test come before the load, so a file that could not be
        // attached is not parsed.
        if (m_Shader->GetNumLods() >= Effect::MAX_NUM_LODS) {
            LogPrint("WARNING: ShaderParser (%s) -> Maximum number of lods already loaded.. %s skiped..", FileName(),
                     params[0].ValueS);
            return;
        }
        if (second)
            flags = uint32_t(DescValueAsInt(*second));
    } else if (what == CONDITION) {
        condition = second ? DescValueAsInt(*second) : 0;
        if (m_Shader->HasConditionShader(condition)) {
            ReportError("ShaderParser (%s) -> Duplicate condition shader specified <%s>..", FileName(),
                        params[0].ValueS);
            return;
        }
        flags = uint32_t(condition);
    } else {
        ReportError("ShaderParser (%s) -> Unknown shader type (%s,%s)..", FileName(), kind ? kind : "",
                    params[0].ValueS);
    }
    uint32_t key = 0;
    FXDefines* defines = DefinesFor(HasUseMacros(params, count), key);
    // Without a table of its own the load gets an empty one (never the shared table this file uses).
    FXDefines empty;
    Effect* e = Effect::Load(file.c_str(), flags, defines ? defines : &empty);
    if (!e) {
        LogPrint("WARNING: ShaderParser (%s) -> Failed to compile shader (%s)..", FileName(), file.c_str());
        return;
    }
    if (what == LOD)
        m_Shader->AddLod(e);
    else
        m_Shader->AddConditionShader(condition, e);
}

// Affects only later statements with UseMacros, so it has to stand before them in the file.
void Parser::CompileMacros(const FXParam* params, int count) { m_OwnKey = FillCompileMacros(params, count, m_OwnDefines); }

int Parser::OnFormula(const char* const* tokens, int count)
{
    ReportError("ShaderParser (%s) formula (%s) not supported..Possible undefines?", FileName(),
                JoinFormulaTokens(tokens, count).c_str());
    return -1;
}

// The parser's line is raised by one for the message; outside a parse it is given as 0.
void Parser::OnError(const char* message)
{
    ReportError("ShaderParser (%s,%d) error -> %s", FileName(),
                m_Preprocessor ? m_Preprocessor->GetCurrentLine() + 1 : 0, message ? message : "");
}

// Looks a name up by the current block and returns 1 with an integer in i, or -1 with i untouched.
// The float result is never written.
int Parser::OnResolveSymbol(const char* context, const char* name, float*, int* i)
{
    int value = 0;
    if (!i || !ResolveDescSymbol(m_Blocks.Current(), context, name, value))
        return -1;
    *i = value;
    return 1;
}

} // namespace Zint::Shader

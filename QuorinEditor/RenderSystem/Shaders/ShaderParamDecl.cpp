// Parameter declarations of shader descriptions and the parameter references of their values.
#include "RenderSystem/Shaders/ShaderParser.h"

#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "RenderSystem/Shaders/ShaderDescKeywords.h"
#include "RenderSystem/Shaders/ShaderDescValues.h"
#include "RenderSystem/Shaders/ShaderParameters.h"

#include <cstring>

namespace Zint::Shader {

namespace {

// Limits the base name alone; the swizzle after the dot isn't counted.
constexpr size_t kMaxReferenceName = 256;

// Swizzle letters to components; false for a longer swizzle or another letter (the valid letters
// before it are kept).
bool ParseSwizzle(const char* text, int components[4], int& count)
{
    // Both letter sets share one string, so the position modulo 4 is the component: 'g' is at 5
    // and gives 1, the same as 'y'. A fifth letter fails with four components already stored, and
    // an empty text fails with count 0.
    count = 0;
    static const char kLetters[] = "xyzwrgba";
    for (const char* c = text; *c; ++c) {
        const char* pos = std::strchr(kLetters, AsciiLower(*c));
        if (count == 4 || !pos || !*pos)
            return false;
        components[count++] = int(pos - kLetters) % 4;
    }
    return count > 0;
}

// Fills only Kind and Index, and touches out only when the name is a known constant. The order of
// kinds must follow the group numbers of ConstantName, since the group is used directly as the
// index.
bool ConstantReference(const char* name, Parser::ParamRef& out)
{
    ConstantName c;
    if (!FindShaderConstant(name, c))
        return false;
    static const Parser::RefKind kinds[] = {Parser::REF_MATERIAL,       Parser::REF_OBJECT,
                                            Parser::REF_LIGHT_POSITION, Parser::REF_LIGHT_DIFFUSE,
                                            Parser::REF_LIGHT_SPECULAR, Parser::REF_LIGHT_ATTENUATION};
    out.Kind = kinds[c.group];
    out.Index = c.index;
    return true;
}

// Highest component a swizzle names, or -1 if it has no valid letter: "xyz" gives 2. The result of
// ParseSwizzle is ignored on purpose of the count, so the valid letters before a bad one still
// take part.
int MaxComponent(const char* swizzle)
{
    int components[4];
    int count = 0;
    ParseSwizzle(swizzle, components, count);
    int most = -1;
    for (int i = 0; i < count; ++i)
        most = components[i] > most ? components[i] : most;
    return most;
}

} // namespace

// Splits the word at its last dot into a base name and a swizzle, finds the base, then checks the
// swizzle. False means that the base was not found, and out is then back at its defaults. A bad
// swizzle is only reported: the result is still true and keeps the letters that were valid.
bool Parser::ResolveReference(const char* word, ParamRef& out)
{
    out = ParamRef{};
    if (!m_Params || !word || !*word)
        return false;
    const char* dot = std::strrchr(word, '.');
    const size_t baseLength = dot ? size_t(dot - word) : std::strlen(word);
    if (baseLength == 0 || baseLength > kMaxReferenceName)
        return false;
    const std::string base(word, baseLength);
    const char* swizzle = dot ? dot + 1 : "";

    bool found = true;
    // The first list with the name wins, so a name declared both as a vector and as a float
    // resolves to the vector. Constants come last and can be hidden by a parameter of the same
    // name. Each failed search leaves -1 in Index, which the next one overwrites.
    if ((out.Index = m_Params->FindVector(base.c_str())) >= 0)
        out.Kind = REF_VECTOR;
    else if ((out.Index = m_Params->FindFloat(base.c_str())) >= 0)
        out.Kind = REF_FLOAT;
    else if ((out.Index = m_Params->FindInt(base.c_str())) >= 0)
        out.Kind = REF_INT;
    else if ((out.Index = m_Params->FindArray(base.c_str())) >= 0)
        out.Kind = REF_ARRAY;
    else
        found = ConstantReference(base.c_str(), out);
    if (!found && dot && m_Defines) {
        // A define standing for a constant, itself possibly with a swizzle.
        if (const char* value = m_Defines->GetValue(base.c_str())) {
            const char* vdot = std::strrchr(value, '.');
            const std::string vbase = vdot ? std::string(value, vdot) : std::string(value);
            if (vdot) {
                // The word may only pick components within the range of the define's own swizzle.
                // With a define D of "C.xy" the highest is 1, so "D.y" passes and "D.z" (2) is
                // reported; the lookup goes on either way.
                const int most = MaxComponent(vdot + 1);
                int components[4];
                int count = 0;
                ParseSwizzle(swizzle, components, count);
                for (int i = 0; i < count; ++i)
                    if (components[i] > most) {
                        ReportError("ShaderParser (%s) -> Invalid parameter index (%s) specified..", FileName(), word);
                        break;
                    }
            }
            found = ConstantReference(vbase.c_str(), out);
        }
    }
    if (!found) {
        out = ParamRef{};
        return false;
    }
    if (dot) {
        const bool valid = ParseSwizzle(swizzle, out.Components, out.NumComponents);
        bool scalarBad = false;
        // A scalar has just component 0, so for a float Speed "Speed.x" and "Speed.r" pass while
        // "Speed.y" is reported.
        if (out.Kind == REF_FLOAT || out.Kind == REF_INT)
            for (int i = 0; i < out.NumComponents; ++i)
                scalarBad |= out.Components[i] > 0;
        if (!valid || scalarBad)
            ReportError("ShaderParser (%s) -> Invalid index (%s) for variable (%s)..", FileName(), swizzle, base.c_str());
    }
    return true;
}

// Declares a parameter or, if the name already exists in the list of its type, overwrites the
// value in place so that indices handed out earlier still hold. Names are unique per type only:
// the same name as float and as int makes two entries. Without values, as OnStatement calls it,
// numbers become zero.
void Parser::DeclareParameter(const char* type, const char* name, const FXParam* params, int count)
{
    if (!m_Params)
        return;
    enum { FLOAT, INT, VECTOR, ARRAY, UNKNOWN } kind = UNKNOWN;
    if (StringEqualsNoCase(type, "float"))
        kind = FLOAT;
    else if (StringEqualsNoCase(type, "float4") || StringEqualsNoCase(type, "float2") ||
             StringEqualsNoCase(type, "float3"))
        kind = VECTOR;
    else if (StringEqualsNoCase(type, "int"))
        kind = INT;
    else if (StringEqualsNoCase(type, "float_array"))
        kind = ARRAY;
    if (kind == UNKNOWN) {
        ReportError("ShaderParser (%s) -> Unknown parameter type (%s) specified..", FileName(), type ? type : "");
        return;
    }
    if (!name || !*name) {
        ReportError("ShaderParser (%s) -> Name must be specified for variable (%s)..", FileName(), type);
        return;
    }
    Parameters& set = *m_Params;
    auto invalid = [&](const char* word) {
        ReportError("ShaderParser (%s) -> Invalid value for (%s = %s)..", FileName(), name, word);
    };
    auto unknown = [&](const char* word) {
        ReportError("ShaderParser (%s) -> Unknown value (%s = %s)..", FileName(), name, word);
    };
    // One number from a value: a number, or a float, int or vector component reference.
    auto scalar = [&](const FXParam& p, bool isInt, double& out) {
        // ValueF or ValueI is read according to Type. A float given to an int parameter goes
        // through DescValueAsInt first.
        if (p.Type == VP_FLOAT || p.Type == VP_INT) {
            out = p.Type == VP_FLOAT ? (isInt ? double(DescValueAsInt(p)) : double(p.ValueF)) : double(p.ValueI);
            return;
        }
        // Other value types leave out as it was, which is the 0.0 set by the callers.
        if (p.Type != VP_NAME || !p.ValueS)
            return;
        // A vector gives one number, the first component of its swizzle or x without one: "v.zy"
        // yields z. References to arrays and constants have no number to read here, so they are
        // reported and out stays unchanged.
        ParamRef r;
        if (ResolveReference(p.ValueS, r)) {
            if (r.Kind == REF_FLOAT)
                out = set.m_Floats[size_t(r.Index)].Value;
            else if (r.Kind == REF_INT)
                out = set.m_Ints[size_t(r.Index)].Value;
            else if (r.Kind == REF_VECTOR)
                out = set.m_Vectors[size_t(r.Index)].Value[r.NumComponents ? r.Components[0] : 0];
            else
                invalid(p.ValueS);
            return;
        }
        // Symbolic names count only for int parameters, and only after the reference lookup
        // failed, so a parameter hides a symbol of the same name.
        int symbol = 0;
        if (isInt && (FindSamplerValue(p.ValueS, symbol) || FindRenderStateValue(p.ValueS, symbol) ||
                      FindTextureStageValue(p.ValueS, symbol))) {
            out = symbol;
            return;
        }
        unknown(p.ValueS);
    };

    switch (kind) {
    case FLOAT: {
        double v = 0.0;
        if (count > 0)
            scalar(params[0], false, v);
        const int i = set.FindFloat(name);
        if (i >= 0)
            set.m_Floats[size_t(i)].Value = float(v);
        else
            set.AddFloat(name, float(v));
        break;
    }
    case INT: {
        double v = 0.0;
        if (count > 0)
            scalar(params[0], true, v);
        // A double holds every int32_t exactly, so an integer value comes through scalar
        // unchanged.
        const int32_t value = int32_t(v);
        const int i = set.FindInt(name);
        if (i >= 0)
            set.m_Ints[size_t(i)].Value = value;
        else
            set.AddInt(name, value);
        break;
    }
    case VECTOR: {
        // The value is gathered here before the set is changed, so a vector may be redeclared from
        // its own components. Components that get no value stay zero: "float2 a = 1, 2" is stored
        // as (1, 2, 0, 0).
        float v[4] = {};
        int filled = 0;
        for (int k = 0; k < count && filled < 4; ++k) {
            const FXParam& p = params[k];
            ParamRef r;
            // A vector reference can fill several components, any other value fills one. With
            // "base.xy, 0.5" the first two come from base, z is 0.5 and w stays 0. A bare vector
            // is copied from x until the target is full, and values beyond the fourth component
            // are ignored.
            if (p.Type == VP_NAME && p.ValueS && ResolveReference(p.ValueS, r) && r.Kind == REF_VECTOR) {
                const float* src = set.m_Vectors[size_t(r.Index)].Value;
                if (r.NumComponents)
                    for (int c = 0; c < r.NumComponents && filled < 4; ++c)
                        v[filled++] = src[r.Components[c]];
                else
                    for (int c = 0; filled < 4; ++c)
                        v[filled++] = src[c];
                continue;
            }
            double one = 0.0;
            scalar(p, false, one);
            // A value that could not be read still takes its component, as 0, so the ones after it
            // keep their places.
            v[filled++] = float(one);
        }
        const int i = set.FindVector(name);
        if (i >= 0)
            set.SetVector(i, v);
        else
            set.AddVector(name, v);
        break;
    }
    // Only the name is registered, with no data; an existing array keeps its pointer and count.
    case ARRAY:
        if (set.FindArray(name) < 0)
            set.AddArray(name, nullptr, 0);
        break;
    default:
        break;
    }
}

} // namespace Zint::Shader

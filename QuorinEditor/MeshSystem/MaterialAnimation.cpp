// Constant-animation commands of a material (compiling lines, the list, text forms) and the
// per-frame update that runs them and steps animated textures.
#include "MeshSystem/Material.h"
#include "MeshSystem/MaterialText.h"

#include "Kernel/Report.h"
#include "RenderSystem/Shaders/ShaderConstantModifier.h"
#include "RenderSystem/Texture.h"

#include <cmath>
#include <cstring>

namespace Zint {

// Spaces, control characters, commas, colons and semicolons all separate words, and a run of them
// counts as one: "add a, b; c" gives four words. Both the script compiler and SaveToScript rely on
// this split.
std::vector<std::string> SplitCommandLine(const char* line)
{
    std::vector<std::string> words;
    if (!line)
        return words;
    // Text past 1023 characters is ignored, and so are words after the 64th, without a warning.
    const size_t length = strnlen(line, 1023);
    std::string current;
    auto flush = [&] {
        if (!current.empty() && words.size() < 64)
            words.push_back(current);
        current.clear();
    };
    for (size_t i = 0; i < length; ++i) {
        const char c = line[i];
        // The cast keeps bytes above 127 from turning negative where char is signed; they would
        // otherwise count as separators.
        if (uint8_t(c) <= ' ' || c == ',' || c == ':' || c == ';')
            flush();
        else
            current += c;
    }
    flush();
    return words;
}

// Finds the family whose range holds the code and takes the component count from its place in that
// range. Code 11 lies in "add" (9 to 12), so it has 2 sources and 11 - 9 + 1 = 3 components. For
// an unknown code the outputs are left unset and the result is false.
bool DescribeModifierCode(int code, const char** name, int* sources, int* components)
{
    // Families of four component variants from code 1; dp3 and dp4 have one code each.
    static const struct {
        const char* name;
        int first, last, sources;
    } kFamilies[] = {{"mul", 1, 4, 2},   {"div", 5, 8, 2},   {"add", 9, 12, 2},  {"sub", 13, 16, 2}, {"dp3", 17, 17, 2},
                     {"dp4", 18, 18, 2}, {"mad", 19, 22, 3}, {"sat", 23, 26, 1}, {"lrp", 27, 30, 3}, {"mod", 31, 34, 2},
                     {"frm", 35, 38, 2}, {"abs", 39, 42, 1}, {"mov", 43, 46, 1}};
    for (const auto& f : kFamilies) {
        if (code < f.first || code > f.last)
            continue;
        *name = f.name;
        *sources = f.sources;
        *components = code == 17 ? 3 : code == 18 ? 4 : code - f.first + 1;
        return true;
    }
    return false;
}

namespace {

// The operand's swizzle for an operation on n components: nothing for all four in order.
void AppendSwizzle(std::string& text, int n, const uint8_t index[4])
{
    // Four components in natural order need no suffix. Two components with indices 2 and 0 give
    // ".zx".
    if (n == 4 && index[0] == 0 && index[1] == 1 && index[2] == 2 && index[3] == 3)
        return;
    if (n < 0 || n > 4) {
        LogPrint("WARNING: Unknown wizzle (%d)..", n);
        return;
    }
    static const char kLetters[] = "xyzw";
    text += '.';
    // An index above 3 is written as x, so kLetters is not read past its end.
    for (int i = 0; i < n; ++i)
        text += index[i] <= 3 ? kLetters[index[i]] : 'x';
}

} // namespace

void Material::FreeAnimationCommands()
{
    for (ShaderConstantModifier* c = m_AnimateCmd; c;) {
        // Read before the command is freed, since the node must not be touched afterwards.
        ShaderConstantModifier* next = c->m_Next;
        // Only commands owned by this material go back to the pool; others are merely dropped from
        // the list.
        if (c->m_Owner == this)
            ShaderConstantModifier::FreeCommand(c);
        c = next;
    }
    m_AnimateCmd = nullptr;
}

int Material::AddAnimationCommand(ShaderConstantModifier& out, const char* line)
{
    const std::vector<std::string> w = SplitCommandLine(line);
    if (w.empty())
        return 0;
    // The least a command needs is an operation, a destination and one source. Words after the
    // fifth are ignored.
    if (w.size() < 3) {
        LogPrint("WARNING: Unknown animation command, parameters not enough (%s,%d)..", m_Name, int(w.size()));
        return -1;
    }
    // The operands are resolved against this material's own constants, so the resulting command
    // must not be given to another material.
    ShaderConstantModifier* c = ShaderConstantModifier::ParseCommand(
        m_Name, m_Constants, w[0].c_str(), w[1].c_str(), w[2].c_str(), w.size() > 3 ? w[3].c_str() : nullptr,
        w.size() > 4 ? w[4].c_str() : nullptr);
    if (!c) {
        LogPrint("WARNING: Failed to create material animation cmd <%s,%s>..", m_Name, w[0].c_str());
        return -1;
    }
    c->m_Owner = this;
    c->m_Next = nullptr;
    // The caller gets a plain copy and the pool command is freed at once, so a caller that gives
    // up halfway has nothing to release.
    out = *c;
    ShaderConstantModifier::FreeCommand(c);
    return 1;
}

void Material::SetAnimationCommands(const std::vector<ShaderConstantModifier>& commands)
{
    // The old list can go first because the vector holds copies, not pool commands.
    FreeAnimationCommands();
    ShaderConstantModifier* tail = nullptr;
    for (const ShaderConstantModifier& source : commands) {
        ShaderConstantModifier* c = ShaderConstantModifier::NewCommand();
        if (!c) {
            LogPrint("WARNING: Failed to allocate material animation command..");
            // When the pool runs out, the commands linked so far stay in the list and run.
            break;
        }
        *c = source;
        c->m_Owner = this;
        // The copy brought along the source's link, which must be cut before this command becomes
        // the tail.
        c->m_Next = nullptr;
        (tail ? tail->m_Next : m_AnimateCmd) = c;
        tail = c;
    }
    // Three things keep a material animated: its own commands, the effect's commands and animated
    // textures. The flag is cleared only when none of them remains.
    const bool own = EffectHasCommands();
    if (m_AnimateCmd || own || (m_Flags & MATERIAL_ANIMATED_TEXTURES))
        m_Flags |= MATERIAL_ANIMATED;
    else
        m_Flags &= ~MATERIAL_ANIMATED;
    // Commands of the effect also force an update per object. MATERIAL_PER_OBJECT_REQUESTED is
    // left alone, so this forced setting is not written by SaveToScript.
    if (own)
        m_Flags |= MATERIAL_ANIMATED | MATERIAL_ANIMATE_PER_OBJECT;
}

bool Material::CompileAnimationScript(const std::vector<std::string>& lines)
{
    // Commands are collected here first, so a bad line returns before the current list is touched.
    // Empty lines are skipped, and a script without commands clears the list.
    std::vector<ShaderConstantModifier> commands;
    for (const std::string& line : lines) {
        ShaderConstantModifier c{};
        const int made = AddAnimationCommand(c, line.c_str());
        if (made < 0) {
            ReportAssert("FALSE && \"WARNING: Failed to compile animation script\"", __FILE__, __LINE__);
            return false;
        }
        if (made > 0)
            commands.push_back(c);
    }
    SetAnimationCommands(commands);
    return true;
}

ShaderConstantModifier* Material::FormatAnimationCommand(const ShaderConstantModifier* command, String& out) const
{
    // Cleared first, so every early return below leaves an empty text while still handing back the
    // next command for the caller's walk.
    out = "";
    if (!command)
        return nullptr;
    const char* name = nullptr;
    int sources = 0, n = 0;
    if (!DescribeModifierCode(command->m_Code, &name, &sources, &n)) {
        LogPrint("WARNING: Unknown animation command..");
        return command->m_Next;
    }
    auto* constants = const_cast<float(*)[4]>(m_Constants);
    const char* reg[ShaderConstantModifier::OP_COUNT] = {};
    // Operand 0 is the destination and the sources follow, so an operation with 2 sources uses
    // entries 0 to 2.
    for (int i = 0; i <= sources && i < ShaderConstantModifier::OP_COUNT; ++i)
        reg[i] = ShaderConstantModifier::GetRegisterName(command->m_Operand[i], command->m_Named[i] != 0, constants);
    if (!reg[0] || !reg[1]) {
        LogPrint("WARNING: Unknown dest or src0 register..");
        return command->m_Next;
    }
    // A second or third source is required only when the operation has one; the unused entries of
    // reg stay null.
    if (sources >= 2 && !reg[2]) {
        LogPrint("WARNING: Unknown src1 register..");
        return command->m_Next;
    }
    if (sources >= 3 && !reg[3]) {
        LogPrint("WARNING: Unknown src2 register..");
        return command->m_Next;
    }
    std::string text = name;
    for (int i = 0; i <= sources; ++i) {
        text += i == 0 ? " " : ", ";
        text += reg[i];
        AppendSwizzle(text, n, command->m_Component[i]);
    }
    out = text.c_str();
    return command->m_Next;
}

std::vector<std::string> Material::GetAnimationScript() const
{
    std::vector<std::string> lines;
    String line;
    for (const ShaderConstantModifier* c = GetFirstAnimationCommand(); c;) {
        c = FormatAnimationCommand(c, line);
        // A command that could not be formed adds an empty string, so the lines match the list one
        // to one; CompileAnimationScript skips such lines.
        lines.emplace_back(line.GetText());
    }
    return lines;
}

void Material::SetupTextureAnimation(bool on)
{
    if (!on) {
        m_Flags &= ~MATERIAL_ANIMATED_TEXTURES;
        // Commands of the material or of its effect still need updates, so the animated flag goes
        // only when there are none.
        if (!m_AnimateCmd && !EffectHasCommands())
            m_Flags &= ~MATERIAL_ANIMATED;
        return;
    }
    bool found = false;
    // Only slots 0 to 2 can animate, because c3.x, y and z hold their periods.
    for (int i = 0; i < 3; ++i) {
        if (!HasAnimatedTexture(i))
            continue;
        found = true;
        // Written as a negated comparison so that a NaN period also fails it and is replaced by 1.
        if (!(m_Constants[3][i] >= 0.00001f)) {
            LogPrint("WARNING: Fps not defined for animated texture <%d,%s>..Setting material constant (3,%d) to defaults..",
                     i, GetTextureName(i) ? GetTextureName(i) : "", i);
            m_Constants[3][i] = 1.0f;
        }
    }
    if (found)
        m_Flags |= MATERIAL_ANIMATED | MATERIAL_ANIMATED_TEXTURES;
    else
        LogPrint("WARNING: Animated texture not found..Can't setup animation on this material..");
}

void Material::SetAnimationFlags(bool perObject)
{
    if (perObject)
        m_Flags |= MATERIAL_ANIMATE_PER_OBJECT | MATERIAL_PER_OBJECT_REQUESTED;
    else
        m_Flags &= ~(MATERIAL_ANIMATE_PER_OBJECT | MATERIAL_PER_OBJECT_REQUESTED);
}

const float* Material::UpdateAnimation(float time, float delta, uint32_t timeOffset, uint32_t frame, bool runCommands,
                                       bool animateTextures)
{
    m_LastAnimatedFrame = frame;
    // Only the low 16 bits of the offset count: 65537 shifts the time by 1.
    const float t = time + float(timeOffset & 0xFFFF);
    // Runs before the texture step because commands can write c3, whose values are the periods
    // read below.
    if (m_AnimateCmd && runCommands)
        ShaderConstantModifier::Execute(m_AnimateCmd, time, delta, t);
    if ((m_Flags & MATERIAL_ANIMATED_TEXTURES) && animateTextures) {
        for (int i = 0; i < 3; ++i) {
            if (!HasAnimatedTexture(i))
                continue;
            auto* anim = static_cast<TextureAnim*>(m_Textures[i]);
            const float period = m_Constants[3][i];
            const int frames = anim->GetNumFrames();
            // A period that is not above 0 (or a time that is not finite) leaves the frame as it is.
            if (!(period > 0.0f) || !std::isfinite(t) || frames <= 0)
                continue;
            // fmod keeps the sign of t, so a negative time is moved up by one period: t = -0.25
            // with period 1 gives phase 0.75.
            float phase = std::fmod(t, period);
            if (phase < 0.0f)
                phase += period;
            // With t = 2.5, period 2 and 8 frames, the phase is 0.5, a quarter of the period,
            // which selects frame 2.
            int index = int(phase / period * float(frames));
            // Rounding can make the phase equal to the period, which would give an index one past
            // the last frame.
            index = index < 0 ? 0 : index >= frames ? frames - 1 : index;
            anim->SetFrame(index);
        }
    }
    // The effect's commands come last, so they start from constants the material's commands have
    // already changed. The caller must draw with the returned pointer, which in this case is not
    // the material's own block.
    if (runCommands && EffectHasCommands())
        return RunEffectCommands(time, delta, t);
    return &m_Constants[0][0];
}

} // namespace Zint

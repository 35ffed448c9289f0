/*
 * Converts parsed statement values into file names, numbers, colours and joined texts, and tracks
 * which effect files are being loaded. The converters keep no state and answer a null array or a
 * value of the wrong type with an empty text, zero or false. The load chain is one static list
 * without a lock, so loading must stay on one thread. Each successful PushEffectLoad needs one
 * PopEffectLoad, in reverse order.
 */
#include "RenderSystem/Shaders/ShaderDescValues.h"

#include "Kernel/TextHelpers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace Zint::Shader {

bool DescFileName(const FXParam& value, std::string& out)
{
    out.clear();
    if (value.Type != VP_STRING || !value.ValueS)
        return false;
    const char* text = value.ValueS;
    const size_t length = std::strlen(text);
    if (length >= MAX_DESC_FILE_NAME)
        return false;
    // Scans back from the end for the last quote. For "a.fx" with both quotes, length 6, begin is
    // 1 and end drops to 5, which leaves a.fx. When only the opening quote is there, the scan
    // reaches begin and the whole rest is kept. An empty pair of quotes gives an empty name and
    // still succeeds.
    size_t begin = text[0] == '"' ? 1 : 0;
    size_t end = length;
    while (end > begin && text[end - 1] != '"')
        --end;
    if (end > begin)
        --end; // the last quote itself
    else
        end = length; // no closing quote: keep the rest
    out.assign(text + begin, end - begin);
    return true;
}

int DescValueAsInt(const FXParam& value)
{
    if (value.Type == VP_INT)
        return value.ValueI;
    if (value.Type != VP_FLOAT || std::isnan(value.ValueF))
        return 0;
    const double f = std::trunc(double(value.ValueF));
    // The limits are compared as double before the cast, because converting an out-of-range float
    // to int is undefined. A value of 3e9 gives 2147483647.
    if (f >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (f <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(f);
}

bool HasUseMacros(const FXParam* params, int count)
{
    // Starts at 1, so a label on the first value is ignored. The number is truncated before the
    // test, so 0.5 counts as off.
    for (int i = 1; params && i < count; ++i)
        if (params[i].Label && StringEqualsNoCase(params[i].Label, "UseMacros") &&
            (params[i].Type == VP_INT || params[i].Type == VP_FLOAT) && DescValueAsInt(params[i]) != 0)
            return true;
    return false;
}

std::string JoinRenderStateName(const FXParam* params, int count)
{
    std::string out;
    char buf[64];
    // Nothing is put between the parts: the word Glow, the int 2 and the float 0.5 give
    // Glow20.5000.
    for (int i = 0; params && i < count; ++i) {
        const FXParam& p = params[i];
        switch (p.Type) {
        case VP_INT:
            std::snprintf(buf, sizeof buf, "%d", p.ValueI);
            out += buf;
            break;
        case VP_FLOAT:
            std::snprintf(buf, sizeof buf, "%5.4f", double(p.ValueF));
            out += buf;
            break;
        case VP_NAME:
            out += p.ValueS ? p.ValueS : "";
            break;
        case VP_STRING: {
            std::string_view text = p.ValueS ? p.ValueS : "";
            if (!text.empty() && text.front() == '"')
                text.remove_prefix(1);
            // Checked for empty again, because a text that is a single quote has already been used
            // up by the step above.
            if (!text.empty() && text.back() == '"')
                text.remove_suffix(1);
            out += text;
            break;
        }
        default:
            break;
        }
        // Stops once the limit is reached. One long part can still overshoot it, hence the cut
        // after the loop.
        if (out.size() >= MAX_RENDER_STATE_NAME)
            break;
    }
    if (out.size() > MAX_RENDER_STATE_NAME)
        out.resize(MAX_RENDER_STATE_NAME);
    return out;
}

std::string JoinFormulaTokens(const char* const* tokens, int count)
{
    std::string out;
    for (int i = 0; tokens && i < count; ++i) {
        // A null or overlong token ends the text but keeps what was joined before it.
        if (!tokens[i] || std::strlen(tokens[i]) >= 509)
            break;
        if (i)
            out += ' ';
        out += tokens[i];
    }
    return out;
}

uint32_t PackDescColor(const FXParam* params, int count)
{
    if (!params || count <= 0)
        return 0;
    // A lone value is the packed colour itself, so it is neither scaled nor clamped to a channel.
    if (count == 1)
        return uint32_t(DescValueAsInt(params[0]));
    uint32_t channel[4] = {0, 0, 0, 255};
    for (int i = 0; i < 4 && i < count; ++i) {
        const FXParam& p = params[i];
        if (p.Type == VP_FLOAT) {
            // NaN becomes 0 before scaling. Halves round away from zero, so 0.5 gives 127.5 and
            // then 128.
            const float f = std::isnan(p.ValueF) ? 0.0f : std::fmin(std::fmax(p.ValueF, 0.0f), 1.0f);
            channel[i] = uint32_t(std::lround(f * 255.0f));
        } else if (p.Type == VP_INT) {
            channel[i] = uint32_t(p.ValueI < 0 ? 0 : p.ValueI > 255 ? 255 : p.ValueI);
        } else {
            // A value of another type counts as 0 even for alpha. The default of 255 applies only
            // when no fourth value is written.
            channel[i] = 0;
        }
    }
    // The floats 1.0, 0.5 and 0.0 without an alpha give 0xFFFF8000.
    return channel[3] << 24 | channel[0] << 16 | channel[1] << 8 | channel[2];
}

bool SplitParameterReference(const char* text, std::string& name, int components[4], int& count)
{
    name.clear();
    count = 0;
    if (!text || !*text)
        return false;
    const char* dot = std::strchr(text, '.');
    if (!dot) {
        name = text;
        return true;
    }
    if (dot == text)
        return false;
    const char* swizzle = dot + 1;
    const size_t n = std::strlen(swizzle);
    if (n == 0 || n > 4)
        return false;
    for (size_t i = 0; i < n; ++i) {
        // The two letter sets lie four apart, so the position modulo 4 is the component:
        // "Tint.bgr" gives 2, 1, 0 and a count of 3. Letters of both sets may be mixed. Entries
        // past count are not written, and a bad letter can leave earlier entries changed.
        static const char kLetters[] = "xyzwrgba";
        const char* pos = std::strchr(kLetters, AsciiLower(swizzle[i]));
        if (!pos || !*pos)
            return false;
        components[i] = int(pos - kLetters) % 4;
    }
    name.assign(text, dot);
    count = int(n);
    return true;
}

namespace {

struct EffectLoad {
    std::string path;
    uint32_t flags;
};

std::vector<EffectLoad>& Chain()
{
    static std::vector<EffectLoad> chain;
    return chain;
}

} // namespace

bool PushEffectLoad(const char* path, uint32_t flags)
{
    const char* p = path ? path : "";
    // The flags are part of the key, so a file may load itself again as a different variant, while
    // the same variant is refused as a cycle.
    for (const EffectLoad& e : Chain())
        if (e.flags == flags && StringEqualsNoCase(e.path.c_str(), p))
            return false;
    Chain().push_back({p, flags});
    return true;
}

// Call this only after a push that returned true. After a refused push it would remove the entry
// of the enclosing file.
void PopEffectLoad()
{
    if (!Chain().empty())
        Chain().pop_back();
}

int GetEffectLoadDepth() { return int(Chain().size()); }

} // namespace Zint::Shader

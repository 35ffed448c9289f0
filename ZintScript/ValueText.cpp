/*
 * Turns numbers into text and back with std::to_chars and std::from_chars, which ignore the
 * locale, and folds the case of A-Z byte by byte. Both readers skip blanks, take one sign
 * themselves and stop at the first character that does not fit, so trailing text is ignored.
 * Neither reports an error: unreadable text gives 0 and excess values go to a limit or to
 * infinity. The functions share no state and can be called in any order.
 */
#include "ZintScript/ValueText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Zint::ZintScript {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view SkipBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}
} // namespace

std::string FormatFixed(double value, int precision, int width) {
    // The largest double has 309 digits before the point; with sign and point that leaves 201
    // decimals. A longer result fails and becomes "0".
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    std::string out = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
    // Pads on the left only: "1.500" at width 8 gets three spaces. The test also keeps the
    // unsigned subtraction from wrapping.
    if (static_cast<int>(out.size()) < width) out.insert(0, static_cast<size_t>(width) - out.size(), ' ');
    return out;
}

float ParseFloat(std::string_view text) {
    std::string_view s = SkipBlanks(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // from_chars takes a minus itself, so without this line "+-5" would read as -5.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return 0.0f;
    double v = 0.0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // from_chars leaves v unchanged here, so the direction must come from the matched text:
    // "1e999" is too large, "1e-999" too small.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small (a negative exponent) zero, as the C library rounds them.
        const std::string_view matched = s.substr(0, static_cast<size_t>(r.ptr - s.data()));
        const size_t e = matched.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < matched.size() && matched[e + 1] == '-';
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc()) {
        return 0.0f;
    }
    if (negative) v = -v;
    // Casting a finite double beyond the float range is undefined, so 1e39 is turned into infinity
    // first.
    if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())
        return v < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

int32_t ParseInt(std::string_view text) {
    std::string_view s = SkipBlanks(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
        // Stopping here keeps v * 10 far inside 64 bits however many digits follow.
        if (v > int64_t{1} << 32) break; // past either limit already
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int32_t TruncateToInt(float value) {
    if (std::isnan(value)) return 0;
    // The limit is 2^31 because a float cannot hold 2147483647; casting from there on would be
    // undefined.
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

std::string Lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

} // namespace Zint::ZintScript

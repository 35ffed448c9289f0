/*
 * Reads and edits "key = value" lines directly inside one string, without keeping a parsed copy.
 * One line scanner does the splitting and trimming and hands out offsets into the text, so lookup,
 * writing, removal and listing agree on what a line and a key are. The offsets hold only until the
 * text changes, so the writers finish their scan before they touch it. Typed getters fetch the
 * string and then parse it; typed setters format their value and go through SetString.
 */
#include "Platform/modelhost/UserProps.h"

#include "Platform/win32/AsciiCase.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>

namespace Zint::Host {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the same characters; ForEachLine relies on that to turn its data
// pointer back into an offset.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Calls f(keyBegin, keyEnd, valueBegin, valueEnd) for every line with a key (offsets into text,
// trimmed); stops when f returns true.
template <class F> bool ForEachLine(const std::string& text, F f)
{
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + pos, end - pos);
        const size_t eq = line.find('=');
        const std::string_view rawKey = eq == std::string_view::npos ? line : line.substr(0, eq);
        const std::string_view key = Trim(rawKey);
        if (!key.empty()) {
            // In "a = 1" the key spans 0 to 1 and the value 4 to 5. A missing or blank value gets
            // both offsets at the line's end, so vb == ve marks it.
            size_t vb = end, ve = end;
            if (eq != std::string_view::npos) {
                const std::string_view value = Trim(line.substr(eq + 1));
                vb = value.empty() ? end : size_t(value.data() - text.data());
                ve = vb + value.size();
            }
            const size_t kb = size_t(key.data() - text.data());
            if (f(kb, kb + key.size(), vb, ve))
                return true;
        }
        if (end >= text.size())
            break;
        // After a break at the very end of the text, pos equals its size and one more empty line
        // is scanned; it has no key, so f is not called.
        pos = end + 1;
        if (text[end] == '\r' && pos < text.size() && text[pos] == '\n')
            ++pos;
    }
    return false;
}

}  // namespace

bool ParseUserInt(std::string_view text, int& value)
{
    text = Trim(text);
    if (text.empty() || text.size() > 32)
        return false;
    const std::string s(text);
    size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (i == s.size())
        return false;
    // Checking the digits first keeps out text that strtoll would stop at without an error, such
    // as the "ab" of "12ab".
    for (size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9')
            return false;
    // strtoll sets errno on overflow but does not clear it on success, so a stale error would
    // reject a good number. "2147483648" passes strtoll and is caught by the INT_MAX test.
    errno = 0;
    const long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (errno != 0 || v < INT_MIN || v > INT_MAX)
        return false;
    value = int(v);
    return true;
}

bool ParseUserFloat(std::string_view text, float& value)
{
    text = Trim(text);
    if (text.empty() || text.size() > 64)
        return false;
    const std::string s(text);
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    // The end test rejects leftovers such as the "f" of "1.5f"; isfinite rejects "inf", "nan" and
    // numbers too large for a float, like "1e99".
    if (end != s.c_str() + s.size() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

bool ParseUserBool(std::string_view text, bool& value)
{
    text = Trim(text);
    static constexpr const char* kTrue[] = {"true", "yes", "on"};
    static constexpr const char* kFalse[] = {"false", "no", "off"};
    for (const char* t : kTrue)
        if (Ascii::EqualsNoCase(text, t)) {
            value = true;
            return true;
        }
    for (const char* f : kFalse)
        if (Ascii::EqualsNoCase(text, f)) {
            value = false;
            return true;
        }
    // No word matched, so the text must be an integer: "-3" reads true and "0" false, while "1.0"
    // does not read.
    int n = 0;
    if (!ParseUserInt(text, n))
        return false;
    value = n != 0;
    return true;
}

bool UserPropBuffer::FindValue(std::string_view key, size_t& begin, size_t& end) const
{
    const std::string_view k = Trim(key);
    if (k.empty())
        return false;
    return ForEachLine(m_text, [&](size_t kb, size_t ke, size_t vb, size_t ve) {
        if (!Ascii::EqualsNoCase(std::string_view(m_text).substr(kb, ke - kb), k))
            return false;
        begin = vb;
        end = ve;
        return true;
    });
}

bool UserPropBuffer::Exists(std::string_view key) const
{
    size_t b, e;
    return FindValue(key, b, e);
}

bool UserPropBuffer::GetString(std::string_view key, std::string& value) const
{
    size_t b, e;
    if (!FindValue(key, b, e))
        return false;
    value = m_text.substr(b, e - b);
    return true;
}

bool UserPropBuffer::GetInt(std::string_view key, int& value) const
{
    std::string s;
    // The caller's value stays as it was unless the key is found and its text parses, so it can
    // hold a default beforehand.
    return GetString(key, s) && ParseUserInt(s, value);
}

bool UserPropBuffer::GetFloat(std::string_view key, float& value) const
{
    std::string s;
    return GetString(key, s) && ParseUserFloat(s, value);
}

bool UserPropBuffer::GetBool(std::string_view key, bool& value) const
{
    std::string s;
    return GetString(key, s) && ParseUserBool(s, value);
}

void UserPropBuffer::SetString(std::string_view key, std::string_view value)
{
    const std::string_view k = Trim(key);
    // Such a key could not be read back: the scanner would cut it at the "=" or split it over two
    // lines. The call then changes nothing.
    if (k.empty() || k.find_first_of("=\r\n") != std::string_view::npos)
        return;
    std::string v(value);
    // A break inside the value would start a new line and perhaps a new key, so each one becomes a
    // blank.
    for (char& c : v)
        if (c == '\r' || c == '\n')
            c = ' ';
    size_t kb = 0, ke = 0, vb = 0, ve = 0;
    bool found = false, hasEq = false;
    ForEachLine(m_text, [&](size_t b, size_t e, size_t valueBegin, size_t valueEnd) {
        if (!Ascii::EqualsNoCase(std::string_view(m_text).substr(b, e - b), k))
            return false;
        kb = b;
        ke = e;
        vb = valueBegin;
        ve = valueEnd;
        // Tells "a =" from a bare "a". In "a\nb = 1" the first "=" after the key a is at 4, behind
        // the break at 1, so it belongs to another line. With neither found, npos < npos is false.
        hasEq = m_text.find('=', e) < m_text.find_first_of("\r\n", e);
        found = true;
        return true;
    });
    if (found && hasEq) {
        if (vb == ve) {
            // An empty value: the text goes after the "=" and one blank.
            const size_t eq = m_text.find('=', kb);
            m_text.replace(eq + 1, vb > eq ? vb - eq - 1 : 0, " " + v);
        } else {
            m_text.replace(vb, ve - vb, v);
        }
        return;
    }
    if (found) {
        // A bare key gets its "=" now. The key keeps the spelling it has in the text, and blanks
        // after it are dropped.
        const size_t lineEnd = std::min(m_text.find_first_of("\r\n", kb), m_text.size());
        m_text.replace(kb, lineEnd - kb, m_text.substr(kb, ke - kb) + " = " + v);
        return;
    }
    // Without a break here the new key would run on from the last line's value.
    if (!m_text.empty() && m_text.back() != '\n' && m_text.back() != '\r')
        m_text += "\r\n";
    m_text += std::string(k) + " = " + v + "\r\n";
}

void UserPropBuffer::SetInt(std::string_view key, int value) { SetString(key, std::to_string(value)); }

void UserPropBuffer::SetFloat(std::string_view key, float value)
{
    char buf[64];
    // Nine significant digits are enough to read the same float back; 0.1f is written as
    // "0.100000001".
    std::snprintf(buf, sizeof buf, "%.9g", double(value));
    SetString(key, buf);
}

void UserPropBuffer::SetBool(std::string_view key, bool value) { SetString(key, value ? "true" : "false"); }

bool UserPropBuffer::Remove(std::string_view key)
{
    const std::string_view k = Trim(key);
    // Spans are collected first, since erasing during the scan would shift the offsets still to
    // come.
    std::vector<std::pair<size_t, size_t>> lines;  // begin, end with the line break
    ForEachLine(m_text, [&](size_t b, size_t e, size_t, size_t) {
        if (Ascii::EqualsNoCase(std::string_view(m_text).substr(b, e - b), k)) {
            const size_t begin = m_text.find_last_of("\r\n", b) == std::string::npos ? 0 : m_text.find_last_of("\r\n", b) + 1;
            size_t end = m_text.find_first_of("\r\n", e);
            if (end == std::string::npos)
                end = m_text.size();
            else if (m_text[end] == '\r' && end + 1 < m_text.size() && m_text[end + 1] == '\n')
                end += 2;
            else
                ++end;
            lines.push_back({begin, end});
        }
        return false;
    });
    // The last line gone: the break before it goes too.
    const bool last = !lines.empty() && lines.back().second == m_text.size() && m_text.back() != '\n' && m_text.back() != '\r';
    // Erasing from the back keeps the earlier spans valid. From "a=1\r\nb=2\r\na=3", removing a
    // takes 10 to 13, then 0 to 5, and the pops below leave "b=2".
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        m_text.erase(it->first, it->second - it->first);
    if (last && !m_text.empty() && m_text.back() == '\n')
        m_text.pop_back();
    if (last && !m_text.empty() && m_text.back() == '\r')
        m_text.pop_back();
    return !lines.empty();
}

std::vector<UserPropBuffer::Entry> UserPropBuffer::Entries() const
{
    std::vector<Entry> out;
    ForEachLine(m_text, [&](size_t kb, size_t ke, size_t vb, size_t ve) {
        out.push_back({m_text.substr(kb, ke - kb), m_text.substr(vb, ve - vb)});
        return false;
    });
    return out;
}

}  // namespace Zint::Host

// Node user properties: the text buffer of "key = value" lines a node keeps, and its typed reads.
//
// Rules:
// - Lines end at "\n", "\r\n" or "\r". A line's key is the text before its first "=", its value the
//   text after it (further "=" belong to the value); a line without "=" is a key with an empty value.
//   Blanks and tabs around keys and values do not count; empty keys are ignored.
// - Keys are compared without regard to ASCII case; the first line of a key is the one read.
// - Values are kept as written (quotes included).
// - A string property exists when its key does (its value may be empty).
// - An integer reads when the whole value is a decimal integer (sign allowed); a float when the whole
//   value is a number (C syntax, "1e-3", "0x1p-149", "inf" and "nan" excepted).
// - A Boolean reads true for "true", "yes", "on" and a non-zero integer, false for "false", "no",
//   "off" and 0 (words without regard to case); any other value does not read. So a Boolean property
//   "exists and reads true" only with one of the true forms.
// - Writing a key replaces the value of its first line, or appends "key = value"; removing one takes
//   out all its lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Zint::Host {

class UserPropBuffer {
public:
    UserPropBuffer() = default;
    explicit UserPropBuffer(std::string text) : m_text(std::move(text)) {}

    const std::string& Text() const { return m_text; }
    void SetText(std::string text) { m_text = std::move(text); }

    bool Exists(std::string_view key) const;
    bool GetString(std::string_view key, std::string& value) const;
    bool GetInt(std::string_view key, int& value) const;
    bool GetFloat(std::string_view key, float& value) const;
    bool GetBool(std::string_view key, bool& value) const;

    void SetString(std::string_view key, std::string_view value);
    void SetInt(std::string_view key, int value);
    void SetFloat(std::string_view key, float value);
    void SetBool(std::string_view key, bool value);
    // Takes out every line of the key; false when there was none.
    bool Remove(std::string_view key);

    struct Entry {
        std::string key, value;
    };
    // Every line with a key, in order.
    std::vector<Entry> Entries() const;

private:
    // The line of the key: the offsets of the value (begin, end) within m_text; false when missing.
    bool FindValue(std::string_view key, size_t& begin, size_t& end) const;
    std::string m_text;
};

// Value parsing by the rules above.
bool ParseUserInt(std::string_view text, int& value);
bool ParseUserFloat(std::string_view text, float& value);
bool ParseUserBool(std::string_view text, bool& value);

}  // namespace Zint::Host

// The Kernel's text string: texts under 32 characters live in an inline buffer, longer ones in a heap
// copy of exactly length + 1 bytes; the length is 16 bits wide (at most 65535 characters, longer texts
// are cut with a report).
#pragma once

#include <cstdint>

namespace Zint {

class String {
public:
    static constexpr int kInlineSize = 32;
    static constexpr int kMaxLength = 65535;

    String() = default;
    String(const char* text);   // a null text reports "str" and leaves the string empty
    String(const String& other);
    String(String&& other) noexcept;
    ~String();

    String& operator=(const char* text);
    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;

    void Assign(const char* text);                      // null empties the string
    void CopyFrom(const String& other);                 // the target must hold no heap copy
    void Append(const char* text);
    void AppendString(const String& other) { Append(other.GetText()); }
    String& operator+=(const char* text) { Append(text); return *this; }
    String& operator+=(const String& other) { Append(other.GetText()); return *this; }
    static String Concat(const String& a, const String& b);

    // Never null: the empty text when the string holds none.
    const char* GetText() const { return m_string ? m_string : (m_inline[0] ? m_inline : ""); }
    const char* c_str() const { return GetText(); }
    int GetLength() const { return m_length; }
    bool IsEmpty() const { return !(m_string && m_string[0]) && !m_inline[0]; }
    bool HasHeapCopy() const { return m_string != nullptr; }

    bool Equals(const char* text) const;                // byte-wise, case-sensitive; null equals ""
    bool operator==(const String& other) const { return Equals(other.GetText()); }
    bool operator!=(const String& other) const { return !Equals(other.GetText()); }
    bool operator==(const char* text) const { return Equals(text); }

private:
    void Empty();
    bool OwnsText(const char* text) const;
    void SetText(const char* text, uint32_t length);

    char* m_string = nullptr;          // heap copy, or null
    char m_inline[kInlineSize] = {};   // text under 32 characters
    uint16_t m_length = 0;
};

} // namespace Zint

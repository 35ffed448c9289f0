/*
 * Keeps a text in one of two places: in the inline buffer with a null heap pointer, or in a heap
 * copy with the inline buffer empty. Empty returns to the state with neither, and SetText fills
 * one of them and expects that state, since it overwrites the heap pointer without freeing it.
 * Assigning, copying and moving therefore empty the target first, while Append builds on what is
 * there.
 */
#include "Kernel/String.h"

#include "Kernel/Report.h"

#include <cstdlib>
#include <cstring>

namespace Zint {

namespace {

// Length of a text cut to what a String can hold.
uint32_t FitLength(const char* text, uint32_t room)
{
    size_t length = std::strlen(text);
    if (length > room) {
        ZINT_ASSERT_TEXT(false, "length <= 65535");
        length = room;
    }
    return uint32_t(length);
}

} // namespace

String::String(const char* text)
{
    if (!ZINT_CHECK_TEXT(text, "str"))
        return;
    Assign(text);
}

String::String(const String& other)
{
    CopyFrom(other);
}

String::String(String&& other) noexcept
{
    *this = static_cast<String&&>(other);
}

String::~String()
{
    Empty();
}

String& String::operator=(const char* text)
{
    Assign(text);
    return *this;
}

String& String::operator=(const String& other)
{
    if (this != &other) {
        Empty();
        CopyFrom(other);
    }
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    if (this != &other) {
        Empty();
        m_string = other.m_string;
        std::memcpy(m_inline, other.m_inline, sizeof(m_inline));
        m_length = other.m_length;
        // The source is left empty so that its destructor does not free the buffer taken over.
        other.m_string = nullptr;
        other.m_inline[0] = 0;
        other.m_length = 0;
    }
    return *this;
}

bool String::OwnsText(const char* text) const
{
    auto inside = [text](const char* begin, size_t size) {
        return begin && text >= begin && text < begin + size;
    };
    // One past the length is counted too, so a pointer to the terminator is recognised as own
    // text.
    return inside(m_string, size_t(m_length) + 1) || inside(m_inline, sizeof(m_inline));
}

void String::Empty()
{
    std::free(m_string);
    m_string = nullptr;
    m_inline[0] = 0;
    m_length = 0;
}

void String::SetText(const char* text, uint32_t length)
{
    m_length = uint16_t(length);
    // 31 characters and their terminator fill the inline buffer; a text of 32 goes to the heap.
    if (length < uint32_t(kInlineSize)) {
        std::memcpy(m_inline, text, length);
        m_inline[length] = 0;
    } else {
        m_string = static_cast<char*>(std::malloc(length + 1));
        std::memcpy(m_string, text, length);
        m_string[length] = 0;
    }
}

void String::Assign(const char* text)
{
    if (text && OwnsText(text)) {
        // A text inside this string's own storage: copy it before the storage is freed.
        String copy;
        copy.SetText(text, uint32_t(std::strlen(text)));
        *this = static_cast<String&&>(copy);
        return;
    }
    Empty();
    if (!text)
        return;
    SetText(text, FitLength(text, kMaxLength));
}

void String::CopyFrom(const String& other)
{
    ZINT_ASSERT_TEXT(nullptr == m_string, "0 == this->string");
    // A self copy must stop here, because Empty would free the text about to be copied.
    if (this == &other)
        return;
    Empty();
    SetText(other.GetText(), other.m_length);
}

void String::Append(const char* text)
{
    if (!text || !*text)
        return;
    if (!m_string && !m_inline[0]) {
        Assign(text);
        return;
    }
    // Only the room left is filled: with 65530 characters held, at most 5 more are added.
    const uint32_t added = FitLength(text, uint32_t(kMaxLength) - m_length);
    const uint32_t n = m_length + added;
    if (!m_string && n < uint32_t(kInlineSize)) {
        std::memcpy(m_inline + m_length, text, added);
        m_inline[n] = 0;
        m_length = uint16_t(n);
        return;
    }
    // The joined text is complete before the old copy is freed, so text may point into this
    // string.
    char* copy = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(copy, GetText(), m_length);
    std::memcpy(copy + m_length, text, added);
    copy[n] = 0;
    std::free(m_string);
    m_string = copy;
    m_inline[0] = 0;
    m_length = uint16_t(n);
}

String String::Concat(const String& a, const String& b)
{
    String result(a);
    result.Append(b.GetText());
    return result;
}

bool String::Equals(const char* text) const
{
    return std::strcmp(GetText(), text ? text : "") == 0;
}

} // namespace Zint

/*
 * Splits one text line into an optional leading value and a list of arguments, whose parameters
 * may carry extra information, under configurable separator characters. Parse first has
 * PrepareBuffers count the separators and carve the tables and a character buffer out of one pool,
 * then runs a state machine over the line. The Store methods copy each token into that buffer
 * through AddToken and tie it to the latest argument or parameter. The getters hand out pointers
 * into the pool, so these must not be used after the next Parse or Reset.
 */
#include "Kernel/LineParser.h"

#include "Kernel/Report.h"
#include "Kernel/String.h"

#include <cstring>

namespace Zint {

namespace {

// Where Parse stands in the line. With the default separators, "a=1:x;b" goes through
// WaitArgument, ReadArgument, WaitParameter, ReadParameter, WaitExtraInfo and ReadExtraInfo, then
// back to WaitArgument for b.
enum class State
{
    Value,
    ReadValue,
    WaitValueSeparator,
    WaitArgument,
    ReadArgument,
    ReadQuotedArgument,
    WaitParameters,
    WaitParameter,
    ReadParameter,
    ReadQuotedParameter,
    AfterParameter,
    WaitExtraInfo,
    ReadExtraInfo,
};

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// A newline ends the line just as the terminator does; text after it is not parsed.
inline bool IsEol(char c) { return c == 0 || c == '\n'; }
// A configured character matches only when it is set.
inline bool Is(char c, char configured) { return configured != 0 && c == configured; }

// Rounds v up to a multiple of a, which must be a power of two for the mask to work: 13 with 8
// gives 20 & ~7 = 16.
size_t AlignUp(size_t v, size_t a) { return (v + a - 1) & ~(a - 1); }

// Copies src[0, n) to dst decoding `ddd` escapes (one to four decimal digits naming a character code 1..255);
// anything else is copied as written. Returns the number of characters written (never more than n).
size_t DecodeEscapes(char* dst, const char* src, size_t n)
{
    size_t out = 0;
    for (size_t i = 0; i < n;) {
        if (src[i] == '`') {
            size_t j = i + 1;
            int code = 0;
            // The bound on j - i stops after four digits, which also keeps code at 9999 or less.
            while (j < n && j - i <= 4 && src[j] >= '0' && src[j] <= '9') {
                code = code * 10 + (src[j] - '0');
                ++j;
            }
            const size_t digits = j - i - 1;
            // The closing backquote is required, so `65` becomes A while `256` and an unclosed `65
            // stay as they are.
            if (digits >= 1 && digits <= 4 && j < n && src[j] == '`' && code >= 1 && code <= 255) {
                dst[out++] = static_cast<char>(code);
                i = j + 1;
                continue;
            }
        }
        // Only one character is copied before the scan goes on, so the backquote that closed a
        // refused escape can open the next one: `300`65` gives `300A.
        dst[out++] = src[i++];
    }
    return out;
}

} // namespace

LineParser::LineParser()
{
    Reset();
}

// Reset has to run first because it clears the pool fields set below. The caller keeps ownership
// of the memory, which must outlive its use here.
LineParser::LineParser(void* pool, uint32_t poolSize)
{
    Reset();
    ZINT_CHECK(pool != NULL);
    if (pool) {
        m_Pool = static_cast<uint8_t*>(pool);
        m_PoolSize = poolSize;
        m_Flags |= FLAG_CALLER_POOL;
    }
}

LineParser::~LineParser() = default;

// Brings back the default separators, with zero meaning that a character is not in use, and
// forgets every pool, the caller's included. The flags are cleared too, so Parse fails with the
// memory message until growth is switched on.
void LineParser::Reset()
{
    m_ArgumentSeparator = ';';
    m_ParameterSeparator = ',';
    m_ParameterStart = '=';
    m_ClosingSeparator = 0;
    m_Quote = '\'';
    m_ValueSeparator = ':';
    m_ExtraInfoMarker = ':';
    m_EndCharacter = 0;
    m_OwnPool.reset();
    m_Pool = nullptr;
    m_PoolSize = 0;
    m_Flags = 0;
    m_Message = "";
    m_ErrorPosition = -1;
    m_BufferPointer = 0;
    m_Tokens = m_Args = m_Params = m_Extra = nullptr;
    m_ArgFirstParam = nullptr;
    m_ArgNumParams = m_ExtraOwner = nullptr;
    m_ArgExtraFlags = nullptr;
    m_MaxTokens = m_MaxArgs = m_MaxParams = m_MaxExtra = 0;
    m_CharBuffer = nullptr;
    m_CharBufferSize = 0;
    ClearTables();
}

// The getters check their index against these counts, so zeroing them is enough to make old table
// entries unreachable.
void LineParser::ClearTables()
{
    m_NumTokens = m_NumArgs = m_NumParams = m_NumExtra = 0;
    m_QuotedMask = 0;
    m_Value = nullptr;
}

void LineParser::SetFlags(uint8_t flags)
{
    // Pool ownership follows the pool itself, not the caller's wish.
    m_Flags = static_cast<uint8_t>((flags & ~FLAG_CALLER_POOL) | (m_Flags & FLAG_CALLER_POOL));
}

void LineParser::SetValueFirst(bool on)
{
    m_Flags = static_cast<uint8_t>(on ? (m_Flags | FLAG_VALUE_FIRST) : (m_Flags & ~FLAG_VALUE_FIRST));
}

// With growth on, a pool that is missing or too small is replaced by one the parser owns; with it
// off, such a line is refused.
void LineParser::SetGrowPool(bool on)
{
    m_Flags = static_cast<uint8_t>(on ? (m_Flags | FLAG_GROW_POOL) : (m_Flags & ~FLAG_GROW_POOL));
}

// Sizes the tables for this line and lays them out in the pool, then returns what is left as the
// character buffer. On failure the tables stay empty and the maxima zero. m_BufferPointer is not
// touched here; Parse resets it.
bool LineParser::PrepareBuffers(const char* line, char** charBuffer, uint32_t* charBufferSize)
{
    ZINT_CHECK(charBuffer != NULL);
    ZINT_CHECK(charBufferSize != NULL);
    if (!charBuffer || !charBufferSize)
        return false;
    *charBuffer = nullptr;
    *charBufferSize = 0;
    ClearTables();
    m_Tokens = nullptr;
    m_MaxTokens = m_MaxArgs = m_MaxParams = m_MaxExtra = 0;

    // Every stored token is the value, an argument, a parameter or an extra information, and each of
    // those is started by a character counted here, so these are true maxima.
    size_t len = 0;
    // The first argument and the first parameter are allowed for without a separator; extra
    // information always needs its marker. In "name: a=1,2; b" the default separators give a = 2,
    // p = 3 and x = 1.
    uint32_t a = 1, p = 1, x = 0;
    if (line) {
        for (; !IsEol(line[len]); ++len) {
            const char c = line[len];
            if (Is(c, m_ArgumentSeparator) || Is(c, m_ClosingSeparator))
                ++a;
            if (Is(c, m_ParameterSeparator) || Is(c, m_ParameterStart))
                ++p;
            if (Is(c, m_ExtraInfoMarker))
                ++x;
            if (len > MAX_LINE)
                return false;
        }
    }
    // The leading 1 is for the value. The example above gives t = 7, of which only five are used:
    // name, a, 1, 2 and b.
    const uint32_t t = 1 + a + p + x;

    // Five pointer tables, in the order of the carving below: tokens, arguments, parameters, first
    // parameter of each argument, extra information. These sums and the cursor steps must be
    // changed together.
    const size_t ptrBytes = sizeof(const char*) * (size_t(t) + a + p + a + x);
    const size_t u32Bytes = sizeof(uint32_t) * (size_t(a) + x);
    const size_t u16Bytes = sizeof(uint16_t) * size_t(a);
    // Tokens do not overlap in the line, so their text takes at most len bytes, plus one
    // terminator each. The extra byte is needed because AddToken demands strictly more room than
    // the token takes. For the 14 characters of the example this is 14 + 7 + 1 = 22.
    const size_t chars = len + t + 1;
    // The alignment is added because the start of the pool may have to be moved up before the
    // first table.
    const size_t needed = alignof(const char*) + ptrBytes + u32Bytes + u16Bytes + chars;

    // A pool that is large enough is used again for the next line, which overwrites the tokens of
    // the previous one.
    if (!m_Pool || m_PoolSize < needed) {
        if (!(m_Flags & FLAG_GROW_POOL))
            return false;
        m_OwnPool.reset();
        m_Pool = nullptr;
        m_PoolSize = 0;
        // The caller's memory is no longer used from here on, so the flag must go with it; it is
        // not freed.
        m_Flags &= static_cast<uint8_t>(~FLAG_CALLER_POOL);
        m_OwnPool = std::make_unique<uint8_t[]>(needed + 16);
        m_Pool = m_OwnPool.get();
        m_PoolSize = static_cast<uint32_t>(needed + 16);
    }

    // Only the start is aligned. The tables follow in falling order of alignment, pointers, then
    // 32-bit, then 16-bit values, then characters, so none needs padding before it.
    uint8_t* cursor = m_Pool + (AlignUp(reinterpret_cast<uintptr_t>(m_Pool), alignof(const char*)) -
                                reinterpret_cast<uintptr_t>(m_Pool));
    auto takePtrs = [&](uint32_t n) {
        auto* r = reinterpret_cast<const char**>(cursor);
        cursor += sizeof(const char*) * n;
        return r;
    };
    m_Tokens = takePtrs(t);
    m_Args = takePtrs(a);
    m_Params = takePtrs(p);
    m_ArgFirstParam = reinterpret_cast<const char***>(cursor);
    cursor += sizeof(const char**) * a;
    m_Extra = takePtrs(x);
    m_ArgNumParams = reinterpret_cast<uint32_t*>(cursor);
    cursor += sizeof(uint32_t) * a;
    m_ExtraOwner = reinterpret_cast<uint32_t*>(cursor);
    cursor += sizeof(uint32_t) * x;
    m_ArgExtraFlags = reinterpret_cast<uint16_t*>(cursor);
    cursor += sizeof(uint16_t) * a;
    // The pool may hold data from an earlier line, and both tables are built up by incrementing or
    // setting bits, so they must start at zero.
    std::memset(m_ArgNumParams, 0, sizeof(uint32_t) * a);
    std::memset(m_ArgExtraFlags, 0, sizeof(uint16_t) * a);
    for (uint32_t i = 0; i < a; ++i)
        m_ArgFirstParam[i] = m_Params;
    m_MaxTokens = t;
    m_MaxArgs = a;
    m_MaxParams = p;
    m_MaxExtra = x;

    *charBuffer = reinterpret_cast<char*>(cursor);
    *charBufferSize = static_cast<uint32_t>(m_Pool + m_PoolSize - cursor);
    return true;
}

// Copies [begin, end) with a terminator to the next free place in the buffer and records it in the
// token table. Returns null, with nothing stored, when the buffer or the table is full.
const char* LineParser::AddToken(const char* begin, const char* end, char* charBuffer, uint32_t charBufferSize,
                                 bool decode)
{
    const size_t n = static_cast<size_t>(end - begin);
    // The test on m_BufferPointer comes first so that the unsigned subtraction after it cannot
    // wrap.
    const bool fits = charBuffer && m_BufferPointer < charBufferSize &&
                      (n + 1) < size_t(charBufferSize - m_BufferPointer);
    ZINT_CHECK_TEXT(fits, "((end - begin) + 1) < (charBufferSize - m_BufferPointer)");
    if (!fits)
        return nullptr;
    ZINT_CHECK(m_NumTokens < m_MaxTokens);
    if (m_NumTokens >= m_MaxTokens)
        return nullptr;
    char* dst = charBuffer + m_BufferPointer;
    size_t written = n;
    if (decode)
        written = DecodeEscapes(dst, begin, n);
    else
        std::memcpy(dst, begin, n);
    dst[written] = 0;
    m_Tokens[m_NumTokens++] = dst;
    // Advances by the source length even when decoding made the text shorter. This leaves unused
    // bytes but keeps to the space reckoned in PrepareBuffers.
    m_BufferPointer += static_cast<uint32_t>(n + 1);
    return dst;
}

// Records the message and the zero-based offset in the line, or -1 without a position. The result
// is always false, so callers can return it directly. Tokens stored before the error stay readable
// through the getters.
bool LineParser::Fail(const char* message, const char* at)
{
    m_Message = message;
    m_ErrorPosition = at ? static_cast<int16_t>(at - m_LineStart) : int16_t(-1);
    return false;
}

// Adds an argument without parameters. Its text is not decoded even when quoted; escapes are
// handled for quoted parameters only.
bool LineParser::StoreArg(const char* begin, const char* end, bool quoted)
{
    if (m_NumArgs >= m_MaxArgs)
        return false;
    const char* tok = AddToken(begin, end, m_CharBuffer, m_CharBufferSize, false);
    if (!tok)
        return false;
    // The mask has 32 bits, so quoting is not remembered for later arguments and IsArgQuoted
    // answers false for them.
    if (quoted && m_NumArgs < 32)
        m_QuotedMask |= 1u << m_NumArgs;
    // Parameters are only ever added to the latest argument, so each argument's parameters lie
    // side by side in m_Params, and a start and a count describe them.
    m_ArgFirstParam[m_NumArgs] = m_Params + m_NumParams;
    m_ArgNumParams[m_NumArgs] = 0;
    m_Args[m_NumArgs++] = tok;
    return true;
}

// Adds a parameter to the latest argument; there must be one already.
bool LineParser::StoreParam(const char* begin, const char* end, bool decode)
{
    if (m_NumArgs == 0 || m_NumParams >= m_MaxParams)
        return false;
    const char* tok = AddToken(begin, end, m_CharBuffer, m_CharBufferSize, decode);
    if (!tok)
        return false;
    m_Params[m_NumParams++] = tok;
    ++m_ArgNumParams[m_NumArgs - 1];
    return true;
}

bool LineParser::StoreExtra(const char* begin, const char* end)
{
    if (m_NumExtra >= m_MaxExtra || m_NumParams == 0)
        return false;
    const char* tok = AddToken(begin, end, m_CharBuffer, m_CharBufferSize, false);
    if (!tok)
        return false;
    // The owner is the parameter's index over the whole line, not within its argument.
    // GetParamExtraInfo reckons with the same index.
    m_ExtraOwner[m_NumExtra] = m_NumParams - 1;
    m_Extra[m_NumExtra++] = tok;
    return true;
}

// Sets bit paramInArg in the argument's flags. Only the first 16 parameters have a bit; the extra
// information of later ones is still stored and found by GetParamExtraInfo.
void LineParser::MarkExtra(uint32_t arg, uint32_t paramInArg)
{
    if (paramInArg < 16)
        m_ArgExtraFlags[arg] |= static_cast<uint16_t>(1u << paramInArg);
}

// Parses one line, null counting as empty. False means that the message and, for a syntax error,
// the position are set.
bool LineParser::Parse(const char* line)
{
    static const char* const kMemory = "Memory error: can't prepare parse buffers";
    m_LineStart = line ? line : "";
    if (!PrepareBuffers(m_LineStart, &m_CharBuffer, &m_CharBufferSize)) {
        m_Message = kMemory;
        m_ErrorPosition = -1;
        return false;
    }
    m_Message = "";
    m_ErrorPosition = -1;
    m_Value = nullptr;
    // Must be zero before the first AddToken, since each line fills the character buffer from its
    // start.
    m_BufferPointer = 0;

    // A store only fails when a table or the buffer would overrun, which the counting pass rules out.
    auto stored = [&](bool ok, const char* at) { return ok ? true : Fail(kMemory, at); };

    // Without FLAG_VALUE_FIRST the two value states and the wait for the value separator are not
    // entered, and m_Value stays null.
    State state = (m_Flags & FLAG_VALUE_FIRST) ? State::Value : State::WaitArgument;
    const char* start = nullptr;
    // Inside quotes, for an argument or a parameter: the closing quote stores the token.
    auto quoted = [&](const char* s, bool (LineParser::*store)(const char*, const char*, bool), State next) {
        // Only the line's end and the closing quote count here, so separators, blanks and the end
        // character are ordinary text inside quotes.
        if (IsEol(*s))
            return Fail("Syntax error: string is not finished", s);
        if (Is(*s, m_Quote)) {
            // The true means "quoted" to StoreArg but "decode" to StoreParam. The token runs from
            // after the opening quote up to this one, so '' stores an empty string.
            if (!stored((this->*store)(start, s, true), s))
                return false;
            state = next;
        }
        return true;
    };
    // After a parameter or its extra information, ended by a blank or a separator (a parameter also by
    // the extra information marker). An argument separator cannot end them while closing separators
    // are in use.
    auto afterParameter = [&](const char* s, bool blank, bool parameter) {
        // The caller has dealt with the end of the line and the end character before this, so what
        // remains is a blank, a separator or the marker.
        if (blank) {
            state = State::AfterParameter;
        } else if (Is(*s, m_ParameterSeparator)) {
            state = State::WaitParameter;
        } else if (Is(*s, m_ArgumentSeparator)) {
            if (m_ClosingSeparator)
                return Fail("Syntax error: bad syntax", s);
            state = State::WaitArgument;
        } else if (parameter && !Is(*s, m_ClosingSeparator)) {
            // The parameter has just been stored, so it is the last one of the last argument. The
            // last branch, below, is left for the closing separator.
            MarkExtra(m_NumArgs - 1, m_ArgNumParams[m_NumArgs - 1] - 1);
            state = State::WaitExtraInfo;
        } else {
            state = State::WaitArgument;
        }
        return true;
    };
    // The loop needs no end test because every state returns at the end of the line.
    for (const char* s = m_LineStart;; ++s) {
        const char c = *s;
        const bool eol = IsEol(c);
        const bool endc = Is(c, m_EndCharacter);
        const bool blank = IsBlank(c);
        switch (state) {
        case State::Value:
            if (eol || endc)
                return true;
            if (blank)
                break;
            // A separator with no value before it is accepted: ":a" leaves the value null and goes
            // on to argument a.
            if (Is(c, m_ValueSeparator)) {
                state = State::WaitArgument;
                break;
            }
            if (Is(c, m_ArgumentSeparator) || Is(c, m_ParameterStart) || Is(c, m_ClosingSeparator) ||
                Is(c, m_Quote))
                return Fail("Syntax error: waiting for value, bad symbol", s);
            start = s;
            state = State::ReadValue;
            break;

        case State::ReadValue:
            if (eol || blank || Is(c, m_ValueSeparator) || endc) {
                m_Value = AddToken(start, s, m_CharBuffer, m_CharBufferSize, false);
                if (!stored(m_Value != nullptr, s))
                    return false;
                if (eol || endc)
                    return true;
                // After a blank the separator is still due, as in "name : a". If none is
                // configured, the blank itself ends the value and arguments follow.
                if (blank)
                    state = m_ValueSeparator ? State::WaitValueSeparator : State::WaitArgument;
                else
                    state = State::WaitArgument;
                break;
            }
            if (Is(c, m_Quote) || Is(c, m_ParameterStart) || Is(c, m_ClosingSeparator) ||
                Is(c, m_ParameterSeparator) || Is(c, m_ArgumentSeparator))
                return Fail("Syntax error: reading value, bad symbol", s);
            break;

        case State::WaitValueSeparator:
            // A comment may follow the value directly.
            if (eol || endc)
                return true;
            if (blank)
                break;
            if (Is(c, m_ValueSeparator)) {
                state = State::WaitArgument;
                break;
            }
            return Fail("Syntax error: waiting value separator, no symbol", s);

        case State::WaitArgument:
            if (eol || endc)
                return true;
            // Skipping separators here means empty arguments are dropped: ";;a" yields one
            // argument, and a trailing separator adds none.
            if (blank || Is(c, m_ArgumentSeparator))
                break;
            if (Is(c, m_ParameterStart) || Is(c, m_ClosingSeparator))
                return Fail("Syntax error: no argument for params", s);
            if (Is(c, m_Quote)) {
                start = s + 1;
                state = State::ReadQuotedArgument;
                break;
            }
            if (Is(c, m_ValueSeparator))
                return Fail("Syntax error: waiting for arg, bad symbol", s);
            start = s;
            state = State::ReadArgument;
            break;

        case State::ReadArgument:
            // The parameter separator and the value separator are not tested, so "a,b" and "a:b"
            // are each one argument with the default characters.
            if (eol || blank || Is(c, m_ParameterStart) || Is(c, m_ArgumentSeparator) || endc) {
                if (!stored(StoreArg(start, s, false), s))
                    return false;
                if (eol || endc)
                    return true;
                if (blank)
                    state = State::WaitParameters;
                else if (Is(c, m_ParameterStart))
                    state = State::WaitParameter;
                else
                    state = State::WaitArgument;
                break;
            }
            if (Is(c, m_Quote))
                return Fail("Syntax error: reading arg, string symbol", s);
            if (Is(c, m_ClosingSeparator))
                return Fail("Syntax error: reading arg, close param separator", s);
            break;

        case State::ReadQuotedArgument:
            if (!quoted(s, &LineParser::StoreArg, State::WaitParameters))
                return false;
            break;

        case State::WaitParameters:
            if (eol || endc)
                return true;
            if (blank)
                break;
            if (Is(c, m_ArgumentSeparator)) {
                state = State::WaitArgument;
                break;
            }
            if (Is(c, m_ParameterStart)) {
                state = State::WaitParameter;
                break;
            }
            // A blank does not separate arguments: "a b" fails at b, while "a ;b" and "a =1" are
            // accepted.
            return Fail("Syntax error: waiting for params, bad symbol", s);

        case State::WaitParameter:
            // A parameter start or separator promises a parameter, so "a=" and "a=1," both fail at
            // the end of the line.
            if (eol || endc)
                return Fail("Syntax error: waiting params, string over", s);
            if (blank)
                break;
            if (Is(c, m_Quote)) {
                start = s + 1;
                state = State::ReadQuotedParameter;
                break;
            }
            if (Is(c, m_ExtraInfoMarker))
                return Fail("Syntax error: no param for ex info", s);
            if (Is(c, m_ArgumentSeparator)) {
                // With closing separators in use, an argument separator may end a list that
                // already holds a parameter, even after a trailing parameter separator.
                if (m_ClosingSeparator && m_NumArgs > 0 && m_ArgNumParams[m_NumArgs - 1] > 0) {
                    state = State::WaitArgument;
                    break;
                }
                return Fail("Syntax error: bad syntax", s);
            }
            if (Is(c, m_ParameterStart) || Is(c, m_ParameterSeparator))
                return Fail("Syntax error: bad syntax", s);
            start = s;
            state = State::ReadParameter;
            break;

        case State::ReadParameter:
            // The parameter start is not among the terminators, so "a=b=c" gives a the single
            // parameter "b=c".
            if (eol || blank || Is(c, m_ParameterSeparator) || Is(c, m_ExtraInfoMarker) ||
                Is(c, m_ClosingSeparator) || Is(c, m_ArgumentSeparator) || endc) {
                if (!stored(StoreParam(start, s, false), s))
                    return false;
                if (eol || endc) {
                    // Where a closing separator is configured, a list must not simply run out
                    // while a parameter is being read.
                    if (m_ClosingSeparator)
                        return Fail("Syntax error: syntax error", s);
                    return true;
                }
                if (!afterParameter(s, blank, true))
                    return false;
            }
            break;

        case State::ReadQuotedParameter:
            if (!quoted(s, &LineParser::StoreParam, State::AfterParameter))
                return false;
            break;

        case State::AfterParameter:
            if (eol || endc)
                return true;
            if (blank)
                break;
            if (Is(c, m_ParameterSeparator)) {
                state = State::WaitParameter;
                break;
            }
            if (Is(c, m_ArgumentSeparator) || Is(c, m_ClosingSeparator)) {
                state = State::WaitArgument;
                break;
            }
            if (Is(c, m_Quote))
                return Fail("Syntax error: bad syntax", s);
            // Blanks may stand before the marker, so "a=1 :x" ties x to parameter 1 just as
            // "a=1:x" does.
            if (Is(c, m_ExtraInfoMarker)) {
                MarkExtra(m_NumArgs - 1, m_ArgNumParams[m_NumArgs - 1] - 1);
                state = State::WaitExtraInfo;
            }
            break;

        case State::WaitExtraInfo:
            if (eol || endc)
                return Fail("Syntax error: ex param info not found", s);
            if (blank)
                break;
            if (Is(c, m_ParameterSeparator) || Is(c, m_ClosingSeparator) || Is(c, m_ParameterStart) ||
                Is(c, m_ArgumentSeparator))
                return Fail("Syntax error: bad syntax", s);
            start = s;
            state = State::ReadExtraInfo;
            break;

        case State::ReadExtraInfo:
            // The marker itself is ordinary text here: "a=1:x:y" gives the extra information
            // "x:y".
            if (eol || blank || Is(c, m_ClosingSeparator) || Is(c, m_ParameterSeparator) ||
                Is(c, m_ArgumentSeparator) || endc) {
                if (!stored(StoreExtra(start, s), s))
                    return false;
                if (endc)
                    return true;
                if (eol) {
                    if (m_ClosingSeparator)
                        return Fail("Syntax error: bad syntax", s);
                    return true;
                }
                // The false rules out the marker branch, since extra information is not followed
                // by a further marker directly.
                if (!afterParameter(s, blank, false))
                    return false;
                break;
            }
            if (Is(c, m_ParameterStart))
                return Fail("Syntax error: bad ex param", s);
            if (Is(c, m_Quote))
                return Fail("Syntax error: string symbol detected at ex param", s);
            break;
        }
    }
}

const char* LineParser::GetArg(int i) const
{
    return (i >= 0 && uint32_t(i) < m_NumArgs) ? m_Args[i] : nullptr;
}

bool LineParser::IsArgQuoted(int i) const
{
    return i >= 0 && i < 32 && uint32_t(i) < m_NumArgs && (m_QuotedMask & (1u << i));
}

int LineParser::GetNumParams(int arg) const
{
    return (arg >= 0 && uint32_t(arg) < m_NumArgs) ? static_cast<int>(m_ArgNumParams[arg]) : 0;
}

// The result points at GetNumParams(arg) entries with no null after them, so the count must be
// used as the bound.
const char* const* LineParser::GetParams(int arg) const
{
    return (arg >= 0 && uint32_t(arg) < m_NumArgs) ? m_ArgFirstParam[arg] : nullptr;
}

const char* LineParser::GetParam(int arg, int j) const
{
    if (j < 0 || j >= GetNumParams(arg))
        return nullptr;
    return m_ArgFirstParam[arg][j];
}

uint16_t LineParser::GetExtraInfoFlags(int arg) const
{
    return (arg >= 0 && uint32_t(arg) < m_NumArgs) ? m_ArgExtraFlags[arg] : uint16_t(0);
}

// k counts over the whole line in order of appearance; use GetParamExtraInfo to look up by
// parameter.
const char* LineParser::GetExtraInfo(int k) const
{
    return (k >= 0 && uint32_t(k) < m_NumExtra) ? m_Extra[k] : nullptr;
}

const char* LineParser::GetParamExtraInfo(int arg, int j) const
{
    if (j < 0 || j >= GetNumParams(arg))
        return nullptr;
    // Turns the pair into an index over the whole line to match m_ExtraOwner. In "a=1,2;b=3:x",
    // argument 1 starts at offset 2, so its parameter 0 is index 2, the owner stored for x.
    const uint32_t global = static_cast<uint32_t>(m_ArgFirstParam[arg] - m_Params) + uint32_t(j);
    // When a parameter has several, as in "a=1:x :y", the first is returned.
    for (uint32_t k = 0; k < m_NumExtra; ++k)
        if (m_ExtraOwner[k] == global)
            return m_Extra[k];
    return nullptr;
}

// Tokens are in the order they were stored, with value, arguments, parameters and extra
// information mixed.
const char* LineParser::GetToken(int i) const
{
    return (i >= 0 && uint32_t(i) < m_NumTokens) ? m_Tokens[i] : nullptr;
}

// Drops underscores and raises the letter after each one and at the start: "my_item_name" gives
// "MyItemName". Other characters are kept as they are, and null gives an empty string.
String UnderscoreToCamelCase(const char* name)
{
    char out[256];
    size_t n = 0;
    bool upper = true;
    if (name) {
        // Reads at most 255 characters, which with the terminator fits out, as no step writes more
        // than it reads.
        for (size_t i = 0; name[i] && i < 255; ++i) {
            const char c = name[i];
            if (c == '_') {
                upper = true;
                continue;
            }
            out[n++] = (upper && c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
            // Any character other than an underscore uses up the capital, so "a_1b" gives "A1b".
            upper = false;
        }
    }
    out[n] = 0;
    return String(out);
}

} // namespace Zint

#pragma once
// LineParser: splits one line of a small configuration syntax
//   value: alpha = p, q : info ; 'quoted arg' = 'quoted param' ; gamma
// into a value, arguments, the parameters of each argument and extra information per parameter.
// Tokens are copied into a pool (the caller's, or one the parser grows itself when allowed); errors are
// a message text and a character position.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Zint {

class String;

class LineParser
{
public:
    enum Flags : uint8_t
    {
        FLAG_CALLER_POOL = 1, // the pool belongs to the caller
        FLAG_VALUE_FIRST = 2, // the line starts with a value
        FLAG_GROW_POOL = 4,   // the parser may allocate and grow its own pool
    };

    // An idle parser with no pool: set FLAG_GROW_POOL (or give a pool) before parsing.
    LineParser();
    // Uses the caller's pool; it must outlive the parser.
    LineParser(void* pool, uint32_t poolSize);
    ~LineParser();
    LineParser(const LineParser&) = delete;
    LineParser& operator=(const LineParser&) = delete;

    // Default characters, no pool, empty tables, flags 0.
    void Reset();

    // True on success; false with GetMessage/GetErrorPosition set.
    bool Parse(const char* line);

    // Counting pass and table layout for line. False when the pool is too small and may not grow.
    bool PrepareBuffers(const char* line, char** charBuffer, uint32_t* charBufferSize);
    // Copies [begin, end) into the character buffer (decoding escapes when asked) and records it in the
    // all-tokens table. Null when the token does not fit.
    const char* AddToken(const char* begin, const char* end, char* charBuffer, uint32_t charBufferSize,
                         bool decode);

    // Characters; 0 switches a feature off.
    void SetArgumentSeparator(char c) { m_ArgumentSeparator = c; }
    void SetParameterSeparator(char c) { m_ParameterSeparator = c; }
    void SetParameterStart(char c) { m_ParameterStart = c; }
    void SetClosingSeparator(char c) { m_ClosingSeparator = c; }
    void SetQuote(char c) { m_Quote = c; }
    void SetValueSeparator(char c) { m_ValueSeparator = c; }
    void SetExtraInfoMarker(char c) { m_ExtraInfoMarker = c; }
    void SetEndCharacter(char c) { m_EndCharacter = c; }
    void SetFlags(uint8_t flags);
    uint8_t GetFlags() const { return m_Flags; }
    void SetValueFirst(bool on);
    void SetGrowPool(bool on);

    // Results of the last parse.
    const char* GetValue() const { return m_Value ? m_Value : ""; }
    int GetNumArgs() const { return static_cast<int>(m_NumArgs); }
    const char* GetArg(int i) const;
    bool IsArgQuoted(int i) const;
    uint32_t GetQuotedMask() const { return m_QuotedMask; }
    int GetNumParams(int arg) const;
    const char* GetParam(int arg, int j) const;
    const char* const* GetParams(int arg) const;
    int GetTotalParams() const { return static_cast<int>(m_NumParams); }
    // Bit j set when parameter j of arg has extra information (first 16 parameters only).
    uint16_t GetExtraInfoFlags(int arg) const;
    int GetNumExtraInfos() const { return static_cast<int>(m_NumExtra); }
    const char* GetExtraInfo(int k) const;
    // The first extra information given for parameter j of arg, or null.
    const char* GetParamExtraInfo(int arg, int j) const;
    int GetNumTokens() const { return static_cast<int>(m_NumTokens); }
    const char* GetToken(int i) const;

    const char* GetMessage() const { return m_Message; }
    int GetErrorPosition() const { return m_ErrorPosition; }

    // Lines longer than this are refused (positions are 16-bit).
    static constexpr uint32_t MAX_LINE = 32767;

private:
    void ClearTables();
    bool Fail(const char* message, const char* at);
    bool StoreArg(const char* begin, const char* end, bool quoted);
    bool StoreParam(const char* begin, const char* end, bool decode);
    bool StoreExtra(const char* begin, const char* end);
    void MarkExtra(uint32_t arg, uint32_t paramInArg);

    char m_ArgumentSeparator = ';';
    char m_ParameterSeparator = ',';
    char m_ParameterStart = '=';
    char m_ClosingSeparator = 0;
    char m_Quote = '\'';
    char m_ValueSeparator = ':';
    char m_ExtraInfoMarker = ':';
    char m_EndCharacter = 0;

    std::unique_ptr<uint8_t[]> m_OwnPool;
    uint8_t* m_Pool = nullptr;
    uint32_t m_PoolSize = 0;
    uint8_t m_Flags = 0;
    uint32_t m_QuotedMask = 0;
    const char* m_Message = "";
    int16_t m_ErrorPosition = -1;
    uint32_t m_BufferPointer = 0;

    // Tables laid out in the pool by PrepareBuffers, with their capacities.
    const char** m_Tokens = nullptr;
    const char** m_Args = nullptr;
    const char** m_Params = nullptr;
    const char*** m_ArgFirstParam = nullptr;
    uint32_t* m_ArgNumParams = nullptr;
    const char** m_Extra = nullptr;
    uint32_t* m_ExtraOwner = nullptr; // global parameter index of each extra-information token
    uint16_t* m_ArgExtraFlags = nullptr;
    uint32_t m_MaxTokens = 0, m_MaxArgs = 0, m_MaxParams = 0, m_MaxExtra = 0;
    uint32_t m_NumTokens = 0, m_NumArgs = 0, m_NumParams = 0, m_NumExtra = 0;
    const char* m_Value = nullptr;
    const char* m_LineStart = nullptr;
    char* m_CharBuffer = nullptr;
    uint32_t m_CharBufferSize = 0;
};

// "max_size" gives "MaxSize": drops every '_' and upper-cases the first character and each one that
// followed an underscore. Names are read up to 255 characters.
String UnderscoreToCamelCase(const char* name);

} // namespace Zint

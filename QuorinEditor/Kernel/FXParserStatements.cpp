// FXParser, second stage: ParseFile, line splitting and the statement grammar (blocks, value
// assignments with index and annotations, plain statements).
#include "Kernel/FXParser.h"

#include "Kernel/FXParserShared.h"
#include "Kernel/Report.h"

#include <cstdio>
#include <cstring>

namespace Zint {

namespace fx {

namespace {
// Turns the prepared output lines into reader callbacks by way of one flat token array. ParseFile
// indexes the marks, cuts the lines into m_Tokens and runs ParseList, which finds statement ends
// and passes plain statements and assignments on; an assignment with a block or annotations calls
// ParseList again on the inner range. Tokens point into the m_Output buffers or the punctuation
// table below, so those buffers must stay unchanged until parsing ends. m_Span holds the statement
// that value errors quote, and is put back after evaluation.
constexpr char kPunct[] = "+/-*;,(){}<>=[]|:";
constexpr int kNumPunct = sizeof(kPunct) - 1;
// Entries stand in the same order as kPunct, since PunctToken uses the position found there as the
// index here.
const char kPunctText[kNumPunct][2] = {{'+', 0}, {'/', 0}, {'-', 0}, {'*', 0}, {';', 0}, {',', 0},
                                       {'(', 0}, {')', 0}, {'{', 0}, {'}', 0}, {'<', 0}, {'>', 0},
                                       {'=', 0}, {'[', 0}, {']', 0}, {'|', 0}, {':', 0}};
} // namespace

const char* PunctToken(char c)
{
    if (c == 0)
        return nullptr;
    const char* p = std::strchr(kPunct, c);
    return p ? kPunctText[p - kPunct] : nullptr;
}

bool IsPunctToken(const char* token)
{
    // Compares the address, not the text: a "-" held in other storage, such as a define's value,
    // is not punctuation.
    return token >= &kPunctText[0][0] && token < &kPunctText[0][0] + sizeof(kPunctText);
}

int SplitLine(char* line, const char** out, int max)
{
    int n = 0;
    auto add = [&](const char* t) {
        if (n >= max)
            return false;
        out[n++] = t;
        return true;
    };
    char* s = line;
    while (*s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c < '!') {
            ++s;
            continue;
        }
        if (s[0] == '/' && s[1] == '/')
            break;
        if (const char* p = PunctToken(*s)) {
            if (!add(p))
                return -1;
            ++s;
            continue;
        }
        if (c == '"') {
            char* close = std::strchr(s + 1, '"');
            if (!add(s))
                return -1;
            if (!close)
                break;
            const char after = close[1];
            if (after == 0)
                break;
            close[1] = 0; // the character after the closing quote is consumed
            s = close + 2;
            if (const char* p = PunctToken(after))
                if (!add(p))
                    return -1;
            continue;
        }
        if (!add(s))
            return -1;
        while (static_cast<unsigned char>(*s) >= '!' && !PunctToken(*s))
            ++s;
        if (!*s)
            break;
        // The zero that ends the word overwrites its separator, so punctuation is added from the
        // shared table: "a=b;" gives a, =, b, ;.
        const char end = *s;
        *s = 0;
        ++s;
        if (const char* p = PunctToken(end)) {
            // A comment right after a word, as in "a//b", is caught here because its first slash
            // is already overwritten.
            if (end == '/' && *s == '/')
                break;
            if (!add(p))
                return -1;
        }
    }
    return n;
}

} // namespace fx

namespace {

bool Is(const char* token, char c) { return fx::IsPunctToken(token) && token[0] == c; }

} // namespace

// Returns false without a reader, when Begin refuses, or when ParseList fails. FinishMarks and
// SplitLines must run before ParseList, which relies on their results.
bool FXParser::ParseFile(const char* path, IFXParserReader* reader, FXDefines* defines)
{
    if (!reader)
        return false;
    if (!Begin(path, reader, defines))
        return false;
    if (m_Output.empty()) {
        m_Defines->PurgeHidden();
        Detach();
        return true;
    }
    FinishMarks();
    SplitLines();
    const bool ok = ParseList(0, static_cast<int>(m_Tokens.size()), Mode::Top, -1, 0);
    m_Defines->PurgeHidden();
    Detach();
    return ok;
}

void FXParser::FinishMarks()
{
    m_MarkIndex.clear();
    for (int i = 0; i < static_cast<int>(m_Marks.size()); ++i) {
        const std::string& name = m_Marks[i].name;
        m_MarkIndex[fx::UpperKey(name.data(), name.size())].push_back(i);
    }
}

void FXParser::SplitLines()
{
    m_Tokens.clear();
    m_Tokens.reserve(m_Output.size() * 4);
    const char* parts[MAX_LINE_TOKENS];
    for (int i = 0; i < GetNumOutputLines(); ++i) {
        const int n = fx::SplitLine(m_Output[i], parts, MAX_LINE_TOKENS);
        // A line with more than MAX_LINE_TOKENS tokens is dropped whole; the following lines are
        // still read.
        if (n < 0) {
            ZINT_ASSERT_TEXT(false, "m_NumArgs<PARSER_MAX_ARGS");
            continue;
        }
        for (int k = 0; k < n; ++k)
            m_Tokens.push_back(Token{parts[k], i});
    }
}

bool FXParser::SyntaxError(Span span, const char* expected)
{
    std::string context;
    if (span.end <= span.begin || span.end > static_cast<int>(m_Tokens.size()))
        context = "???";
    for (int k = span.begin; k < span.end && k < static_cast<int>(m_Tokens.size()); ++k) {
        const char* t = m_Tokens[k].text;
        if (std::strlen(t) >= 506)
            break;
        if (Is(t, '='))
            context += " = ";
        else if (Is(t, ';'))
            context += "; ";
        else if (Is(t, '{'))
            context += "{ ";
        else
            context += t;
        if (context.size() > 900)
            break;
    }
    char msg[1024];
    if (expected)
        std::snprintf(msg, sizeof(msg), "FXParser syntax error (%s) in (%s), expected('%s')..", context.c_str(),
                      m_FileName.c_str(), expected);
    else
        std::snprintf(msg, sizeof(msg), "FXParser syntax error (%s) in (%s)..", context.c_str(), m_FileName.c_str());
    SendError(msg);
    return false;
}

// Scans [begin, end) with start at the first token of the current statement. In "float x = 1;
// Foo;" the "=" starts ParseAssignment, which moves next past the first ";", and the second ";"
// ends the plain statement Foo.
bool FXParser::ParseList(int begin, int end, Mode mode, int parentId, int depth)
{
    if (depth > MAX_BLOCK_DEPTH) {
        ZINT_ASSERT_TEXT(false, "depth<maxBlockDepth");
        return Error(ERR_OTHER, nullptr);
    }
    int start = begin;
    for (int i = begin; i < end;) {
        const char* t = m_Tokens[i].text;
        // An annotation group is jumped over, so the "=" and ";" inside it do not split the outer
        // statement; ParseAssignment parses it later with the parameter's id as parent. Inside
        // annotations a further "<" is an error.
        if (Is(t, '<')) {
            if (mode == Mode::Annotation)
                return SyntaxError(Span{start, i + 1}, nullptr);
            int close = i + 1;
            while (close < end && !Is(m_Tokens[close].text, '>'))
                ++close;
            if (close >= end)
                return SyntaxError(Span{start, end}, ">");
            i = close + 1;
            continue;
        }
        if (Is(t, ';')) {
            if (!PlainStatement(start, i, mode))
                return false;
            start = i = i + 1;
            continue;
        }
        if (Is(t, '=')) {
            int next = i + 1;
            if (!ParseAssignment(start, i, end, mode, parentId, depth, next))
                return SyntaxError(Span{start, i}, nullptr);
            start = i = next;
            continue;
        }
        ++i;
    }
    return true;
}

// "Foo(a, b);" calls OnStatement with Foo and the words a and b. Empty statements, such as the one
// ended by the ";" after "x = {1, 2}", are accepted without a call.
bool FXParser::PlainStatement(int begin, int end, Mode mode)
{
    if (begin >= end || mode == Mode::Annotation)
        return true;
    if (IsPunct(m_Tokens[begin].text))
        return SyntaxError(Span{begin, end + 1}, nullptr);
    const char* words[MAX_STATEMENT_WORDS];
    int count = 0;
    for (int k = begin + 1; k < end; ++k) {
        if (IsPunct(m_Tokens[k].text))
            continue;
        if (count >= MAX_STATEMENT_WORDS) {
            ZINT_ASSERT_TEXT(false, "numParams<maxParams");
            Error(ERR_OTHER, nullptr);
            return true; // the statement is left out; the list goes on
        }
        words[count++] = m_Tokens[k].text;
    }
    m_Reader->OnStatement(m_Tokens[begin].text, words, count);
    return true;
}

int FXParser::CollectValues(int begin, int end, const char* context, FXParam* params)
{
    int count = 0;
    int vb = begin;
    // k runs to end inclusive, so the end closes the last value as a comma would. In "1, a: 2" the
    // second piece drops its first two tokens and keeps a as its label.
    for (int k = begin; k <= end; ++k) {
        if (k < end && !Is(m_Tokens[k].text, ','))
            continue;
        int b = vb;
        vb = k + 1;
        const char* label = nullptr;
        if (k - b >= 2 && !IsPunct(m_Tokens[b].text) && Is(m_Tokens[b + 1].text, ':')) {
            label = m_Tokens[b].text;
            b += 2;
        }
        if (k - b > MAX_VALUE_TOKENS) {
            ZINT_ASSERT_TEXT(false, "numTokens<maxTokens");
            continue;
        }
        if (count >= MAX_VALUES) {
            ZINT_ASSERT_TEXT(false, "numParams<maxParams");
            break;
        }
        FXParam& p = params[count];
        p = FXParam();
        // A value that fails or is empty does not advance count, so its slot is reset and reused:
        // "1,,2" gives two values.
        if (!EvaluateValue(&m_Tokens[b], k - b, context, false, p))
            continue;
        p.Label = label;
        ++count;
    }
    return count;
}

// Handles the "=" at eq; next receives the position after the value's ";" or closing "}". Returns
// false when one side of the "=" is empty.
bool FXParser::ParseAssignment(int begin, int eq, int end, Mode mode, int parentId, int depth, int& next)
{
    if (eq <= begin || eq + 1 >= end)
        return false;
    const Span saved = m_Span;
    m_Span = Span{begin, eq + 1};
    int valuesBegin = eq + 1, valuesEnd = 0;
    if (Is(m_Tokens[eq + 1].text, '{')) {
        int level = 0, close = eq + 1;
        // Braces hold a block when they contain another "{", a "=" or a ";", otherwise a value
        // list: "{a = 1;}" is a block, "{1, 2}" and "{}" are lists.
        bool block = false;
        for (; close < end; ++close) {
            const char* t = m_Tokens[close].text;
            if (Is(t, '{'))
                block |= ++level > 1;
            else if (Is(t, '}') && --level == 0)
                break;
            else if (Is(t, '=') || Is(t, ';'))
                block = true;
        }
        if (close >= end) {
            SyntaxError(Span{begin, end}, "}");
            m_Span = saved;
            return false;
        }
        next = close + 1;
        if (block) {
            m_Span = saved;
            if (mode == Mode::Annotation)
                return true; // blocks inside annotations are skipped whole
            // The last word before "=" is the name and the word before it the type; a single word
            // is the type. "a b c = {" gives type b and name c, and a is not passed on.
            int j = eq - 1;
            while (j >= begin && IsPunct(m_Tokens[j].text))
                --j;
            if (j < begin)
                return false;
            const char* type = m_Tokens[j].text;
            const char* name = nullptr;
            if (j - 1 >= begin && !IsPunct(m_Tokens[j - 1].text)) {
                name = type;
                type = m_Tokens[j - 1].text;
            }
            // The id only goes back to OnEndBlock: the content is parsed whatever OnBeginBlock
            // returns, and OnEndBlock is called even if that parsing fails.
            const int id = m_Reader->OnBeginBlock(type, name);
            const bool ok = ParseList(eq + 2, close, Mode::Top, -1, depth + 1);
            m_Reader->OnEndBlock(type, name, id);
            return ok;
        }
        valuesBegin = eq + 2;
        valuesEnd = close;
    } else {
        // An unbraced value must reach ";" before another "=", "{" or "}", so "a = b = 1;" fails
        // with ";" expected.
        int semi = eq + 1;
        while (semi < end && !Is(m_Tokens[semi].text, ';') && !Is(m_Tokens[semi].text, '{') &&
               !Is(m_Tokens[semi].text, '}') && !Is(m_Tokens[semi].text, '='))
            ++semi;
        if (semi >= end || !Is(m_Tokens[semi].text, ';')) {
            SyntaxError(Span{begin, semi < end ? semi + 1 : end}, ";");
            m_Span = saved;
            return false;
        }
        valuesEnd = semi;
        next = semi + 1;
    }

    // The names.
    const char* first = m_Tokens[begin].text;
    const char* second = "";
    int lb = -1, rb = -1, lt = -1;
    for (int k = begin; k < eq; ++k) {
        if (lb < 0 && Is(m_Tokens[k].text, '['))
            lb = k;
        else if (lb >= 0 && rb < 0 && Is(m_Tokens[k].text, ']'))
            rb = k;
        if (lt < 0 && Is(m_Tokens[k].text, '<'))
            lt = k;
    }
    int index = 0;
    bool hasIndex = false;
    if (lb >= 0) {
        if (rb < 0) {
            SyntaxError(Span{begin, eq + 1}, "]");
            m_Span = saved;
            return false;
        }
        // The word before "[" is second unless it is also first; then the word after "]" is taken.
        // "float4 c[2]" and "float4[2] c" both give second c and index 2.
        if (lb - 1 > begin)
            second = m_Tokens[lb - 1].text;
        else if (rb + 1 < eq)
            second = m_Tokens[rb + 1].text;
        FXParam idx;
        // An index that gives no number, as in "[]", leaves hasIndex false; OnParameter then gets
        // null, while OnAnnotation gets 0. A float index is truncated, so 2.7 becomes 2.
        if (EvaluateValue(&m_Tokens[lb + 1], rb - lb - 1, nullptr, false, idx) &&
            (idx.Type == VP_INT || idx.Type == VP_FLOAT)) {
            index = idx.Type == VP_FLOAT ? fx::FloatToInt(idx.ValueF) : idx.ValueI;
            hasIndex = true;
        }
    } else if (lt >= 0) {
        if (lt - 1 > begin)
            second = m_Tokens[lt - 1].text;
    } else if (begin + 1 < eq) {
        second = m_Tokens[begin + 1].text;
    }

    FXParam params[MAX_VALUES];
    const int count = CollectValues(valuesBegin, valuesEnd, first, params);
    m_Span = saved;
    if (mode == Mode::Annotation) {
        m_Reader->OnAnnotation(parentId, first, second, hasIndex ? index : 0, params, count);
        return true;
    }
    const int id = m_Reader->OnParameter(first, second, hasIndex ? &index : nullptr, params, count);
    // A refused parameter leaves its annotations unparsed. Otherwise they are read only now, since
    // OnAnnotation needs the id as parent.
    if (id == -1 || lt < 0)
        return true;
    int gt = lt + 1;
    while (gt < eq && !Is(m_Tokens[gt].text, '>'))
        ++gt;
    if (gt >= eq)
        return SyntaxError(Span{begin, eq}, ">");
    return ParseList(lt + 1, gt, Mode::Annotation, id, depth + 1);
}

} // namespace Zint

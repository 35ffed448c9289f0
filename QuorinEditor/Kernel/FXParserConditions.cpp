// FXParser: the condition expressions of "#if" and "#elif".
// Parentheses are resolved innermost first, each group replaced by '1' or '0'; a flat expression is cut
// into operands and operators, comparisons bind first, then "&&" and "||" apply strictly left to right
// and a true side of "||" ends the evaluation as true.
#include "Kernel/FXParser.h"

#include "Kernel/FXParserShared.h"
#include "Kernel/Report.h"

#include <cstring>

namespace Zint {

namespace {

// The six comparisons stand together from I_NE to I_GT because EvaluateFlat picks them out by that
// range.
enum ItemKind
{
    I_OPERAND,
    I_NE,
    I_EQ,
    I_LE,
    I_GE,
    I_LT,
    I_GT,
    I_AND,
    I_OR,
};

// One operand or operator of a flat expression. Comparisons read number, "&&" and "||" read truth;
// for an operator only kind counts.
struct Item
{
    int kind;
    bool truth;
    bool isFloat;
    double number;
};

inline bool IsOperatorChar(char c)
{
    return c == '!' || c == '=' || c == '<' || c == '>' || c == '&' || c == '|';
}

} // namespace

// Copies the condition without blanks and comment, then shrinks it in place. With A defined as 1,
// "(A || B) && !C" becomes "(A||B)&&!C", then "1&&!C", which is true while C is undefined. An
// empty condition is false.
bool FXParser::EvaluateCondition(const char* arg)
{
    if (!arg)
        return false;
    const char* comment = std::strstr(arg, "//");
    const size_t rawLen = comment ? size_t(comment - arg) : std::strlen(arg);
    if (rawLen > 1023) {
        ZINT_ASSERT_TEXT(false, "0");
        Error(ERR_OTHER, nullptr);
        return false;
    }
    char text[1024];
    size_t n = 0;
    for (size_t i = 0; i < rawLen; ++i)
        if (static_cast<unsigned char>(arg[i]) > ' ')
            text[n++] = arg[i];
    text[n] = 0;
    if (n == 0)
        return false;

    // Check the nesting first, then reduce the innermost group until none is left.
    int level = 0;
    // level counts the groups open at once, so "(A)&&(B)" only reaches 1. Passing this check also
    // guarantees that the backward search below meets a '('.
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == '(') {
            if (++level > MAX_COND_GROUPS) {
                ZINT_ASSERT_TEXT(false, "inStack<maxNumCondBlocks");
                Error(ERR_OTHER, nullptr);
                return false;
            }
        } else if (text[i] == ')') {
            if (--level < 0) {
                Error(ERR_EXPECTED, ")");
                return false;
            }
        }
    }
    if (level != 0) {
        Error(ERR_EXPECTED, ")");
        return false;
    }
    // The first ')' closes an innermost group, so the nearest '(' before it is its partner. Every
    // round removes one pair, and an empty group counts as false.
    for (;;) {
        char* close = std::strchr(text, ')');
        if (!close)
            break;
        char* open = close;
        while (*open != '(')
            --open;
        const size_t inner = size_t(close - open - 1);
        if (inner > 511) {
            ZINT_ASSERT_TEXT(false, "0");
            Error(ERR_OTHER, nullptr);
            return false;
        }
        const bool v = EvaluateFlat(open + 1, inner);
        *open = v ? '1' : '0';
        // The ranges overlap, hence memmove; the extra byte carries the terminator along.
        std::memmove(open + 1, close + 1, std::strlen(close + 1) + 1);
    }
    return EvaluateFlat(text, std::strlen(text));
}

// Works in three passes: cut into items, let each comparison write its result into its operands,
// then combine the truths. For "A==2&&B" with A as 2 and B undefined, the comparison makes A true,
// B stays false, and the result is false.
bool FXParser::EvaluateFlat(const char* text, size_t len)
{
    if (len > 511) {
        ZINT_ASSERT_TEXT(false, "0");
        Error(ERR_OTHER, nullptr);
        return false;
    }
    // A lone '!' has to be caught here, since the loop below would negate an empty operand and get
    // true.
    if (len == 1 && (text[0] == '0' || text[0] == '!'))
        return false;
    if (len == 1 && text[0] == '1')
        return true;

    Item items[MAX_OPERANDS];
    int count = 0;
    auto push = [&](const Item& it) {
        if (count >= MAX_OPERANDS) {
            ZINT_ASSERT_TEXT(false, "numOperands<MAX_OPERANDS");
            Error(ERR_OTHER, nullptr);
            return false;
        }
        items[count++] = it;
        return true;
    };

    size_t i = 0;
    while (i < len) {
        const char c = text[i];
        const char d = i + 1 < len ? text[i + 1] : 0;
        int op = -1;
        // Two-character operators go first, so that "<=" is not cut as '<' and "!=" is not taken
        // for a negation.
        if (c == '!' && d == '=')
            op = I_NE;
        else if (c == '=' && d == '=')
            op = I_EQ;
        else if (c == '<' && d == '=')
            op = I_LE;
        else if (c == '>' && d == '=')
            op = I_GE;
        else if (c == '&' && d == '&')
            op = I_AND;
        else if (c == '|' && d == '|')
            op = I_OR;
        if (op >= 0) {
            if (!push({op, false, false, 0}))
                return false;
            i += 2;
            continue;
        }
        if (c == '<' || c == '>') {
            if (!push({c == '<' ? I_LT : I_GT, false, false, 0}))
                return false;
            ++i;
            continue;
        }
        if (c == '=' || c == '&' || c == '|') {
            const char expected[2] = {c, 0};
            Error(ERR_EXPECTED, expected);
            return false;
        }
        // An operand, negated by each '!' before it.
        bool negate = false;
        // Only '!' can still be an operator character here, so each round consumes at least one
        // character.
        while (i < len && text[i] == '!') {
            negate = !negate;
            ++i;
        }
        const size_t start = i;
        while (i < len && !IsOperatorChar(text[i]))
            ++i;
        const char* s = text + start;
        const size_t n = i - start;
        Item it{I_OPERAND, false, false, 0};
        if (n > 0 && (fx::IsDigit(s[0]) || (s[0] == '-' && n > 1 && fx::IsDigit(s[1])))) {
            it.number = fx::ReadNumber(s, n, &it.isFloat);
            // Zero and negative numbers are false, yet keep their number for comparisons.
            it.truth = it.number > 0;
        } else if (n > 0) {
            char name[512];
            std::memcpy(name, s, n);
            name[n] = 0;
            // A visible define is true with number 1 unless its value is numeric, which then
            // decides. An unknown name stays false with number 0, so "X==0" holds for an undefined
            // X.
            const int idx = m_Defines->Find(name, true);
            if (idx >= 0) {
                it.truth = true;
                it.number = 1;
                const char* value = m_Defines->GetValueAt(idx);
                if (fx::IsNumeric(value)) {
                    it.number = fx::ReadNumber(value, &it.isFloat);
                    it.truth = it.number > 0;
                }
            } else if (std::strcmp(name, "true") == 0 || StringEqualsNoCase(name, "editor")) {
                it.truth = true;
                it.number = 1;
            }
        }
        // Negation changes the number too and comes before comparing: with A as 5, "!A==0"
        // compares 0 with 0.
        if (negate) {
            it.truth = !it.truth;
            if (it.isFloat)
                it.number = it.number > 0.0 ? 0.0 : 1.0;
            else
                it.number = it.number == 0 ? 1 : 0;
        }
        if (!push(it))
            return false;
    }
    if (count == 0)
        return false;

    for (int k = 0; k < count; ++k) {
        const int kind = items[k].kind;
        if (kind < I_NE || kind > I_GT)
            continue;
        // A comparison lacking an operand on either side is false.
        Item* l = k > 0 && items[k - 1].kind == I_OPERAND ? &items[k - 1] : nullptr;
        Item* r = k + 1 < count && items[k + 1].kind == I_OPERAND ? &items[k + 1] : nullptr;
        bool result = false;
        if (l && r) {
            // One float operand makes both compare as float; otherwise they compare as 32-bit
            // integers.
            if (!l->isFloat && !r->isFloat) {
                const int32_t a = static_cast<int32_t>(l->number), b = static_cast<int32_t>(r->number);
                result = kind == I_NE ? a != b : kind == I_EQ ? a == b : kind == I_LE ? a <= b
                       : kind == I_GE ? a >= b : kind == I_LT ? a < b : a > b;
            } else {
                const float a = static_cast<float>(l->number), b = static_cast<float>(r->number);
                result = kind == I_NE ? a != b : kind == I_EQ ? a == b : kind == I_LE ? a <= b
                       : kind == I_GE ? a >= b : kind == I_LT ? a < b : a > b;
            }
        }
        // Only truth is overwritten, since the last pass looks at operands and skips comparison
        // operators.
        if (l)
            l->truth = result;
        if (r)
            r->truth = result;
    }

    // An expression that starts with an operator starts from false.
    bool result = items[0].kind == I_OPERAND && items[0].truth;
    // "0||1&&0" is true: the "||" sees a true right side and returns before the "&&" is reached.
    for (int k = 0; k < count; ++k) {
        const bool next = k + 1 < count && items[k + 1].kind == I_OPERAND && items[k + 1].truth;
        if (items[k].kind == I_AND)
            result = result && next;
        else if (items[k].kind == I_OR) {
            if (result || next)
                return true;
            result = false;
        }
    }
    return result;
}

} // namespace Zint

// FXParser: value evaluation (numbers, texts, words, defines, arithmetic and formulas).
#include "Kernel/FXParser.h"

#include "Kernel/FXParserShared.h"
#include "Kernel/Report.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zint {

namespace {

// Turns the tokens of one value into an FXParam: a number, a text, a word, or a formula id from
// the reader. EvaluateValue answers one-token values directly and turns longer ones into a Node
// list, looking names up first in the defines and then through OnResolveSymbol; Reduce and
// ReduceFlat fold that list to one number. What the arithmetic cannot take, such as an unknown
// name, goes to OnFormula as raw tokens. Define mode, used by EvaluateExpression, asks no reader
// and counts unknown names in longer expressions as 0.
struct Node
{
    char kind; // 'n' number, else the operator or parenthesis
    bool isFloat;
    int32_t i;
    float f;
};

inline float AsFloat(const Node& n) { return n.isFloat ? n.f : static_cast<float>(n.i); }

// Rounds to nearest, with ties to even in the default rounding mode, so 2.5 gives 2; FloatToInt
// clamps large values and turns NaN into 0.
inline int32_t RoundToInt(float v) { return fx::FloatToInt(std::nearbyint(static_cast<double>(v))); }

Node MakeInt(int32_t v) { return Node{'n', false, v, 0.0f}; }
Node MakeFloat(float v) { return Node{'n', true, 0, v}; }

void SetNumber(FXParam& out, const Node& n)
{
    out.Type = n.isFloat ? VP_FLOAT : VP_INT;
    if (n.isFloat)
        out.ValueF = n.f;
    else
        out.ValueI = n.i;
}

// "|" is an integer operation even in a float group: 1.5 | 1 rounds to 2 | 1 and gives 3. Integer
// "*", "+" and "-" go through uint32_t, where overflow wraps instead of being undefined.
Node Combine(char op, const Node& a, const Node& b, bool floatMode)
{
    if (op == '|')
        return MakeInt(static_cast<int32_t>(static_cast<uint32_t>(a.isFloat ? RoundToInt(a.f) : a.i) |
                                            static_cast<uint32_t>(b.isFloat ? RoundToInt(b.f) : b.i)));
    if (floatMode) {
        const float x = AsFloat(a), y = AsFloat(b);
        switch (op) {
        case '*': return MakeFloat(x * y);
        case '/': return MakeFloat(y == 0.0f ? 0.0f : x / y);
        case '+': return MakeFloat(x + y);
        default: return MakeFloat(x - y);
        }
    }
    const uint32_t x = static_cast<uint32_t>(a.i), y = static_cast<uint32_t>(b.i);
    switch (op) {
    case '*': return MakeInt(static_cast<int32_t>(x * y));
    case '/':
        // Division by zero yields 0, as in float mode. INT32_MIN / -1 does not fit an int32_t, so
        // it is answered before the division.
        if (b.i == 0)
            return MakeInt(0);
        if (a.i == INT32_MIN && b.i == -1)
            return MakeInt(INT32_MIN);
        return MakeInt(a.i / b.i);
    case '+': return MakeInt(static_cast<int32_t>(x + y));
    default: return MakeInt(static_cast<int32_t>(x - y));
    }
}

// Reduces one group without parentheses in place; false on a misplaced operator.
bool ReduceFlat(std::vector<Node>& v, Node& out)
{
    // One float makes the whole group float before any operator runs: 1/2+0.5 gives 1.0, while
    // (1/2)+0.5 gives 0.5 because the inner group is reduced on its own as integers.
    bool floatMode = false;
    for (const Node& n : v)
        if (n.kind == 'n' && n.isFloat)
            floatMode = true;
    auto isNum = [&](size_t k) { return k < v.size() && v[k].kind == 'n'; };

    // Unary minus: a '-' with no number on its left negates the number on its right.
    for (size_t k = v.size(); k-- > 0;) {
        // The walk goes right to left, so in "--5" the inner minus is already folded into a number
        // when the outer one looks right. "2*-3" loses its minus here; "2-3" keeps it for the
        // passes below.
        if (v[k].kind != '-' || (k > 0 && isNum(k - 1)))
            continue;
        if (!isNum(k + 1))
            return false;
        Node& r = v[k + 1];
        if (r.isFloat)
            r.f = -r.f;
        else
            r.i = static_cast<int32_t>(0u - static_cast<uint32_t>(r.i));
        v.erase(v.begin() + static_cast<long>(k));
    }
    // The first pass gives "*" and "/" precedence; "+", "-" and "|" share one level from left to
    // right, so 1+1|1 is 2|1 = 3. After a reduction k stays put, because the next operator has
    // moved there.
    for (const char* ops : {"*/", "+-|"}) {
        for (size_t k = 0; k < v.size();) {
            const char op = v[k].kind;
            if (op == 'n' || !std::strchr(ops, op)) {
                ++k;
                continue;
            }
            const bool left = k > 0 && isNum(k - 1);
            if (!isNum(k + 1) || (!left && (op == '*' || op == '/')))
                return false;
            if (!left) { // '+' or '|' with nothing on the left is dropped
                v.erase(v.begin() + static_cast<long>(k));
                continue;
            }
            v[k - 1] = Combine(op, v[k - 1], v[k + 1], floatMode);
            v.erase(v.begin() + static_cast<long>(k), v.begin() + static_cast<long>(k) + 2);
        }
    }
    // An empty group counts as 0; of numbers left side by side, as in "1 2", the first is taken.
    out = MakeInt(0);
    for (const Node& n : v)
        if (n.kind == 'n') {
            out = n;
            break;
        }
    return true;
}

// Reduces nodes[begin, end) with its groups, innermost first.
bool Reduce(const std::vector<Node>& nodes, size_t begin, size_t end, Node& out)
{
    std::vector<Node> flat;
    flat.reserve(end - begin);
    for (size_t k = begin; k < end; ++k) {
        if (nodes[k].kind != '(') {
            flat.push_back(nodes[k]);
            continue;
        }
        // level finds the matching ")", so nested groups go whole to the recursive call and come
        // back as one number: for -(2+3), ReduceFlat sees "-" and 5. EvaluateValue has already
        // checked the balance.
        int level = 1;
        size_t close = k + 1;
        for (; close < end; ++close) {
            if (nodes[close].kind == '(')
                ++level;
            else if (nodes[close].kind == ')' && --level == 0)
                break;
        }
        Node inner;
        if (!Reduce(nodes, k + 1, close, inner))
            return false;
        flat.push_back(inner);
        k = close;
    }
    return ReduceFlat(flat, out);
}

} // namespace

const char* FXParser::LookupDefine(const char* name, int line, bool defineMode) const
{
    if (defineMode)
        return m_Defines->GetValue(name, true);
    if (!m_MarkIndex.empty()) {
        const auto it = m_MarkIndex.find(fx::UpperKey(name, std::strlen(name)));
        if (it != m_MarkIndex.end()) {
            const std::vector<int>& idx = it->second;
            // The last mark at or before line decides.
            const auto pos = std::upper_bound(idx.begin(), idx.end(), line,
                                              [&](int l, int m) { return l < m_Marks[m].line; });
            if (pos != idx.begin()) {
                const Mark& mark = m_Marks[*(pos - 1)];
                return mark.kind == 8 ? nullptr : mark.value.c_str();
            }
        }
    }
    return m_Defines->GetValue(name, false);
}

bool FXParser::IsPunct(const char* token) const
{
    return fx::IsPunctToken(token);
}

// Returns false for no tokens, a refused formula or a malformed expression; callers use out only
// after true.
bool FXParser::EvaluateValue(const Token* tokens, int count, const char* context, bool defineMode, FXParam& out)
{
    if (count <= 0)
        return false;
    auto setNumber = [&](const char* text, bool negate) {
        bool isFloat = false;
        const double v = fx::ReadNumber(text, &isFloat);
        if (isFloat) {
            out.Type = VP_FLOAT;
            out.ValueF = static_cast<float>(negate ? -v : v);
        } else {
            const int32_t i = static_cast<int32_t>(v);
            out.Type = VP_INT;
            out.ValueI = negate ? static_cast<int32_t>(0u - static_cast<uint32_t>(i)) : i;
        }
    };
    auto resolve = [&](const char* name, Node& node) {
        if (!m_WantsLookup || defineMode || !m_Reader)
            return false;
        float f = 0.0f;
        int i = 0;
        const int r = m_Reader->OnResolveSymbol(context, name, &f, &i);
        if (r == 0) {
            node = MakeFloat(f);
            return true;
        }
        if (r == 1) {
            node = MakeInt(i);
            return true;
        }
        ZINT_ASSERT_TEXT(r == -1, "type==VP_FLOAT||type==VP_INT");
        return false;
    };

    if (count == 2 && std::strcmp(tokens[0].text, "-") == 0 && fx::IsDigit(tokens[1].text[0])) {
        setNumber(tokens[1].text, true);
        return true;
    }
    if (count == 1) {
        const char* t = tokens[0].text;
        if (fx::IsDigit(t[0])) {
            setNumber(t, false);
            return true;
        }
        // A define wins over the reader's symbol of the same name. A value that does not start
        // like a number is handed on as text.
        if (const char* value = IsPunct(t) ? nullptr : LookupDefine(t, tokens[0].line, defineMode)) {
            if (fx::IsNumeric(value))
                setNumber(value, false);
            else {
                out.Type = value[0] == '"' ? VP_STRING : VP_NAME;
                out.ValueS = value;
            }
            return true;
        }
        Node n;
        if (!IsPunct(t) && t[0] != '"' && resolve(t, n)) {
            SetNumber(out, n);
            return true;
        }
        out.Type = t[0] == '"' ? VP_STRING : VP_NAME;
        out.ValueS = t;
        return true;
    }

    // Gives the raw tokens to the reader and stores the returned id in ValueI; an id of -1, or
    // define mode, makes the value fail.
    auto formula = [&]() {
        if (defineMode || !m_Reader)
            return false;
        const char* texts[MAX_VALUE_TOKENS * 2];
        const int n = std::min(count, static_cast<int>(sizeof(texts) / sizeof(texts[0])));
        for (int k = 0; k < n; ++k)
            texts[k] = tokens[k].text;
        const int id = m_Reader->OnFormula(texts, n);
        if (id == -1)
            return false;
        out.Type = VP_FORMULA;
        out.ValueI = id;
        return true;
    };
    if (count > MAX_EXPR_TOKENS) {
        ZINT_ASSERT_TEXT(false, "0");
        return formula();
    }

    std::vector<Node> nodes;
    nodes.reserve(size_t(count));
    int groups = 0, level = 0;
    for (int k = 0; k < count; ++k) {
        const char* t = tokens[k].text;
        if (IsPunct(t)) {
            const char c = t[0];
            if (!std::strchr("()+-*/|", c))
                return formula();
            if (c == '(') {
                // Counts opening parentheses in total, not their depth, which also bounds the
                // recursion in Reduce.
                if (++groups > MAX_COND_GROUPS) {
                    ZINT_ASSERT_TEXT(false, "numBlocks<maxfblock");
                    return false;
                }
                ++level;
            } else if (c == ')' && --level < 0) {
                SyntaxError(m_Span, "(");
                return false;
            }
            nodes.push_back(Node{c, false, 0, 0.0f});
            continue;
        }
        if (fx::IsDigit(t[0])) {
            bool isFloat = false;
            const double v = fx::ReadNumber(t, &isFloat);
            nodes.push_back(isFloat ? MakeFloat(static_cast<float>(v)) : MakeInt(static_cast<int32_t>(v)));
            continue;
        }
        if (t[0] == '"')
            return formula();
        if (const char* value = LookupDefine(t, tokens[k].line, defineMode)) {
            bool isFloat = false;
            const double v = fx::ReadNumber(value, &isFloat);
            nodes.push_back(isFloat ? MakeFloat(static_cast<float>(v)) : MakeInt(static_cast<int32_t>(v)));
            continue;
        }
        Node n;
        if (resolve(t, n)) {
            nodes.push_back(n);
            continue;
        }
        // In define mode "FOO+1" with FOO unknown gives 1, whereas FOO alone stays a name and
        // EvaluateExpression refuses it.
        if (defineMode) {
            nodes.push_back(MakeInt(0));
            continue;
        }
        // "t*2" with t unknown goes to OnFormula as t, *, 2, and the nodes gathered so far are
        // dropped.
        return formula();
    }
    if (level > 0) {
        SyntaxError(m_Span, ")");
        return false;
    }
    // The last token is never taken as an operator.
    if (!nodes.empty() && nodes.back().kind != 'n' && nodes.back().kind != ')')
        nodes.pop_back();
    Node result;
    if (!Reduce(nodes, 0, nodes.size(), result)) {
        SyntaxError(m_Span, nullptr);
        return false;
    }
    SetNumber(out, result);
    return true;
}

bool FXParser::EvaluateExpression(const char* text, FXParam& out)
{
    if (!text)
        return false;
    std::string copy(text);
    const char* parts[MAX_LINE_TOKENS];
    const int n = fx::SplitLine(copy.data(), parts, MAX_LINE_TOKENS);
    if (n <= 0 || n > MAX_VALUE_TOKENS * 2)
        return false;
    Token tokens[MAX_VALUE_TOKENS * 2];
    for (int k = 0; k < n; ++k)
        tokens[k] = Token{parts[k], 0};
    const Span saved = m_Span;
    m_Span = {};
    const bool ok = EvaluateValue(tokens, n, nullptr, true, out);
    m_Span = saved;
    // Text results are refused; they may refer to copy, which ends with this call.
    return ok && (out.Type == VP_INT || out.Type == VP_FLOAT);
}

} // namespace Zint

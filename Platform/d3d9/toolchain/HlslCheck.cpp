// The HLSL checker: names resolved through nested scopes, every expression typed, operations,
// conversions, calls and intrinsics checked, with errors at the expression's line and column.
#include "Platform/d3d9/toolchain/HlslSyntax.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace Zint::D3D9::Hlsl {

namespace {

// Checks a parsed HLSL unit and annotates its tree in place with types, variable indices, swizzles
// and call targets. Check runs a Checker, which declares the globals and then walks each function
// body: Statement handles scopes and control flow, Expression types the operands before the
// operation above them, and Call picks a user function or an intrinsic. The first error ends the
// walk, as each method returns false up to Check. This table's order must match the kAbs-style
// constants, because Call passes an index into it to IntrinsicCall, which switches on them.
const char* const kIntrinsicNames[kIntrinsicCount] = {
    "abs",      "all",      "any",       "ceil",      "clamp",   "clip",    "cos",     "cross",     "ddx",
    "ddy",      "degrees",  "distance",  "dot",       "exp",     "exp2",    "floor",   "fmod",      "frac",
    "length",   "lerp",     "lit",       "log",       "log2",    "log10",   "max",     "min",       "mul",
    "normalize", "pow",     "radians",   "reflect",   "round",   "rsqrt",   "saturate", "sign",     "sin",
    "smoothstep", "sqrt",   "step",      "tan",       "transpose", "tex1D", "tex2D",   "tex2Dlod",  "tex2Dproj",
    "tex2Dbias", "tex3D",   "texCUBE",   "texCUBElod", "sincos"};

} // namespace

const char* IntrinsicName(int i) { return i >= 0 && i < kIntrinsicCount ? kIntrinsicNames[i] : "?"; }

// Spells a type as in source for the messages: a float matrix of 4 rows and 3 columns gives
// float4x3, an array of eight three-component vectors gives float3[8]. A struct index out of range
// falls back to the word struct.
std::string TypeName(const Unit& unit, const Type& t)
{
    std::string s;
    switch (t.base) {
    case Base::Void: s = "void"; break;
    case Base::Bool: s = "bool"; break;
    case Base::Int: s = "int"; break;
    case Base::Float: s = "float"; break;
    case Base::Sampler: s = "sampler"; break;
    case Base::Texture: s = "texture"; break;
    case Base::String: s = "string"; break;
    case Base::Struct:
        s = t.structIndex >= 0 && size_t(t.structIndex) < unit.structs.size() ? unit.structs[size_t(t.structIndex)].name
                                                                            : "struct";
        break;
    }
    if (t.matrix)
        s += std::to_string(t.rows) + "x" + std::to_string(t.cols);
    else if (t.vector)
        s += std::to_string(t.cols);
    if (t.arraySize)
        s += "[" + std::to_string(t.arraySize) + "]";
    return s;
}

namespace {

// Changes only the component type and keeps the shape, so int3 becomes float3; types that are not
// numeric pass through unchanged.
Type FloatOf(Type t)
{
    if (t.Numeric())
        t.base = Base::Float;
    return t;
}

// The shape two numeric operands combine to (the smaller one when both have several components).
bool Combine(const Type& a, const Type& b, Type& out)
{
    if (!a.Numeric() || !b.Numeric() || a.IsArray() || b.IsArray())
        return false;
    // Float wins over int and int over bool. This is computed before out is written, because
    // combineAll passes the same object as a and out.
    Base base = (a.base == Base::Float || b.base == Base::Float) ? Base::Float
                : (a.base == Base::Int || b.base == Base::Int) ? Base::Int
                                                                : Base::Bool;
    // A scalar takes the shape of the other operand, so float with float3 gives float3.
    if (a.Scalar()) {
        out = b;
    } else if (b.Scalar()) {
        out = a;
    } else if (a.matrix != b.matrix) {
        // a vector with a matrix of as many components
        if (a.Components() != b.Components())
            return false;
        // The matrix shape is kept: float4 with float2x2 gives float2x2.
        out = a.matrix ? a : b;
    } else if (a.matrix) {
        // Rows and columns shrink separately: float3x3 with float4x2 gives float3x2. Vectors below
        // do the same, float4 with float2 giving float2.
        out = Type::Mat(base, std::min(a.rows, b.rows), std::min(a.cols, b.cols));
    } else {
        out = Type::Make(base, std::min(a.cols, b.cols));
    }
    // out may be a copy of one operand, so the common base has to be put in last: int3 with float
    // has the shape of the int3 but must become float3.
    out.base = base;
    out.rowMajor = false;
    return true;
}

class Checker {
public:
    Checker(Unit& u, ShaderDiagnostics& d) : m_u(u), m_diag(d) {}
    bool Run();

private:
    // Returns false so that callers can write return Fail(...). Nothing is added once
    // m_diag.failed is set, which lets a caller report after a helper has already done so without
    // burying the first message.
    bool Fail(const Expr& e, int code, const std::string& m)
    {
        if (!m_diag.failed)
            m_diag.Error(e.file, e.line, e.col, code, m);
        return false;
    }
    // The same for any node that carries file, line and col, such as a Variable or a Stmt.
    template <class T>
    bool FailAt(const T& n, int code, const std::string& m)
    {
        if (!m_diag.failed)
            m_diag.Error(n.file, n.line, n.col, code, m);
        return false;
    }
    std::string Name(const Type& t) const { return TypeName(m_u, t); }
    // Searches from the innermost scope outwards, so an inner declaration hides an outer one. The
    // result is an index into m_u.variables, or -1 if the name is unknown.
    int Lookup(const std::string& n) const
    {
        for (auto it = m_scopes.rbegin(); it != m_scopes.rend(); ++it)
            if (auto f = it->find(n); f != it->end())
                return f->second;
        return -1;
    }
    // Only the innermost scope is tested for a duplicate; the same name further out is hidden, not
    // an error. At least one scope must be open.
    bool Declare(int var)
    {
        Variable& v = m_u.variables[size_t(var)];
        auto& scope = m_scopes.back();
        if (scope.count(v.name))
            return FailAt(v, 3003, "redefinition of '" + v.name + "'");
        scope[v.name] = var;
        return true;
    }
    bool Convertible(const Type& from, const Type& to) const;
    bool ConvertTo(const Expr& e, const Type& to)
    {
        if (Convertible(e.type, to))
            return true;
        return Fail(e, 3017, "cannot implicitly convert from '" + Name(e.type) + "' to '" + Name(to) + "'");
    }
    bool Expression(Expr& e);
    bool LValue(const Expr& e);
    bool Statement(Stmt& s);
    bool Call(Expr& e);
    bool IntrinsicCall(Expr& e, int which);
    bool Member(Expr& e);
    bool InitFor(Expr& e, const Type& to);

    Unit& m_u;
    ShaderDiagnostics& m_diag;
    // Innermost scope last; each maps a name to its index in m_u.variables. A failed check leaves
    // scopes unpopped, which does no harm because the walk ends there.
    std::vector<std::map<std::string, int>> m_scopes;
    // The function whose body is being walked; return statements are checked against its result
    // type.
    const Function* m_function = nullptr;
    // Depth of enclosing loops, so that break and continue can be refused at zero.
    int m_loops = 0;
};

// Implicit conversion may repeat a scalar or drop components, but not invent them: float to float4
// and float4 to float3 pass, float3 to float4 does not. The numeric base plays no part, so int and
// float convert both ways.
bool Checker::Convertible(const Type& from, const Type& to) const
{
    // Structs and arrays convert only as a whole, to the same type; no component rules apply to
    // them.
    if (from.base == Base::Struct || to.base == Base::Struct || from.IsArray() || to.IsArray())
        return SameType(from, to) || (from.base == Base::Struct && to.base == Base::Struct && from.structIndex == to.structIndex &&
                                      from.arraySize == to.arraySize);
    // Only the base is compared here. The sampler's dimension is tested where it is used, in
    // IntrinsicCall.
    if (from.base == Base::Sampler || to.base == Base::Sampler)
        return from.base == to.base;
    if (!from.Numeric() || !to.Numeric())
        return false;
    if (from.Scalar())
        return true;
    // Both dimensions must be large enough: float4x4 to float3x3 passes, float3x4 to float4x3
    // fails although both have 12 components.
    if (from.matrix && to.matrix)
        return from.rows >= to.rows && from.cols >= to.cols;
    if (!from.matrix && !to.matrix)
        return from.cols >= to.cols; // to a scalar or a shorter vector: truncation
    if (to.Scalar())
        return true;
    // One side is a matrix and the other a vector here, and they must match in size, as float2x2
    // and float4 do.
    return from.Components() == to.Components();
}

// All globals are entered before the first function body is walked, so the bottom scope is
// complete by then. Each function gets a scope of its own for its parameters, removed after its
// body.
bool Checker::Run()
{
    m_scopes.emplace_back();
    // Globals and functions share the top scope in declaration order; functions are looked up by name
    // at their calls, so a global may be used by any function after it is declared.
    for (int g : m_u.globals) {
        Variable& v = m_u.variables[size_t(g)];
        // The initializer is checked before the name is declared, so it cannot refer to the
        // variable itself. Initializers of globals that are not numeric are passed over.
        if (v.init && v.type.Numeric() && !InitFor(*v.init, v.type))
            return false;
        if (!Declare(g))
            return false;
    }
    for (Function& f : m_u.functions) {
        // A prototype has nothing to walk; Call still considers it when matching arguments.
        if (!f.body)
            continue;
        m_function = &f;
        m_scopes.emplace_back();
        for (int p : f.params) {
            Variable& v = m_u.variables[size_t(p)];
            if (v.init && !InitFor(*v.init, v.type))
                return false;
            if (!Declare(p))
                return false;
        }
        if (!Statement(*f.body))
            return false;
        m_scopes.pop_back();
    }
    return true;
}

// Checks an initializer against the declared type. A list has no type of its own, so it takes the
// target's once accepted; any other expression is typed normally and must convert.
bool Checker::InitFor(Expr& e, const Type& to)
{
    if (e.kind == Expr::Construct && e.op == "{}") {
        // initializer lists: the components in order, nested lists flattened
        for (auto& a : e.args)
            if (a->kind == Expr::Construct && a->op == "{}" ? !InitFor(*a, to.Element()) : !Expression(*a))
                return false;
        if (to.base == Base::Struct || to.IsArray()) {
            e.type = to;
            return true;
        }
        // Components are counted, not list entries: for a float4, { v.xy, 0, 1 } gives 2 + 1 + 1 =
        // 4.
        int n = 0;
        for (auto& a : e.args) {
            if (!a->type.Numeric())
                return Fail(*a, 3017, "cannot convert '" + Name(a->type) + "' in an initializer");
            n += a->type.Components();
        }
        // A single component is accepted for any numeric shape, so { 0 } can initialize a float3;
        // any other count must match exactly.
        if (n != to.Components() && !(n == 1))
            return Fail(e, 3017, "initializer has " + std::to_string(n) + " components, '" + Name(to) + "' needs " +
                                     std::to_string(to.Components()));
        e.type = to;
        return true;
    }
    if (!Expression(e))
        return false;
    if (e.kind == Expr::Construct && e.op.empty()) { // "a, b, c" defaults of a global
        int n = 0;
        for (auto& a : e.args)
            n += a->type.Components();
        // Without braces the count must match exactly: 1, 2, 3 fits a float3, and 1, 2 does not.
        if (n != to.Components())
            return Fail(e, 3017, "initializer has " + std::to_string(n) + " components, '" + Name(to) + "' needs " +
                                     std::to_string(to.Components()));
        e.type = to;
        return true;
    }
    return ConvertTo(e, to);
}

// Checks one statement and those nested in it. m_function must be set, since return reads it, and
// m_scopes must hold a scope for declarations.
bool Checker::Statement(Stmt& s)
{
    switch (s.kind) {
    case Stmt::Block: {
        m_scopes.emplace_back();
        for (auto& b : s.body)
            if (!Statement(*b))
                return false;
        m_scopes.pop_back();
        return true;
    }
    case Stmt::Decl:
        for (int v : s.variables) {
            Variable& var = m_u.variables[size_t(v)];
            if (var.type.base == Base::Sampler || var.type.base == Base::Texture || var.type.base == Base::String)
                return FailAt(var, 3000, "local variables of type '" + Name(var.type) + "' are not supported");
            // Checked before Declare, so in float x = x; the right-hand x is an outer variable or
            // an undeclared name. Variables of one declaration are entered in turn, so a later one
            // may use an earlier one.
            if (var.init && !InitFor(*var.init, var.type))
                return false;
            if (!Declare(v))
                return false;
        }
        return true;
    case Stmt::ExprS: return Expression(*s.expr);
    case Stmt::If:
    case Stmt::While:
    case Stmt::Do:
    case Stmt::For: {
        // Holds a name declared in the for header, so that the condition, step and body see it and
        // code after the loop does not.
        m_scopes.emplace_back();
        if (s.init && !Statement(*s.init))
            return false;
        if (s.cond) {
            if (!Expression(*s.cond))
                return false;
            // A one-component value counts as scalar even if it is not declared as one; a float3
            // condition is refused.
            if (!s.cond->type.Numeric() || (!s.cond->type.Scalar() && s.cond->type.Components() != 1))
                return Fail(*s.cond, 3019, "if, while and for conditions must be scalar, not '" + Name(s.cond->type) + "'");
        }
        if (s.step && !Expression(*s.step))
            return false;
        bool loop = s.kind != Stmt::If;
        // Adds 1 for a loop and 0 for an if, so a break inside an if is accepted exactly when a
        // loop surrounds that if.
        m_loops += loop;
        bool ok = Statement(*s.then) && (!s.otherwise || Statement(*s.otherwise));
        m_loops -= loop;
        m_scopes.pop_back();
        return ok;
    }
    case Stmt::Return:
        if (!s.expr) {
            if (m_function->result.base != Base::Void)
                return FailAt(s, 3080, "'" + m_function->name + "': function must return a value");
            return true;
        }
        if (!Expression(*s.expr))
            return false;
        if (m_function->result.base == Base::Void)
            return Fail(*s.expr, 3079, "'" + m_function->name + "': void functions cannot return a value");
        // The implicit rules apply to returned values too: a float4 may be returned from a float3
        // function, a float2 may not.
        return ConvertTo(*s.expr, m_function->result);
    case Stmt::Break:
    case Stmt::Continue:
        if (!m_loops)
            return FailAt(s, 3000, std::string("'") + (s.kind == Stmt::Break ? "break" : "continue") +
                                       "' outside of a loop");
        return true;
    case Stmt::Discard:
    case Stmt::Empty: return true;
    }
    return true;
}

// Tells whether the expression can be written to, following members and indices down to the
// variable at the root: s.pos.xy = v depends on s. Expression must have run on e first, because
// e.variable, e.member and the swizzle are read here.
bool Checker::LValue(const Expr& e)
{
    switch (e.kind) {
    case Expr::Name: {
        const Variable& v = m_u.variables[size_t(e.variable)];
        if (v.storage == Variable::Uniform)
            return Fail(e, 3025, "'" + v.name + "': global variables are implicitly constant");
        if (v.isConst)
            return Fail(e, 3025, "'" + v.name + "': l-value specifies const object");
        return true;
    }
    case Expr::Member:
        // A negative member marks a swizzle, as Member sets an index only for struct fields.
        // Writing v.zy is fine; v.xx would store twice into one component and is refused.
        if (e.member < 0) {
            for (int i = 0; i < e.swizzleCount; ++i)
                for (int j = 0; j < i; ++j)
                    if (e.swizzle[i] == e.swizzle[j])
                        return Fail(e, 3025, "l-value specifies the component '" + e.op + "' twice");
        }
        return LValue(*e.args[0]);
    case Expr::Index: return LValue(*e.args[0]);
    default: return Fail(e, 3025, "l-value required");
    }
}

// Resolves the name after the dot, by the type of the operand: a struct field, matrix elements or
// vector components. The operand must already be typed.
bool Checker::Member(Expr& e)
{
    const Type& t = e.args[0]->type;
    if (t.base == Base::Struct && !t.IsArray()) {
        const StructDef& def = m_u.structs[size_t(t.structIndex)];
        for (size_t i = 0; i < def.members.size(); ++i)
            if (def.members[i].name == e.op) {
                e.member = int(i);
                e.type = def.members[i].type;
                e.type.rowMajor = def.members[i].type.rowMajor;
                return true;
            }
        return Fail(e, 3018, "invalid subscript '" + e.op + "'");
    }
    if (!t.Numeric() || t.IsArray())
        return Fail(e, 3018, "invalid subscript '" + e.op + "'");
    const std::string& s = e.op;
    if (t.matrix) { // _m00 or _11 forms, repeated
        int n = 0;
        size_t i = 0;
        while (i < s.size()) {
            int r, c;
            // The _m form counts from 0 and takes four characters, the short form counts from 1
            // and takes three. Thus _m01_m12 and _12_23 select the same two elements.
            if (s.compare(i, 2, "_m") == 0 && i + 3 < s.size() + 0 && i + 4 <= s.size()) {
                r = s[i + 2] - '0', c = s[i + 3] - '0';
                i += 4;
            } else if (s[i] == '_' && i + 3 <= s.size()) {
                r = s[i + 1] - '1', c = s[i + 2] - '1';
                i += 3;
            } else {
                return Fail(e, 3018, "invalid subscript '" + s + "'");
            }
            // Characters that are not digits give values outside the matrix and are caught here
            // too. The test on n comes before the store, so swizzle holds at most four entries.
            if (r < 0 || c < 0 || r >= t.rows || c >= t.cols || n >= 4)
                return Fail(e, 3018, "invalid subscript '" + s + "'");
            // The stride is 4 whatever the number of columns, so row 1, column 2 is 6 even in a
            // float3x3. Readers of a matrix swizzle must decode it the same way.
            e.swizzle[n++] = uint8_t(r * 4 + c);
        }
        e.swizzleCount = n;
        e.matrixSwizzle = true;
        e.type = Type::Make(t.base, n);
        return true;
    }
    if (s.empty() || s.size() > 4)
        return Fail(e, 3018, "invalid subscript '" + s + "'");
    const char* xyzw = "xyzw";
    const char* rgba = "rgba";
    // The first letter settles which set is used, 0 for xyzw and 1 for rgba; mixing them, as in
    // .xg, is an error.
    int set = -1;
    for (size_t i = 0; i < s.size(); ++i) {
        const char* p = std::strchr(xyzw, s[i]);
        int which = 0;
        if (!p) {
            p = std::strchr(rgba, s[i]);
            which = 1;
        }
        // The test for a zero character is needed because strchr also finds the terminator and
        // would return a pointer past the last letter.
        if (!p || !s[i] || (set >= 0 && set != which))
            return Fail(e, 3018, "invalid subscript '" + s + "'");
        set = which;
        int c = int(p - (which ? rgba : xyzw));
        // The letter must exist in the operand: .z is component 2 and fails on a float2.
        if (c >= t.cols)
            return Fail(e, 3018, "invalid subscript '" + s + "'");
        e.swizzle[i] = uint8_t(c);
    }
    e.swizzleCount = int(s.size());
    e.type = Type::Make(t.base, e.swizzleCount);
    return true;
}

// Types the tree from the leaves up and stores the result in e.type. Each case relies on its
// arguments having been typed by the loop at the top.
bool Checker::Expression(Expr& e)
{
    // Braced lists are skipped because one that gets here is an error in itself, reported below at
    // the list rather than at something inside it.
    for (auto& a : e.args)
        if (e.kind != Expr::Construct || e.op != "{}")
            if (!Expression(*a))
                return false;
    switch (e.kind) {
    case Expr::Literal: return true;
    case Expr::Name: {
        // The index is kept in the node, so LValue can reach the variable without another lookup,
        // which could give a different answer in another scope.
        e.variable = Lookup(e.op);
        if (e.variable < 0)
            return Fail(e, 3004, "undeclared identifier '" + e.op + "'");
        e.type = m_u.variables[size_t(e.variable)].type;
        return true;
    }
    case Expr::Member: return Member(e);
    case Expr::Index: {
        const Type& t = e.args[0]->type;
        const Type& i = e.args[1]->type;
        if (!i.Numeric() || !i.Scalar())
            return Fail(*e.args[1], 3120, "invalid type for index - index must be a scalar");
        // The array is peeled off first, then the row, then the component: for float4x3 m[2], m[1]
        // is a float4x3, m[1][0] a float3 and m[1][0][2] a float.
        if (t.IsArray()) {
            e.type = t.Element();
        } else if (t.matrix) {
            e.type = Type::Make(t.base, t.cols);
        } else if (t.vector) {
            e.type = Type::Make(t.base);
        } else {
            return Fail(e, 3121, "array, matrix, vector, or indexable object type expected in index expression");
        }
        // Only an index written as a literal can be tested here. For a matrix the limit is its
        // rows, so index 3 on a float3x4 is out of bounds.
        if (e.args[1]->kind == Expr::Literal) {
            int bound = t.IsArray() ? t.arraySize : t.matrix ? t.rows : t.cols;
            float k = e.args[1]->value[0];
            if (k < 0 || k >= float(bound))
                return Fail(*e.args[1], 3504, "array index out of bounds");
        }
        return true;
    }
    case Expr::Call: return Call(e);
    case Expr::Construct: {
        if (e.op == "{}")
            return Fail(e, 3000, "syntax error: initializer list outside a declaration");
        // e.type already holds the type being constructed, and the arguments must fill it:
        // float4(v.xyz, 1) gives 3 + 1 = 4.
        int n = 0;
        for (auto& a : e.args) {
            if (!a->type.Numeric() || a->type.IsArray())
                return Fail(*a, 3014, "incorrect number of arguments to numeric-type constructor");
            n += a->type.Components();
        }
        // One argument with a single component is the exception and is accepted for every shape,
        // as in float3(0).
        if (n != e.type.Components() && !(n == 1 && e.args.size() == 1))
            return Fail(e, 3014, "incorrect number of arguments to numeric-type constructor");
        return true;
    }
    case Expr::Cast: {
        const Type& from = e.args[0]->type;
        const Type& to = e.type;
        if (to.base == Base::Struct) {
            // A scalar may be cast to a struct, as in (S)0; otherwise the source must be the same
            // struct.
            if (from.Scalar() || (from.base == Base::Struct && from.structIndex == to.structIndex))
                return true;
            return Fail(e, 3017, "cannot convert from '" + Name(from) + "' to '" + Name(to) + "'");
        }
        if (!from.Numeric() || !to.Numeric() || from.IsArray() ||
            !(from.Scalar() || from.Components() >= to.Components() || (from.matrix && to.matrix && from.rows >= to.rows && from.cols >= to.cols)))
            return Fail(e, 3017, "cannot convert from '" + Name(from) + "' to '" + Name(to) + "'");
        // The component count alone is not enough for two matrices: 4x2 to 2x3 has 8 against 6,
        // but lacks a column.
        if (from.matrix && to.matrix && (from.rows < to.rows || from.cols < to.cols))
            return Fail(e, 3017, "cannot convert from '" + Name(from) + "' to '" + Name(to) + "'");
        // Between matrix and vector the counts must be equal, unless one side is scalar: float2x2
        // to float4 passes, float4x4 to float3 does not.
        if (from.matrix != to.matrix && !from.Scalar() && from.Components() != to.Components() && !to.Scalar())
            return Fail(e, 3017, "cannot convert from '" + Name(from) + "' to '" + Name(to) + "'");
        return true;
    }
    case Expr::Unary:
    case Expr::Postfix: {
        const Type& t = e.args[0]->type;
        if (!t.Numeric() || t.IsArray())
            return Fail(e, 3022, "scalar, vector, or matrix expected for unary '" + e.op + "'");
        e.type = t;
        e.type.rowMajor = false;
        // The operand's shape is kept, so ! on a float3 gives a bool3.
        if (e.op == "!")
            e.type.base = Base::Bool;
        if (e.op == "~")
            return Fail(e, 3082, "int or unsigned int type required for '~'");
        if (e.op == "++" || e.op == "--")
            return LValue(*e.args[0]);
        return true;
    }
    case Expr::Binary: {
        const Type& a = e.args[0]->type;
        const Type& b = e.args[1]->type;
        const std::string& op = e.op;
        if (op == "&" || op == "|" || op == "^" || op == "<<" || op == ">>")
            return Fail(e, 3082, "bitwise operations are not supported before shader model 4");
        if (!Combine(a, b, e.type))
            return Fail(e, 3020, "type mismatch: '" + Name(a) + "' " + op + " '" + Name(b) + "'");
        // Comparisons and logical operators work by component, so float3 < float3 is a bool3.
        // Arithmetic on two bools is done as int, so true + true has type int.
        if (op == "<" || op == ">" || op == "<=" || op == ">=" || op == "==" || op == "!=" || op == "&&" || op == "||")
            e.type.base = Base::Bool;
        else if (e.type.base == Base::Bool)
            e.type.base = Base::Int;
        return true;
    }
    case Expr::Assign: {
        if (!LValue(*e.args[0]))
            return false;
        // The assignment has the type of its target, and the right side must convert to it. A
        // compound form such as i += 0.5 on an int i therefore stays int, though its operands
        // combine to float.
        e.type = e.args[0]->type;
        if (e.op != "=") {
            Type r;
            if (!Combine(e.args[0]->type, e.args[1]->type, r))
                return Fail(e, 3020, "type mismatch: '" + Name(e.args[0]->type) + "' " + e.op + " '" +
                                         Name(e.args[1]->type) + "'");
        }
        return ConvertTo(*e.args[1], e.type);
    }
    case Expr::Ternary: {
        const Type& c = e.args[0]->type;
        if (!c.Numeric() || c.IsArray())
            return Fail(*e.args[0], 3019, "condition must be numeric");
        // Combine refuses structs, so they are handled apart: both values need the same type and
        // the condition must be scalar.
        if (e.args[1]->type.base == Base::Struct || e.args[2]->type.base == Base::Struct) {
            if (!SameType(e.args[1]->type, e.args[2]->type) || !c.Scalar())
                return Fail(e, 3020, "type mismatch between conditional values");
            e.type = e.args[1]->type;
            return true;
        }
        if (!Combine(e.args[1]->type, e.args[2]->type, e.type))
            return Fail(e, 3020, "type mismatch between conditional values");
        // A condition with several components selects per component and must match the combined
        // values: bool3 ? float3 : float is a float3 and passes, bool2 there fails.
        if (!c.Scalar() && c.Components() != e.type.Components())
            return Fail(*e.args[0], 3020, "condition must be scalar or have as many components as the values");
        return true;
    }
    case Expr::Comma: e.type = e.args[1]->type; return true;
    }
    return true;
}

// Binds a call to a function index or an intrinsic and sets its result type. A user function hides
// an intrinsic of the same name completely: if none of its overloads fits, the call fails without
// trying the intrinsic.
bool Checker::Call(Expr& e)
{
    // User functions first: the best match by argument count and conversions.
    int best = -1, bestScore = -1;
    bool named = false;
    for (size_t i = 0; i < m_u.functions.size(); ++i) {
        const Function& f = m_u.functions[i];
        if (f.name != e.op)
            continue;
        named = true;
        if (f.params.size() != e.args.size())
            continue;
        // Each argument adds 3 for the same type, 2 for the same shape with another base, and 1
        // for any other conversion. An int3 passed to f(float3) or f(float) scores 2 against 1, so
        // the first is taken. A function without parameters scores 0, which still beats the
        // initial -1.
        int score = 0;
        bool ok = true;
        for (size_t k = 0; k < f.params.size() && ok; ++k) {
            const Type& pt = m_u.variables[size_t(f.params[k])].type;
            const Type& at = e.args[k]->type;
            if (SameType(pt, at))
                score += 3;
            else if (pt.Numeric() && at.Numeric() && pt.Components() == at.Components() && pt.matrix == at.matrix)
                score += 2;
            else if (Convertible(at, pt))
                score += 1;
            else
                ok = false;
        }
        int fi = int(i);
        // a definition beats its prototype
        if (ok && (score > bestScore || (score == bestScore && m_u.functions[i].body)))
            best = fi, bestScore = score;
    }
    if (best >= 0) {
        Function& f = m_u.functions[size_t(best)];
        if (!f.body) { // find the definition of the prototype
            for (size_t i = 0; i < m_u.functions.size(); ++i) {
                const Function& g = m_u.functions[i];
                if (g.body && g.name == f.name && g.params.size() == f.params.size()) {
                    bool same = true;
                    for (size_t k = 0; k < g.params.size(); ++k)
                        same = same && SameType(m_u.variables[size_t(g.params[k])].type,
                                                m_u.variables[size_t(f.params[k])].type);
                    if (same)
                        best = int(i);
                }
            }
        }
        e.function = best;
        const Function& g = m_u.functions[size_t(best)];
        // The callee writes to its out parameters, so the matching arguments must be assignable; a
        // literal or a uniform is refused.
        for (size_t k = 0; k < g.params.size(); ++k)
            if (m_u.variables[size_t(g.params[k])].out && !LValue(*e.args[k]))
                return false;
        e.type = g.result;
        return true;
    }
    if (named)
        return Fail(e, 3013, "'" + e.op + "': no matching " + std::to_string(e.args.size()) + " parameter function");
    for (int i = 0; i < kIntrinsicCount; ++i)
        if (e.op == kIntrinsicNames[i])
            return IntrinsicCall(e, i);
    return Fail(e, 3004, "undeclared identifier '" + e.op + "'");
}

// Checks the arguments of one intrinsic and sets the result type. The arguments are already typed
// by Expression; the lambdas either accept or report an error and return false.
bool Checker::IntrinsicCall(Expr& e, int which)
{
    e.intrinsic = which;
    // Has to come first in each case, since the other helpers index e.args without testing its
    // size.
    auto count = [&](size_t n) {
        if (e.args.size() == n)
            return true;
        return Fail(e, 3013, std::string("'") + e.op + "': no matching " + std::to_string(e.args.size()) +
                                 " parameter intrinsic function");
    };
    auto numeric = [&](size_t k) {
        const Type& t = e.args[k]->type;
        if (t.Numeric() && !t.IsArray())
            return true;
        return Fail(*e.args[k], 3017, std::string("'") + e.op + "': cannot convert from '" + Name(t) + "'");
    };
    auto vectorArg = [&](size_t k) {
        const Type& t = e.args[k]->type;
        if (t.Numeric() && !t.IsArray() && !t.matrix)
            return true;
        return Fail(*e.args[k], 3017, std::string("'") + e.op + "': vector expected, not '" + Name(t) + "'");
    };
    // Folds the arguments from left to right into one shape and makes it float: lerp(float3,
    // float3, float) gives float3, and max of two ints gives float.
    auto combineAll = [&](Type& out) {
        out = e.args[0]->type;
        for (size_t k = 1; k < e.args.size(); ++k)
            if (!Combine(out, e.args[k]->type, out))
                return Fail(e, 3020, std::string("'") + e.op + "': type mismatch between arguments");
        out = FloatOf(out);
        return true;
    };
    // Shared by the texture lookups; coords is the number of coordinate components required. A
    // longer vector passes, so tex2D takes a float4, and a scalar passes for any count. The result
    // is a float4 whatever the sampler.
    auto sampler = [&](SamplerDim dim, int coords) {
        if (!count(2))
            return false;
        const Type& s = e.args[0]->type;
        if (s.base != Base::Sampler || s.IsArray())
            return Fail(*e.args[0], 3017, std::string("'") + e.op + "': sampler expected as the first argument");
        if (s.dim != SamplerDim::Any && s.dim != dim)
            return Fail(*e.args[0], 3017, std::string("'") + e.op + "': sampler of another dimension");
        const Type& c = e.args[1]->type;
        if (!c.Numeric() || c.matrix || c.IsArray() || (!c.Scalar() && c.cols < coords))
            return Fail(*e.args[1], 3017, std::string("'") + e.op + "': cannot convert from '" + Name(c) + "' to 'float" +
                                              std::to_string(coords) + "'");
        e.type = Type::Make(Base::Float, 4);
        return true;
    };
    switch (which) {
    case kAbs: case kCeil: case kCos: case kDdx: case kDdy: case kDegrees: case kExp: case kExp2: case kFloor:
    case kFrac: case kLog: case kLog2: case kLog10: case kRadians: case kRound: case kRsqrt: case kSaturate:
    case kSign: case kSin: case kSqrt: case kTan:
        if (!count(1) || !numeric(0))
            return false;
        e.type = e.args[0]->type;
        e.type.rowMajor = false;
        // abs and sign keep the base of their argument, so abs of an int3 is an int3, while floor
        // of an int3 is a float3.
        if (which != kAbs && which != kSign)
            e.type = FloatOf(e.type);
        return true;
    case kAll: case kAny:
        if (!count(1) || !numeric(0))
            return false;
        // A single bool, however many components the argument has.
        e.type = Type::Make(Base::Bool);
        return true;
    case kClip:
        if (!count(1) || !numeric(0))
            return false;
        e.type = Type{};
        return true;
    case kFmod: case kMax: case kMin: case kPow: case kStep:
        return count(2) && numeric(0) && numeric(1) && combineAll(e.type);
    case kClamp: case kLerp: case kSmoothstep:
        return count(3) && numeric(0) && numeric(1) && numeric(2) && combineAll(e.type);
    case kCross:
        if (!count(2))
            return false;
        // Exactly three components are needed; a float4 is not shortened here as it would be for a
        // user function's parameter.
        for (size_t k = 0; k < 2; ++k)
            if (!vectorArg(k) || e.args[k]->type.cols != 3)
                return Fail(*e.args[k], 3017, "'cross': float3 expected");
        e.type = Type::Make(Base::Float, 3);
        return true;
    case kDistance: case kDot:
        if (!count(2) || !vectorArg(0) || !vectorArg(1))
            return false;
        e.type = Type::Make(Base::Float);
        return true;
    case kLength:
        if (!count(1) || !vectorArg(0))
            return false;
        e.type = Type::Make(Base::Float);
        return true;
    case kNormalize:
        if (!count(1) || !vectorArg(0))
            return false;
        e.type = FloatOf(e.args[0]->type);
        return true;
    case kReflect:
        if (!count(2) || !vectorArg(0) || !vectorArg(1))
            return false;
        return combineAll(e.type);
    case kLit:
        if (!count(3))
            return false;
        for (size_t k = 0; k < 3; ++k)
            if (!numeric(k) || !e.args[k]->type.Scalar())
                return Fail(*e.args[k], 3017, "'lit': scalar arguments expected");
        e.type = Type::Make(Base::Float, 4);
        return true;
    case kTranspose:
        if (!count(1) || !numeric(0))
            return false;
        if (!e.args[0]->type.matrix)
            return Fail(*e.args[0], 3017, "'transpose': matrix expected");
        // Rows and columns change places: a float3x4 becomes a float4x3.
        e.type = Type::Mat(Base::Float, e.args[0]->type.cols, e.args[0]->type.rows);
        return true;
    case kMul: {
        if (!count(2) || !numeric(0) || !numeric(1))
            return false;
        const Type& a = e.args[0]->type;
        const Type& b = e.args[1]->type;
        // The shape follows the operand order. A scalar scales the other side, and two vectors
        // give a dot product. A vector on the left is a row, so mul(float4, float4x3) is a float3;
        // on the right it is a column, so mul(float3x4, float4) is a float3 as well. Two matrices
        // give the rows of the first by the columns of the second.
        if (a.Scalar() || b.Scalar()) {
            e.type = FloatOf(a.Scalar() ? b : a);
            e.type.rowMajor = false;
        } else if (!a.matrix && !b.matrix) {
            e.type = Type::Make(Base::Float);
        } else if (!a.matrix) {
            e.type = Type::Make(Base::Float, b.cols);
        } else if (!b.matrix) {
            e.type = Type::Make(Base::Float, a.rows);
        } else {
            e.type = Type::Mat(Base::Float, a.rows, b.cols);
        }
        return true;
    }
    case kTex1D: return sampler(SamplerDim::D1, 1);
    case kTex2D: return sampler(SamplerDim::D2, 2);
    case kTex3D: return sampler(SamplerDim::D3, 3);
    case kTexCUBE: return sampler(SamplerDim::Cube, 3);
    // These need four components because w carries the mip level, the projection divisor or the
    // level bias.
    case kTex2Dlod: case kTex2Dproj: case kTex2Dbias: return sampler(SamplerDim::D2, 4);
    case kTexCUBElod: return sampler(SamplerDim::Cube, 4);
    case kSincos:
        // The sine and cosine are returned through the second and third arguments, so both must be
        // assignable.
        if (!count(3) || !numeric(0) || !LValue(*e.args[1]) || !LValue(*e.args[2]))
            return false;
        e.type = Type{};
        return true;
    }
    return Fail(e, 3004, "undeclared identifier '" + e.op + "'");
}

} // namespace

// On success the unit's expressions carry the annotations described above. After a failure they
// may be filled in only in part, so the unit should not be used further; diag holds the error.
bool Check(Unit& unit, ShaderDiagnostics& diag)
{
    Checker c(unit, diag);
    return c.Run();
}

} // namespace Zint::D3D9::Hlsl

// The HLSL compiler: compiled shaders run by the interpreter against a reference evaluation of the
// checked syntax tree on random inputs; errors with their line and column; refusals at profile limits.
#include "Platform/d3d9/d3dx/D3DX9.h"
#include "Platform/d3d9/raster/ShaderVM.h"
#include "Platform/d3d9/toolchain/HlslSyntax.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace Zint::D3D9;
using namespace Zint::D3D9::Hlsl;

namespace {

// ---- a small reference evaluator of the checked tree ----

struct RV {
    // The shape that Make gave the value. Conv, Combine and the index and swizzle cases read their
    // row and column counts from here, so it must be changed together with v.
    Type type;
    // Numbers of each base type are kept as floats: an int is a truncated float and a bool is 0 or
    // 1. A matrix is stored row by row whatever its packing, so element (r, c) is v[r * cols + c].
    std::vector<float> v;  // components row by row
    // A value built by Make has either parts or v filled, not both. An array of structs nests: one
    // part per element, each with one part per member.
    std::vector<RV> parts; // struct members, array elements
};

// Walks the checked tree directly and computes each value with ordinary float arithmetic.
// Variables live in one map without call frames, so a function that called itself would overwrite
// its own parameters. Control flow is carried by three flags that Exec tests before each
// statement. An object holds the state of one run, so a new one is made for each set of inputs.
class Reference {
public:
    // The unit is held by reference and must outlive this object; the uniform values are taken
    // over.
    Reference(const Unit& u, std::map<std::string, std::vector<float>> uniforms) : m_u(u), m_uniforms(std::move(uniforms)) {}

    // Arguments are bound by position and without conversion, so the caller supplies one value of
    // the right shape for each parameter, out parameters included. Afterwards those out parameters
    // can be read with Var.
    RV Run(int entry, const std::vector<RV>& args)
    {
        const Function& f = m_u.functions[size_t(entry)];
        for (size_t i = 0; i < f.params.size(); ++i)
            m_vars[f.params[i]] = args[i];
        return Body(f);
    }
    // Reads a variable as the run left it, which is how the result of a void entry is fetched. An
    // id that was never stored gives an empty value with no components.
    RV Var(int id) { return m_vars[id]; }
    // Components in order, element by element.
    static void Fill(RV& r, const std::vector<float>& flat, size_t& at)
    {
        // The position is shared by reference through the recursion, so each part continues where
        // the previous one stopped. For float4 P[6], P[2] takes flat values 8 to 11.
        for (RV& p : r.parts)
            Fill(p, flat, at);
        // When the flat list runs out, the remaining components become 0 instead of being read
        // past the end.
        for (float& x : r.v)
            x = at < flat.size() ? flat[at++] : 0;
    }

private:
    // Builds a value of the given type with each component set to x. The other methods rely on it
    // for correctly sized storage before they write by index.
    RV Make(const Type& t, float x = 0)
    {
        RV r;
        r.type = t;
        // The array test has to come before the struct test, because an array of structs satisfies
        // both; Element() then leads to the struct case for each element.
        if (t.IsArray()) {
            for (int i = 0; i < t.arraySize; ++i)
                r.parts.push_back(Make(t.Element(), x));
        } else if (t.base == Base::Struct) {
            for (const StructMember& m : m_u.structs[size_t(t.structIndex)].members)
                r.parts.push_back(Make(m.type, x));
        } else {
            // At least one component is allocated even when the type reports none, so code that
            // reads v[0] of such a result stays within bounds.
            r.v.assign(size_t(std::max(1, t.Components())), x);
        }
        return r;
    }
    // Converts shape and base type together, for assignments, arguments, returns and operands.
    // Arrays, structs and other non-numeric targets pass through unchanged. Apart from a
    // one-component source, which is repeated, the source must have at least as many components as
    // the target, since nothing is padded.
    RV Conv(const RV& a, const Type& t)
    {
        if (!t.Numeric() || t.IsArray())
            return a;
        RV r = Make(t);
        if (a.v.size() == 1) {
            for (float& x : r.v)
                x = a.v[0];
        } else if (t.matrix && a.type.matrix) {
            // Keeps the upper left corner. Source and target have different row lengths, so each
            // index uses its own column count: from float4x4 to float3x3, element (1, 0) goes from
            // v[4] to v[3].
            for (int i = 0; i < t.rows; ++i)
                for (int j = 0; j < t.cols; ++j)
                    r.v[size_t(i * t.cols + j)] = a.v[size_t(i * a.type.cols + j)];
        } else {
            // A longer vector is cut to its first components, as when a float4 becomes a float2.
            for (size_t i = 0; i < r.v.size(); ++i)
                r.v[i] = a.v[i];
        }
        // Rounding comes after the shape change, so it covers repeated scalars too. Ints truncate
        // towards zero, so -1.7 becomes -1, and bools become exactly 0 or 1, which later
        // arithmetic on comparison results depends on.
        for (float& x : r.v) {
            if (t.base == Base::Int)
                x = std::trunc(x);
            if (t.base == Base::Bool)
                x = x != 0 ? 1.0f : 0.0f;
        }
        return r;
    }
    // Gives a variable its starting value: zeros without an initialiser, a converted expression,
    // or the contents of a brace list. Exec uses it for declarations and Eval for globals on their
    // first read.
    RV Initial(const Variable& var)
    {
        if (!var.init)
            return Make(var.type);
        // A brace list is represented as a Construct whose op is "{}". Checking both fields keeps
        // a constructor call such as float4(...) on the ordinary expression path.
        if (var.init->kind != Expr::Construct || var.init->op != "{}")
            return Conv(Eval(*var.init), var.type);
        RV r = Make(var.type);
        // An array takes one list entry per element, so the list must be at least as long as the
        // array. kWeights[4] = { 0.5, -1, 2, 0.25 } gives four one-component parts.
        if (var.type.IsArray()) {
            for (size_t i = 0; i < r.parts.size(); ++i)
                r.parts[i] = Conv(Eval(*var.init->args[i]), var.type.Element());
            return r;
        }
        // For vectors and matrices the entries are flattened first, so a list may mix scalars and
        // vectors. Components that the list does not reach keep the 0 from Make.
        std::vector<float> all;
        for (const auto& a : var.init->args) {
            RV x = Eval(*a);
            all.insert(all.end(), x.v.begin(), x.v.end());
        }
        for (size_t i = 0; i < r.v.size() && i < all.size(); ++i)
            r.v[i] = all[i];
        return r;
    }
    // Runs a function whose parameters are already in m_vars. It overwrites m_returned and
    // m_result, so a caller that is itself in the middle of a function must save both first, as
    // the Call case of Eval does.
    RV Body(const Function& f)
    {
        m_returned = false;
        // The zero result also carries the return type, which the Return statement reads to
        // convert its expression. A function that ends without a return yields these zeros.
        m_result = Make(f.result);
        Exec(*f.body);
        return m_result;
    }
    // Applies fn to each component after converting the arguments to the result type, so scalar
    // arguments are repeated: clamp(a, -0.5, K.x) uses the same two bounds for all four
    // components. Arguments that were not given arrive as 0. The list is a copy, so the conversion
    // does not affect the caller's values.
    RV Map(const Type& t, std::vector<RV> a, float (*fn)(float, float, float))
    {
        for (RV& x : a)
            x = Conv(x, t);
        RV r = Make(t);
        for (size_t i = 0; i < r.v.size(); ++i)
            r.v[i] = fn(a[0].v[i], a.size() > 1 ? a[1].v[i] : 0, a.size() > 2 ? a[2].v[i] : 0);
        return r;
    }
    // Sums the first n products. The caller chooses n no larger than the shorter operand.
    static float Dot(const RV& a, const RV& b, int n)
    {
        float s = 0;
        for (int i = 0; i < n; ++i)
            s += a.v[size_t(i)] * b.v[size_t(i)];
        return s;
    }
    // Evaluates the arguments from left to right and then computes the result from its
    // mathematical definition. Functions that work component by component go through Map; those
    // that mix components or change the shape write out their own loop.
    RV Intrinsic(const Expr& e)
    {
        std::vector<RV> a;
        for (const auto& x : e.args)
            a.push_back(Eval(*x));
        const Type& t = e.type;
        switch (e.intrinsic) {
        case kAbs: return Map(t, a, [](float x, float, float) { return std::fabs(x); });
        case kSaturate: return Map(t, a, [](float x, float, float) { return std::clamp(x, 0.0f, 1.0f); });
        // Subtracting the floor keeps the result from going negative for negative input: -0.25
        // gives -0.25 - (-1) = 0.75.
        case kFrac: return Map(t, a, [](float x, float, float) { return x - std::floor(x); });
        case kFloor: return Map(t, a, [](float x, float, float) { return std::floor(x); });
        case kCeil: return Map(t, a, [](float x, float, float) { return std::ceil(x); });
        case kSqrt: return Map(t, a, [](float x, float, float) { return std::sqrt(x); });
        case kRsqrt: return Map(t, a, [](float x, float, float) { return 1 / std::sqrt(x); });
        case kExp2: return Map(t, a, [](float x, float, float) { return std::exp2(x); });
        case kLog2: return Map(t, a, [](float x, float, float) { return std::log2(x); });
        case kExp: return Map(t, a, [](float x, float, float) { return std::exp(x); });
        case kSin: return Map(t, a, [](float x, float, float) { return std::sin(x); });
        case kCos: return Map(t, a, [](float x, float, float) { return std::cos(x); });
        case kTan: return Map(t, a, [](float x, float, float) { return std::tan(x); });
        // The results go out through the second and third arguments. Those were also evaluated
        // above, but their old values are ignored; Store writes to the argument expressions
        // themselves. Angle and results share one shape because both start as copies of x.
        case kSincos: {
            RV x = a[0];
            RV sn = x, cs = x;
            for (size_t i = 0; i < x.v.size(); ++i)
                sn.v[i] = std::sin(x.v[i]), cs.v[i] = std::cos(x.v[i]);
            Store(*e.args[1], sn);
            Store(*e.args[2], cs);
            return Make(t);
        }
        case kSign: return Map(t, a, [](float x, float, float) { return x > 0 ? 1.0f : x < 0 ? -1.0f : 0.0f; });
        case kMin: return Map(t, a, [](float x, float y, float) { return std::min(x, y); });
        case kMax: return Map(t, a, [](float x, float y, float) { return std::max(x, y); });
        case kPow: return Map(t, a, [](float x, float y, float) { return std::pow(x, y); });
        // The threshold is the first argument and equality counts as reached: step(1, 1) is 1.
        case kStep: return Map(t, a, [](float x, float y, float) { return y >= x ? 1.0f : 0.0f; });
        // The result takes the sign of the dividend, so fmod(-3, 1.25) is -0.5.
        case kFmod: return Map(t, a, [](float x, float y, float) { return std::fmod(x, y); });
        // The lower bound is applied first, so when the bounds are crossed the upper one wins:
        // clamp(0, 2, 1) is 1.
        case kClamp: return Map(t, a, [](float x, float lo, float hi) { return std::min(std::max(x, lo), hi); });
        case kLerp: return Map(t, a, [](float x, float y, float s) { return x + (y - x) * s; });
        // The bounds come before the value. smoothstep(-1, 2, 0.5) gives s = 1.5 / 3 = 0.5 and the
        // result 0.25 * 2 = 0.5.
        case kSmoothstep:
            return Map(t, a, [](float lo, float hi, float x) {
                float s = std::clamp((x - lo) / (hi - lo), 0.0f, 1.0f);
                return s * s * (3 - 2 * s);
            });
        // A vector's width is in cols, and operands of different width are compared over the
        // shorter one. The result has one component, so Map cannot be used.
        case kDot: {
            int n = std::min(a[0].type.cols, a[1].type.cols);
            RV r = Make(t);
            r.v[0] = Dot(a[0], a[1], n);
            return r;
        }
        case kLength: {
            RV r = Make(t);
            r.v[0] = std::sqrt(Dot(a[0], a[0], a[0].type.cols));
            return r;
        }
        case kDistance: {
            RV r = Make(t);
            float s = 0;
            for (int i = 0; i < std::min(a[0].type.cols, a[1].type.cols); ++i)
                s += (a[0].v[size_t(i)] - a[1].v[size_t(i)]) * (a[0].v[size_t(i)] - a[1].v[size_t(i)]);
            r.v[0] = std::sqrt(s);
            return r;
        }
        case kNormalize: {
            RV r = Conv(a[0], t);
            float l = std::sqrt(Dot(r, r, t.cols));
            for (float& x : r.v)
                x /= l;
            return r;
        }
        // Computes i - 2 * dot(n, i) * n, which is a mirror image only for an n of length 1. The
        // dot product is taken before the loop because the loop overwrites i.
        case kReflect: {
            RV i = Conv(a[0], t), n = Conv(a[1], t);
            float d = Dot(n, i, t.cols);
            for (size_t k = 0; k < i.v.size(); ++k)
                i.v[k] -= 2 * d * n.v[k];
            return i;
        }
        case kCross: {
            RV r = Make(t);
            const std::vector<float>& x = a[0].v;
            const std::vector<float>& y = a[1].v;
            r.v = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
            return r;
        }
        // A scalar operand turns the call into a componentwise product. Otherwise a vector on the
        // left is a single row and one on the right a single column, so two vectors give one
        // number.
        case kMul: {
            const Type& ta = a[0].type;
            const Type& tb = a[1].type;
            if (ta.Scalar() || tb.Scalar())
                return Map(t, a, [](float x, float y, float) { return x * y; });
            int ar = ta.matrix ? ta.rows : 1, ac = ta.cols;
            int br = tb.matrix ? tb.rows : tb.cols, bc = tb.matrix ? tb.cols : 1;
            // The shorter of the two inner sizes bounds the sum. In mul(p, (float4x3)M) the left
            // side is 1x4 and the right 4x3, so inner is 4 and the result has three components.
            int inner = std::min(ac, br);
            RV r = Make(t);
            for (int i = 0; i < ar; ++i)
                for (int j = 0; j < bc; ++j) {
                    float s = 0;
                    for (int q = 0; q < inner; ++q)
                        s += a[0].v[size_t(i * ac + q)] * a[1].v[size_t(q * bc + j)];
                    r.v[size_t(i * bc + j)] = s;
                }
            return r;
        }
        // Both answers are collected in one pass over the components, and the intrinsic decides
        // which one is returned.
        case kAll:
        case kAny: {
            RV r = Make(t);
            bool all = true, any = false;
            for (float x : a[0].v)
                all = all && x != 0, any = any || x != 0;
            r.v[0] = (e.intrinsic == kAll ? all : any) ? 1.0f : 0.0f;
            return r;
        }
        // An intrinsic without a case here fails the running test, so the zero value returned
        // after it cannot pass for a correct result.
        default: ADD_FAILURE() << "reference lacks " << e.op; return Make(t);
        }
    }
    // Resolves an assignable expression to the stored value that holds it. comps receives the
    // indices of the selected components within that value's v; left empty, it means the whole
    // value. The caller passes comps in empty.
    RV* Ref(const Expr& e, std::vector<int>& comps)
    {
        switch (e.kind) {
        case Expr::Name: {
            auto it = m_vars.find(e.variable);
            // A variable written before it was read or declared gets zero storage here. The
            // pointer returned stays valid while later evaluation adds variables, because
            // inserting into a std::map does not move its other entries.
            if (it == m_vars.end())
                it = m_vars.emplace(e.variable, Make(e.type)).first;
            return &it->second;
        }
        case Expr::Member: {
            RV* b = Ref(*e.args[0], comps);
            if (e.member >= 0)
                return &b->parts[size_t(e.member)];
            // A swizzle on top of an earlier selection has to be translated through it. For v.zw.x
            // the inner list is {2, 3}, and component 0 of that is component 2 of v. Without an
            // earlier selection the swizzle's own indices are used.
            std::vector<int> inner = comps;
            comps.clear();
            for (int i = 0; i < e.swizzleCount; ++i)
                comps.push_back(inner.empty() ? e.swizzle[i] : inner[e.swizzle[i]]);
            return b;
        }
        // An array index steps down to the element's own storage, whereas a matrix row or a vector
        // component stays in the same value and is expressed through comps.
        case Expr::Index: {
            std::vector<int> ignored;
            RV* b = Ref(*e.args[0], comps);
            int k = int(Eval(*e.args[1]).v[0]);
            if (b->type.IsArray())
                return &b->parts[size_t(k)];
            if (b->type.matrix) {
                // Selects a whole row: m[1] of a four-column matrix gives {4, 5, 6, 7}, from which
                // a following .z picks 6.
                for (int c = 0; c < b->type.cols; ++c)
                    comps.push_back(k * b->type.cols + c);
                return b;
            }
            comps = {k};
            return b;
        }
        default: ADD_FAILURE() << "not an l-value"; return nullptr;
        }
    }
    // Writes a value to any expression Ref can resolve. The value is converted to the type of that
    // expression first, which is where an assignment to an int loses its fraction and a scalar
    // spreads over a vector.
    void Store(const Expr& e, const RV& v0)
    {
        std::vector<int> comps;
        RV* target = Ref(e, comps);
        RV v = Conv(v0, e.type);
        // With no selection the whole value is replaced. This branch also serves structs and
        // arrays, which Conv leaves as they are.
        if (comps.empty()) {
            *target = v;
            return;
        }
        // The components not named in comps keep their values, so r.xy = t.zw leaves r.z and r.w
        // alone.
        for (size_t i = 0; i < comps.size(); ++i)
            target->v[size_t(comps[i])] = v.v[v.v.size() == 1 ? 0 : i];
    }
    // Returns the value of an expression by copy and carries out its side effects through Store.
    // The node must have passed the checker, since its type, variable, member and function fields
    // are used without further tests.
    RV Eval(const Expr& e)
    {
        switch (e.kind) {
        case Expr::Literal: {
            RV r = Make(e.type);
            r.v[0] = e.value[0];
            return r;
        }
        case Expr::Name: {
            const Variable& v = m_u.variables[size_t(e.variable)];
            // Uniforms are rebuilt from the flat input at each read and are not kept in m_vars. A
            // name without supplied values reads as zeros.
            if (v.storage == Variable::Uniform) {
                RV r = Make(v.type);
                auto it = m_uniforms.find(v.name);
                size_t at = 0;
                if (it != m_uniforms.end())
                    Fill(r, it->second, at);
                return r;
            }
            auto it = m_vars.find(e.variable);
            // A global such as a static const array is not declared by any statement that Exec
            // runs, so its initialiser is evaluated at the first read. The value is then stored,
            // and later reads and writes share it.
            if (it == m_vars.end()) {
                RV r = Initial(v);
                m_vars[e.variable] = r;
                return r;
            }
            return it->second;
        }
        case Expr::Member: {
            RV b = Eval(*e.args[0]);
            if (e.member >= 0)
                return b.parts[size_t(e.member)];
            RV r = Make(e.type);
            // A scalar repeats its one component. A matrix swizzle encodes its position as row * 4
            // + column whatever the matrix width, so it is converted to the real row length: code
            // 4, row 1 and column 0, is v[3] of a float3x3. In a float4x4, _43 is code 14 and
            // v[14].
            for (int i = 0; i < e.swizzleCount; ++i)
                r.v[size_t(i)] = b.v[b.v.size() == 1 ? 0 : e.matrixSwizzle ? size_t(e.swizzle[i] / 4 * b.type.cols + e.swizzle[i] % 4) : e.swizzle[i]];
            return r;
        }
        case Expr::Index: {
            RV b = Eval(*e.args[0]);
            // The index is truncated towards zero, so 1.98 selects element 1. It is not checked
            // against the array's length; the shaders keep it in range.
            int k = int(Eval(*e.args[1]).v[0]);
            if (b.type.IsArray())
                return b.parts[size_t(k)];
            RV r = Make(e.type);
            // The size of the result serves as the stride, which covers both cases: a row of a
            // four-column matrix starts at k * 4, and a component of a vector is at k * 1.
            for (size_t c = 0; c < r.v.size(); ++c)
                r.v[c] = b.v[size_t(k) * r.v.size() + c];
            return r;
        }
        case Expr::Call: {
            // A negative function index marks an intrinsic; other calls refer to a function of the
            // unit.
            if (e.function < 0)
                return Intrinsic(e);
            const Function& f = m_u.functions[size_t(e.function)];
            std::vector<RV> args;
            // All arguments are evaluated before the first parameter is bound. Parameters have one
            // storage place per function, so a nested call such as f(1, f(2, 3)) would otherwise
            // overwrite a parameter already set for the outer call.
            for (size_t i = 0; i < f.params.size(); ++i)
                args.push_back(Conv(Eval(*e.args[i]), m_u.variables[size_t(f.params[i])].type));
            // Body resets these two, and the calling function still needs its own: its return
            // conversion takes the type from m_result. The break and continue flags need no
            // saving, because Exec runs no expression while either is set.
            bool returned = m_returned;
            RV result = m_result;
            for (size_t i = 0; i < f.params.size(); ++i)
                m_vars[f.params[i]] = args[i];
            RV r = Body(f);
            // Results are copied back after the body has finished. The flag covers inout as well:
            // the inout total of Step reaches the caller's variable through here.
            for (size_t i = 0; i < f.params.size(); ++i)
                if (m_u.variables[size_t(f.params[i])].out)
                    Store(*e.args[i], m_vars[f.params[i]]);
            m_returned = returned;
            m_result = result;
            return r;
        }
        // Flattens the arguments into one list, so float4(s, x, y) with a float2 s fills four
        // components in order.
        case Expr::Construct: {
            RV r = Make(e.type);
            std::vector<float> all;
            for (const auto& a : e.args) {
                RV x = Eval(*a);
                all.insert(all.end(), x.v.begin(), x.v.end());
            }
            // A single number fills the whole type. This has to be handled before the copy loop,
            // which reads one list entry for each component.
            if (all.size() == 1)
                return Conv(RV{Type::Make(Base::Float), all, {}}, e.type);
            for (size_t i = 0; i < r.v.size(); ++i)
                r.v[i] = all[i];
            // The copied numbers still have their original fractions; converting to the node's own
            // type applies the int or bool rounding.
            return Conv(r, e.type);
        }
        case Expr::Cast: return Conv(Eval(*e.args[0]), e.type);
        case Expr::Unary: {
            RV a = Eval(*e.args[0]);
            if (e.op == "-")
                for (float& x : a.v)
                    x = -x;
            if (e.op == "!")
                for (float& x : a.v)
                    x = x == 0 ? 1.0f : 0.0f;
            // The prefix form stores the changed value and also returns it.
            if (e.op == "++" || e.op == "--") {
                for (float& x : a.v)
                    x += e.op == "++" ? 1 : -1;
                Store(*e.args[0], a);
            }
            // The type must follow the operator: ! on a float yields a bool, and a later Combine
            // would otherwise choose the wrong base type.
            a.type = e.type;
            return a;
        }
        // The change is made on a second copy, because the expression's own value is the one from
        // before the change.
        case Expr::Postfix: {
            RV a = Eval(*e.args[0]);
            RV n = a;
            for (float& x : n.v)
                x += e.op == "++" ? 1 : -1;
            Store(*e.args[0], n);
            return a;
        }
        // The right side is evaluated before the left, and both sides are evaluated for && and ||
        // as well, so side effects in the second operand take place whatever the first one is.
        case Expr::Binary:
        case Expr::Assign: {
            std::string op = e.op;
            RV b = Eval(*e.args[1]);
            if (e.kind == Expr::Assign && op == "=") {
                Store(*e.args[0], b);
                return b;
            }
            RV a = Eval(*e.args[0]);
            // A compound assignment is computed as its plain operator: "+=" becomes "+".
            if (e.kind == Expr::Assign)
                op = op.substr(0, 1);
            Type t = e.type;
            Type ot = t;
            // The operation runs in the common type of both operands, not in the result type. A
            // comparison of two floats has a bool result, but converting the operands to bool
            // first would make 2 > 1 false.
            Combine(a.type, b.type, ot);
            RV x = Conv(a, ot), y = Conv(b, ot);
            RV r = Make(ot);
            // Comparisons and logic yield 0 or 1 for each component. Division truncates when the
            // common type is int, so 7 / 2 is 3 and -7 / 2 is -3.
            for (size_t i = 0; i < r.v.size(); ++i) {
                float p = x.v[i], q = y.v[i], o = 0;
                if (op == "+") o = p + q;
                else if (op == "-") o = p - q;
                else if (op == "*") o = p * q;
                else if (op == "/") o = ot.base == Base::Int ? std::trunc(p / q) : p / q;
                else if (op == "%") o = std::fmod(p, q);
                else if (op == "<") o = p < q;
                else if (op == ">") o = p > q;
                else if (op == "<=") o = p <= q;
                else if (op == ">=") o = p >= q;
                else if (op == "==") o = p == q;
                else if (op == "!=") o = p != q;
                else if (op == "&&") o = p != 0 && q != 0;
                else if (op == "||") o = p != 0 || q != 0;
                r.v[i] = o;
            }
            r.type = ot;
            // Store converts to the target's type after the computation. With an int i of 3, i *=
            // 1.5 is worked out as 4.5 in float and stored as 4.
            if (e.kind == Expr::Assign) {
                Store(*e.args[0], r);
                return Conv(r, e.type);
            }
            return Conv(r, t);
        }
        // Only the chosen side is evaluated, and the choice depends on the first component of the
        // condition alone.
        case Expr::Ternary: {
            RV c = Eval(*e.args[0]);
            return Conv(Eval(*e.args[c.v[0] != 0 ? 1 : 2]), e.type);
        }
        case Expr::Comma:
            // The left side is run for its side effects and its value is dropped.
            Eval(*e.args[0]);
            return Eval(*e.args[1]);
        }
        return Make(e.type);
    }
    // Finds the type in which a binary operator works. Float wins over int and int over bool; a
    // scalar takes the other operand's shape, and two vectors or two matrices meet at the smaller
    // size. A float4 with a float2 gives float2.
    static void Combine(const Type& a, const Type& b, Type& out)
    {
        Base base = (a.base == Base::Float || b.base == Base::Float) ? Base::Float
                    : (a.base == Base::Int || b.base == Base::Int) ? Base::Int
                                                                    : Base::Bool;
        if (a.Scalar())
            out = b;
        else if (b.Scalar())
            out = a;
        else if (a.matrix)
            out = Type::Mat(base, std::min(a.rows, b.rows), std::min(a.cols, b.cols));
        else
            out = Type::Make(base, std::min(a.cols, b.cols));
        // The base is set again because the scalar branches copied a whole operand: a float scalar
        // with an int3 first gives int3 and becomes float3 here. The packing is cleared because
        // values here are laid out by rows in any case.
        out.base = base;
        out.rowMajor = false;
    }
    // Runs one statement. While one of the three flags is set, each further statement returns at
    // once, which unwinds nested blocks up to the loop or function that clears the flag.
    void Exec(const Stmt& s)
    {
        if (m_returned || m_broke || m_continued)
            return;
        switch (s.kind) {
        case Stmt::Block:
            for (const auto& b : s.body)
                Exec(*b);
            return;
        case Stmt::Decl:
            for (int v : s.variables) {
                const Variable& var = m_u.variables[size_t(v)];
                // The initialiser runs each time the declaration is reached, so a variable
                // declared in a loop body starts afresh in every pass.
                m_vars[v] = Initial(var);
            }
            return;
        case Stmt::ExprS: Eval(*s.expr); return;
        case Stmt::If:
            if (Eval(*s.cond).v[0] != 0)
                Exec(*s.then);
            else if (s.otherwise)
                Exec(*s.otherwise);
            return;
        case Stmt::For:
        case Stmt::While:
        case Stmt::Do:
            if (s.init)
                Exec(*s.init);
            // The three loop kinds share this code. The cap of 10000 passes ends a loop whose
            // condition never turns false, so a mistake in a shader or in the evaluator shows up
            // as a wrong value and not as a hang.
            for (int n = 0; n < 10000; ++n) {
                // A do loop skips the test before its first pass only. A missing condition, as in
                // for (;;), counts as true.
                if ((s.kind != Stmt::Do || n > 0) && s.cond && Eval(*s.cond).v[0] == 0)
                    break;
                Exec(*s.then);
                // continue ends just this pass, so its flag is cleared before the step expression
                // runs and the counter still advances.
                m_continued = false;
                // A break is used up by the innermost loop. A return leaves its flag set, so the
                // enclosing loops and blocks stop too.
                if (m_broke || m_returned) {
                    m_broke = false;
                    break;
                }
                if (s.step)
                    Eval(*s.step);
            }
            return;
        case Stmt::Return:
            // Body gave m_result the function's return type, so the expression is converted to
            // that type and not left in its own.
            if (s.expr)
                m_result = Conv(Eval(*s.expr), m_result.type);
            m_returned = true;
            return;
        case Stmt::Break: m_broke = true; return;
        case Stmt::Continue: m_continued = true; return;
        default: return;
        }
    }

    const Unit& m_u;
    // Flat values by uniform name, with matrices by rows even when the registers hold them by
    // columns.
    std::map<std::string, std::vector<float>> m_uniforms;
    // Keyed by the index into the unit's variables, so locals of the same name in different
    // functions or blocks stay apart.
    std::map<int, RV> m_vars;
    RV m_result;
    // m_returned is cleared by Body, the other two by the loop that consumes them.
    bool m_returned = false, m_broke = false, m_continued = false;
};

// ---- the compiled side ----

struct Compiled {
    // Starts as a failure, so a result that was never filled in cannot be read as success.
    HRESULT hr = E_FAIL;
    std::vector<DWORD> code;
    std::string errors;
};

// Compiles from memory without macros, includes or flags, and copies both output buffers into
// ordinary containers. Each buffer arrives with one reference, which is released here. Either
// pointer may stay null, in which case the matching field stays empty.
Compiled Compile(const std::string& src, const char* profile, const char* entry)
{
    Compiled c;
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    c.hr = D3DXCompileShader(src.data(), UINT(src.size()), nullptr, nullptr, entry, profile, 0, &code, &errors, nullptr);
    if (code) {
        // The buffer size is in bytes and the code is made of 4-byte tokens.
        c.code.resize(code->GetBufferSize() / 4);
        std::memcpy(c.code.data(), code->GetBufferPointer(), code->GetBufferSize());
        code->Release();
    }
    if (errors) {
        c.errors = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    return c;
}

// Describes a constant of a test shader, so that the same random values can be given to the
// evaluator by name and to the interpreter by register.
struct Uniform {
    const char* name;
    int components; // of all its elements: vectors of four, or matrices of sixteen when `matrix`
    // Has to match row_major in the shader source, because it decides how the values are spread
    // over the registers. It has no effect on vectors.
    bool rowMajor;
    // Needed for arrays of matrices, such as 32 components for two of them. Exactly 16 components
    // are treated as a matrix even without it, so an array of four float4 cannot be described by
    // this struct.
    bool matrix = false;
};

// A test shader: the entry takes float4 inputs by these semantics and returns one float4 (a vertex
// shader's TEXCOORD0 beside its position, or a pixel shader's colour).
struct Case {
    const char* name;
    const char* profile;
    // In the order of the entry's input parameters. COLOR0 and TEXCOORD0 are recognised by name;
    // any other text is treated as the position.
    std::vector<const char*> inputs;
    std::vector<Uniform> uniforms;
    const char* source;
    // Also bounds the run-time indices computed from inputs, so raising it can push them past the
    // end of an array.
    float range = 2; // inputs and constants in [-range, range]
};

// Each entry is called main. A result struct has the position first and TEXCOORD0 second, since
// the comparison reads those places. Index factors are chosen for the default range:
// (int)(abs(a.x) * 2.9) is at most 5 for inputs up to 2, which stays inside P[6], and abs(a.z) *
// 0.99 stays below 2 for Bones[2].
const Case kCases[] = {
    {"arithmetic and swizzles",
     "vs_2_0",
     {"POSITION", "TEXCOORD0"},
     {{"K", 4, false}},
     R"(float4 K;
struct O { float4 pos : POSITION; float4 t : TEXCOORD0; };
O main(float4 p : POSITION, float4 a : TEXCOORD0)
{
    O o;
    o.pos = p;
    float2 s = a.yx * K.z + p.w;
    o.t = float4(s, dot(a.xyz, K.xyz), max(a.w, -K.x));
    o.t.w -= min(a, K).y * 2 - 1;
    o.t.yz += (a.zw - K.xy) / (abs(K.w) + 1);
    return o;
})"},
    {"the same arithmetic in vs_1_1",
     "vs_1_1",
     {"POSITION", "TEXCOORD0"},
     {{"K", 4, false}},
     R"(float4 K;
void main(float4 p : POSITION, float4 a : TEXCOORD0, out float4 pos : POSITION, out float4 t : TEXCOORD0)
{
    pos = p;
    t = abs(a) * K + lerp(a, K, 0.25);
    t.x = a.x > K.x ? a.y : K.y;
})"},
    {"matrices in both orders",
     "vs_2_0",
     {"POSITION", "TEXCOORD0"},
     {{"M", 16, false}, {"R", 16, true}},
     R"(float4x4 M;
row_major float4x4 R;
struct O { float4 pos : POSITION; float4 t : TEXCOORD0; };
O main(float4 p : POSITION, float4 a : TEXCOORD0)
{
    O o;
    o.pos = mul(p, M);
    float3 n = mul(a.xyz, (float3x3)R);
    o.t = mul(M, a) + mul(R, p) * 0.5 + float4(n, 0) + float4(mul(p, (float4x3)M), 1) * 0.25;
    o.t.x += M[1].z + R[2].w + M._m01 + R._43;
    return o;
})"},
    {"functions, loops and constant arrays",
     "vs_2_0",
     {"POSITION", "TEXCOORD0"},
     {{"W", 4, false}},
     R"(float4 W;
static const float kWeights[4] = { 0.5, -1, 2, 0.25 };
float4 Step(float4 v, int i, inout float total) { total += kWeights[i]; return v * kWeights[i] + W[i]; }
float4 main(float4 p : POSITION, float4 a : TEXCOORD0, out float4 pos : POSITION) : TEXCOORD0
{
    pos = p;
    float4 s = 0;
    float total = 0;
    for (int i = 0; i < 4; i++) {
        if (i == 2) continue;
        s += Step(a, i, total);
    }
    int k = 3;
    while (k > 0) { s.x += k; k--; }
    return s + total;
})"},
    {"branches on run-time values",
     "vs_2_0",
     {"POSITION", "TEXCOORD0"},
     {{"K", 4, false}},
     R"(float4 K;
float4 main(float4 p : POSITION, float4 a : TEXCOORD0, out float4 pos : POSITION) : TEXCOORD0
{
    pos = p;
    float4 r;
    if (a.x > K.x) r = a; else r = K * 2;
    if (a.y < 0 && a.z >= K.z) { r.y = 7; r.w += 1; }
    if (!(a.w != K.w) || a.x <= a.y) r.z = -r.z;
    r = a.y < p.y ? -r : r;
    return r + (a > K);
})"},
    {"intrinsics",
     "vs_2_0",
     {"POSITION", "TEXCOORD0"},
     {{"K", 4, false}},
     R"(float4 K;
float4 main(float4 p : POSITION, float4 a : TEXCOORD0, out float4 pos : POSITION) : TEXCOORD0
{
    pos = p;
    float3 n = normalize(a.xyz + 3);
    float4 r = float4(n, length(a));
    r += saturate(a) + frac(a) + floor(a) + sign(a) + step(K, a) + ceil(a * 0.5);
    r += pow(abs(a) + 0.5, 1.5) + sqrt(abs(K)) + rsqrt(abs(a) + 1) + exp2(a * 0.5) + log2(abs(a) + 1);
    r += clamp(a, -0.5, K.x) + smoothstep(-1, 2, a) + sin(a * 3) + cos(K * 5) + exp(a * 0.25);
    r.xyz += cross(a.xyz, K.xyz) + reflect(a.xyz, n);
    r.w += distance(a, K) + fmod(a.x * 3, 1.25) + (any(a > 1) ? 1 : 0) + (all(a > -1) ? 2 : 0);
    return r;
})"},
    {"constant arrays indexed at run time",
     "vs_2_0",
     {"POSITION", "TEXCOORD0"},
     {{"P", 24, false}, {"Bones", 32, false, true}},
     R"(float4 P[6];
float4x4 Bones[2];
float4 main(float4 p : POSITION, float4 a : TEXCOORD0, out float4 pos : POSITION) : TEXCOORD0
{
    pos = p;
    int i = (int)(abs(a.x) * 2.9);
    int j = i / 2;
    return P[i] + P[(int)(abs(a.y) * 1.4)] * 2 + mul(p, Bones[abs(a.z) * 0.99]) + P[j + 1] * P[j] - P[2 + j] +
           P[(int)abs(a.w) + 3] * P[4 - 1];
})"},
    {"the same indices in vs_1_1",
     "vs_1_1",
     {"POSITION", "TEXCOORD0"},
     {{"P", 24, false}},
     R"(float4 P[6];
float4 main(float4 p : POSITION, float4 a : TEXCOORD0, out float4 pos : POSITION) : TEXCOORD0
{
    pos = p;
    return P[(int)(abs(a.x) * 2.9)] + P[abs(a.y) * 1.4] * 2;
})"},
    {"early returns and calls inside branches",
     "vs_2_0",
     {"POSITION", "TEXCOORD0"},
     {{"K", 4, false}},
     R"(float4 K;
float4 Pick(float4 a, float4 b) { if (a.x > b.x) return a; if (a.y > b.y) return b * 2; return a + b; }
float Count(float4 v, out float last)
{
    last = 0;
    for (int i = 0; i < 4; i++) {
        if (v[i] < 0) { last = i + 10; return i; }
    }
    last = 9;
    return 4;
}
float4 main(float4 p : POSITION, float4 a : TEXCOORD0, out float4 pos : POSITION) : TEXCOORD0
{
    pos = p;
    float4 r = Pick(a, K);
    if (a.z > 0) r += Pick(K, a);
    float last;
    r.x += Count(a - 0.5, last);
    r.y += last;
    float s, c;
    sincos(a.w, s, c);
    r.zw += float2(s, c) + tan(a.xy * 0.5);
    if (r.x > 3) return 0;
    return r;
})"},
    {"break and continue in run-time branches",
     "vs_3_0",
     {"POSITION", "TEXCOORD0"},
     {{"K", 4, false}},
     R"(float4 K;
struct O { float4 pos : POSITION; float4 t : TEXCOORD0; };
O main(float4 p : POSITION, float4 a : TEXCOORD0)
{
    O o;
    o.pos = p;
    float4 s = 0;
    float last = -1;
    for (int i = 0; i < 4; i++) {
        if (a[i] < K[i]) continue;
        s += a * i;
        if (s.x > K.w) { last = i; break; }
        s.y -= 1;
    }
    int j = 0;
    while (j < 3) {
        j++;
        for (int k = 0; k < 3; k++) {
            if (a.x * k > K.y) break;
            s.z += k;
        }
        if (a.w > K.x * j) continue;
        s.w += j;
    }
    for (int m = 0; m < 3; m++) {
        if (a.y > K.z + m) continue;
        s.x += 2;
        break;
    }
    o.t = s + last;
    return o;
})"},
    {"returns, breaks and continues mixed in loops",
     "ps_3_0",
     {"COLOR0", "TEXCOORD0"},
     {{"K", 4, false}},
     R"(float4 K;
float4 Find(float4 c, float4 t)
{
    for (int i = 0; i < 3; i++) {
        if (c[i] > t[i]) return c * i;
        if (t.w < K[i]) break;
    }
    return t;
}
float4 main(float4 c : COLOR0, float4 t : TEXCOORD0) : COLOR
{
    float4 r = Find(c, t);
    for (int i = 0; i < 3; i++) {
        if (r.x > K.x) continue;
        r.x += 0.5;
        if (r.y < 0) break;
        r.y -= 0.25;
    }
    return r;
})"},
    {"loops whose count is known only at run time",
     "vs_3_0",
     {"POSITION", "TEXCOORD0"},
     {{"K", 4, false}},
     R"(float4 K;
struct O { float4 pos : POSITION; float4 t : TEXCOORD0; };
O main(float4 p : POSITION, float4 a : TEXCOORD0)
{
    O o;
    o.pos = p;
    float4 s = 0;
    int n = (int)(abs(a.x) * 3);
    for (int i = 0; i < n; i++)
        s += a * i + K;
    float x = abs(a.y) + 0.1;
    int steps = 0;
    while (x < 8) { x *= 1.5; steps++; }
    float u = a.z, v = a.w;
    for (int j = 0; j < n; j++) { float w = u; u = v; v = w + 1; }
    for (int m = 0; m < abs(K.x) * 2; m++)
        for (int k = 0; k < n; k++)
            s.w += k * 0.5 + m;
    if (a.w > K.w) {
        for (int q = 0; q < n; q++) s.y -= q;
    }
    for (int q2 = 0; q2 < n; q2++) { s.x += q2; if (a.y > q2) q2++; }
    o.t = s + float4(x, steps, u, v);
    return o;
})"},
    {"break and continue in loops of run-time count",
     "ps_3_0",
     {"COLOR0", "TEXCOORD0"},
     {{"K", 4, false}},
     R"(float4 K;
float4 main(float4 c : COLOR0, float4 t : TEXCOORD0) : COLOR
{
    float4 r = 0;
    float found = -1;
    int n = (int)(abs(t.x) * 4) + 1;
    for (int i = 0; i < n; i++) {
        r.x += c.x * i;
        if (r.x > K.x) { found = i; break; }
        r.y += 1;
        if (i > 2 && t.y > K.y) continue;
        r.z -= 0.5;
    }
    float v = abs(c.w) + 0.5;
    do { v = v * 2; if (v > 5 + K.z) break; } while (v < 100 * abs(K.w));
    int k = 0;
    while (true) { if (k >= n) break; k++; r.w += t.z; }
    for (int j = 0; j < n; j++) { r.z += 0.25; if (t.w > K.w + j) continue; r.y += 2; break; }
    return r + float4(found, v, k, 0);
})"},
    {"matrices, arrays and run-time indices in loops of run-time count",
     "vs_3_0",
     {"POSITION", "TEXCOORD0"},
     {{"P", 24, false}, {"M", 16, false}},
     R"(float4 P[6];
float4x4 M;
struct O { float4 pos : POSITION; float4 t : TEXCOORD0; };
float4 Twice(float4 v) { float4 r = v; for (int i = 0; i < abs(v.w); i++) r += v * 0.5; return r; }
O main(float4 p : POSITION, float4 a : TEXCOORD0)
{
    O o;
    o.pos = p;
    int n = (int)(abs(a.x) * 2.9);
    float4 s = 0;
    float4x4 m = M;
    float k[3] = { 1, 2, 3 };
    for (int i = 0; i < n; i++) {
        s += P[i] + Twice(a) * k[1];
        m = m * 0.5;
        k[2] -= a.y;
        if (a.z > P[i].x) continue;
        if (s.y > P[i].y) break;
        s.z += 1;
    }
    o.t = s + mul(a, m) + k[2];
    return o;
})"},
    {"constant arrays indexed by the counter of a run-time loop in a pixel shader",
     "ps_3_0",
     {"COLOR0", "TEXCOORD0"},
     {{"L", 20, false}},
     R"(float4 L[5];
float4 main(float4 c : COLOR0, float4 t : TEXCOORD0) : COLOR
{
    float4 r = 0;
    int n = (int)(abs(t.x) * 1.9) + 1;
    for (int i = 0; i < n; i++) {
        r += L[i] * c + L[i + 1].yxwz;
        for (int j = 1; j < n; j += 2)
            r.w += L[j].x + i;
    }
    for (int k = 3; k >= 0 && k > n - 3; k--)
        r.x -= L[k].z;
    return r;
})"},
    {"a loop of known count too large to unroll runs as a loop",
     "ps_3_0",
     {"COLOR0", "TEXCOORD0"},
     {{"K", 4, false}},
     R"(float4 K;
float4 main(float4 c : COLOR0, float4 t : TEXCOORD0) : COLOR
{
    float4 r = c;
    for (int i = 0; i < 100; i++)
        r = r * 0.9 + sin(t + i * 0.1) * 0.1 + K * 0.01;
    return r;
})"},
    {"a pixel shader with branches",
     "ps_2_0",
     {"COLOR0", "TEXCOORD0"},
     {{"K", 4, false}},
     R"(float4 K;
float4 main(float4 c : COLOR0, float4 t : TEXCOORD0) : COLOR
{
    float4 r = c * K + t.yxwz;
    if (t.x < c.x) r.xy = t.zw; else r *= 0.5;
    r.z = max(r.z, t.y >= 0 ? lerp(c.z, K.z, 0.5) : -1);
    return r + normalize(t) * dot(c.xyz, K.xyz) + abs(t - c);
})"},
    {"the same in ps_3_0",
     "ps_3_0",
     {"COLOR0", "TEXCOORD0"},
     {{"K", 4, false}},
     R"(float4 K;
float4 main(float4 c : COLOR0, float4 t : TEXCOORD0) : COLOR
{
    float4 r = c * K + t.yxwz;
    if (t.x < c.x) r.xy = t.zw; else r *= 0.5;
    return r + saturate(t - c) * pow(abs(c), 2);
})"},
};

// Draws one value and advances the generator, so adding or reordering draws changes all inputs
// that follow.
float Random(std::mt19937& rng, float range) { return std::uniform_real_distribution<float>(-range, range)(rng); }

} // namespace

// Each shader is compiled once and then run 64 times with new inputs. Both sides get the same
// numbers: the interpreter through registers found in the constant table and the declarations, the
// evaluator by name and parameter order.
TEST(HlslCompile, CompiledCodeAgreesWithTheReferenceOnRandomInputs)
{
    // A fixed seed repeats the same inputs from run to run, so the run number in a failure message
    // can be reproduced.
    std::mt19937 rng(1234);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Compiled code = Compile(c.source, c.profile, "main");
        ASSERT_EQ(code.hr, D3D_OK) << code.errors;
        Vm::ShaderProgram prog;
        std::string why;
        ASSERT_TRUE(Vm::DecodeShader(code.code.data(), code.code.size(), prog, &why)) << why;
        ASSERT_FALSE(prog.Empty());
        // the checked tree for the reference
        Unit unit;
        ShaderDiagnostics diag;
        // Check must follow Parse on the same unit, because the evaluator depends on the types and
        // indices of the checked tree.
        ASSERT_TRUE(Parse(c.source, unit, diag) && Check(unit, diag)) << diag.text;
        const int entry = FindEntry(unit, "main");
        ASSERT_GE(entry, 0);
        ID3DXConstantTable* table = nullptr;
        ASSERT_EQ(D3DXGetShaderConstantTable(code.code.data(), &table), D3D_OK);
        for (int run = 0; run < 64; ++run) {
            // Registers that no uniform fills stay 0, and the arrays are new for each run so that
            // no values carry over.
            float f[256][4] = {};
            int i4[16][4] = {};
            BOOL b[16] = {};
            std::map<std::string, std::vector<float>> uniforms;
            for (const Uniform& u : c.uniforms) {
                std::vector<float> v(size_t(u.components));
                for (float& x : v)
                    x = Random(rng, c.range);
                // Stored before the register lookup: the evaluator still reads a uniform by name
                // even if the compiled code has no use for it.
                uniforms[u.name] = v;
                D3DXHANDLE h = table->GetConstantByName(nullptr, u.name);
                if (!h)
                    continue; // not read by the code
                D3DXCONSTANT_DESC d{};
                // The count is both input and output of GetConstantDesc: on entry it gives the
                // room in d, here one description.
                UINT one = 1;
                table->GetConstantDesc(h, &d, &one);
                for (int k = 0; k < u.components; ++k) {
                    const bool matrix = u.matrix || u.components == 16;
                    // Splits the flat index into matrix, row and column. For Bones, k = 20 is
                    // element 1, within 4, so row 1 and column 0.
                    const int element = matrix ? k / 16 : 0, within = matrix ? k % 16 : k;
                    const int row = within / 4, col = within % 4;
                    // Column order puts a column in each register, so the register offset comes
                    // from the column and the component from the row. For k = 6, row 1 and column
                    // 2, the value goes to component 1 of register 2; with row_major it goes to
                    // component 2 of register 1.
                    if (matrix && !u.rowMajor)
                        f[d.RegisterIndex + UINT(element * 4 + col)][row] = v[size_t(k)];
                    else
                        f[d.RegisterIndex + UINT(element * 4 + row)][col] = v[size_t(k)];
                }
            }
            Vm::Constants consts;
            consts.Load(prog, f, 256, i4, b);
            Vm::Environment env;
            env.constants = &consts;
            Vm::State st{};
            std::vector<RV> args;
            for (const char* sem : c.inputs) {
                RV in;
                in.type = Type::Make(Base::Float, 4);
                for (int k = 0; k < 4; ++k)
                    in.v.push_back(Random(rng, c.range));
                // the register the code declared for this semantic
                bool color = std::string(sem) == "COLOR0", texcoord = std::string(sem) == "TEXCOORD0";
                for (const Vm::Declaration& d : prog.declarations) {
                    Vm::Reg* reg = nullptr;
                    // Vertex inputs are matched by declared usage: 0 for the position, 5 for
                    // texture coordinates and 10 for colours.
                    if (!prog.pixel && d.type == kRegInput &&
                        ((d.usage == 0 && !color && !texcoord) || (d.usage == 5 && texcoord) || (d.usage == 10 && color)))
                        reg = &st.v[d.index];
                    // Before ps_3_0 the register type tells the inputs apart, with colours in v
                    // and texture coordinates in t, so no usage is compared.
                    if (prog.pixel && prog.major < 3 && ((d.type == kRegInput && color) || (d.type == kRegAddrTexture && texcoord)))
                        reg = d.type == kRegInput ? &st.v[d.index] : &st.t[d.index];
                    // In ps_3_0 both kinds are input registers, so the usage has to distinguish
                    // them again.
                    if (prog.pixel && prog.major >= 3 && d.type == kRegInput && ((d.usage == 5 && texcoord) || (d.usage == 10 && color)))
                        reg = &st.v[d.index];
                    // All lanes get the same input, so reading lane 0 is enough for the
                    // comparison. An input the code did not declare has no register but is still
                    // passed to the evaluator below.
                    if (reg)
                        for (int k = 0; k < 4; ++k)
                            for (int l = 0; l < Vm::kLanes; ++l)
                                reg->v[k][l] = in.v[size_t(k)];
                }
                args.push_back(in);
            }
            Vm::Execute(prog, env, st);
            // Created for each run, because stored variables would otherwise carry over from the
            // previous inputs.
            Reference ref(unit, uniforms);
            const Function& f0 = unit.functions[size_t(entry)];
            std::vector<RV> refArgs;
            size_t next = 0;
            // Run expects a value for every parameter, while args holds the inputs alone. Out
            // parameters therefore get four zeros, and next advances only past real inputs.
            for (int p : f0.params) {
                const Variable& v = unit.variables[size_t(p)];
                if (v.out) {
                    RV o;
                    o.type = v.type;
                    o.v.assign(4, 0);
                    refArgs.push_back(o);
                } else {
                    refArgs.push_back(args[next++]);
                }
            }
            RV want = ref.Run(entry, refArgs);
            // Finds the compared value for the three entry styles: the second member of a returned
            // struct, the out parameter marked TEXCOORD0 of a void entry, or else the return value
            // itself.
            if (want.type.base == Base::Struct) {
                want = want.parts[1];
            } else if (want.type.base == Base::Void) {
                for (int p : f0.params)
                    if (unit.variables[size_t(p)].semantic == "TEXCOORD0")
                        want = ref.Var(p);
            }
            // A pixel shader's colour is in oC[0]. The vs_3_0 shaders have TEXCOORD0 as their
            // second output, o[1]; for the older vertex profiles it is read from o[5].
            const Vm::Reg& got = prog.pixel ? st.oC[0] : prog.major >= 3 ? st.o[1] : st.o[5];
            for (int k = 0; k < 4; ++k) {
                const float w = want.v[size_t(k)];
                // The tolerance is absolute up to magnitude 1 and relative above it: 0.002 for an
                // expected 0.5, but 0.1 for an expected 50. A NaN on either side fails the
                // comparison.
                EXPECT_NEAR(got.v[k][0], w, 2e-3f * std::max(1.0f, std::fabs(w))) << "run " << run << " component " << k;
            }
        }
        table->Release();
    }
}

// Each source has one mistake, and the whole first error line is compared, so position, code and
// wording are all fixed. Lines and columns count from 1: undefinedThing follows four spaces and
// "return ", which puts it at column 12.
TEST(HlslCompile, ErrorsNameLineAndColumn)
{
    struct Row {
        std::string src;
        const char* profile;
        std::string want;
    } rows[] = {
        {"float4 main() : COLOR\n{\n    return undefinedThing;\n}", "ps_2_0", "memory(3,12): error X3004: undeclared identifier 'undefinedThing'"},
        {"float4 main(float2 uv : TEXCOORD0) : COLOR\n{\n  float4 c = uv;\n  return c;\n}", "ps_2_0",
         "memory(3,14): error X3017: cannot implicitly convert from 'float2' to 'float4'"},
        {"float4 K;\nfloat4 main() : COLOR { K = 1; return K; }", "ps_2_0",
         "memory(2,25): error X3025: 'K': global variables are implicitly constant"},
        {"float4 main() : COLOR { return float3(1, 2, 3, 4).xyzz; }", "ps_2_0",
         "memory(1,32): error X3014: incorrect number of arguments to numeric-type constructor"},
        {"float4 main(float4 v : COLOR0) : COLOR { return v.xq; }", "ps_2_0", "memory(1,51): error X3018: invalid subscript 'xq'"},
        {"float4 main(float4 v : COLOR0) : COLOR { return dot(v); }", "ps_2_0",
         "memory(1,49): error X3013: 'dot': no matching 1 parameter intrinsic function"},
        {"float f(float a) { return a; }\nfloat4 main() : COLOR { return f(1, 2); }", "ps_2_0",
         "memory(2,32): error X3013: 'f': no matching 2 parameter function"},
        {"float4 main() : COLOR {\n  float4 x = 1\n  return x;\n}", "ps_2_0", "memory(3,3): error X3000: syntax error: ';' expected after 'x'"},
        {"float4 main(float4 v : COLOR0) : COLOR { v.xx = 1; return v; }", "ps_2_0",
         "memory(1,44): error X3025: l-value specifies the component 'xx' twice"},
        {"float4 main(float4 v : COLOR0) : COLOR { float4 r = 0; for (int i = 0; i < v.x; i++) r += 1; return r; }",
         "ps_2_0", "memory(1,74): error X3511: unable to unroll loop: its condition is not known at compile time, and ps_2_0 has no loops"},
        {"bool B;\nfloat4 main(float4 v : COLOR0) : COLOR {\n  for (int i = 0; i < 4; i++) { if (B) break; v += 1; }\n  return v; }",
         "ps_3_0", "memory(3,33): error X3000: return, break or continue inside a branch on a bool constant is not supported"},
        {"sampler2D S;\nfloat4 main(float4 p : POSITION) : POSITION { return tex2D(S, p.xy); }", "vs_2_0",
         "memory(2,54): error X4532: 'tex2D': texture sampling is not available in vs_2_0"},
        {"float4 main(float4 v : COLOR0) : COLOR { return ddx(v); }", "ps_2_0", "memory(1,49): error X4532: 'ddx' needs ps_3_0"},
        {"float4 main(float4 p) : POSITION { return p; }", "vs_2_0",
         "memory(1,20): error X3502: 'main': input parameter 'p' missing semantics"},
        {"float4 main(float4 p : POSITION) { return p; }", "vs_2_0",
         "memory(1,8): error X3503: 'main': function return value missing semantics"},
    };
    for (const Row& r : rows) {
        Compiled c = Compile(r.src, r.profile, "main");
        EXPECT_TRUE(FAILED(c.hr)) << r.src;
        EXPECT_TRUE(c.code.empty());
        // Compares up to the first line break, so follow-up errors do not matter. Text without a
        // line break is compared whole.
        EXPECT_EQ(c.errors.substr(0, c.errors.find('\n')), r.want) << r.src;
    }
}

// Builds one program for each limit of ps_2_0 and expects a refusal that names the limit. The same
// four must then compile for ps_3_0, which shows that the limit and not the source caused the
// refusal.
TEST(HlslCompile, ShadersThatDoNotFitTheirProfileAreRefusedWithTheReason)
{
    // more arithmetic than ps_2_0's 64 slots, more live values than its 12 temporaries, more texture
    // reads than its 32 texture slots, more constants than its 32 registers
    std::string slots = "float4 main(float4 v : COLOR0) : COLOR { float4 r = v;\n";
    // Each statement depends on the one before and adds a constant of its own, so the 40
    // multiplications and 40 additions cannot be folded together.
    for (int i = 0; i < 40; ++i)
        slots += "r = r * v + " + std::to_string(i) + ".5;\n";
    slots += "return r; }";
    std::string temps = "float4 main(float4 v : COLOR0) : COLOR {\n";
    // The fourteen values differ in their factors, 2.5 to 15.5, so none can replace another, and
    // all of them are needed by the product in the return statement.
    for (int i = 0; i < 14; ++i)
        temps += "float4 t" + std::to_string(i) + " = v * " + std::to_string(i + 2) + ".5 + v.yzwx;\n";
    temps += "return t0";
    for (int i = 1; i < 14; ++i)
        temps += " * t" + std::to_string(i);
    temps += "; }";
    // The coordinate changes with i, which makes the 33 reads distinct, one more than the 32
    // allowed.
    std::string textures = "sampler2D S;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR { float4 r = 0;\n"
                           "for (int i = 0; i < 33; i++) r += tex2D(S, float2(i * 0.01, 0.5));\nreturn r; }";
    // A single element is read, but its index 39 lies beyond the 32 registers, so the highest
    // index counts and not the number of elements used.
    std::string constants = "float4 K[40];\nfloat4 main(float4 v : COLOR0) : COLOR { return v * K[39]; }";
    struct Row {
        // Refers to the strings built above, which must therefore stay alive and unchanged while
        // the rows are used.
        const std::string& src;
        const char* profile;
        const char* want;
    } rows[] = {
        {slots, "ps_2_0", "instruction slots, ps_2_0 has 64"},
        {temps, "ps_2_0", "temporary registers, ps_2_0 has 12"},
        {textures, "ps_2_0", "texture instruction slots, ps_2_0 has 32"},
        {constants, "ps_2_0", "maximum number of constant registers exceeded by 'K'"},
    };
    for (const Row& r : rows) {
        Compiled c = Compile(r.src, r.profile, "main");
        EXPECT_TRUE(FAILED(c.hr)) << r.want;
        // Looks for a part of the message only, so the number of slots or registers the compiler
        // arrived at is left open.
        EXPECT_NE(c.errors.find(r.want), std::string::npos) << c.errors;
    }
    // the same programs fit ps_3_0
    for (const std::string* src : {&slots, &temps, &textures, &constants})
        EXPECT_EQ(Compile(*src, "ps_3_0", "main").hr, D3D_OK) << Compile(*src, "ps_3_0", "main").errors;
}

// Covers the three outcomes for a loop whose count is unknown at compile time: a refusal because
// the profile has no suitable loop, a refusal because of nesting, length or a return inside, and a
// real loop instruction that is left by a comparison.
TEST(HlslCompile, LoopsOfRunTimeCountRunAsLoopsOrAreRefusedWithTheReason)
{
    const std::string loop = "float4 main(float4 v : TEXCOORD0, out float4 p : POSITION) : TEXCOORD0 { p = v; float4 r = 0;\n"
                             "for (int i = 0; i < v.x; i++) r += v;\nreturn r; }";
    std::string nested = "float4 main(float4 v : COLOR0) : COLOR { float4 r = 0;\n";
    for (int d = 0; d < 5; ++d)
        nested += "for (int i" + std::to_string(d) + " = 0; i" + std::to_string(d) + " < v.x; i" + std::to_string(d) + "++)\n";
    nested += "r += v;\nreturn r; }";
    const std::string ret = "float4 main(float4 v : COLOR0) : COLOR { float4 r = 0;\n"
                            "for (int i = 0; i < v.x; i++) { r += v; if (r.y > 2) return r; }\nreturn r; }";
    // The pass number enters the sine, so the passes differ. 300 exceeds the 255 passes of a loop
    // instruction, and the unrolled body exceeds the instruction slots, which leaves no way to
    // compile it.
    const std::string long300 = "float4 main(float4 v : COLOR0) : COLOR { float4 r = v;\n"
                                "for (int i = 0; i < 300; i++) r = r * 0.9 + sin(v + i);\nreturn r; }";
    // The variable is doubled instead of stepped by a fixed amount, so it cannot be taken from the
    // loop register; a plain rep loop is expected in place of loop aL.
    const std::string uncounted = "float4 main(float4 v : COLOR0) : COLOR { float4 r = 0;\n"
                                  "for (float x = 1; x < v.x; x *= 2) r += v;\nreturn r; }";
    struct Row {
        const std::string& src;
        const char* profile;
        const char* want; // null: compiles to the loop of `ops` left by break_comp, its count in i0
        std::vector<int> ops = {};
    } rows[] = {
        {loop, "vs_1_1", "memory(2,19): error X3511: unable to unroll loop: its condition is not known at compile time, and vs_1_1 has no loops"},
        {loop, "vs_2_0", "memory(2,19): error X3511: unable to unroll loop: its condition is not known at compile time, and vs_2_0 cannot leave a loop at run time (vs_3_0 can)"},
        {loop, "vs_3_0", nullptr, {27, 45, 29}},  // loop aL, break_comp, endloop
        {uncounted, "ps_3_0", nullptr, {38, 45, 39}}, // rep, break_comp, endrep
        {nested, "ps_3_0", "memory(6,1): error X5611: loops whose count is known only at run time are nested more than 4 deep, the limit of ps_3_0"},
        {long300, "ps_3_0", "memory(2,1): error X5609: the loop of 300 passes fits neither unrolled in the 512 instruction slots of ps_3_0 nor in the 255 passes of a loop"},
        {ret, "ps_3_0", "memory(2,54): error X3000: return inside a loop whose count is known only at run time is not supported"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.profile) + "\n" + r.src);
        Compiled c = Compile(r.src, r.profile, "main");
        if (r.want) {
            EXPECT_TRUE(FAILED(c.hr));
            EXPECT_EQ(c.errors.substr(0, c.errors.find('\n')), r.want);
            continue;
        }
        ASSERT_EQ(c.hr, D3D_OK) << c.errors;
        Vm::ShaderProgram prog;
        ASSERT_TRUE(Vm::DecodeShader(c.code.data(), c.code.size(), prog));
        // Collects the flow control opcodes in program order. Three codes of that range are left
        // out, so they do not affect the comparison with the expected lists.
        std::vector<int> ops;
        for (const Vm::Instruction& in : prog.code)
            if (in.op >= 27 && in.op <= 45 && in.op != 40 && in.op != 42 && in.op != 43)
                ops.push_back(in.op);
        EXPECT_EQ(ops, r.ops);
        // The count constant holds the maximum of 255 passes, because the real number is unknown.
        // The loop normally ends earlier, through break_comp.
        ASSERT_EQ(prog.defI.size(), 1u);
        EXPECT_EQ(prog.defI[0].second, (std::array<int, 4>{255, 0, 1, 0})); // passes, aL's start and step
    }
    // five nested loops fit when one of them has a known count
    std::string fits = nested;
    // Gives the outermost loop a fixed count of 2, which leaves four loops of unknown count,
    // exactly the limit. The replacement is padded to the same eight characters, so the rest of
    // the text keeps its columns.
    fits.replace(fits.find("i0 < v.x"), 8, "i0 < 2  ");
    EXPECT_EQ(Compile(fits, "ps_3_0", "main").hr, D3D_OK) << Compile(fits, "ps_3_0", "main").errors;
}

// Checks what the constant table says about a struct, an initialised vector and a bool, then runs
// the code with both values of the bool, and finally covers bools used outside an if condition.
TEST(HlslCompile, ConstantTableDescribesStructsDefaultsAndBoolRegisters)
{
    std::string src = R"(struct Light { float4 color; float3 dir; };
Light Sun;
float4 Tint = { 1, 0.5, 0.25, 1 };
bool UseTint;
float4 main(float4 n : TEXCOORD0, out float4 pos : POSITION) : COLOR0
{
    pos = n;
    float4 c = Sun.color * saturate(dot(n.xyz, Sun.dir));
    if (UseTint) c *= Tint;
    return c;
})";
    Compiled c = Compile(src, "vs_2_0", "main");
    ASSERT_EQ(c.hr, D3D_OK) << c.errors;
    ID3DXConstantTable* table = nullptr;
    ASSERT_EQ(D3DXGetShaderConstantTable(c.code.data(), &table), D3D_OK);
    D3DXCONSTANT_DESC d{};
    UINT one = 1;
    ASSERT_EQ(table->GetConstantDesc(table->GetConstantByName(nullptr, "Sun"), &d, &one), D3D_OK);
    EXPECT_EQ(d.Class, D3DXPC_STRUCT);
    EXPECT_EQ(d.StructMembers, 2u);
    // The float4 and the float3 take one register each.
    EXPECT_EQ(d.RegisterCount, 2u);
    ASSERT_EQ(table->GetConstantDesc(table->GetConstantByName(nullptr, "Tint"), &d, &one), D3D_OK);
    // Has to stop the test when null, because the next lines read four floats through the pointer.
    ASSERT_NE(d.DefaultValue, nullptr);
    const float* def = static_cast<const float*>(d.DefaultValue);
    EXPECT_EQ(std::vector<float>(def, def + 4), (std::vector<float>{1, 0.5f, 0.25f, 1}));
    ASSERT_EQ(table->GetConstantDesc(table->GetConstantByName(nullptr, "UseTint"), &d, &one), D3D_OK);
    EXPECT_EQ(d.RegisterSet, D3DXRS_BOOL);
    table->Release();
    // a static branch on the bool register, and on its negation: both values of the bool run through
    // the interpreter
    std::string negated = src;
    // The empty branch with an else keeps the meaning of the program while the condition is
    // inverted, so both versions must give the same results below. The 12 is the length of "if
    // (UseTint)".
    negated.replace(negated.find("if (UseTint)"), 12, "if (!UseTint) {} else");
    Compiled n = Compile(negated, "vs_2_0", "main");
    ASSERT_EQ(n.hr, D3D_OK) << n.errors;
    for (BOOL useTint : {FALSE, TRUE}) {
        for (const Compiled* code : {&c, &n}) {
            Vm::ShaderProgram prog;
            ASSERT_TRUE(Vm::DecodeShader(code->code.data(), code->code.size(), prog));
            float f[256][4] = {};
            int i4[16][4] = {};
            // Sets the first bool register, where UseTint is expected as the program's only bool,
            // and leaves the others 0.
            BOOL b[16] = {useTint};
            f[0][0] = f[0][1] = f[0][2] = f[0][3] = 2; // Sun.color (c0)
            f[1][0] = 1;                                // Sun.dir (c1)
            f[2][0] = 1, f[2][1] = 0.5f, f[2][2] = 0.25f, f[2][3] = 1; // Tint (c2)
            Vm::Constants consts;
            consts.Load(prog, f, 256, i4, b);
            Vm::Environment env;
            env.constants = &consts;
            Vm::State st{};
            // Only x is set, so dot(n.xyz, Sun.dir) is 0.5 * 1 = 0.5 and the untinted colour is 2
            // * 0.5 = 1 in each component.
            for (int l = 0; l < Vm::kLanes; ++l)
                st.v[0].v[0][l] = 0.5f;
            Vm::Execute(prog, env, st);
            // The second component is compared because Tint.y is 0.5 and halves the colour: 0.5
            // with the tint, 1 without. The first component would be 1 either way, since Tint.x is
            // 1.
            EXPECT_FLOAT_EQ(st.o[3].v[1][0], useTint ? 0.5f : 1.0f);
        }
    }
    // elsewhere a bool register cannot be read in vs_2_0; ps_2_0 keeps bools in float registers
    const char* arithmetic = "bool B;\nfloat4 main(float4 p : POSITION) : POSITION { return B ? p : -p; }";
    Compiled refused = Compile(arithmetic, "vs_2_0", "main");
    EXPECT_TRUE(FAILED(refused.hr));
    EXPECT_NE(refused.errors.find("'B': a bool constant of vs_2_0 is read only as the whole condition of an if"),
              std::string::npos)
        << refused.errors;
    // The same expression is accepted here, and the table must still report the declared type as
    // bool although the value is in a float register. Code that sets the constant needs both
    // facts.
    Compiled pixel = Compile("bool B;\nfloat4 main(float4 c : COLOR0) : COLOR { return B ? c : -c; }", "ps_2_0", "main");
    ASSERT_EQ(pixel.hr, D3D_OK) << pixel.errors;
    ID3DXConstantTable* pt = nullptr;
    ASSERT_EQ(D3DXGetShaderConstantTable(pixel.code.data(), &pt), D3D_OK);
    ASSERT_EQ(pt->GetConstantDesc(pt->GetConstantByName(nullptr, "B"), &d, &one), D3D_OK);
    EXPECT_EQ(d.RegisterSet, D3DXRS_FLOAT4);
    EXPECT_EQ(d.Type, D3DXPT_BOOL);
    pt->Release();
}

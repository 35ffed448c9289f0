// The HLSL front end: tokens, the syntax tree with the types the checker gives it, and the entry points
// of parsing and checking. Code generation (HlslCodegen.cpp) and the tests' reference evaluator both
// walk the checked tree.
#pragma once

#include "Platform/d3d9/toolchain/ShaderToolchain.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace Zint::D3D9::Hlsl {

struct Token {
    enum Kind { Ident, Number, String, Punct, End } kind;
    std::string text;
    std::string file;
    int line, col;
};

// Splits preprocessed text into tokens, following the preprocessor's "#line" markers.
bool Lex(std::string_view text, std::vector<Token>& out, ShaderDiagnostics& diag);

enum class Base : uint8_t { Void, Bool, Int, Float, Sampler, Texture, String, Struct };
enum class SamplerDim : uint8_t { Any, D1, D2, D3, Cube };

struct Type {
    Base base = Base::Void;
    uint8_t rows = 1, cols = 1; // vectors are 1 x n
    bool matrix = false, vector = false;
    bool rowMajor = false;
    SamplerDim dim = SamplerDim::Any;
    int structIndex = -1;
    int arraySize = 0; // 0: not an array

    int Components() const { return rows * cols; }
    bool Numeric() const { return base == Base::Bool || base == Base::Int || base == Base::Float; }
    bool Scalar() const { return Numeric() && !matrix && !vector && arraySize == 0; }
    bool IsArray() const { return arraySize > 0; }
    Type Element() const
    {
        Type t = *this;
        t.arraySize = 0;
        return t;
    }
    static Type Make(Base b, int n = 1)
    {
        Type t;
        t.base = b;
        t.cols = uint8_t(n);
        t.vector = n > 1;
        return t;
    }
    static Type Mat(Base b, int r, int c)
    {
        Type t;
        t.base = b;
        t.rows = uint8_t(r);
        t.cols = uint8_t(c);
        t.matrix = true;
        return t;
    }
};
bool SameType(const Type& a, const Type& b);

struct Expr;
struct Stmt;
using ExprPtr = std::unique_ptr<Expr>;
using StmtPtr = std::unique_ptr<Stmt>;

struct Expr {
    enum Kind {
        Literal,  // value[0..]
        Name,     // variable
        Member,   // struct member or swizzle of args[0]
        Index,    // args[0][args[1]]
        Call,     // user function or intrinsic
        Construct, // float4(...), also initializer lists { ... }
        Cast,     // (type) args[0]
        Unary,    // op: - + ! ~ ++ -- (prefix)
        Postfix,  // op: ++ --
        Binary,   // op: + - * / % < > <= >= == != && || & | ^ << >>
        Assign,   // op: = += -= *= /= %=
        Ternary,  // args[0] ? args[1] : args[2]
        Comma
    } kind;
    std::string op;   // operator text, name, member or function name
    std::string file;
    int line = 0, col = 0;
    std::vector<ExprPtr> args;
    std::array<float, 16> value{};
    // Filled by the checker:
    Type type;
    int variable = -1;   // Name: index into Unit::variables
    int function = -1;   // Call: index into Unit::functions, or -1 for an intrinsic
    int intrinsic = -1;  // Call: intrinsic number
    int member = -1;     // Member of a struct
    uint8_t swizzle[4] = {0, 1, 2, 3}; // Member as a swizzle (matrix swizzles give rows*4+column)
    int swizzleCount = 0;
    bool matrixSwizzle = false;
};

struct Stmt {
    enum Kind { Block, Decl, ExprS, If, For, While, Do, Return, Break, Continue, Discard, Empty } kind;
    std::string file;
    int line = 0, col = 0;
    std::vector<StmtPtr> body;     // Block
    std::vector<int> variables;    // Decl: declared locals (with their initialisers)
    ExprPtr expr, cond, step;      // ExprS/Return: expr; If/For/While/Do: cond; For: step
    StmtPtr init, then, otherwise; // For: init; If/For/While/Do: then (the body); If: otherwise
};

struct Variable {
    enum Storage { Uniform, Static, Local, Param } storage = Local;
    std::string name;
    Type type;
    std::string semantic;
    int explicitRegister = -1;
    bool in = true, out = false;
    bool isConst = false;
    ExprPtr init;
    std::string file;
    int line = 0, col = 0;
};

struct StructMember {
    std::string name;
    Type type;
    std::string semantic;
};

struct StructDef {
    std::string name;
    std::vector<StructMember> members;
};

struct Function {
    std::string name;
    Type result;
    std::string semantic;
    std::vector<int> params; // variables
    StmtPtr body;            // null for a prototype
    std::string file;
    int line = 0, col = 0;
};

struct Unit {
    std::vector<StructDef> structs;
    std::vector<Variable> variables;
    std::vector<int> globals; // uniform and static globals in declaration order
    std::vector<Function> functions;
};

// Parses preprocessed text into a unit. Errors carry file, line and column.
bool Parse(std::string_view text, Unit& unit, ShaderDiagnostics& diag);
// Resolves names, gives every expression its type and checks the operations. The entry's
// parameters and every function body are checked.
bool Check(Unit& unit, ShaderDiagnostics& diag);
// The function named `entry` (the last definition with a body), or -1.
int FindEntry(const Unit& unit, std::string_view entry);

// Intrinsics the checker knows, by name; their numbers are the index in this list.
enum Intrinsic {
    kAbs, kAll, kAny, kCeil, kClamp, kClip, kCos, kCross, kDdx, kDdy, kDegrees, kDistance, kDot, kExp, kExp2,
    kFloor, kFmod, kFrac, kLength, kLerp, kLit, kLog, kLog2, kLog10, kMax, kMin, kMul, kNormalize, kPow,
    kRadians, kReflect, kRound, kRsqrt, kSaturate, kSign, kSin, kSmoothstep, kSqrt, kStep, kTan, kTranspose,
    kTex1D, kTex2D, kTex2Dlod, kTex2Dproj, kTex2Dbias, kTex3D, kTexCUBE, kTexCUBElod, kSincos,
    kIntrinsicCount
};
const char* IntrinsicName(int intrinsic);
// "float4", "float4x4", a struct's name.
std::string TypeName(const Unit& unit, const Type& type);

} // namespace Zint::D3D9::Hlsl

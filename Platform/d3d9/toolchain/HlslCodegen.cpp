// HLSL code generation: the checked tree of the entry is evaluated at compile time as far as its values
// are known (functions inlined, loops unrolled, branches on known values taken), and what depends on
// inputs and constants becomes shader model 1 to 3 instructions on temporaries that are freed when the
// last value naming them goes. A loop whose condition is known only at run time becomes a `rep` left by
// `break_comp` (shader model 3), its changing values kept in fixed temporaries across the passes. Branches on run-time values are flattened into selects; a branch on a
// bool constant becomes a static if where the profile has bool registers. A break or continue inside a
// flattened branch stops only the places where that branch is taken: they keep the values they had there
// while the unrolled loop runs on for the others.
#include "Platform/d3d9/toolchain/HlslCodegen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace Zint::D3D9::Hlsl {

namespace {

// An operand's number stays symbolic while code is generated: a variable for FUniform, FSampler
// and FBool, a place in m_literals for FLiteral. Encode turns these into real registers after
// Finish has had the constants allocated, so nothing before that may read them as c# numbers.
enum File : uint8_t { FTemp, FInput, FTexture, FUniform, FLiteral, FSampler, FOut, FBool, FMisc, FAddr, FIntConst, FLoop, FNone };

// One register reference, as source or destination. SameVal relies on operator== to tell whether
// two values are the same, so a field added here must also be compared there, or two different
// registers would be merged as one.
struct Operand {
    File file = FNone;
    uint8_t outType = 0; // FOut: the register type
    int index = 0;       // temp, input, literal, output number; variable of FUniform/FSampler/FBool
    int offset = 0;      // FUniform: register offset inside the variable
    // Component i of the value is read from channel swz[i] of the register. Swizzles and splats
    // are made by changing these four numbers, so they cost no instruction.
    uint8_t swz[4] = {0, 1, 2, 3};
    bool neg = false;
    bool rel = false;     // + a0.x
    bool relLoop = false; // + aL
    bool operator==(const Operand& o) const
    {
        // The four swizzle entries are compared even where the value is shorter. Two operands that
        // differ in a channel nobody reads therefore count as different, which costs a move or
        // select but does not change a result.
        return file == o.file && outType == o.outType && index == o.index && offset == o.offset && neg == o.neg &&
               rel == o.rel && relLoop == o.relLoop && std::memcmp(swz, o.swz, 4) == 0;
    }
};

// One instruction before encoding. `control` goes into bits 16 and up of the opcode token: the
// comparison of `break_comp`, or the projected and biased forms of texld. texkill keeps the
// register it tests in `dest`, and Finish writes it from there.
struct Inst {
    WORD op = 0;
    uint8_t control = 0;
    bool sat = false;
    bool hasDest = true;
    Operand dest;
    uint8_t mask = 0xF;
    std::vector<Operand> src;
};

class TempPool;
// Temporaries held by values; returned to the pool with the last value that names them.
struct Lease {
    // A plain pointer, so the pool must outlive the values. Generator declares m_pool ahead of the
    // members that hold values, and members are destroyed in reverse order.
    TempPool* pool;
    std::vector<int> regs;
    ~Lease();
};

class TempPool {
public:
    // Hands out the lowest free register. The pool tracks 64, more than the 12 or 32 a profile
    // has, so that Finish can say how many the program would need. When the 64 are busy the high
    // mark already stands at 64, and the shared register 63 belongs to a program that Finish
    // refuses.
    int Take()
    {
        for (int i = 0; i < 64; ++i)
            if (!m_busy[size_t(i)]) {
                m_busy[size_t(i)] = true;
                m_high = std::max(m_high, i + 1);
                return i;
            }
        return 63;
    }
    // Frees the register for instructions emitted from here on. Those already emitted keep its
    // number, which holds because the value had its last reader before them. The high mark stays.
    void Give(int r) { m_busy[size_t(r)] = false; }
    int High() const { return m_high; }
    // Back to an earlier high mark, code emitted since then having been dropped.
    void Restore(int high)
    {
        m_high = high;
        // A register still leased by a living value counts even when it lies above the saved mark,
        // because code that is kept may name it.
        for (int i = 0; i < 64; ++i)
            if (m_busy[size_t(i)])
                m_high = std::max(m_high, i + 1);
    }

private:
    std::array<bool, 64> m_busy{};
    int m_high = 0;
};

// Runs when the last Val sharing the lease is gone. Copies, swizzles and negations of a value
// share its lease, so a register stays busy while one of them is still reachable, for example from
// m_env or a Snapshot.
Lease::~Lease()
{
    for (int r : regs)
        pool->Give(r);
}

// A value takes one of three forms: known at compile time (`konst`, numbers in k), in registers
// (`regs`), or an aggregate (`parts`). Copying it copies names of registers, not contents, so a
// temporary is not written again once its value is handed on: Store builds a new one. The
// exception is the homes of run-time loops, which Commit rewrites.
struct Val {
    Type type;
    bool konst = false;
    // Element (r, c) of a matrix is k[r * cols + c], so element (1, 2) of a 3x3 is k[5]. Ints and
    // bools are kept as floats too.
    std::array<float, 16> k{};  // row by row
    std::vector<Operand> regs;  // vector: one; matrix: rows, or columns when colRegs
    // When set, regs[c] holds column c and its channels are the rows. Code that pairs matrices
    // register by register has to bring them to rows first, see Rows.
    bool colRegs = false;
    std::vector<Val> parts;     // struct members, array elements
    std::shared_ptr<Lease> lease;
    // Filled in by Uniform for arrays; -1 means no constant array stands behind the value. Eval
    // uses the three numbers to address an element through a0.x or aL, which `parts` cannot do
    // since it needs a known index.
    int uniformVar = -1, uniformOffset = 0, elementRegs = 0; // uniform arrays, for run-time indices
};

// Tells whether two values have the same constant or name the same registers. Types are not
// compared: callers hold two values of one variable or of one converted type. The test looks at
// names, so equal contents in two different temporaries come out as different.
bool SameVal(const Val& a, const Val& b)
{
    if (a.konst != b.konst || a.parts.size() != b.parts.size() || a.regs.size() != b.regs.size() || a.colRegs != b.colRegs)
        return false;
    if (a.konst)
        return a.k == b.k;
    for (size_t i = 0; i < a.regs.size(); ++i)
        if (!(a.regs[i] == b.regs[i]))
            return false;
    for (size_t i = 0; i < a.parts.size(); ++i)
        if (!SameVal(a.parts[i], b.parts[i]))
            return false;
    return true;
}

// Thrown to leave the generator from any depth. Fail records a message before it; a few places
// throw it bare, and Run then reports a general message for the entry function.
struct Failure {};

// Usage codes of declarations.
bool ParseSemantic(std::string s, int& usage, int& index)
{
    // Semantics match without regard to case. `s` is a copy, so the caller's spelling survives for
    // the error messages.
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (s == "SV_TARGET")
        s = "COLOR";
    if (s == "SV_POSITION")
        s = "POSITION";
    // A numbered target keeps its number: SV_TARGET2 becomes COLOR2. The plain SV_TARGET was
    // already turned into COLOR above and does not reach this.
    if (s.rfind("SV_TARGET", 0) == 0)
        s = "COLOR" + s.substr(9);
    // Splits off trailing digits: TEXCOORD12 gives the name TEXCOORD and index 12, and a semantic
    // without digits gets index 0. So COLOR and COLOR0 mean the same.
    size_t d = s.size();
    while (d > 0 && std::isdigit(static_cast<unsigned char>(s[d - 1])))
        --d;
    index = d < s.size() ? std::atoi(s.c_str() + d) : 0;
    std::string name = s.substr(0, d);
    // The numbers up to 13 are the D3DDECLUSAGE codes that go into dcl tokens. 100 and 101 are not
    // declaration usages but private marks for the two pixel shader inputs that live in the misc
    // registers; Input tells them apart by `usage >= 100`.
    static const std::pair<const char*, int> usages[] = {
        {"POSITION", 0}, {"BLENDWEIGHT", 1}, {"BLENDINDICES", 2}, {"NORMAL", 3}, {"PSIZE", 4},
        {"TEXCOORD", 5}, {"TANGENT", 6},     {"BINORMAL", 7},     {"TESSFACTOR", 8}, {"POSITIONT", 9},
        {"COLOR", 10},   {"FOG", 11},         {"DEPTH", 12},       {"SAMPLE", 13},   {"VPOS", 100}, {"VFACE", 101}};
    for (const auto& [n, u] : usages)
        if (name == n) {
            usage = u;
            // An index of 16 or more is refused even for a known name, since a declaration has
            // four bits for it.
            return index < 16;
        }
    return false;
}

// The limits of one shader profile. Code generation asks it which instructions exist, and Finish
// checks the finished program against its counts.
struct Profile {
    bool vertex = true;
    int major = 2, minor = 0;
    int temps = 12;
    // Zero in textureSlots means that texture instructions count against `slots` like the rest;
    // Finish tests for that.
    int slots = 256, textureSlots = 0; // ps_2_0 counts texture instructions apart
    int floatConsts = 256;
    bool boolRegs = true;
    std::string name;
};

// Takes the version token apart. 0xFFFE0300 has the vertex mark 0xFFFE in its high word, major 3
// in the second byte and minor 0 in the lowest, and so becomes vs_3_0 with 32 temporaries, 512
// slots and 256 float constants.
Profile ProfileOf(DWORD version)
{
    Profile p;
    p.vertex = (version & 0xFFFF0000u) == 0xFFFE0000u;
    p.major = int((version >> 8) & 0xFF);
    p.minor = int(version & 0xFF);
    p.name = std::string(p.vertex ? "vs_" : "ps_") + std::to_string(p.major) + "_" + std::to_string(p.minor);
    if (p.vertex) {
        p.temps = p.major >= 3 ? 32 : 12;
        p.slots = p.major >= 3 ? 512 : p.major == 2 ? 256 : 128;
        p.floatConsts = p.major == 1 ? 96 : 256;
        p.boolRegs = p.major >= 2;
    } else {
        p.temps = p.major >= 3 ? 32 : 12;
        p.slots = p.major >= 3 ? 512 : 64;
        p.textureSlots = p.major >= 3 ? 0 : 32;
        p.floatConsts = p.major >= 3 ? 224 : 32;
        // Without bool registers, Uniform places a bool constant in a float register, and an if on
        // it is flattened like a branch on another run-time value.
        p.boolRegs = p.major >= 3;
    }
    return p;
}

// The values are the opcode numbers of the Direct3D 9 shader token format. Finish writes them into
// the instruction tokens unchanged, so they cannot be renumbered.
enum Op : WORD {
    oMov = 1, oAdd = 2, oSub = 3, oMad = 4, oMul = 5, oRcp = 6, oRsq = 7, oDp3 = 8, oDp4 = 9, oMin = 10, oMax = 11,
    oSlt = 12, oSge = 13, oExp = 14, oLog = 15, oLrp = 18, oFrc = 19, oDcl = 31, oPow = 32, oAbsOp = 35,
    oLoop = 27, oEndLoop = 29, oSinCos = 37, oRep = 38, oEndRep = 39, oIf = 40, oElse = 42, oEndIf = 43, oBreak = 44, oBreakC = 45, oMova = 46,
    oDefI = 48, oTexKill = 65, oTexLd = 66, oDef = 81, oCmp = 88,
    oDsx = 91, oDsy = 92, oTexLdl = 95
};

// Walks the statement tree like an interpreter: m_env maps variables to values, and an operation
// whose operands are known is folded, while the rest go through Emit into m_code. Run binds the
// parameters, executes the body, writes the outputs and has Finish encode the result. One object
// serves one entry and one profile.
class Generator {
public:
    Generator(const Unit& u, int entry, DWORD version, ShaderDiagnostics& diag, CompiledHlsl& out)
        : m_u(u), m_entry(entry), m_p(ProfileOf(version)), m_diag(diag), m_out(out)
    {
    }
    bool Run();

private:
    [[noreturn]] void Fail(const std::string& file, int line, int col, int code, const std::string& m)
    {
        // The first error stands. A failure met later, after something has already been reported,
        // does not replace its text or position.
        if (!m_diag.failed)
            m_diag.Error(file, line, col, code, m);
        throw Failure{};
    }
    [[noreturn]] void Fail(const Expr& e, int code, const std::string& m) { Fail(e.file, e.line, e.col, code, m); }
    [[noreturn]] void Fail(const Stmt& s, int code, const std::string& m) { Fail(s.file, s.line, s.col, code, m); }

    // values
    Val Konst(const Type& t, float v)
    {
        Val r;
        r.type = t;
        r.konst = true;
        // The 16 elements are filled whatever the shape, so the same constant can stand as an
        // operand of a vector or a matrix of type t.
        r.k.fill(v);
        return r;
    }
    Val Zero(const Type& t);
    Val NewTemp(const Type& t);
    Operand Lit(const float* v, int n);
    void NotBool(const Val& v); // refuses a bool register as an arithmetic source
    Operand Reg(const Val& v, int r = 0); // source operand of register r of a vector or matrix value
    Operand Component(const Val& v, int c); // one component, replicated
    Val Swizzle(const Val& v, const uint8_t* swz, int n);
    Val Convert(const Val& v, const Type& to, const Expr* at);
    Val Rows(const Val& m); // a matrix as row registers
    Val Uniform(int var, const Type& t, int offset);
    Val Input(const Type& t, const std::string& semantic, const Variable& where);

    // emission
    Inst& Emit(WORD op, const Operand& dest, uint8_t mask, std::initializer_list<Operand> src)
    {
        Inst i;
        i.op = op;
        i.dest = dest;
        i.mask = mask;
        i.src = src;
        // The reference returned points into m_code and holds until the next instruction is
        // pushed. Callers may set fields through it or add operands that emit nothing, but not
        // emit in between.
        m_code.push_back(std::move(i));
        return m_code.back();
    }
    static uint8_t MaskOf(int n) { return uint8_t((1u << n) - 1); }
    Operand TempOp(const Val& t, int r = 0) const
    {
        // Names register r of a value with the plain swizzle and no sign, as a destination needs
        // it.
        Operand o = t.regs[size_t(r)];
        for (int i = 0; i < 4; ++i)
            o.swz[i] = uint8_t(i);
        o.neg = false;
        return o;
    }
    // The componentwise operations. Fold computes them on known numbers and Map emits them, so an
    // operation added here needs a case in both, with the same result.
    enum class F { Add, Mul, Min, Max, Lt, Ge, Frc, Rcp, Rsq, Exp2, Log2, Abs, Pow, Sat, Mad, Lerp, Select, Mov, Floor };
    Val Map(F f, const Type& t, std::vector<Val> args);
    float Fold(F f, float a, float b, float c) const;
    Val Neg(const Val& v);
    Val Dot(const Val& a, const Val& b, int n);
    Val Mul(const Val& a, const Val& b, const Type& rt);
    Val Intrinsic(const Expr& e);
    Val Sample(const Expr& e, WORD op, uint8_t control, const Val& s, const Val& coord);
    Val Truncate(const Val& v);
    Val NotZero(const Val& v);
    Val Select(const Val& c, const Val& a, const Val& b);
    Val Trig(const Val& x, bool sine, const Expr& at);
    void Kill(const Val& v, int components);

    // evaluation
    Val Eval(const Expr& e);
    void Store(const Expr& lhs, const Val& v);
    Val Binary(const Expr& e, const std::string& op, const Val& a, const Val& b);
    Val CallUser(const Expr& e);
    Val Construct(const Type& t, const std::vector<Val>& args, const Expr& at);
    Val Initial(const Variable& v);
    void Exec(const Stmt& s);
    void ExecIf(const Stmt& s);
    void ExecLoop(const Stmt& s);
    void Merge(std::map<int, Val>& into, const std::map<int, Val>& a, const std::map<int, Val>& b, const Val* cond,
               size_t thenEnd);
    Val Global(int var);

    // output
    void WriteOutput(const Val& v, const std::string& semantic);
    void Outputs(const Val& result);
    bool Finish();
    DWORD Encode(const Operand& o, bool dest, uint8_t mask, bool sat, std::vector<DWORD>* extra);

    // The checked program is only read. The generator keeps a reference to it and to the
    // diagnostics and the output, so these must outlive it.
    const Unit& m_u;
    int m_entry;
    Profile m_p;
    ShaderDiagnostics& m_diag;
    CompiledHlsl& m_out;
    // Declared ahead of m_env, m_return, m_loops and the other members holding values: they are
    // destroyed first and give their registers back to a pool that still exists.
    TempPool m_pool;
    // Instructions in final order. Merge inserts into the middle of it, at the end of the then
    // side of a static branch, so an index kept from before may have to move along.
    std::vector<Inst> m_code;
    // The present value of each variable that has one, by variable number. An assignment replaces
    // the entry, so a saved copy of the map is a full picture of the variables at that point;
    // branches and loops work with such copies.
    std::map<int, Val> m_env;
    std::vector<std::array<float, 4>> m_literals;
    // The literal register being filled one scalar at a time, and how many of its components are
    // taken. With -1, or once four are taken, the next new scalar opens another register.
    int m_scalarLiteral = -1, m_scalarFill = 4;
    std::map<std::string, Operand> m_inputs; // by semantic
    std::vector<std::tuple<int, int, Operand, uint8_t>> m_inputDecls; // usage, index, register, mask
    std::vector<std::tuple<int, int, int, uint8_t>> m_outputDecls;    // vs_3_0: usage, index, o#, mask
    // Lets Outputs check at the end that the position, or a colour or depth, was written.
    std::set<std::pair<uint8_t, int>> m_written;                      // outputs written (type, index)
    // The key is the variable number times 1000 plus the element offset, so each element of a
    // sampler array gets its own declaration. Finish splits it again.
    std::map<int, int> m_samplerDims;                                  // sampler variable -> texture type
    std::set<int> m_usedVars;
    // function state
    Val m_return;
    // Set while the statements that follow must be skipped; Exec returns at once while one of them
    // stands. ExecIf and the loops clear the break and continue flags where their effect ends.
    bool m_returned = false, m_broke = false, m_continued = false;
    // One float of 0 or 1 per open flattened branch, so that "inside this branch" can be computed
    // by multiplying. CallUser starts the callee with an empty list.
    std::vector<Val> m_conditions; // conditions (0 or 1) of the flattened branches of this function
    // A discard in a callee must not hit places where the caller did not take the branch around
    // the call. CallUser adds the caller's conditions here and Kill multiplies them in.
    std::vector<Val> m_outer;      // those of the callers, for discard and clip
    Val m_done;                    // 1 where this function has returned in a flattened branch
    std::map<int, Val> m_outAtReturn; // out parameters as they were where it returned
    void ConditionalReturn(const Stmt& s);
    void OutParametersAtReturn(const Function& f);
    // A variable's value (one leaf of it) kept in fixed registers across the passes of a run-time loop.
    struct Home {
        // `leaf` numbers the scalars, vectors and matrices inside a variable in the order Leaves
        // visits them. A struct thus gets homes just for the members that change.
        int var = 0, leaf = 0;
        Val reg;
    };
    // A loop of this function: unrolled, with where its body has stopped through a flattened break or
    // continue; or run at run time (`real`), its changing values in homes.
    struct LoopStop {
        // m_conditions.size() when the loop began. Conditions from this index on belong to
        // branches inside the body; a break with none of them open is reached by the whole pass.
        size_t base = 0;            // the branch conditions outside the loop
        // Places that have broken are counted in `stopped` as well. After a pass `stopped` falls
        // back to `broken`, which lets the places that merely continued take part again.
        Val broken, stopped;        // 1 where it has broken; where this pass of the body has stopped
        std::map<int, Val> atBreak; // values where it broke
        std::map<int, Val> atContinue;
        // Taken when the loop starts. Values at a break are kept for these variables alone, since
        // those declared in the body are of no use after it.
        std::set<int> outside;      // variables that live on after the loop
        bool anyBreak = false, anyContinue = false;
        bool skipping = false;      // the flags only skip the rest of this pass of the body
        bool real = false;
        std::vector<Home> homes;
        // A break can leave with a value that the end of the body has put back, so comparing the
        // end of a pass with its beginning would miss that change. RealBreak notes such leaves
        // here and they get a home too.
        std::set<std::pair<int, int>> changedAtBreak; // leaves that differ where a break left
        std::map<int, std::vector<Val>> top;          // the leaves as the pass began
        bool left = false;                            // a break every place running the pass reaches
    };
    std::vector<LoopStop> m_loops;
    Val Running();                                // 1 where no loop of this function has stopped
    Val Reached();                                // 1 where the current statement runs
    void FlattenedStop(const Stmt& s, bool isBreak);
    // run-time loops
    struct Snapshot {
        // The code is remembered by its length alone, as a loop adds behind it. The branch
        // conditions, the call stack and m_outer are not kept: they stand as they were whenever a
        // loop drops its code.
        size_t code = 0;
        // The copies hold the leases of these values, so the registers they name stay reserved for
        // as long as the snapshot lives, even if the variables are reassigned meanwhile.
        std::map<int, Val> env;
        std::vector<std::array<float, 4>> literals;
        int scalarLiteral = -1, scalarFill = 4, high = 0;
        Val ret, done;
        std::map<int, Val> outAtReturn;
        std::vector<LoopStop> loops;
    };
    Snapshot Save() const;
    void Restore(const Snapshot& s);
    void RunTimeLoop(const Stmt& s);
    void RealBreak(LoopStop& loop);
    void BreakUnless(const Val& c);
    void Move(const Val& home, const Val& v);
    void Commit(const std::vector<Home>& homes, const std::vector<Val>& values);
    static void Leaves(Val& v, std::vector<Val*>& out);
    Val* LeafOf(Val& v, int leaf);
    // Counts across function calls because the nesting limit of the hardware applies to the
    // inlined program.
    int m_realDepth = 0;  // run-time loops open, callers' included
    std::vector<std::array<int, 4>> m_intLiterals; // defi values, i0 up
    int IntLiteral(const std::array<int, 4>& v);
    std::vector<Val> m_aL; // the counter aL holds in each open `loop` (the last is the innermost)
    int CountedLoop(const Stmt& s, int& start, int& step); // the counter of `for (i = S; ...; i += K)`, or -1
    std::vector<int> m_callStack;
    // Counts evaluated expressions over the whole run, including passes that are dropped later,
    // and so limits the time spent on nested loops.
    int m_steps = 0;
    const Expr* m_at = nullptr; // the expression being evaluated, for errors
    // Keeping the Val keeps its lease, so the register it names cannot be given to another value
    // while the cached index is compared by register name. It is reset where control flow joins or
    // splits, since a0 may then hold something else.
    std::unique_ptr<Val> m_a0;  // the index a0.x holds, while the straight code after its load runs,
    int m_a0Scale = 0;          // times the registers of an element
};

// A known zero of any shape, with parts for arrays and structs so that a member or element can be
// replaced on its own. It is also the starting value of variables without an initialiser, of out
// parameters and of a function result.
Val Generator::Zero(const Type& t)
{
    Val v;
    v.type = t;
    if (t.IsArray()) {
        for (int i = 0; i < t.arraySize; ++i)
            v.parts.push_back(Zero(t.Element()));
        return v;
    }
    if (t.base == Base::Struct) {
        for (const StructMember& m : m_u.structs[size_t(t.structIndex)].members)
            v.parts.push_back(Zero(m.type));
        return v;
    }
    v.konst = true;
    return v;
}

// Takes fresh registers, one for a vector and one per row for a matrix. Their contents are
// undefined until the caller has written the components it will read. The row-major flag describes
// the layout of constants and is dropped, as temporaries are held by rows.
Val Generator::NewTemp(const Type& t)
{
    Val v;
    v.type = t;
    v.type.rowMajor = false;
    v.lease = std::make_shared<Lease>();
    v.lease->pool = &m_pool;
    int n = t.matrix ? t.rows : 1;
    for (int i = 0; i < n; ++i) {
        int r = m_pool.Take();
        v.lease->regs.push_back(r);
        Operand o;
        o.file = FTemp;
        o.index = r;
        v.regs.push_back(o);
    }
    return v;
}

// Returns a source operand for literal values, sharing the registers of earlier literals where it
// can. Comparing bit patterns keeps 0 and -0 apart. Scalars are packed: after 1 and 2 the open
// register holds {1, 2, 0, 0}, and a further use of 2 reads it as .yyyy.
Operand Generator::Lit(const float* v, int n)
{
    bool same = true;
    for (int i = 1; i < n; ++i)
        same = same && std::memcmp(&v[i], &v[0], 4) == 0;
    Operand o;
    o.file = FLiteral;
    auto find = [&](float x, int& reg, int& comp) {
        // In the register still being filled, the components from m_scalarFill on do not count as
        // found. With {1, 2, 0, 0} and two taken, a search for 0 must not settle on z, because the
        // next new scalar is going to be stored there.
        for (size_t r = 0; r < m_literals.size(); ++r)
            for (int c = 0; c < 4; ++c)
                if (std::memcmp(&m_literals[r][size_t(c)], &x, 4) == 0 &&
                    (int(r) != m_scalarLiteral || c < m_scalarFill)) {
                    reg = int(r), comp = c;
                    return true;
                }
        return false;
    };
    if (same) {
        int reg, comp;
        if (!find(v[0], reg, comp)) {
            if (m_scalarLiteral < 0 || m_scalarFill == 4) {
                m_literals.push_back({0, 0, 0, 0});
                m_scalarLiteral = int(m_literals.size() - 1);
                m_scalarFill = 0;
            }
            reg = m_scalarLiteral;
            // Takes the next component. Earlier operands that point into this register stay right,
            // since filled components are not changed.
            comp = m_scalarFill++;
            m_literals[size_t(reg)][size_t(comp)] = v[0];
        }
        o.index = reg;
        for (int i = 0; i < 4; ++i)
            o.swz[i] = uint8_t(comp);
        return o;
    }
    // several values: components found in one register, else a register of their own
    for (size_t r = 0; r < m_literals.size(); ++r) {
        bool all = true;
        for (int i = 0; i < n && all; ++i) {
            bool hit = false;
            for (int c = 0; c < 4 && !hit; ++c)
                if (std::memcmp(&m_literals[r][size_t(c)], &v[i], 4) == 0 &&
                    (int(r) != m_scalarLiteral || c < m_scalarFill)) {
                    o.swz[i] = uint8_t(c);
                    hit = true;
                }
            all = hit;
        }
        if (all) {
            o.index = int(r);
            for (int i = n; i < 4; ++i)
                o.swz[i] = o.swz[n - 1];
            return o;
        }
    }
    std::array<float, 4> reg{};
    for (int i = 0; i < 4; ++i)
        reg[size_t(i)] = v[std::min(i, n - 1)];
    m_literals.push_back(reg);
    o.index = int(m_literals.size() - 1);
    return o;
}

// Bool registers can be read by `if` but not by arithmetic instructions. Reg and Component call
// this for each source, so the error appears where the constant is used; without a current
// expression it points at the declaration.
void Generator::NotBool(const Val& v)
{
    if (v.regs.empty() || v.regs[0].file != FBool)
        return;
    const Variable& b = m_u.variables[size_t(v.regs[0].index)];
    const Expr* at = m_at;
    Fail(at ? at->file : b.file, at ? at->line : b.line, at ? at->col : b.col, 4532,
         "'" + b.name + "': a bool constant of " + m_p.name +
             " is read only as the whole condition of an if (or its negation)");
}

// Register r of a value, ready as an instruction source: the row (or, with colRegs, the column) of
// a matrix, or r = 0 for a vector. Constants become a literal operand holding row r.
Operand Generator::Reg(const Val& v, int r)
{
    NotBool(v);
    if (v.konst) {
        int n = v.type.cols;
        return Lit(&v.k[size_t(r * v.type.cols)], std::max(1, n));
    }
    // Aggregates have no registers of their own. The bare failure lets Run report a general
    // message.
    if (v.regs.empty())
        throw Failure{};
    Operand o = v.regs[size_t(r)];
    // the components past the value's own are never read: keep a plain register plain, else repeat
    // the last component
    int n = v.colRegs ? v.type.rows : v.type.cols;
    bool plain = true;
    // A float2 in .xy stays .xyzw, while one held in .zw becomes .zwww. Either way the channels
    // past the value name something harmless, and a plain read keeps the plain swizzle.
    for (int i = 0; i < n; ++i)
        plain = plain && o.swz[i] == i;
    for (int i = n; i < 4; ++i)
        o.swz[i] = plain ? uint8_t(i) : o.swz[n - 1];
    return o;
}

// `c` counts row by row, as in k. For a matrix with 3 columns, c = 5 is row 1, column 2: channel 2
// of regs[1] when held by rows, channel 1 of regs[2] when held by columns. Callers need not know
// which layout they have.
Operand Generator::Component(const Val& v, int c)
{
    NotBool(v);
    if (v.konst)
        return Lit(&v.k[size_t(c)], 1);
    Operand o;
    if (v.type.matrix) {
        int r = c / v.type.cols, col = c % v.type.cols;
        o = v.colRegs ? v.regs[size_t(col)] : v.regs[size_t(r)];
        uint8_t s = v.colRegs ? o.swz[r] : o.swz[col];
        for (int i = 0; i < 4; ++i)
            o.swz[i] = s;
        return o;
    }
    o = v.regs[0];
    uint8_t s = o.swz[std::min(c, 3)];
    for (int i = 0; i < 4; ++i)
        o.swz[i] = s;
    return o;
}

// Chains the swizzles without emitting anything. If the value sits in channels {2, 3}, its
// component 1 is channel 3 of the register. The result shares the lease, so the register outlives
// the original value if need be.
Val Generator::Swizzle(const Val& v, const uint8_t* swz, int n)
{
    Val r;
    r.type = Type::Make(v.type.base, n);
    if (v.konst) {
        r.konst = true;
        for (int i = 0; i < n; ++i)
            r.k[size_t(i)] = v.k[swz[i]];
        return r;
    }
    r.lease = v.lease;
    Operand o = v.regs[0];
    for (int i = 0; i < n; ++i)
        o.swz[i] = v.regs[0].swz[swz[i]];
    for (int i = n; i < 4; ++i)
        o.swz[i] = o.swz[n - 1];
    r.regs = {o};
    return r;
}

// Transposes a column-held matrix into new row registers, one mov per element, so a 3x3 costs
// nine. Constants and matrices already held by rows come back as they are, which makes the call
// free for them.
Val Generator::Rows(const Val& m)
{
    if (!m.colRegs || m.konst)
        return m;
    Val t = NewTemp(m.type);
    for (int r = 0; r < m.type.rows; ++r)
        for (int c = 0; c < m.type.cols; ++c)
            Emit(oMov, TempOp(t, r), uint8_t(1u << c), {Component(m, r * m.type.cols + c)});
    return t;
}

// The compile-time twin of the instructions Map emits. Reciprocals of 0 give infinity as the
// shader instructions do, and square root depends on it: sqrt(0) is rcp(rsq(0)) = 1 / infinity =
// 0. Log, rsq and pow take the absolute value of a first, also like the instructions.
float Generator::Fold(F f, float a, float b, float c) const
{
    switch (f) {
    case F::Add: return a + b;
    case F::Mul: return a * b;
    case F::Min: return a < b ? a : b;
    case F::Max: return a > b ? a : b;
    case F::Lt: return a < b ? 1.0f : 0.0f;
    case F::Ge: return a >= b ? 1.0f : 0.0f;
    case F::Frc: return a - std::floor(a);
    case F::Floor: return std::floor(a);
    case F::Rcp: return a == 0 ? INFINITY : 1.0f / a;
    case F::Rsq: return a == 0 ? INFINITY : 1.0f / std::sqrt(std::fabs(a));
    case F::Exp2: return std::exp2(a);
    case F::Log2: return a == 0 ? -INFINITY : std::log2(std::fabs(a));
    case F::Abs: return std::fabs(a);
    case F::Pow: return std::pow(std::fabs(a), b);
    case F::Sat: return std::clamp(a, 0.0f, 1.0f);
    case F::Mad: return a * b + c;
    case F::Lerp: return a + (b - a) * c;
    case F::Select: return a != 0 ? b : c;
    case F::Mov: return a;
    }
    return 0;
}

// A componentwise operation over values of type t (already converted to it).
Val Generator::Map(F f, const Type& t, std::vector<Val> args)
{
    // When the arguments are all known the result is too and no instruction appears. Loop
    // counters, branch conditions and array indices stay known through this, and unrolling needs
    // that.
    bool allKonst = true;
    for (const Val& a : args)
        allKonst = allKonst && a.konst;
    int n = t.Components();
    if (allKonst) {
        Val r;
        r.type = t;
        r.konst = true;
        for (int i = 0; i < n; ++i)
            r.k[size_t(i)] = Fold(f, args[0].k[size_t(i)], args.size() > 1 ? args[1].k[size_t(i)] : 0,
                                  args.size() > 2 ? args[2].k[size_t(i)] : 0);
        return r;
    }
    // After this, register r of each argument holds row r, so the operations below can work
    // register by register.
    if (t.matrix)
        for (Val& a : args)
            a = Rows(a);
    const bool vs = m_p.vertex;
    const int regs = t.matrix ? t.rows : 1;
    const int width = t.matrix ? t.cols : n;
    const uint8_t mask = MaskOf(width);
    // For instructions that read a single component, such as rcp and pow: one instruction per
    // component, each writing one channel. A float3 reciprocal takes three.
    auto scalar = [&](WORD op) {
        Val r = NewTemp(t);
        for (int reg = 0; reg < regs; ++reg)
            for (int c = 0; c < width; ++c) {
                // The operands are collected before the instruction is pushed; `args` keeps the
                // leases, so the new temporary cannot be one of the sources.
                std::vector<Operand> src;
                for (const Val& a : args)
                    src.push_back(Component(a, reg * width + c));
                Inst& in = Emit(op, TempOp(r, reg), uint8_t(1u << c), {});
                in.src = src;
            }
        return r;
    };
    auto vec = [&](WORD op, bool sat = false) {
        Val r = NewTemp(t);
        for (int reg = 0; reg < regs; ++reg) {
            // Reg may add a literal but emits no instruction, so the reference stays valid while
            // the sources are appended.
            Inst& in = Emit(op, TempOp(r, reg), mask, {});
            in.sat = sat;
            for (const Val& a : args)
                in.src.push_back(Reg(a, reg));
        }
        return r;
    };
    switch (f) {
    case F::Add: return vec(oAdd);
    case F::Mul: return vec(oMul);
    case F::Min: return vec(oMin);
    case F::Max: return vec(oMax);
    case F::Mad: return vec(oMad);
    case F::Mov: return vec(oMov);
    case F::Sat: return vec(oMov, true);
    case F::Frc: return vec(oFrc);
    case F::Floor: {
        // x - frac(x). For -1.25, frac is 0.75 and the result -2, so it rounds down for negative
        // values too.
        Val fr = Map(F::Frc, t, {args[0]});
        return Map(F::Add, t, {args[0], Neg(fr)});
    }
    case F::Lt:
    case F::Ge:
        if (vs)
            return vec(f == F::Lt ? oSlt : oSge);
        {
            // pixel shaders compare through cmp on the difference
            Val d = Map(F::Add, t, {args[0], Neg(args[1])});
            // cmp takes its second source where the first is >= 0 and the third elsewhere. For 2 <
            // 3 the difference is -1, so the third source, `one` for Lt, is chosen; for equal
            // values the difference 0 selects `zero` for Lt and `one` for Ge.
            Val one = Konst(t, 1), zero = Konst(t, 0);
            Val r = NewTemp(t);
            for (int reg = 0; reg < regs; ++reg)
                Emit(oCmp, TempOp(r, reg), mask,
                     {Reg(d, reg), Reg(f == F::Ge ? one : zero, reg), Reg(f == F::Ge ? zero : one, reg)});
            return r;
        }
    case F::Abs:
        // vs_1_1 has no abs instruction; the larger of x and -x is the same.
        if (vs && m_p.major < 2)
            return Map(F::Max, t, {args[0], Neg(args[0])});
        return vec(oAbsOp);
    case F::Rcp: return scalar(oRcp);
    case F::Rsq: return scalar(oRsq);
    case F::Exp2: return scalar(oExp);
    case F::Log2: return scalar(oLog);
    case F::Pow:
        if (m_p.major < 2) { // exp2(b * log2(a))
            Val l = Map(F::Log2, t, {args[0]});
            return Map(F::Exp2, t, {Map(F::Mul, t, {l, args[1]})});
        }
        return scalar(oPow);
    case F::Lerp: // a + (b - a) * s
        if (m_p.major >= 2 || !vs) {
            // lrp computes s * (x - y) + y with the weight first, hence the reversed order of the
            // arguments: weight, b, a.
            Val r = NewTemp(t);
            for (int reg = 0; reg < regs; ++reg)
                Emit(oLrp, TempOp(r, reg), mask, {Reg(args[2], reg), Reg(args[1], reg), Reg(args[0], reg)});
            return r;
        }
        {
            Val d = Map(F::Add, t, {args[1], Neg(args[0])});
            // vs_1_1 lacks lrp, so the difference and a mad do the work: d * s + a.
            return Map(F::Mad, t, {d, args[2], args[0]});
        }
    case F::Select: // args[0] is 0 or 1
        if (!vs) {
            // With the condition negated, 1 becomes -1 and cmp picks its third source, args[1]; 0
            // passes the >= 0 test and picks args[2].
            Val r = NewTemp(t);
            for (int reg = 0; reg < regs; ++reg)
                Emit(oCmp, TempOp(r, reg), mask, {Reg(Neg(args[0]), reg), Reg(args[2], reg), Reg(args[1], reg)});
            return r;
        }
        // Vertex shaders have no cmp, so they blend with a weight of 0 or 1. This is why
        // conditions must be exactly 0 or 1 and not just non-zero.
        return Map(F::Lerp, t, {args[2], args[1], args[0]});
    }
    return args[0];
}

// Flips the sign on the operands, which costs no instruction, and works through the parts of an
// aggregate. Negating twice gives the original operands back.
Val Generator::Neg(const Val& v)
{
    Val r = v;
    if (v.konst) {
        for (float& x : r.k)
            x = -x;
        return r;
    }
    for (Operand& o : r.regs)
        o.neg = !o.neg;
    for (Val& p : r.parts)
        p = Neg(p);
    return r;
}

// Traced for -1.25: frac 0.75, floor -2, both tests 1, and 1 * 1 + -2 = -1. For -2 the fraction is
// 0, the second test gives 0 and the floor -2 stays. Positive values fail the first test and keep
// their floor.
Val Generator::Truncate(const Val& v)
{
    // toward zero: floor, plus one where a negative value had a fraction
    Type t = v.type;
    if (v.konst) {
        Val r = v;
        for (float& x : r.k)
            x = std::trunc(x);
        return r;
    }
    Val fr = Map(F::Frc, t, {v});
    Val fl = Map(F::Add, t, {v, Neg(fr)});
    Val neg = Map(F::Lt, t, {v, Konst(t, 0)});
    Val has = Map(F::Lt, t, {Konst(t, 0), fr});
    return Map(F::Mad, t, {neg, has, fl});
}

Val Generator::NotZero(const Val& v)
{
    Type t = v.type;
    t.base = Base::Bool;
    // A value of type bool is passed through without code, bool registers included.
    if (v.type.base == Base::Bool) {
        Val r = v;
        r.type = t;
        return r;
    }
    // 1 - (|x| <= 0)
    Val a = Map(F::Abs, t, {v});
    // Built as 0 < |x|, which yields the 0 or 1 that Select and the branch conditions need.
    return Map(F::Lt, t, {Konst(t, 0), a});
}

// Changes shape first and base type second. Shape changes are mostly a matter of renaming
// registers and swizzles; code is emitted only when elements have to move between registers. `at`
// is handed along for the recursive calls.
Val Generator::Convert(const Val& v, const Type& to, const Expr* at)
{
    if (SameType(v.type, to) && v.type.base == to.base)
        return v;
    if (to.base == Base::Struct || to.IsArray()) {
        // A scalar cast to a struct fills each leaf of it, converted to the type of that leaf.
        if (v.type.Scalar() && to.base == Base::Struct) { // (S)0
            Val r = Zero(to);
            std::function<void(Val&)> fill = [&](Val& p) {
                if (!p.parts.empty()) {
                    for (Val& q : p.parts)
                        fill(q);
                } else {
                    p = Convert(v, p.type, at);
                }
            };
            fill(r);
            return r;
        }
        Val r = v;
        r.type = to;
        return r;
    }
    if (!v.type.Numeric() || !to.Numeric()) {
        Val r = v;
        r.type = to;
        return r;
    }
    Val r = v;
    // shape
    if (v.type.Scalar() || v.type.Components() == 1) {
        // A single component spreads over the whole target. For a matrix each row names the same
        // replicated operand, so no instruction is needed.
        Type st = to;
        if (v.konst) {
            r.k.fill(v.k[0]);
        } else if (to.matrix) {
            Operand o = Component(v, 0);
            r.regs.assign(to.rows, o);
            r.colRegs = false;
        } else {
            r.regs = {Component(v, 0)};
        }
        r.type = st;
    } else if (to.matrix && v.type.matrix) {
        // Cuts the upper left corner out. The elements are renumbered because the row length
        // changes: from 4x4 to 3x3, element (1, 0) moves from k[4] to k[3].
        if (v.konst) {
            for (int i = 0; i < to.rows; ++i)
                for (int j = 0; j < to.cols; ++j)
                    r.k[size_t(i * to.cols + j)] = v.k[size_t(i * v.type.cols + j)];
        } else if (v.colRegs) {
            // Held by columns, the first to.cols registers stay; the rows cut off are channels
            // that are no longer read. Held by rows it is the other way round.
            r.regs.resize(to.cols);
        } else {
            r.regs.resize(to.rows);
        }
        r.type = to;
    } else if (to.matrix != v.type.matrix && !to.Scalar()) {
        // vector <-> matrix of as many components
        if (v.konst) {
            r.type = to;
        } else {
            // Vector and matrix lay their components out differently, so they are moved one at a
            // time in row order: component 3 of a float4 becomes element (1, 1) of a 2x2.
            Val t = NewTemp(to);
            int n = to.Components();
            for (int i = 0; i < n; ++i) {
                int reg = to.matrix ? i / to.cols : 0, c = to.matrix ? i % to.cols : i;
                Emit(oMov, TempOp(t, reg), uint8_t(1u << c), {Component(v, i)});
            }
            r = t;
        }
    } else if (to.Scalar() || !to.matrix) {
        // truncation of a vector (or the first element of a matrix)
        if (v.type.matrix) {
            if (v.konst) {
                r.type = to;
            } else {
                Val t = NewTemp(to);
                for (int i = 0; i < to.Components(); ++i)
                    Emit(oMov, TempOp(t), uint8_t(1u << i), {Component(v, i)});
                r = t;
            }
        }
        r.type = to;
    }
    r.type = to;
    r.type.rowMajor = false;
    // base
    if (to.base == Base::Int && v.type.base == Base::Float)
        r = Truncate(r);
    else if (to.base == Base::Bool && v.type.base != Base::Bool)
        r = NotZero(r);
    r.type = to;
    r.type.rowMajor = false;
    return r;
}

// Builds the value of a constant from its register offsets, without emitting code. For an array of
// 4-register matrices, element 2 starts at offset 8. The offsets must follow the same counting as
// ConstantRegisters, as the register of the variable itself is added later in Encode.
Val Generator::Uniform(int var, const Type& t, int offset)
{
    Val v;
    v.type = t;
    // Marks the variable as used, which Finish passes on in m_out.used before registers are
    // allocated.
    m_usedVars.insert(var);
    if (t.IsArray()) {
        Type e = t.Element();
        int per = ConstantRegisters(m_u, e);
        for (int i = 0; i < t.arraySize; ++i)
            v.parts.push_back(Uniform(var, e, offset + i * per));
        // Kept beside the parts so that an index known only at run time can still address the
        // registers.
        v.uniformVar = var;
        v.uniformOffset = offset;
        v.elementRegs = per;
        return v;
    }
    if (t.base == Base::Struct) {
        int at = offset;
        for (const StructMember& m : m_u.structs[size_t(t.structIndex)].members) {
            v.parts.push_back(Uniform(var, m.type, at));
            at += ConstantRegisters(m_u, m.type);
        }
        return v;
    }
    Operand o;
    o.index = var;
    o.offset = offset;
    if (t.base == Base::Sampler) {
        o.file = FSampler;
        v.regs = {o};
        return v;
    }
    // A lone bool gets a bool register where the profile has them, which allows a static if. Bool
    // vectors are placed in float registers.
    if (t.base == Base::Bool && m_p.boolRegs && t.Scalar()) {
        o.file = FBool;
        v.regs = {o};
        return v;
    }
    o.file = FUniform;
    if (t.matrix) {
        // Column-major is the default layout of constants, so a float4x3 takes three registers of
        // four rows each. Row-major ones take a register per row.
        v.colRegs = !t.rowMajor;
        int n = v.colRegs ? t.cols : t.rows;
        for (int i = 0; i < n; ++i) {
            o.offset = offset + i;
            v.regs.push_back(o);
        }
    } else {
        v.regs = {o};
    }
    return v;
}

// Binds an entry parameter to input registers and records the declarations Finish will write.
// Structs are taken apart, each member by its own semantic. The register chosen depends on the
// profile.
Val Generator::Input(const Type& t, const std::string& semantic, const Variable& where)
{
    if (t.base == Base::Struct) {
        Val v;
        v.type = t;
        for (const StructMember& m : m_u.structs[size_t(t.structIndex)].members) {
            if (m.semantic.empty())
                Fail(where.file, where.line, where.col, 3502,
                     "'" + m_u.functions[size_t(m_entry)].name + "': input parameter '" + m.name + "' missing semantics");
            v.parts.push_back(Input(m.type, m.semantic, where));
        }
        return v;
    }
    int usage, index;
    if (semantic.empty())
        Fail(where.file, where.line, where.col, 3502,
             "'" + m_u.functions[size_t(m_entry)].name + "': input parameter '" + where.name + "' missing semantics");
    if (!ParseSemantic(semantic, usage, index) || t.matrix || t.IsArray() || !t.Numeric())
        Fail(where.file, where.line, where.col, 4502, "invalid input semantic '" + semantic + "'");
    Val v;
    v.type = t;
    v.type.rowMajor = false;
    // The key is made of the parsed usage and index, so TEXCOORD and TEXCOORD0 both become "5:0"
    // and share a register instead of declaring the same input twice.
    std::string key = std::to_string(usage) + ":" + std::to_string(index);
    if (auto it = m_inputs.find(key); it != m_inputs.end()) {
        v.regs = {it->second};
        return v;
    }
    Operand o;
    const uint8_t mask = MaskOf(t.cols);
    if (m_p.vertex) {
        if (usage >= 100)
            Fail(where.file, where.line, where.col, 4502, "invalid vertex shader input semantic '" + semantic + "'");
        o.file = FInput;
        // Vertex inputs are numbered in the order they are met. The semantic is carried by the
        // dcl, not by the register number.
        o.index = int(m_inputDecls.size());
        if (o.index >= 16)
            Fail(where.file, where.line, where.col, 4502, "too many vertex shader inputs");
        m_inputDecls.emplace_back(usage, index, o, 0xF);
    } else if (usage == 100 || usage == 101) {
        if (m_p.major < 3)
            Fail(where.file, where.line, where.col, 4502, "'" + semantic + "' input needs ps_3_0");
        o.file = FMisc;
        // Misc register 0 is the pixel position, of which x and y are declared (mask 3), and
        // register 1 is the face sign in x alone (mask 1).
        o.index = usage - 100;
        m_inputDecls.emplace_back(usage, 0, o, usage == 100 ? 3 : 1);
    } else if (m_p.major < 3) {
        // Before shader model 3 the semantic fixes the register: COLOR1 is v1 and TEXCOORD3 is t3.
        // Other semantics have no register to come from.
        if (usage == 10 && index < 2) {
            o.file = FInput;
            o.index = index;
        } else if (usage == 5 && index < 8) {
            o.file = FTexture;
            o.index = index;
        } else {
            Fail(where.file, where.line, where.col, 4502, "invalid " + m_p.name + " input semantic '" + semantic + "'");
        }
        m_inputDecls.emplace_back(usage, index, o, mask);
    } else {
        if (usage != 10 && usage != 5 && usage != 11 && usage != 4 && usage != 3 && usage != 6 && usage != 7 && usage != 0)
            Fail(where.file, where.line, where.col, 4502, "invalid ps_3_0 input semantic '" + semantic + "'");
        // ps_3_0 has a single file of ten inputs, linked to the vertex shader by the declared
        // usage, so the number is free to choose.
        o.file = FInput;
        o.index = int(m_inputDecls.size());
        if (o.index >= 10)
            Fail(where.file, where.line, where.col, 4502, "too many pixel shader inputs");
        m_inputDecls.emplace_back(usage, index, o, mask);
    }
    m_inputs[key] = o;
    v.regs = {o};
    return v;
}

// Sums the products of the first n components into the x channel of a new temporary. dp3 and dp4
// cover three and four; two components take mul and mad, and one a mul alone.
Val Generator::Dot(const Val& a, const Val& b, int n)
{
    Type st = Type::Make(Base::Float);
    if (a.konst && b.konst) {
        float s = 0;
        for (int i = 0; i < n; ++i)
            s += a.k[size_t(i)] * b.k[size_t(i)];
        return Konst(st, s);
    }
    Val r = NewTemp(st);
    if (n == 3 || n == 4) {
        Emit(n == 3 ? oDp3 : oDp4, TempOp(r), 1, {Reg(a), Reg(b)});
        return r;
    }
    Emit(oMul, TempOp(r), 1, {Component(a, 0), Component(b, 0)});
    if (n == 2)
        Emit(oMad, TempOp(r), 1, {Component(a, 1), Component(b, 1), Reg(r)});
    return r;
}

// mul() of vectors and matrices
Val Generator::Mul(const Val& a, const Val& b, const Type& rt)
{
    const Type& ta = a.type;
    const Type& tb = b.type;
    // A scalar on either side scales the other, component by component.
    if (ta.Scalar() || tb.Scalar())
        return Map(F::Mul, rt, {Convert(a, rt, nullptr), Convert(b, rt, nullptr)});
    // Two vectors give their dot product over the shorter length.
    if (!ta.matrix && !tb.matrix)
        return Dot(a, b, std::min(ta.cols, tb.cols));
    if (a.konst && b.konst) {
        Val r;
        r.type = rt;
        r.konst = true;
        // A vector on the left counts as one row and on the right as one column. A float3 times a
        // 3x4 matrix has ar = 1, inner = 3 and bc = 4, and so yields four sums.
        int ar = ta.matrix ? ta.rows : 1, ac = ta.matrix ? ta.cols : ta.cols;
        int br = tb.matrix ? tb.rows : tb.cols, bc = tb.matrix ? tb.cols : 1;
        int inner = std::min(ac, br);
        for (int i = 0; i < ar; ++i)
            for (int j = 0; j < bc; ++j) {
                float s = 0;
                for (int q = 0; q < inner; ++q)
                    s += a.k[size_t(i * ac + q)] * b.k[size_t(q * (tb.matrix ? tb.cols : 1) + j)];
                r.k[size_t(i * bc + j)] = s;
            }
        return r;
    }
    // Picks the form that suits the layout. With columns in registers, result component j is one
    // dot product with column j, so a 4x4 takes four dp4. With rows in registers it is the sum of
    // v[q] times row q, a mul and then mads, and no transposing is needed.
    auto vecMat = [&](const Val& v, const Val& m, int n) -> Val { // v (n) times m (n x cols)
        Type vt = Type::Make(Base::Float, m.type.cols);
        Val r = NewTemp(vt);
        if (m.colRegs && !m.konst) {
            for (int j = 0; j < m.type.cols; ++j) {
                if (n == 3 || n == 4) {
                    Emit(n == 3 ? oDp3 : oDp4, TempOp(r), uint8_t(1u << j), {Reg(v), Reg(m, j)});
                } else {
                    Emit(oMul, TempOp(r), uint8_t(1u << j), {Component(v, 0), Component(m, j)});
                    for (int q = 1; q < n; ++q)
                        Emit(oMad, TempOp(r), uint8_t(1u << j), {Component(v, q), Component(m, q * m.type.cols + j), Reg(r)});
                }
            }
            return r;
        }
        Val rows = Rows(m);
        Emit(oMul, TempOp(r), MaskOf(m.type.cols), {Component(v, 0), Reg(rows, 0)});
        for (int q = 1; q < n; ++q)
            Emit(oMad, TempOp(r), MaskOf(m.type.cols), {Component(v, q), Reg(rows, q), Reg(r)});
        return r;
    };
    // The mirror of vecMat: rows in registers give one dot product per result component, columns
    // in registers a weighted sum.
    auto matVec = [&](const Val& m, const Val& v, int n) -> Val { // m (rows x n) times v (n)
        Type vt = Type::Make(Base::Float, m.type.rows);
        Val r = NewTemp(vt);
        if (!m.colRegs || m.konst) {
            for (int i = 0; i < m.type.rows; ++i) {
                Val row;
                if (m.konst) {
                    row = Konst(Type::Make(Base::Float, m.type.cols), 0);
                    for (int c = 0; c < m.type.cols; ++c)
                        row.k[size_t(c)] = m.k[size_t(i * m.type.cols + c)];
                } else {
                    row.type = Type::Make(Base::Float, m.type.cols);
                    row.regs = {m.regs[size_t(i)]};
                }
                if (n == 3 || n == 4) {
                    Emit(n == 3 ? oDp3 : oDp4, TempOp(r), uint8_t(1u << i), {Reg(row), Reg(v)});
                } else {
                    Emit(oMul, TempOp(r), uint8_t(1u << i), {Component(row, 0), Component(v, 0)});
                    for (int q = 1; q < n; ++q)
                        Emit(oMad, TempOp(r), uint8_t(1u << i), {Component(row, q), Component(v, q), Reg(r)});
                }
            }
            return r;
        }
        // columns in registers: the sum of v[j] times column j
        Emit(oMul, TempOp(r), MaskOf(m.type.rows), {Component(v, 0), Reg(m, 0)});
        for (int q = 1; q < n; ++q)
            Emit(oMad, TempOp(r), MaskOf(m.type.rows), {Component(v, q), Reg(m, q), Reg(r)});
        return r;
    };
    if (!ta.matrix) {
        // Sizes that do not match are cut to the smaller. A float3 times a 4x4 uses the upper
        // three rows, so the matrix is reduced to 3x4 and the result still has four components.
        int n = std::min<int>(ta.cols, tb.rows);
        Val m = b;
        if (tb.rows != n)
            m = Convert(b, Type::Mat(Base::Float, n, tb.cols), nullptr);
        return vecMat(a, m, n);
    }
    if (!tb.matrix) {
        int n = std::min<int>(ta.cols, tb.cols);
        Val m = a;
        if (ta.cols != n)
            m = Convert(a, Type::Mat(Base::Float, ta.rows, n), nullptr);
        return matVec(m, b, n);
    }
    // matrix times matrix: each row of a times b
    int n = std::min<int>(ta.cols, tb.rows);
    // Row i of the product is row i of `a` times `b`, so `a` is brought to rows once, before the
    // loop, and vecMat does the rest.
    Val ra = Rows(a);
    Val mb = tb.rows != n ? Convert(b, Type::Mat(Base::Float, n, tb.cols), nullptr) : b;
    Val r = NewTemp(rt);
    for (int i = 0; i < ta.rows; ++i) {
        Val row;
        if (ra.konst) {
            row = Konst(Type::Make(Base::Float, ta.cols), 0);
            for (int c = 0; c < ta.cols; ++c)
                row.k[size_t(c)] = ra.k[size_t(i * ta.cols + c)];
        } else {
            row.type = Type::Make(Base::Float, ta.cols);
            row.regs = {ra.regs[size_t(i)]};
        }
        Val p = vecMat(row, mb, n);
        Emit(oMov, TempOp(r, i), MaskOf(tb.cols), {Reg(p)});
    }
    return r;
}

// Chooses a where c is 1 and b where it is 0. A known condition returns one side without code, and
// so do equal sides. Aggregates go part by part, so members that a branch left alone cost nothing.
Val Generator::Select(const Val& c, const Val& a, const Val& b)
{
    if (c.konst && c.type.Components() == 1)
        return c.k[0] != 0 ? a : b;
    if (!a.parts.empty()) {
        Val r = a;
        for (size_t i = 0; i < a.parts.size(); ++i)
            r.parts[i] = Select(c, a.parts[i], b.parts[i]);
        return r;
    }
    if (SameVal(a, b))
        return a;
    Type t = a.type;
    t.rowMajor = false;
    Val cc = Convert(c, Type{t.base == Base::Bool ? Base::Bool : t.base, t.rows, t.cols, t.matrix, t.vector}, nullptr);
    cc.type.base = t.base;
    return Map(F::Select, t, {cc, a, b});
}

// texkill drops the pixel where a tested component is negative. Multiplying by the 0 or 1 of each
// enclosing condition makes the value zero where this statement is not reached: discard passes -1,
// which stays -1 in a taken branch and becomes 0 elsewhere.
void Generator::Kill(const Val& v, int components)
{
    if (m_p.vertex)
        throw Failure{};
    Val x = v;
    Type ft = Type::Make(Base::Float);
    auto only = [&](const Val& c) { x = Map(F::Mul, x.type, {x, Convert(c, x.type, nullptr)}); };
    for (const Val& c : m_outer) // only where the branches are taken and nothing has returned
        only(c);
    for (const Val& c : m_conditions)
        only(c);
    only(Map(F::Add, ft, {Konst(ft, 1), Neg(m_done)}));
    only(Running());
    if (x.konst) {
        // A known value with no negative component can kill nothing, so no instruction is written
        // for it.
        bool any = false;
        for (int i = 0; i < components; ++i)
            any = any || x.k[size_t(i)] < 0;
        if (!any)
            return;
    }
    // Copied into a temporary first because the instruction names its register as a destination
    // and cannot take a constant, a swizzle or a sign.
    Val t = Map(F::Mov, x.type, {x});
    Emit(oTexKill, TempOp(t), MaskOf(components), {});
}

Val Generator::Sample(const Expr& e, WORD op, uint8_t control, const Val& s, const Val& coord)
{
    if (m_p.vertex && (m_p.major < 3 || op != oTexLdl))
        Fail(e, 4532, "'" + e.op + "': texture sampling is not available in " + m_p.name +
                          (m_p.major >= 3 ? " (use tex2Dlod)" : ""));
    if (!m_p.vertex && op == oTexLdl && m_p.major < 3)
        Fail(e, 4532, "'" + e.op + "' needs ps_3_0");
    if (s.regs.empty() || s.regs[0].file != FSampler)
        Fail(e, 3017, "'" + e.op + "': sampler must be a global sampler");
    // 2, 3 and 4 are the sampler type codes for 2D, cube and volume textures. Finish shifts them
    // into the dcl token. The intrinsic decides where the declared sampler type does not say.
    int dim = 2;
    const Type& st = m_u.variables[size_t(s.regs[0].index)].type;
    if (st.dim == SamplerDim::Cube || e.intrinsic == kTexCUBE || e.intrinsic == kTexCUBElod)
        dim = 3;
    else if (st.dim == SamplerDim::D3 || e.intrinsic == kTex3D)
        dim = 4;
    // Variable 7, element 2 becomes 7002, which Finish divides by 1000 to get both back.
    int samplerReg = s.regs[0].index * 1000 + s.regs[0].offset;
    m_samplerDims[samplerReg] = dim;
    Type c4 = Type::Make(Base::Float, 4);
    Val cv = coord.type.Scalar() ? Convert(coord, c4, &e) : coord;
    Val r = NewTemp(c4);
    Inst& in = Emit(op, TempOp(r), 0xF, {Reg(cv), s.regs[0]});
    in.control = control;
    return r;
}

// Evaluates the arguments and builds the function out of Map, Dot and the other helpers. As these
// fold known values, an intrinsic of constants is itself a constant. Most arguments are first
// converted to the result type so that the shapes agree.
Val Generator::Intrinsic(const Expr& e)
{
    std::vector<Val> a;
    // The second and third arguments of sincos are targets, not inputs; its case below evaluates
    // the first one by itself.
    if (e.intrinsic != kSincos)
        for (const auto& x : e.args)
            a.push_back(Eval(*x));
    const Type& t = e.type;
    auto conv = [&](size_t i, const Type& to) { return Convert(a[i], to, e.args[i].get()); };
    auto floatOf = [](Type x) {
        x.base = Base::Float;
        x.rowMajor = false;
        return x;
    };
    auto unary = [&](F f) { return Map(f, t, {conv(0, t)}); };
    const float kPi = 3.14159265358979f;
    switch (e.intrinsic) {
    case kAbs: return unary(F::Abs);
    case kSaturate: return unary(F::Sat);
    case kFrac: return unary(F::Frc);
    case kFloor: return unary(F::Floor);
    // -floor(-x): for 1.25, floor(-1.25) is -2 and the result 2.
    case kCeil: return Neg(Map(F::Floor, t, {Neg(conv(0, t))}));
    // floor(x + 0.5), so halves go up: 2.5 gives 3 and -2.5 gives -2.
    case kRound: return Map(F::Floor, t, {Map(F::Add, t, {conv(0, t), Konst(t, 0.5f)})});
    case kRsqrt: return unary(F::Rsq);
    // Reciprocal of the reciprocal root. For 0 the inner step is infinity and the outer one brings
    // it back to 0.
    case kSqrt: return Map(F::Rcp, t, {Map(F::Rsq, t, {conv(0, t)})});
    case kExp2: return unary(F::Exp2);
    case kLog2: return unary(F::Log2);
    // Shader instructions work in base 2, so x is multiplied by log2(e). The two logarithms below
    // scale the base 2 result by ln(2) and log10(2) in the same way.
    case kExp: return Map(F::Exp2, t, {Map(F::Mul, t, {conv(0, t), Konst(t, 1.44269504f)})});
    case kLog: return Map(F::Mul, t, {Map(F::Log2, t, {conv(0, t)}), Konst(t, 0.693147181f)});
    case kLog10: return Map(F::Mul, t, {Map(F::Log2, t, {conv(0, t)}), Konst(t, 0.301029996f)});
    case kDegrees: return Map(F::Mul, t, {conv(0, t), Konst(t, 180.0f / kPi)});
    case kRadians: return Map(F::Mul, t, {conv(0, t), Konst(t, kPi / 180.0f)});
    case kSign: {
        Val x = conv(0, floatOf(t));
        // (0 < x) - (x < 0), which is 1, 0 or -1.
        return Map(F::Add, t, {Map(F::Lt, t, {Konst(t, 0), x}), Neg(Map(F::Lt, t, {x, Konst(t, 0)}))});
    }
    case kMin: return Map(F::Min, t, {conv(0, t), conv(1, t)});
    case kMax: return Map(F::Max, t, {conv(0, t), conv(1, t)});
    case kPow: return Map(F::Pow, t, {conv(0, t), conv(1, t)});
    // step(a, x) asks whether x >= a, so the arguments change places.
    case kStep: return Map(F::Ge, t, {conv(1, t), conv(0, t)});
    // The upper bound is applied last and wins if the bounds are the wrong way round.
    case kClamp: return Map(F::Min, t, {Map(F::Max, t, {conv(0, t), conv(1, t)}), conv(2, t)});
    case kLerp: return Map(F::Lerp, t, {conv(0, t), conv(1, t), conv(2, t)});
    case kSmoothstep: {
        // s = saturate((x - lo) / (hi - lo)), then s * s * (3 - 2s). Halfway, s = 0.5 gives 0.25 *
        // 2 = 0.5.
        Val lo = conv(0, t), hi = conv(1, t), x = conv(2, t);
        Val d = Map(F::Rcp, t, {Map(F::Add, t, {hi, Neg(lo)})});
        Val s = Map(F::Sat, t, {Map(F::Mul, t, {Map(F::Add, t, {x, Neg(lo)}), d})});
        Val w = Map(F::Mad, t, {s, Konst(t, -2), Konst(t, 3)});
        return Map(F::Mul, t, {Map(F::Mul, t, {s, s}), w});
    }
    case kFmod: {
        // The fraction of |x / y| with the sign of the quotient, times y. For -5.5 and 2 the
        // quotient is -2.75, its signed fraction -0.75 and the result -1.5; for 5.5 and -2 it is
        // 1.5. The result follows the sign of x.
        Val x = conv(0, t), y = conv(1, t);
        Val q = Map(F::Mul, t, {x, Map(F::Rcp, t, {y})});
        Val f = Map(F::Frc, t, {Map(F::Abs, t, {q})});
        Val s = Select(Map(F::Lt, t, {q, Konst(t, 0)}), Neg(f), f);
        return Map(F::Mul, t, {s, y});
    }
    case kSin:
    case kCos: return Trig(conv(0, t), e.intrinsic == kSin, e);
    case kTan: {
        Val x = conv(0, t);
        return Map(F::Mul, t, {Trig(x, true, e), Map(F::Rcp, t, {Trig(x, false, e)})});
    }
    case kDot: {
        int n = std::min(a[0].type.cols, a[1].type.cols);
        Type vt = Type::Make(Base::Float, n);
        return Dot(conv(0, vt), conv(1, vt), n);
    }
    case kLength: {
        int n = a[0].type.cols;
        Val x = conv(0, Type::Make(Base::Float, n));
        Val d = Dot(x, x, n);
        // The length is the root of the dot product, again as rcp of rsq, so a zero vector has
        // length 0.
        return Map(F::Rcp, d.type, {Map(F::Rsq, d.type, {d})});
    }
    case kDistance: {
        int n = std::min(a[0].type.cols, a[1].type.cols);
        Type vt = Type::Make(Base::Float, n);
        Val x = Map(F::Add, vt, {conv(0, vt), Neg(conv(1, vt))});
        Val d = Dot(x, x, n);
        return Map(F::Rcp, d.type, {Map(F::Rsq, d.type, {d})});
    }
    case kNormalize: {
        int n = t.cols;
        Val x = conv(0, t);
        Val d = Dot(x, x, n);
        return Map(F::Mul, t, {x, Convert(Map(F::Rsq, d.type, {d}), t, nullptr)});
    }
    case kReflect: { // i - 2 dot(n, i) n
        Val i = conv(0, t), n = conv(1, t);
        Val d = Dot(n, i, t.cols);
        Val s = Map(F::Mul, t, {Convert(d, t, nullptr), Konst(t, -2)});
        return Map(F::Mad, t, {s, n, i});
    }
    case kCross: {
        Val x = a[0], y = a[1];
        // With these orders the x component is x.y * y.z - x.z * y.y, the mul giving the first
        // product and the mad subtracting the second. No temporary is needed for the swizzles.
        static const uint8_t yzx[3] = {1, 2, 0}, zxy[3] = {2, 0, 1};
        Val p = Map(F::Mul, t, {Swizzle(x, yzx, 3), Swizzle(y, zxy, 3)});
        return Map(F::Mad, t, {Swizzle(x, zxy, 3), Neg(Swizzle(y, yzx, 3)), p});
    }
    case kLit: { // (1, max(n.l, 0), n.l < 0 || n.h < 0 ? 0 : pow(n.h, m), 1)
        Type s = Type::Make(Base::Float);
        Val nl = conv(0, s), nh = conv(1, s), m = conv(2, s);
        Val diffuse = Map(F::Max, s, {nl, Konst(s, 0)});
        Val ok = Map(F::Mul, s, {Map(F::Ge, s, {nl, Konst(s, 0)}), Map(F::Ge, s, {nh, Konst(s, 0)})});
        Val specular = Map(F::Mul, s, {ok, Map(F::Pow, s, {Map(F::Max, s, {nh, Konst(s, 0)}), m})});
        return Construct(t, {Konst(s, 1), diffuse, specular, Konst(s, 1)}, e);
    }
    case kAll:
    case kAny: {
        Type at = a[0].type;
        // Each component is brought to 0 or 1; `all` is then their product and `any` their
        // maximum. A float4 takes three further instructions for that.
        Val b = NotZero(a[0]);
        Type s = Type::Make(Base::Float);
        if (b.konst) {
            float r = e.intrinsic == kAll ? 1.0f : 0.0f;
            for (int i = 0; i < at.Components(); ++i)
                r = e.intrinsic == kAll ? (r != 0 && b.k[size_t(i)] != 0 ? 1.0f : 0.0f) : (r != 0 || b.k[size_t(i)] != 0 ? 1.0f : 0.0f);
            return Konst(Type::Make(Base::Bool), r);
        }
        Val r;
        for (int i = 0; i < at.Components(); ++i) {
            Val c;
            c.type = s;
            c.lease = b.lease;
            c.regs = {Component(b, i)};
            r = i == 0 ? c : Map(e.intrinsic == kAll ? F::Mul : F::Max, s, {r, c});
        }
        r.type.base = Base::Bool;
        return r;
    }
    case kClip: {
        if (m_p.vertex)
            Fail(e, 4532, "'clip' is only available in pixel shaders");
        Type ft = floatOf(a[0].type);
        if (ft.matrix)
            Fail(e, 4532, "'clip' of a matrix is not supported");
        Kill(conv(0, ft), ft.Components());
        // The call has no value to give; a zero of the default type stands in so that Eval can
        // return something.
        return Zero(Type{});
    }
    case kMul: return Mul(a[0], a[1], t);
    case kTranspose: {
        Val m = Rows(a[0]);
        Val r;
        if (m.konst) {
            r = Konst(t, 0);
            for (int i = 0; i < t.rows; ++i)
                for (int j = 0; j < t.cols; ++j)
                    r.k[size_t(i * t.cols + j)] = m.k[size_t(j * a[0].type.cols + i)];
            return r;
        }
        r = m;
        r.type = t;
        // No element moves: the registers that hold the rows are declared to be columns of the
        // result. That is why Rows comes first, as a matrix held by columns would otherwise be
        // read wrongly.
        r.colRegs = true; // the rows of a are the columns of its transpose
        return r;
    }
    case kDdx:
    case kDdy:
        if (m_p.vertex || m_p.major < 3)
            Fail(e, 4532, "'" + e.op + "' needs ps_3_0");
        {
            Val x = conv(0, floatOf(t));
            // A value known at compile time is the same in neighbouring pixels, so its derivative
            // is zero.
            if (x.konst)
                return Konst(t, 0);
            Val r = NewTemp(t);
            Emit(e.intrinsic == kDdx ? oDsx : oDsy, TempOp(r), MaskOf(t.cols), {Reg(x)});
            return r;
        }
    case kTex1D:
    case kTex2D:
    case kTex3D:
    case kTexCUBE: return Sample(e, m_p.vertex ? oTexLdl : oTexLd, 0, a[0], a[1]);
    case kTex2Dproj: return Sample(e, oTexLd, 1, a[0], a[1]);
    case kTex2Dbias: return Sample(e, oTexLd, 2, a[0], a[1]);
    case kTex2Dlod:
    case kTexCUBElod: return Sample(e, oTexLdl, 0, a[0], a[1]);
    case kSincos: {
        // `x` keeps its own registers while the results are stored. If the first target is the
        // variable the angle came from, the cosine is still taken of the old value.
        Val x = Eval(*e.args[0]);
        Type ft = floatOf(x.type);
        x = Convert(x, ft, e.args[0].get());
        Store(*e.args[1], Trig(x, true, e));
        Store(*e.args[2], Trig(x, false, e));
        return Zero(Type{});
    }
    }
    Fail(e, 4532, "'" + e.op + "' is not supported");
}

// sin or cos through sincos, the argument first brought into [-pi, pi]
Val Generator::Trig(const Val& x, bool sine, const Expr& at)
{
    const float kPi = 3.14159265358979f;
    const Type& t = x.type;
    if (x.konst) {
        Val r = x;
        for (float& v : r.k)
            v = sine ? std::sin(v) : std::cos(v);
        return r;
    }
    if (m_p.vertex && m_p.major < 2)
        Fail(at, 4532, "'" + at.op + "' is not available in vs_1_1");
    // frac(x / 2pi + 0.5) * 2pi - pi
    Val w = Map(F::Mad, t, {x, Konst(t, 1.0f / (2 * kPi)), Konst(t, 0.5f)});
    w = Map(F::Frc, t, {w});
    w = Map(F::Mad, t, {w, Konst(t, 2 * kPi), Konst(t, -kPi)});
    Val r = NewTemp(t);
    for (int c = 0; c < t.Components(); ++c) {
        // sincos takes one angle and writes the cosine to x and the sine to y, so each component
        // needs an instruction and a temporary of its own, from which the wanted half is moved to
        // the result.
        Val tmp = NewTemp(Type::Make(Base::Float, 2));
        Inst& in = Emit(oSinCos, TempOp(tmp), 3, {Component(w, c)});
        if (m_p.major < 3) { // the series constants shader model 2 takes
            const float c1[4] = {-1.5500992e-006f, -2.1701389e-005f, 0.0026041667f, 0.00026041668f};
            const float c2[4] = {-0.020833334f, -0.125f, 1.0f, 0.5f};
            in.src.push_back(Lit(c1, 4));
            in.src.push_back(Lit(c2, 4));
        }
        Emit(oMov, TempOp(r, t.matrix ? c / t.cols : 0), uint8_t(1u << (t.matrix ? c % t.cols : c)),
             {Component(tmp, sine ? 1 : 0)});
    }
    return r;
}

// Builds a vector or matrix from the components of the arguments, taken in order. Known arguments
// give a constant. Otherwise neighbouring components are moved together as far as they fit into
// one destination register.
Val Generator::Construct(const Type& t, const std::vector<Val>& args, const Expr& at)
{
    bool allKonst = true;
    int n = 0;
    for (const Val& a : args) {
        allKonst = allKonst && a.konst;
        n += a.type.Components();
    }
    // One argument of one component spreads over the target, as in a cast.
    if (args.size() == 1 && n == 1)
        return Convert(args[0], t, &at);
    Type ft = t;
    ft.rowMajor = false;
    if (allKonst) {
        // `p` runs through the target's elements row by row while `i` runs through each argument.
        // The base type is converted element by element because the arguments may differ in it.
        Val r = Konst(ft, 0);
        int p = 0;
        for (const Val& a : args)
            for (int i = 0; i < a.type.Components(); ++i)
                r.k[size_t(p++)] = a.type.base != Base::Bool && t.base == Base::Bool ? (a.k[size_t(i)] != 0 ? 1.0f : 0.0f)
                                   : t.base == Base::Int && a.type.base == Base::Float ? std::trunc(a.k[size_t(i)])
                                                                                     : a.k[size_t(i)];
        return r;
    }
    // a single vector argument as it is
    if (args.size() == 1 && !t.matrix && !args[0].type.matrix)
        return Convert(args[0], t, &at);
    Val r = NewTemp(ft);
    int cols = t.matrix ? t.cols : t.Components();
    int p = 0;
    for (const Val& a0 : args) {
        Type at2 = a0.type;
        at2.base = t.base;
        Val a = Convert(a0, at2, &at);
        int m = a.type.Components();
        int i = 0;
        while (i < m) {
            // In float4(a, b) with two float2, b starts at p = 2: column 2, a run of 2, and the
            // mask ((1 << 2) - 1) << 2 = 12, which is zw.
            int row = p / cols, col = p % cols;
            int run = std::min(m - i, cols - col);
            // Elements of a matrix may lie in different registers, so they go one at a time
            // through Component.
            if (a.type.matrix)
                run = 1;
            Operand src;
            if (a.konst) {
                src = Lit(&a.k[size_t(i)], run);
                // place the literal's components at the destination's columns
                Operand placed = src;
                for (int q = 0; q < run; ++q)
                    placed.swz[col + q] = src.swz[q];
                src = placed;
            } else if (a.type.matrix) {
                src = Component(a, i);
            } else {
                Operand base = a.regs[0];
                src = base;
                // The swizzle is indexed by destination channel, so the source channels are
                // entered at the column where the run begins. `base` keeps the original order,
                // because the entries being written may be read again in this loop.
                for (int q = 0; q < run; ++q)
                    src.swz[col + q] = base.swz[i + q];
            }
            uint8_t mask = uint8_t(((1u << run) - 1) << col);
            Emit(oMov, TempOp(r, row), mask, {src});
            i += run;
            p += run;
        }
    }
    return r;
}

Val Generator::Global(int var)
{
    // A value in m_env goes first: it is either an assignment or a static whose initialiser has
    // already been evaluated.
    if (auto it = m_env.find(var); it != m_env.end())
        return it->second;
    const Variable& v = m_u.variables[size_t(var)];
    if (v.storage == Variable::Uniform)
        return Uniform(var, v.type, 0);
    // a static global: its initialiser, evaluated once
    Val init = Initial(v);
    m_env[var] = init;
    return init;
}

Val Generator::Initial(const Variable& v)
{
    if (!v.init)
        return Zero(v.type);
    const Expr& e = *v.init;
    // A brace list. For arrays and structs, entries that are missing leave the zeros in place:
    // three elements from {1, 2} become 1, 2, 0. For vectors and matrices the entries are strung
    // together by Construct.
    if (e.kind == Expr::Construct && (e.op == "{}" || e.op.empty())) {
        if (v.type.base == Base::Struct || v.type.IsArray()) {
            // members or elements in order, each from its own entry
            Val r = Zero(v.type);
            for (size_t i = 0; i < r.parts.size() && i < e.args.size(); ++i)
                r.parts[i] = Convert(Eval(*e.args[i]), r.parts[i].type, e.args[i].get());
            return r;
        }
        std::vector<Val> parts;
        for (const auto& a : e.args)
            parts.push_back(Eval(*a));
        return Construct(v.type, parts, e);
    }
    return Convert(Eval(e), v.type, &e);
}

// Computes an expression, emitting code for the parts that are not known. Side effects such as
// assignments and calls act on m_env at once, so the order of the Eval calls is the order of
// evaluation seen by the program.
Val Generator::Eval(const Expr& e)
{
    m_at = &e;
    // The limit is 1 << 22, about four million expressions, counted over the whole program and not
    // per loop.
    if (++m_steps > 1 << 22)
        Fail(e, 3511, "the program is too large to unroll");
    switch (e.kind) {
    case Expr::Literal: {
        Val v = Konst(e.type, e.value[0]);
        return v;
    }
    case Expr::Name: {
        const Variable& v = m_u.variables[size_t(e.variable)];
        if (v.storage == Variable::Uniform || v.storage == Variable::Static) {
            if (v.storage == Variable::Uniform && m_env.count(e.variable) == 0)
                return Uniform(e.variable, v.type, 0);
            return Global(e.variable);
        }
        auto it = m_env.find(e.variable);
        // A variable with no value yet reads as zero.
        if (it == m_env.end())
            return Zero(v.type);
        return it->second;
    }
    case Expr::Member: {
        Val b = Eval(*e.args[0]);
        if (e.member >= 0)
            return b.parts[size_t(e.member)];
        if (e.matrixSwizzle) {
            std::vector<Val> comps;
            for (int i = 0; i < e.swizzleCount; ++i) {
                // A matrix swizzle entry packs row * 4 + column whatever the size of the matrix: 6
                // is row 1, column 2. It is turned into the row * cols + column numbering that k
                // and Component use.
                int r = e.swizzle[i] / 4, c = e.swizzle[i] % 4;
                Val one;
                one.type = Type::Make(e.type.base);
                if (b.konst) {
                    one = Konst(one.type, b.k[size_t(r * e.args[0]->type.cols + c)]);
                } else {
                    one.lease = b.lease;
                    one.regs = {Component(b, r * e.args[0]->type.cols + c)};
                }
                comps.push_back(one);
            }
            return comps.size() == 1 ? comps[0] : Construct(e.type, comps, e);
        }
        Val v = b;
        if (v.type.Scalar()) {
            // A swizzle on a scalar, such as s.xxx, reads from a value with four equal components.
            v = Convert(v, Type::Make(v.type.base, 4), &e);
        }
        return Swizzle(v, e.swizzle, e.swizzleCount);
    }
    case Expr::Index: {
        Val b = Eval(*e.args[0]);
        // "x + k" and "x - k" with a whole literal k: k goes into the register offset
        int offset = 0;
        const Expr* ix = e.args[1].get();
        if (ix->kind == Expr::Binary && (ix->op == "+" || ix->op == "-")) {
            const Expr* l = ix->args[0].get();
            const Expr* r = ix->args[1].get();
            // The literal must be whole because the rest may be rounded down: floor(x + 2) equals
            // floor(x) + 2, which does not hold for a fraction. Taking it out also lets a[i + 1]
            // and a[i + 2] share one load of a0.
            auto whole = [](const Expr* x) {
                return x->kind == Expr::Literal && x->value[0] == std::trunc(x->value[0]) && std::fabs(x->value[0]) < 4096;
            };
            if (whole(r)) {
                offset = int(ix->op == "+" ? r->value[0] : -r->value[0]);
                ix = l;
            } else if (whole(l) && ix->op == "+") {
                offset = int(l->value[0]);
                ix = r;
            }
        }
        Val i = Eval(*ix);
        // With a known index the offset is simply added back.
        if (i.konst) {
            i.k[0] += float(offset);
            offset = 0;
        }
        const Type& bt = e.args[0]->type;
        if (i.konst) {
            int k = int(std::trunc(i.k[0]));
            int bound = bt.IsArray() ? bt.arraySize : bt.matrix ? bt.rows : bt.cols;
            // Known indices are checked here, before an element of `parts` or a register is picked
            // by them.
            if (k < 0 || k >= bound)
                Fail(*e.args[1], 3504, "array index out of bounds");
            if (bt.IsArray())
                return b.parts[size_t(k)];
            if (bt.matrix) {
                if (b.konst) {
                    Val r = Konst(e.type, 0);
                    for (int c = 0; c < bt.cols; ++c)
                        r.k[size_t(c)] = b.k[size_t(k * bt.cols + c)];
                    return r;
                }
                if (!b.colRegs) {
                    Val r;
                    r.type = e.type;
                    r.lease = b.lease;
                    r.regs = {b.regs[size_t(k)]};
                    return r;
                }
                // Held by columns, a row is spread over the registers and has to be gathered, one
                // mov per column.
                Val r = NewTemp(e.type);
                for (int c = 0; c < bt.cols; ++c)
                    Emit(oMov, TempOp(r), uint8_t(1u << c), {Component(b, k * bt.cols + c)});
                return r;
            }
            const uint8_t s[1] = {uint8_t(k)};
            return Swizzle(b, s, 1);
        }
        // a run-time index that is the counter of the innermost `loop`: c[aL + offset]
        if (!m_aL.empty() && SameVal(i, m_aL.back()) && bt.IsArray() && b.uniformVar >= 0 && b.elementRegs == 1 &&
            e.type.base != Base::Struct && !e.type.IsArray() && !e.type.matrix) {
            Val r = Uniform(b.uniformVar, e.type, b.uniformOffset + offset);
            for (Operand& o : r.regs)
                o.relLoop = true;
            Val t = NewTemp(e.type);
            Emit(oMov, TempOp(t), MaskOf(e.type.cols), {Reg(r)});
            return t;
        }
        // a run-time index: constant arrays of vertex shaders through a0.x
        if (!bt.IsArray() || b.uniformVar < 0 || !m_p.vertex || e.type.base == Base::Struct || e.type.IsArray())
            Fail(e, 3512, "array index must be a literal expression here (" + m_p.name + " indexes only constant arrays of vertex shaders at run time)");
        Type st = Type::Make(Base::Float);
        // a whole element number (indices of arrays are whole numbers), then its first register;
        // mova of shader model 2 and later rounds to nearest, vs_1_1's mov to a0 floors
        if (!m_a0 || m_a0Scale != b.elementRegs || !SameVal(*m_a0, i)) { // else a0 holds it from the last index
            Val idx = Convert(i, st, ix);
            // Rounding to nearest would turn 1.75 into element 2; flooring first gives 1 in the
            // profiles with mova as well.
            if (i.type.base == Base::Float) // int and bool values are whole already
                idx = Map(F::Floor, st, {idx});
            // a0 counts registers and not elements: element 2 of an array with four registers each
            // starts at 8.
            if (b.elementRegs != 1)
                idx = Map(F::Mul, st, {idx, Konst(st, float(b.elementRegs))});
            Operand a0;
            a0.file = FAddr;
            Emit(m_p.major >= 2 ? oMova : oMov, a0, 1, {Component(idx, 0)});
            // Remembered together with the element size, since the same index on an array with
            // another size needs another value in a0.
            m_a0 = std::make_unique<Val>(i);
            m_a0Scale = b.elementRegs;
        }
        // The constant part of the index becomes part of the register number: m[i + 1] with four
        // registers an element reads four registers past the start of the array, plus a0.x.
        Val r = Uniform(b.uniformVar, e.type, b.uniformOffset + offset * b.elementRegs);
        for (Operand& o : r.regs)
            o.rel = true;
        // copy out at once: a later index reuses a0
        Val t = NewTemp(e.type);
        int n = e.type.matrix ? int(r.regs.size()) : 1;
        if (e.type.matrix) {
            t.colRegs = r.colRegs;
            for (int q = 0; q < n; ++q)
                Emit(oMov, TempOp(t, q), 0xF, {r.regs[size_t(q)]});
        } else {
            Emit(oMov, TempOp(t), MaskOf(e.type.cols), {Reg(r)});
        }
        return t;
    }
    case Expr::Call:
        if (e.function >= 0)
            return CallUser(e);
        return Intrinsic(e);
    case Expr::Construct: {
        std::vector<Val> parts;
        for (const auto& a : e.args)
            parts.push_back(Eval(*a));
        return Construct(e.type, parts, e);
    }
    case Expr::Cast: return Convert(Eval(*e.args[0]), e.type, &e);
    case Expr::Unary: {
        if (e.op == "++" || e.op == "--") {
            Val v = Eval(*e.args[0]);
            Val n = Map(F::Add, v.type, {v, Konst(v.type, e.op == "++" ? 1.0f : -1.0f)});
            Store(*e.args[0], n);
            return n;
        }
        Val v = Eval(*e.args[0]);
        if (e.op == "+")
            return v;
        if (e.op == "-")
            return Neg(v);
        // "!": 1 - (x != 0)
        Val b = NotZero(v);
        Type t = e.type;
        return Map(F::Add, t, {Konst(t, 1), Neg(Convert(b, t, nullptr))});
    }
    case Expr::Postfix: {
        Val v = Eval(*e.args[0]);
        Val n = Map(F::Add, v.type, {v, Konst(v.type, e.op == "++" ? 1.0f : -1.0f)});
        Store(*e.args[0], n);
        // The value from before the step. Store has put the new one into other registers, so the
        // old one is still intact.
        return v;
    }
    case Expr::Binary: {
        if (e.op == "&&" || e.op == "||") {
            Val a = Eval(*e.args[0]);
            // a known left side decides without the right one for scalars
            if (a.konst && e.type.Scalar()) {
                bool t = a.k[0] != 0;
                if (e.op == "&&" && !t)
                    return Konst(e.type, 0);
                if (e.op == "||" && t)
                    return Konst(e.type, 1);
            }
            Val b = Eval(*e.args[1]);
            return Binary(e, e.op, a, b);
        }
        Val a = Eval(*e.args[0]);
        Val b = Eval(*e.args[1]);
        return Binary(e, e.op, a, b);
    }
    case Expr::Assign: {
        Val r = Eval(*e.args[1]);
        if (e.op != "=") {
            Val l = Eval(*e.args[0]);
            // The first character of the operator is the operation itself: "+=" becomes "+".
            r = Binary(e, e.op.substr(0, 1), l, r);
        }
        r = Convert(r, e.type, &e);
        Store(*e.args[0], r);
        return r;
    }
    case Expr::Ternary: {
        Val c = Eval(*e.args[0]);
        // A known condition evaluates just the side it chooses. Otherwise both sides are evaluated
        // and Select picks between their results.
        if (c.konst && c.type.Components() == 1)
            return Convert(Eval(*e.args[c.k[0] != 0 ? 1 : 2]), e.type, &e);
        Val a = Convert(Eval(*e.args[1]), e.type, e.args[1].get());
        Val b = Convert(Eval(*e.args[2]), e.type, e.args[2].get());
        return Select(NotZero(c), a, b);
    }
    case Expr::Comma:
        Eval(*e.args[0]);
        return Eval(*e.args[1]);
    }
    Fail(e, 3000, "unsupported expression");
}

Val Generator::Binary(const Expr& e, const std::string& op, const Val& a0, const Val& b0)
{
    Type t = e.type;
    // the operand type: the combined shape with the combined base
    Type ot = t;
    if (op == "<" || op == ">" || op == "<=" || op == ">=" || op == "==" || op == "!=" || op == "&&" || op == "||") {
        // The result of a comparison is bool, so the type to compare in comes from the operands:
        // float if one is float, else int if one is int.
        Base base = (a0.type.base == Base::Float || b0.type.base == Base::Float) ? Base::Float
                    : (a0.type.base == Base::Int || b0.type.base == Base::Int)   ? Base::Int
                                                                                    : Base::Bool;
        ot.base = base;
    }
    if (e.kind == Expr::Assign) {
        ot = e.type;
        t = e.type;
    }
    Val a = Convert(a0, ot, e.args[0].get());
    Val b = Convert(b0, ot, e.args[1].get());
    Type rt = t;
    if (op == "+")
        return Map(F::Add, ot, {a, b});
    if (op == "-")
        return Map(F::Add, ot, {a, Neg(b)});
    if (op == "*")
        return Map(F::Mul, ot, {a, b});
    if (op == "/") {
        Val q = Map(F::Mul, ot, {a, Map(F::Rcp, ot, {b})});
        if (ot.base == Base::Int) {
            q.type.base = Base::Float;
            q = Truncate(q);
            q.type.base = Base::Int;
        }
        return q;
    }
    if (op == "%") {
        Val q = Map(F::Mul, ot, {a, Map(F::Rcp, ot, {b})});
        Type ft = ot;
        ft.base = Base::Float;
        q.type = ft;
        Val f = Map(F::Frc, ft, {Map(F::Abs, ft, {q})});
        Val s = Select(Map(F::Lt, ft, {q, Konst(ft, 0)}), Neg(f), f);
        Val r = Map(F::Mul, ft, {s, Convert(b, ft, nullptr)});
        // For 7 % 3 the reciprocal may make the remainder 0.9999 instead of 1; adding 0.5 and
        // cutting the fraction gives 1. A negative remainder takes -0.5.
        if (ot.base == Base::Int) // whole numbers: round away the error of the reciprocal
            r = Truncate(Map(F::Add, ft, {r, Select(Map(F::Lt, ft, {r, Konst(ft, 0)}), Konst(ft, -0.5f), Konst(ft, 0.5f))}));
        r.type = ot;
        return r;
    }
    // From here on the operands are treated as floats, in which their values are already held.
    // Equality is made of a >= b and b >= a, and inequality of the two strict tests, since the
    // instructions compare by order alone.
    Type bt = ot;
    bt.base = Base::Float;
    a.type.base = b.type.base = Base::Float;
    Val r;
    if (op == "<")
        r = Map(F::Lt, bt, {a, b});
    else if (op == ">")
        r = Map(F::Lt, bt, {b, a});
    else if (op == "<=")
        r = Map(F::Ge, bt, {b, a});
    else if (op == ">=")
        r = Map(F::Ge, bt, {a, b});
    else if (op == "==")
        r = Map(F::Mul, bt, {Map(F::Ge, bt, {a, b}), Map(F::Ge, bt, {b, a})});
    else if (op == "!=")
        r = Map(F::Max, bt, {Map(F::Lt, bt, {a, b}), Map(F::Lt, bt, {b, a})});
    else if (op == "&&")
        r = Map(F::Mul, bt, {NotZero(a), NotZero(b)});
    else if (op == "||")
        r = Map(F::Max, bt, {NotZero(a), NotZero(b)});
    else
        Fail(e, 3000, "unsupported operator '" + op + "'");
    r.type = rt;
    return r;
}

// Assigns by rebuilding: to write s.a.x, it reads s.a, makes a copy with a new x, stores that into
// s.a, which in turn rebuilds s, until a plain variable is reached and its entry in m_env is
// replaced. Values taken earlier keep what they had.
void Generator::Store(const Expr& lhs, const Val& v0)
{
    Val v = Convert(v0, lhs.type, &lhs);
    switch (lhs.kind) {
    case Expr::Name: m_env[lhs.variable] = v; return;
    case Expr::Member: {
        Val b = Eval(*lhs.args[0]);
        if (lhs.member >= 0) {
            b.parts[size_t(lhs.member)] = v;
            Store(*lhs.args[0], b);
            return;
        }
        const Type& bt = lhs.args[0]->type;
        if (lhs.matrixSwizzle) {
            // Known stays known: if both the old value and the new part are constants, no register
            // is used and later conditions on the variable can still be decided.
            if (b.konst && v.konst) {
                for (int i = 0; i < lhs.swizzleCount; ++i)
                    b.k[size_t((lhs.swizzle[i] / 4) * bt.cols + lhs.swizzle[i] % 4)] = v.k[size_t(i)];
                Store(*lhs.args[0], b);
                return;
            }
            Val rows = Rows(b);
            Val t = NewTemp(bt);
            for (int r = 0; r < bt.rows; ++r)
                Emit(oMov, TempOp(t, r), MaskOf(bt.cols), {Reg(rows, r)});
            for (int i = 0; i < lhs.swizzleCount; ++i)
                Emit(oMov, TempOp(t, lhs.swizzle[i] / 4), uint8_t(1u << (lhs.swizzle[i] % 4)), {Component(v, i)});
            Store(*lhs.args[0], t);
            return;
        }
        int n = bt.Scalar() ? 1 : bt.cols;
        if (b.konst && v.konst) {
            for (int i = 0; i < lhs.swizzleCount; ++i)
                b.k[lhs.swizzle[i]] = v.k[size_t(i)];
            Store(*lhs.args[0], b);
            return;
        }
        Type full = Type::Make(bt.base, n);
        Val t = NewTemp(full);
        uint8_t written = 0;
        for (int i = 0; i < lhs.swizzleCount; ++i)
            written |= uint8_t(1u << lhs.swizzle[i]);
        // The old components are copied when some of them survive. For v.xy = w on a float4 this
        // emits mov t, v and then mov t.xy, w; a write that covers the whole vector needs the
        // second alone.
        if ((MaskOf(n) & ~written) != 0)
            Emit(oMov, TempOp(t), MaskOf(n), {Reg(Convert(b, full, nullptr))});
        Operand src;
        if (v.konst) {
            float vals[4];
            for (int i = 0; i < lhs.swizzleCount; ++i)
                vals[i] = v.k[size_t(i)];
            Operand lit = Lit(vals, lhs.swizzleCount);
            src = lit;
            for (int i = 0; i < lhs.swizzleCount; ++i)
                src.swz[lhs.swizzle[i]] = lit.swz[i];
        } else {
            // Entered by destination channel: for v.zx = w, channel z reads component 0 of w and
            // channel x component 1. A single component goes to each target.
            src = v.regs[0];
            for (int i = 0; i < lhs.swizzleCount; ++i)
                src.swz[lhs.swizzle[i]] = v.regs[0].swz[v.type.Components() == 1 ? 0 : i];
        }
        Emit(oMov, TempOp(t), written, {src});
        t.type = bt;
        Store(*lhs.args[0], t);
        return;
    }
    case Expr::Index: {
        Val b = Eval(*lhs.args[0]);
        Val i = Eval(*lhs.args[1]);
        // Registers cannot be written through a run-time index, so the element must be known.
        if (!i.konst)
            Fail(lhs, 3512, "an index written to must be a literal expression");
        int k = int(std::trunc(i.k[0]));
        const Type& bt = lhs.args[0]->type;
        int bound = bt.IsArray() ? bt.arraySize : bt.matrix ? bt.rows : bt.cols;
        if (k < 0 || k >= bound)
            Fail(*lhs.args[1], 3504, "array index out of bounds");
        if (bt.IsArray()) {
            b.parts[size_t(k)] = v;
            Store(*lhs.args[0], b);
            return;
        }
        if (bt.matrix) {
            if (b.konst && v.konst) {
                for (int c = 0; c < bt.cols; ++c)
                    b.k[size_t(k * bt.cols + c)] = v.k[size_t(c)];
                Store(*lhs.args[0], b);
                return;
            }
            Val rows = Rows(b);
            Val t = NewTemp(bt);
            // The row written comes from v, whose only register is number 0; the other rows are
            // copied from the old matrix.
            for (int r = 0; r < bt.rows; ++r)
                Emit(oMov, TempOp(t, r), MaskOf(bt.cols), {Reg(r == k ? v : rows, r == k ? 0 : r)});
            Store(*lhs.args[0], t);
            return;
        }
        // one component of a vector
        Expr fake;
        // Writing v[k] is the same as writing a one-component swizzle, so a temporary Member node
        // with swizzle k is handed to Store, which then takes the path above.
        fake.kind = Expr::Member;
        fake.type = Type::Make(bt.base);
        fake.swizzle[0] = uint8_t(k);
        fake.swizzleCount = 1;
        fake.file = lhs.file, fake.line = lhs.line, fake.col = lhs.col;
        // share the base expression without owning it
        struct Borrow {
            std::vector<ExprPtr>& args;
            ~Borrow() { args[0].release(); }
        };
        fake.args.emplace_back(const_cast<Expr*>(lhs.args[0].get()));
        Borrow keep{fake.args};
        Store(fake, v);
        return;
    }
    default: Fail(lhs, 3025, "l-value required");
    }
}

// Inlines a call: arguments are bound to the callee's parameters in m_env, its body is executed in
// place, and the out parameters are stored into the arguments afterwards. The state of the calling
// function is set aside meanwhile.
Val Generator::CallUser(const Expr& e)
{
    const Function& f = m_u.functions[size_t(e.function)];
    // Inlining a function into itself would not end, so a call of one that is still being executed
    // is refused.
    if (std::find(m_callStack.begin(), m_callStack.end(), e.function) != m_callStack.end())
        Fail(e, 3500, "'" + f.name + "': recursive functions are not supported");
    if (!f.body)
        Fail(e, 3501, "'" + f.name + "': function has no body");
    std::vector<Val> args;
    // The arguments are evaluated before a parameter is bound. In f(f(x)) the inner call has thus
    // finished with the same parameters by the time the outer one sets them.
    for (size_t i = 0; i < f.params.size(); ++i) {
        const Variable& p = m_u.variables[size_t(f.params[i])];
        if (p.in)
            args.push_back(Convert(Eval(*e.args[i]), p.type, e.args[i].get()));
        else
            args.push_back(Zero(p.type));
    }
    // the callee's variables are its own; a call inside a loop body meets them again
    std::map<int, Val> saved;
    for (size_t i = 0; i < f.params.size(); ++i) {
        if (auto it = m_env.find(f.params[i]); it != m_env.end())
            saved[f.params[i]] = it->second;
        m_env[f.params[i]] = args[i];
    }
    Val savedReturn = m_return, savedDone = m_done;
    bool savedReturned = m_returned, savedBroke = m_broke, savedContinued = m_continued;
    std::vector<Val> savedConditions = std::move(m_conditions);
    std::map<int, Val> savedOuts = std::move(m_outAtReturn);
    const size_t outer = m_outer.size();
    Type ft = Type::Make(Base::Float);
    // The callee sees no conditions of its own at first, so its plain return stays a plain return.
    // The caller's branch selects among the results afterwards; a discard cannot be undone like
    // that and needs the conditions now.
    m_outer.insert(m_outer.end(), savedConditions.begin(), savedConditions.end());
    if (!(savedDone.konst && savedDone.k[0] == 0))
        m_outer.push_back(Map(F::Add, ft, {Konst(ft, 1), Neg(savedDone)}));
    // Must come before m_loops is moved away below, because Running computes its value from the
    // caller's loops.
    if (Val running = Running(); !running.konst)
        m_outer.push_back(running);
    std::vector<LoopStop> savedLoops = std::move(m_loops);
    m_loops.clear();
    m_conditions.clear();
    m_outAtReturn.clear();
    m_done = Konst(ft, 0);
    m_return = Zero(f.result);
    m_returned = m_broke = m_continued = false;
    m_callStack.push_back(e.function);
    Exec(*f.body);
    OutParametersAtReturn(f);
    m_callStack.pop_back();
    Val result = m_return;
    m_outer.resize(outer);
    m_loops = std::move(savedLoops);
    m_conditions = std::move(savedConditions);
    m_outAtReturn = std::move(savedOuts);
    m_done = savedDone;
    std::vector<Val> outs;
    // Taken while the parameters are still bound; the next steps remove them from m_env.
    for (size_t i = 0; i < f.params.size(); ++i)
        outs.push_back(m_env[f.params[i]]);
    m_return = savedReturn;
    m_returned = savedReturned, m_broke = savedBroke, m_continued = savedContinued;
    for (size_t i = 0; i < f.params.size(); ++i) {
        m_env.erase(f.params[i]);
        if (auto it = saved.find(f.params[i]); it != saved.end())
            m_env[f.params[i]] = it->second;
    }
    // Stored last and in the caller's state, since evaluating the target may itself read the
    // caller's variables. If one variable is given to two out parameters, the later one stays.
    for (size_t i = 0; i < f.params.size(); ++i)
        if (m_u.variables[size_t(f.params[i])].out)
            Store(*e.args[i], outs[i]);
    return result;
}

// Executes one statement. A block stops as soon as one of the three flags is set, and whoever set
// the context for the flag, a loop, an if or a call, clears it.
void Generator::Exec(const Stmt& s)
{
    if (m_returned || m_broke || m_continued)
        return;
    switch (s.kind) {
    case Stmt::Block:
        for (const auto& b : s.body) {
            Exec(*b);
            if (m_returned || m_broke || m_continued)
                break;
        }
        return;
    case Stmt::Decl:
        // Runs again in each unrolled pass, so a variable declared in a loop body starts from its
        // initialiser, or from zero, each time.
        for (int v : s.variables)
            m_env[v] = Initial(m_u.variables[size_t(v)]);
        return;
    case Stmt::ExprS: Eval(*s.expr); return;
    case Stmt::If: ExecIf(s); return;
    case Stmt::For:
    case Stmt::While:
    case Stmt::Do: ExecLoop(s); return;
    case Stmt::Return:
        for (const LoopStop& l : m_loops)
            if (l.real)
                Fail(s, 3000, "return inside a loop whose count is known only at run time is not supported");
        // A simple return needs certainty that the statement is reached everywhere: no flattened
        // branch open, nothing returned before in part of the places, no loop partly stopped.
        // Otherwise the result has to be selected.
        if (!m_conditions.empty() || !(m_done.konst && m_done.k[0] == 0) || !Running().konst) {
            ConditionalReturn(s);
            return;
        }
        if (s.expr)
            m_return = Convert(Eval(*s.expr), m_u.functions[size_t(m_callStack.back())].result, s.expr.get());
        m_returned = true;
        return;
    case Stmt::Break:
    case Stmt::Continue:
        if (m_loops.empty())
            Fail(s, 3000, std::string(s.kind == Stmt::Break ? "break" : "continue") + " outside a loop");
        // A break can leave a run-time loop by an instruction. A continue in one is flattened as
        // in unrolled loops.
        if (s.kind == Stmt::Break && m_loops.back().real)
            RealBreak(m_loops.back());
        else
            FlattenedStop(s, s.kind == Stmt::Break);
        return;
    case Stmt::Discard:
        if (m_p.vertex)
            Fail(s, 4532, "'discard' is only available in pixel shaders");
        // -1 is below zero, so texkill fires wherever Kill's conditions leave it standing.
        Kill(Konst(Type::Make(Base::Float), -1), 1);
        return;
    case Stmt::Empty: return;
    }
}

// A return where the function may already have returned, or only where flattened branches are taken:
// the result and the out parameters take their values there, and the function is done there.
void Generator::ConditionalReturn(const Stmt& s)
{
    const Function& f = m_u.functions[size_t(m_callStack.back())];
    Type ft = Type::Make(Base::Float);
    Val c = Reached();
    // Places that returned earlier are excluded by Reached and keep their first result.
    if (s.expr)
        m_return = Select(c, Convert(Eval(*s.expr), f.result, s.expr.get()), m_return);
    for (int p : f.params)
        if (m_u.variables[size_t(p)].out) {
            auto it = m_outAtReturn.find(p);
            // The first time, the present value is recorded for all places; where nothing has
            // returned yet it is not used, as OutParametersAtReturn looks at m_done.
            m_outAtReturn[p] = Select(c, m_env[p], it == m_outAtReturn.end() ? m_env[p] : it->second);
        }
    // The sum stays 0 or 1, because c is 0 wherever m_done was already 1.
    m_done = Map(F::Add, ft, {m_done, c});
    if (m_conditions.empty() && Running().konst)
        m_returned = true;
}

// The product of 1 - stopped over the loops of this function. While nothing has stopped it folds
// to the constant 1, and callers use that to tell that no extra code is needed.
Val Generator::Running()
{
    Type ft = Type::Make(Base::Float);
    Val r = Konst(ft, 1);
    for (const LoopStop& l : m_loops)
        r = Map(F::Mul, ft, {r, Map(F::Add, ft, {Konst(ft, 1), Neg(l.stopped)})});
    return r;
}

// (1 - done) * running * the open conditions, so it is 1 just where the program as written would
// arrive here. Known factors fold away.
Val Generator::Reached()
{
    Type ft = Type::Make(Base::Float);
    Val c = Map(F::Mul, ft, {Map(F::Add, ft, {Konst(ft, 1), Neg(m_done)}), Running()});
    for (const Val& k : m_conditions)
        c = Map(F::Mul, ft, {c, k});
    return c;
}

// A break or continue of the innermost loop. Where every place still running the body reaches it, the body
// stops for all of them; otherwise the places that reach it keep their values and stop, and the rest of the
// statement list is skipped only up to the flattened branch (which clears the flags after it).
void Generator::FlattenedStop(const Stmt&, bool isBreak)
{
    LoopStop& loop = m_loops.back();
    Type ft = Type::Make(Base::Float);
    // "Everywhere" means that no flattened branch has been opened since the loop began. A break
    // after a continue does not qualify: the places that continued skip it and must go on with the
    // next pass.
    const bool everywhere = m_conditions.size() == loop.base && !(isBreak && loop.anyContinue);
    if (everywhere) {
        (isBreak ? m_broke : m_continued) = true;
        return;
    }
    Val g = Reached();
    std::map<int, Val>& at = isBreak ? loop.atBreak : loop.atContinue;
    bool& any = isBreak ? loop.anyBreak : loop.anyContinue;
    for (int var : loop.outside) {
        auto now = m_env.find(var);
        if (now == m_env.end())
            continue;
        auto was = at.find(var);
        // The first time, the value is taken for all places, since it is read later just where the
        // loop has stopped. Later stops must keep what earlier ones recorded and therefore select.
        at[var] = any && was != at.end() ? Select(g, now->second, was->second) : now->second;
    }
    any = true;
    // Reached leaves out places that have stopped already, so a place is added once and the flag
    // stays 0 or 1.
    if (isBreak)
        loop.broken = Map(F::Add, ft, {loop.broken, g});
    loop.stopped = Map(F::Add, ft, {loop.stopped, g});
    (isBreak ? m_broke : m_continued) = true;
    loop.skipping = true;
}

void Generator::OutParametersAtReturn(const Function& f)
{
    for (int p : f.params)
        if (auto it = m_outAtReturn.find(p); it != m_outAtReturn.end())
            m_env[p] = Select(m_done, it->second, m_env[p]);
}

void Generator::Merge(std::map<int, Val>& into, const std::map<int, Val>& a, const std::map<int, Val>& b,
                      const Val* cond, size_t thenEnd)
{
    // variables declared in the branches are gone after them; the rest take their branch's value
    std::map<int, Val> result;
    // Goes over the variables that existed before the branch. Those that come out the same on both
    // sides need no code.
    for (const auto& [var, before] : into) {
        const Val& va = a.at(var);
        const Val& vb = b.at(var);
        if (SameVal(va, vb)) {
            result[var] = va;
            continue;
        }
        if (cond) {
            result[var] = Select(*cond, va, vb);
            continue;
        }
        // static branch: both sides move their value into one register set
        std::function<Val(const Val&, const Val&)> join = [&](const Val& x, const Val& y) -> Val {
            if (!x.parts.empty()) {
                Val r = x;
                for (size_t i = 0; i < x.parts.size(); ++i)
                    r.parts[i] = join(x.parts[i], y.parts[i]);
                return r;
            }
            if (SameVal(x, y))
                return x;
            Val m = NewTemp(x.type);
            int regs = x.type.matrix ? x.type.rows : 1;
            int width = x.type.matrix ? x.type.cols : x.type.Components();
            Val xr = Rows(x), yr = Rows(y);
            std::vector<Inst> thenMoves;
            for (int r = 0; r < regs; ++r) {
                Inst i;
                i.op = oMov;
                i.dest = TempOp(m, r);
                i.mask = MaskOf(width);
                i.src = {Reg(xr, r)};
                thenMoves.push_back(i);
                Emit(oMov, TempOp(m, r), MaskOf(width), {Reg(yr, r)});
            }
            // `thenEnd` is the index of the else instruction, so the moves land at the end of the
            // then side, while those of the other side are emitted at the end of the code, before
            // endif is pushed. Moving `thenEnd` along puts the next variable's moves behind these.
            m_code.insert(m_code.begin() + long(thenEnd), thenMoves.begin(), thenMoves.end());
            thenEnd += thenMoves.size();
            return m;
        };
        result[var] = join(va, vb);
    }
    into = std::move(result);
}

// Three ways: a known condition executes one side, a bool register makes a real if with both sides
// in the code, and other conditions are flattened, where both sides run and Merge selects the
// values.
void Generator::ExecIf(const Stmt& s)
{
    // a bool constant alone, or its negation: a static branch where there are bool registers
    const Stmt* thenPart = s.then.get();
    const Stmt* elsePart = s.otherwise.get();
    Val c;
    bool negated = false;
    if (s.cond->kind == Expr::Unary && s.cond->op == "!") {
        Val b = Eval(*s.cond->args[0]);
        if (b.regs.size() == 1 && b.regs[0].file == FBool) {
            c = b;
            negated = true;
            // For `if (!b)` the register itself is tested and the two parts change places, since
            // the instruction takes a bool register as it is.
            std::swap(thenPart, elsePart);
        }
    }
    if (!negated)
        c = Eval(*s.cond);
    if (c.konst) {
        if (c.k[0] != 0)
            Exec(*s.then);
        else if (s.otherwise)
            Exec(*s.otherwise);
        return;
    }
    const bool staticBranch = c.regs.size() == 1 && c.regs[0].file == FBool && !c.regs[0].neg;
    std::map<int, Val> before = m_env;
    if (staticBranch) {
        Inst i;
        i.op = oIf;
        i.hasDest = false;
        i.src = {c.regs[0]};
        m_code.push_back(i);
        // An index loaded into a0 on one side is not there on the other or after the endif, so the
        // cache is dropped at each of the three points.
        m_a0.reset();
        Val done = m_done;
        if (thenPart)
            Exec(*thenPart);
        if (m_returned || m_broke || m_continued || !SameVal(done, m_done))
            Fail(s, 3000, "return, break or continue inside a branch on a bool constant is not supported");
        std::map<int, Val> a = m_env;
        // Where the else instruction goes. Merge needs the index to add moves to the then side
        // after both sides have been generated.
        size_t elseAt = m_code.size();
        Inst el;
        el.op = oElse;
        el.hasDest = false;
        m_code.push_back(el);
        m_a0.reset();
        // The other side starts from the variables as they were before the branch, not from what
        // the first side made of them.
        m_env = before;
        if (elsePart)
            Exec(*elsePart);
        if (m_returned || m_broke || m_continued || !SameVal(done, m_done))
            Fail(s, 3000, "return, break or continue inside a branch on a bool constant is not supported");
        std::map<int, Val> b = m_env;
        m_env = before;
        // Has to come before endif is pushed, because the moves for the else side are added at the
        // end of the code.
        Merge(m_env, a, b, nullptr, elseAt);
        Inst end;
        end.op = oEndIf;
        end.hasDest = false;
        m_code.push_back(end);
        m_a0.reset();
        return;
    }
    Val cond = NotZero(c);
    if (cond.type.Components() != 1)
        cond = Convert(cond, Type::Make(Base::Bool), s.cond.get());
    Type ft = Type::Make(Base::Float);
    // a break or continue in a flattened branch stops only where the branch is taken (FlattenedStop)
    m_conditions.push_back(Convert(cond, ft, nullptr));
    Exec(*s.then);
    // A stop inside the branch concerned the places that took it, and the loop's own flags
    // remember them; the statements after the branch still run for the rest.
    m_broke = m_continued = false;
    std::map<int, Val> a = m_env;
    m_conditions.pop_back();
    m_env = before;
    if (s.otherwise) {
        Val notc = Map(F::Add, ft, {Konst(ft, 1), Neg(Convert(cond, ft, nullptr))});
        m_conditions.push_back(notc);
        Exec(*s.otherwise);
        m_broke = m_continued = false;
        m_conditions.pop_back();
    }
    std::map<int, Val> b = m_env;
    m_env = before;
    Merge(m_env, a, b, &cond, 0);
}

// Unrolls the loop by executing the body while the condition is known to hold. If the condition
// turns out unknown, or the code outgrows the profile, shader model 3 drops the passes and hands
// the whole statement to RunTimeLoop.
void Generator::ExecLoop(const Stmt& s)
{
    if (s.init)
        Exec(*s.init);
    // Taken after the initialiser, which therefore runs once even if the loop is generated a
    // second time.
    const Snapshot start = Save();
    bool runTime = false, tooLarge = false;
    int passes = 0;
    constexpr int kMaxIterations = 1024;
    Type ft = Type::Make(Base::Float);
    LoopStop stop;
    stop.base = m_conditions.size();
    stop.broken = stop.stopped = Konst(ft, 0);
    for (const auto& [var, v] : m_env)
        stop.outside.insert(var);
    m_loops.push_back(std::move(stop));
    for (int n = 0;; ++n) {
        // The first pass of a do loop runs without a test.
        if (s.kind != Stmt::Do || n > 0) {
            if (s.cond) {
                Val c = Eval(*s.cond);
                if (!c.konst) {
                    runTime = true;
                    break;
                }
                if (c.k[0] == 0)
                    break;
            }
        }
        // shader model 3 runs at run time a loop that fits no longer unrolled (if it ends within the 255
        // passes of a loop) or that only a break on a run-time value ends
        passes = n;
        // Unrolling goes on even when the code is already too long, because the number of passes
        // is needed to decide whether a run-time loop can hold them.
        if (m_p.major >= 3 && m_code.size() - start.code > size_t(m_p.slots))
            tooLarge = true;
        // The condition stayed known but the loop did not end, while some break depends on
        // run-time values. Such a loop can end at run time, so it is tried there instead of being
        // refused.
        if (n >= kMaxIterations && m_p.major >= 3 && m_loops.back().anyBreak) {
            runTime = true;
            break;
        }
        if (n >= kMaxIterations)
            Fail(s, 3511, "unable to unroll loop, loop does not appear to terminate in a timely manner (1024 iterations)");
        Exec(*s.then);
        m_continued = false;
        LoopStop& loop = m_loops.back();
        if (loop.skipping)
            m_broke = loop.skipping = false;
        // The step expression must see the values a place had when it continued, not those the
        // rest of the body computed for the others.
        if (loop.anyContinue) { // the places that continued take up their values again for the step
            // (those that broke take theirs back after the loop)
            for (const auto& [var, v] : loop.atContinue)
                if (auto it = m_env.find(var); it != m_env.end())
                    it->second = Select(loop.stopped, v, it->second);
            loop.atContinue.clear();
            loop.anyContinue = false;
        }
        // Places that continued take part again; those that broke stay stopped for the rest of the
        // loop.
        loop.stopped = loop.broken;
        if (m_broke) {
            m_broke = false;
            break;
        }
        if (m_returned)
            break;
        if (s.step)
            Eval(*s.step);
    }
    if (tooLarge && !runTime) {
        // `passes` is the number of the last pass, counted from 0, so a loop of 300 passes arrives
        // here with 299 and is refused.
        if (passes + 1 > 255)
            Fail(s, 5609, "the loop of " + std::to_string(passes + 1) + " passes fits neither unrolled in the " +
                              std::to_string(m_p.slots) + " instruction slots of " + m_p.name +
                              " nor in the 255 passes of a loop");
        runTime = true;
    }
    if (runTime) {
        // the passes unrolled so far are dropped: the whole loop runs at run time
        if (m_p.major < 3) // (the unrolled passes go on to their limit in the other profiles)
            Fail(*s.cond, 3511,
                 "unable to unroll loop: its condition is not known at compile time, and " + m_p.name +
                     (m_p.major < 2 || !m_p.vertex ? " has no loops" : " cannot leave a loop at run time (vs_3_0 can)"));
        // The entry of this loop goes first and the state from before it is restored, as
        // RunTimeLoop makes an entry of its own.
        m_loops.pop_back();
        Restore(start);
        RunTimeLoop(s);
        return;
    }
    LoopStop loop = std::move(m_loops.back());
    m_loops.pop_back();
    // The unrolled passes after a break went on changing the variables, also for places that had
    // left. Here those places get back what was recorded when they broke.
    if (loop.anyBreak)
        for (const auto& [var, v] : loop.atBreak)
            if (auto it = m_env.find(var); it != m_env.end())
                it->second = Select(loop.broken, v, it->second);
}

// Copies the state a loop may change. The copies share leases with the originals, so registers
// named by the values of this moment are not handed out again while the snapshot exists.
Generator::Snapshot Generator::Save() const
{
    Snapshot s;
    s.code = m_code.size();
    s.env = m_env;
    s.literals = m_literals;
    s.scalarLiteral = m_scalarLiteral, s.scalarFill = m_scalarFill;
    s.high = m_pool.High();
    s.ret = m_return, s.done = m_done;
    s.outAtReturn = m_outAtReturn;
    s.loops = m_loops;
    return s;
}

void Generator::Restore(const Snapshot& s)
{
    // Drops the instructions emitted since, which leaves the operands of the remaining ones
    // untouched.
    m_code.resize(s.code);
    m_env = s.env;
    m_literals = s.literals;
    m_scalarLiteral = s.scalarLiteral, m_scalarFill = s.scalarFill;
    m_return = s.ret, m_done = s.done;
    m_outAtReturn = s.outAtReturn;
    m_loops = s.loops;
    m_a0.reset();
    // Comes last, when the values of the dropped code have been replaced and have released their
    // registers; otherwise these would still count towards the high mark.
    m_pool.Restore(s.high);
}

// Depth first, in the order of the parts. A leaf number therefore means the same leaf for as long
// as the variable keeps its type, and homes rely on that.
void Generator::Leaves(Val& v, std::vector<Val*>& out)
{
    if (v.parts.empty()) {
        out.push_back(&v);
        return;
    }
    for (Val& p : v.parts)
        Leaves(p, out);
}

Val* Generator::LeafOf(Val& v, int leaf)
{
    std::vector<Val*> all;
    Leaves(v, all);
    // Null when the variable has no such leaf.
    return leaf < int(all.size()) ? all[size_t(leaf)] : nullptr;
}

// Copies a value into the registers of a home. Homes are held by rows, so a matrix in columns is
// transposed on the way.
void Generator::Move(const Val& home, const Val& v)
{
    const int regs = home.type.matrix ? home.type.rows : 1;
    const int width = home.type.matrix ? home.type.cols : home.type.Components();
    const Val rows = Rows(v);
    for (int r = 0; r < regs; ++r)
        Emit(oMov, TempOp(home, r), MaskOf(width), {Reg(rows, r)});
}

// Writes the values into their homes as one parallel move: a value that reads a home is copied out
// first, so no home is overwritten before every value that reads it has been taken.
void Generator::Commit(const std::vector<Home>& homes, const std::vector<Val>& values)
{
    std::set<int> homeRegs;
    for (const Home& h : homes)
        for (const Operand& o : h.reg.regs)
            homeRegs.insert(o.index);
    std::vector<Val> staged(values.size());
    std::vector<bool> write(values.size(), false);
    for (size_t i = 0; i < homes.size(); ++i) {
        // A value that still is its home needs no move, which leaves variables unchanged on this
        // path without cost.
        if (SameVal(values[i], homes[i].reg))
            continue;
        write[i] = true;
        staged[i] = Rows(values[i]);
        bool readsHome = false;
        for (const Operand& o : staged[i].regs)
            readsHome = readsHome || (o.file == FTemp && homeRegs.count(o.index));
        // Swapping two variables with homes r0 and r1 gives the values r1 and r0. Both are copied
        // to temporaries first, then written back; direct moves would lose one of them.
        if (readsHome) {
            Val t = NewTemp(homes[i].reg.type);
            Move(t, staged[i]);
            staged[i] = t;
        }
    }
    for (size_t i = 0; i < homes.size(); ++i)
        if (write[i])
            Move(homes[i].reg, staged[i]);
}

// Leaves the innermost run-time loop where `c` is false.
void Generator::BreakUnless(const Val& c)
{
    Type ft = Type::Make(Base::Float);
    // The condition is reduced to a single 0 or 1. Known true needs no instruction, and known
    // false becomes a plain break.
    Val b = NotZero(c);
    if (b.type.Components() != 1)
        b = Convert(b, Type::Make(Base::Bool), nullptr);
    Val f = Convert(b, ft, nullptr);
    if (f.konst && f.k[0] != 0)
        return;
    Inst i;
    i.hasDest = false;
    if (f.konst) {
        i.op = oBreak;
    } else {
        const float zero = 0;
        i.op = oBreakC;
        i.control = 2; // equal
        // Leaves the loop when the 0 or 1 of the condition equals 0.
        i.src = {Component(f, 0), Lit(&zero, 1)};
    }
    m_code.push_back(i);
}

// A break of a run-time loop: where it is reached (the flattened branches since the loop began, and no
// continue earlier in this pass) the homes take the values of here and those places leave the loop.
void Generator::RealBreak(LoopStop& loop)
{
    Type ft = Type::Make(Base::Float);
    // Conditions from outside the loop are left out on purpose: they concern the whole loop, and
    // the branch around it selects the results afterwards. Counting them here would keep places
    // running that do not matter.
    Val g = Map(F::Add, ft, {Konst(ft, 1), Neg(loop.stopped)});
    for (size_t k = loop.base; k < m_conditions.size(); ++k)
        g = Map(F::Mul, ft, {g, m_conditions[k]});
    m_broke = true; // the rest of the branch runs only where the loop is left
    if (g.konst && g.k[0] == 0)
        return;
    loop.left = loop.left || g.konst;
    std::vector<Val> values;
    for (const Home& h : loop.homes) {
        Val* now = LeafOf(m_env[h.var], h.leaf);
        // Places that do not break must find their homes unchanged, since they still read them in
        // the rest of this pass.
        values.push_back(g.konst ? *now : Select(g, *now, h.reg));
    }
    // leaves that differ here from the start of the pass need homes too (the loop is generated again)
    for (const auto& [var, was] : loop.top) {
        std::vector<Val*> leaves;
        Leaves(m_env[var], leaves);
        for (size_t k = 0; k < leaves.size() && k < was.size(); ++k)
            if (!SameVal(*leaves[k], was[k]))
                loop.changedAtBreak.insert({var, int(k)});
    }
    // Before the jump, because after it nothing but the homes carries the values out. `g`, if not
    // known, sits in a temporary of its own, so these moves do not disturb it.
    Commit(loop.homes, values);
    Inst i;
    i.hasDest = false;
    if (g.konst) {
        i.op = oBreak;
    } else {
        const float zero = 0;
        i.op = oBreakC;
        i.control = 5; // not equal
        // Leaves where g is not 0.
        i.src = {Component(g, 0), Lit(&zero, 1)};
    }
    m_code.push_back(i);
}

int Generator::IntLiteral(const std::array<int, 4>& v)
{
    // Loops with the same count, start and step share one register. The index returned is already
    // the final i# number, unlike the float literals, which Finish places.
    for (size_t i = 0; i < m_intLiterals.size(); ++i)
        if (m_intLiterals[i] == v)
            return int(i);
    if (m_intLiterals.size() >= 16)
        Fail(m_u.functions[size_t(m_entry)].file, m_u.functions[size_t(m_entry)].line,
             m_u.functions[size_t(m_entry)].col, 5610, "no integer constant register is left for the loops of the program");
    m_intLiterals.push_back(v);
    return int(m_intLiterals.size() - 1);
}

// Looks for a counter that aL could follow: a for loop whose step is ++, -- or += or -= with a
// whole literal, and whose start value is known. It gives start and step, or -1 when a plain `rep`
// has to do. It must be asked before the counter gets a home, as its value is no longer known
// then.
int Generator::CountedLoop(const Stmt& s, int& start, int& step)
{
    if (s.kind != Stmt::For || !s.step)
        return -1;
    const Expr& e = *s.step;
    int var = -1;
    float k = 0;
    if ((e.kind == Expr::Postfix || e.kind == Expr::Unary) && (e.op == "++" || e.op == "--") &&
        e.args[0]->kind == Expr::Name) {
        var = e.args[0]->variable;
        k = e.op == "++" ? 1.0f : -1.0f;
    } else if (e.kind == Expr::Assign && (e.op == "+=" || e.op == "-=") && e.args[0]->kind == Expr::Name &&
               e.args[1]->kind == Expr::Literal) {
        var = e.args[0]->variable;
        k = e.op == "+=" ? e.args[1]->value[0] : -e.args[1]->value[0];
    }
    // A zero step or one outside -128 to 128 is not taken.
    if (var < 0 || k != std::trunc(k) || std::fabs(k) > 128 || k == 0)
        return -1;
    auto it = m_env.find(var);
    if (it == m_env.end() || !it->second.konst || !it->second.parts.empty() || it->second.type.Components() != 1)
        return -1;
    const float v = it->second.k[0];
    if (v != std::trunc(v) || std::fabs(v) > 2048)
        return -1;
    start = int(v), step = int(k);
    return var;
}

// A loop whose condition is known only at run time: `rep` over at most 255 passes, left by `break_comp`
// where the condition fails (`loop aL` for a counter stepped by a whole constant, so constant arrays can be
// indexed by it). The values the body changes live in homes (fixed temporaries): the body is
// generated with the homes known so far, and again with more while it changes a value that has none.
void Generator::RunTimeLoop(const Stmt& s)
{
    constexpr int kMaxNesting = 4;
    if (m_realDepth >= kMaxNesting)
        Fail(s, 5611, "loops whose count is known only at run time are nested more than " +
                          std::to_string(kMaxNesting) + " deep, the limit of " + m_p.name);
    ++m_realDepth;
    Type ft = Type::Make(Base::Float);
    const Snapshot start = Save();
    // The leaves that need a home, as (variable, leaf). The set grows with each attempt and the
    // counter can be given up once, so the attempts come to an end.
    std::set<std::pair<int, int>> wanted;
    int counterStart = 0, counterStep = 1;
    int counter = CountedLoop(s, counterStart, counterStep);
    for (;;) {
        std::vector<Home> homes;
        for (const auto& [var, leaf] : wanted) {
            Val* now = LeafOf(m_env[var], leaf);
            Home h;
            h.var = var, h.leaf = leaf;
            h.reg = NewTemp(now->type);
            h.reg.type = now->type;
            h.reg.type.rowMajor = false;
            // The starting value goes into the home ahead of the loop instruction. From then on
            // the variable reads from the home, and so does the body in each pass.
            Move(h.reg, *now);
            *now = h.reg;
            homes.push_back(h);
        }
        // The body is generated once but runs many times, so a value that differs at its end from
        // its beginning must be carried over in a home.
        std::map<int, std::vector<Val>> top; // the leaves as each pass begins
        for (auto& [var, v] : m_env) {
            std::vector<Val*> leaves;
            Leaves(v, leaves);
            for (Val* l : leaves)
                top[var].push_back(*l);
        }
        m_a0.reset();
        // a counter whose home aL follows: `loop aL, i#`, constant arrays indexed by it through c[aL]
        const bool aL = counter >= 0 && wanted.count({counter, 0});
        Inst rep;
        rep.op = aL ? oLoop : oRep;
        rep.hasDest = false;
        Operand count;
        count.file = FIntConst;
        // The pass count, the start and the step of aL. The count of 255 is an upper limit; the
        // real end comes from the break instructions.
        count.index = IntLiteral({255, aL ? counterStart : 0, aL ? counterStep : 1, 0});
        if (aL) {
            Operand loopReg;
            loopReg.file = FLoop;
            rep.src = {loopReg, count};
            // What Eval compares an index with to recognise the counter. It is the home itself, so
            // a changed or computed value does not match.
            m_aL.push_back(*LeafOf(m_env[counter], 0));
        } else {
            rep.src = {count};
        }
        m_code.push_back(rep);
        LoopStop stop;
        stop.real = true;
        stop.base = m_conditions.size();
        stop.broken = stop.stopped = Konst(ft, 0);
        for (const auto& [var, v] : m_env)
            stop.outside.insert(var);
        stop.homes = homes;
        stop.top = top;
        m_loops.push_back(std::move(stop));
        // For and while test at the top of each pass, when the homes hold the values the test
        // refers to.
        if (s.kind != Stmt::Do && s.cond)
            BreakUnless(Eval(*s.cond));
        Exec(*s.then);
        m_continued = false;
        m_broke = false;
        LoopStop& loop = m_loops.back();
        Val counterInBody;
        if (aL)
            counterInBody = *LeafOf(m_env[counter], 0);
        const bool left = loop.left; // the rest of the pass never runs
        if (loop.anyContinue) {
            for (const auto& [var, v] : loop.atContinue)
                if (auto it = m_env.find(var); it != m_env.end())
                    it->second = Select(loop.stopped, v, it->second);
            loop.atContinue.clear();
            loop.anyContinue = false;
        }
        const bool doCond = s.kind == Stmt::Do && s.cond;
        Val again;
        // Evaluated after the places that continued have got their values back, since the step and
        // the condition of a do loop apply to them too. If the whole pass has left through a
        // break, neither is reached.
        if (!left) {
            if (s.step)
                Eval(*s.step);
            if (doCond)
                again = Eval(*s.cond);
        }
        // the leaves this pass changes
        std::set<std::pair<int, int>> changed = loop.changedAtBreak;
        for (const auto& [var, was] : top) {
            auto it = m_env.find(var);
            if (it == m_env.end())
                continue;
            std::vector<Val*> leaves;
            Leaves(it->second, leaves);
            for (size_t k = 0; k < leaves.size() && k < was.size(); ++k)
                if (!SameVal(*leaves[k], was[k]))
                    changed.insert({var, int(k)});
        }
        bool grown = false;
        for (const auto& c : changed) {
            Val* leaf = LeafOf(m_env[c.first], c.second);
            // Samplers and other values that are not numeric cannot be moved into a temporary.
            if (!leaf || !leaf->type.Numeric() || wanted.count(c))
                continue;
            wanted.insert(c);
            grown = true;
        }
        // aL advances by its fixed step alone, so it would no longer match a counter that the body
        // also changes.
        if (aL && !SameVal(counterInBody, m_aL.back()))
            counter = -1; // the body changes it: a plain rep
        if (aL)
            m_aL.pop_back();
        // More homes are needed or aL has to go, so the code of this attempt is thrown away and
        // the loop is generated afresh from the saved state.
        if (grown || (aL && counter < 0)) {
            Restore(start);
            continue;
        }
        if (!left) {
            std::vector<Val> values;
            if (doCond && !again.konst) { // the condition must not read a home about to be written
                Val c = NewTemp(again.type);
                Move(c, again);
                again = c;
            }
            for (const Home& h : loop.homes)
                values.push_back(*LeafOf(m_env[h.var], h.leaf));
            Commit(loop.homes, values);
            // After the homes are written: a do loop that ends here must leave with the values of
            // this last pass.
            if (doCond)
                BreakUnless(again);
        }
        Inst end;
        end.op = aL ? oEndLoop : oEndRep;
        end.hasDest = false;
        m_code.push_back(end);
        m_a0.reset();
        std::vector<Home> kept = std::move(loop.homes);
        m_loops.pop_back();
        // After the loop each changing variable is what its home holds. Every way out, the tests
        // at the top and bottom and the breaks in the body, has left the right values there.
        for (const Home& h : kept)
            *LeafOf(m_env[h.var], h.leaf) = h.reg;
        break;
    }
    --m_realDepth;
}

// Writes one output value, structs member by member. The register follows from the semantic and
// the profile, in the same manner as Input.
void Generator::WriteOutput(const Val& v, const std::string& semantic)
{
    const Function& f = m_u.functions[size_t(m_entry)];
    if (v.type.base == Base::Struct) {
        const StructDef& def = m_u.structs[size_t(v.type.structIndex)];
        for (size_t i = 0; i < def.members.size(); ++i) {
            if (def.members[i].semantic.empty())
                Fail(f.file, f.line, f.col, 3503,
                     "'" + f.name + "': output '" + def.members[i].name + "' missing semantics");
            WriteOutput(v.parts[i], def.members[i].semantic);
        }
        return;
    }
    int usage, index;
    if (!ParseSemantic(semantic, usage, index) || v.type.matrix || v.type.IsArray() || !v.type.Numeric())
        Fail(f.file, f.line, f.col, 4503, "invalid output semantic '" + semantic + "'");
    Operand o;
    o.file = FOut;
    uint8_t mask = MaskOf(v.type.Components());
    if (m_p.vertex) {
        if (m_p.major >= 3) {
            int reg = -1;
            // An output with a semantic already declared goes to the register it has.
            for (const auto& [u, i, r, m] : m_outputDecls)
                if (u == usage && i == index)
                    reg = r;
            if (reg < 0) {
                reg = int(m_outputDecls.size());
                if (reg >= 12)
                    Fail(f.file, f.line, f.col, 4503, "too many vertex shader outputs");
                // The position is declared with its four components whatever the type of the
                // value.
                m_outputDecls.emplace_back(usage, index, reg, usage == 0 ? 0xF : mask);
            }
            // vs_3_0 has one output file o#, which uses the register type number that texture
            // coordinate outputs have in earlier models.
            o.outType = kRegTexCrdOut;
            o.index = reg;
        } else if (usage == 0) {
            o.outType = kRegRastOut;
            o.index = 0;
        } else if (usage == 11) {
            // Registers of the rasteriser file: 0 is the position, 1 the fog factor and 2 the
            // point size. The latter two take one component.
            o.outType = kRegRastOut, o.index = 1, mask = 1;
        } else if (usage == 4) {
            o.outType = kRegRastOut, o.index = 2, mask = 1;
        } else if (usage == 10 && index < 2) {
            o.outType = kRegAttrOut, o.index = index;
        } else if (usage == 5 && index < 8) {
            o.outType = kRegTexCrdOut, o.index = index;
        } else {
            Fail(f.file, f.line, f.col, 4503, "invalid " + m_p.name + " output semantic '" + semantic + "'");
        }
    } else if (usage == 10 && index < 4) {
        o.outType = kRegColorOut, o.index = index;
        mask = 0xF;
    } else if (usage == 12 && index == 0) {
        o.outType = kRegDepthOut, o.index = 0, mask = 1;
    } else {
        Fail(f.file, f.line, f.col, 4503, "invalid " + m_p.name + " output semantic '" + semantic + "'");
    }
    // pixel colours are written whole: a shorter value is padded with zeros
    Val src = v;
    if (o.outType == kRegColorOut && v.type.Components() < 4) {
        Type t4 = Type::Make(Base::Float, 4);
        // A float3 gets a zero as its fourth component. A single float is spread over the four
        // instead of being padded.
        src = v.type.Components() == 1 ? Convert(v, t4, nullptr) : Construct(t4, {v, Konst(Type::Make(Base::Float, 4 - v.type.Components()), 0)}, Expr{});
    }
    Emit(oMov, o, mask, {Reg(src)});
    m_written.insert({o.outType, o.index});
}

void Generator::Outputs(const Val& result)
{
    // The function result comes first, then the out parameters in order. Afterwards the outputs
    // the pipeline cannot do without are checked: the position, or for pixels a colour 0 or a
    // depth.
    const Function& f = m_u.functions[size_t(m_entry)];
    if (f.result.base != Base::Void) {
        if (f.result.base != Base::Struct && f.semantic.empty())
            Fail(f.file, f.line, f.col, 3503, "'" + f.name + "': function return value missing semantics");
        WriteOutput(result, f.semantic);
    }
    for (int p : f.params) {
        const Variable& v = m_u.variables[size_t(p)];
        if (!v.out)
            continue;
        if (v.type.base != Base::Struct && v.semantic.empty())
            Fail(v.file, v.line, v.col, 3503, "'" + f.name + "': output parameter '" + v.name + "' missing semantics");
        WriteOutput(m_env[p], v.semantic);
    }
    if (m_p.vertex && m_p.major < 3 && !m_written.count({uint8_t(kRegRastOut), 0}))
        Fail(f.file, f.line, f.col, 4502, "'" + f.name + "': the vertex shader must write POSITION");
    if (m_p.vertex && m_p.major >= 3) {
        bool pos = false;
        for (const auto& d : m_outputDecls)
            pos = pos || std::get<0>(d) == 0;
        if (!pos)
            Fail(f.file, f.line, f.col, 4502, "'" + f.name + "': the vertex shader must write POSITION");
    }
    if (!m_p.vertex && !m_written.count({uint8_t(kRegColorOut), 0}) && !m_written.count({uint8_t(kRegDepthOut), 0}))
        Fail(f.file, f.line, f.col, 4502, "'" + f.name + "': the pixel shader must write COLOR0");
}

bool Generator::Run()
{
    const Function& f = m_u.functions[size_t(m_entry)];
    try {
        // Uniform parameters read constants, in parameters read inputs, and pure out parameters
        // start at zero.
        for (int p : f.params) {
            const Variable& v = m_u.variables[size_t(p)];
            if (v.storage == Variable::Uniform)
                m_env[p] = Uniform(p, v.type, 0);
            else if (v.in)
                m_env[p] = Input(v.type, v.semantic, v);
            else
                m_env[p] = Zero(v.type);
        }
        m_return = Zero(f.result);
        m_done = Konst(Type::Make(Base::Float), 0);
        // Return statements look up the function they belong to at the back of this list, so the
        // entry must be on it before the body runs.
        m_callStack.push_back(m_entry);
        Exec(*f.body);
        OutParametersAtReturn(f);
        if (f.result.base != Base::Void && !m_returned)
            Fail(f.file, f.line, f.col, 3080, "'" + f.name + "': function must return a value");
        Val result = m_return;
        Outputs(result);
        return Finish();
    } catch (const Failure&) {
        // Some failures are thrown without a message; the caller still gets an error that names
        // the function and the profile.
        if (!m_diag.failed)
            m_diag.Error(f.file, f.line, f.col, 4532, "'" + f.name + "': expression not supported in " + m_p.name);
        return false;
    }
}

// Turns an operand into its token. It reads registerOf and literalRegisters, so it can be called
// only after Finish has filled both. For a source with relative addressing, a second token goes
// into `extra` and must follow directly.
DWORD Generator::Encode(const Operand& o, bool dest, uint8_t mask, bool sat, std::vector<DWORD>* extra)
{
    DWORD type = 0;
    int index = o.index;
    switch (o.file) {
    case FTemp: type = kRegTemp; break;
    case FInput: type = kRegInput; break;
    case FTexture: type = kRegAddrTexture; break;
    // The address register a0 and the texture registers share one type number, told apart by the
    // kind of shader.
    case FAddr: type = kRegAddrTexture; index = 0; break;
    case FUniform: type = kRegConst; index = int(m_out.registerOf[size_t(o.index)]) + o.offset; break;
    case FLiteral: type = kRegConst; index = m_out.literalRegisters[size_t(o.index)]; break;
    case FSampler: type = kRegSampler; index = int(m_out.registerOf[size_t(o.index)]) + o.offset; break;
    case FBool: type = kRegConstBool; index = int(m_out.registerOf[size_t(o.index)]) + o.offset; break;
    case FMisc: type = kRegMiscType; break;
    case FOut: type = o.outType; break;
    case FIntConst: type = kRegConstInt; break;
    case FLoop: type = kRegLoop; index = 0; break;
    case FNone: break;
    }
    DWORD t = ShaderRegisterToken(type, DWORD(index));
    if (dest) {
        t |= DWORD(mask) << 16;
        if (sat)
            t |= 1u << 20;
        return t;
    }
    // Two bits per component, the first lowest: .xyzw is 0xE4 and .yyyy is 0x55.
    DWORD swz = DWORD(o.swz[0]) | DWORD(o.swz[1]) << 2 | DWORD(o.swz[2]) << 4 | DWORD(o.swz[3]) << 6;
    t |= swz << 16;
    if (o.neg)
        t |= 1u << 24;
    if (o.relLoop) {
        t |= 1u << 13;
        if (extra)
            extra->push_back(ShaderRegisterToken(kRegLoop, 0)); // aL.x
    }
    if (o.rel) {
        t |= 1u << 13;
        // In shader model 1 the relative bit alone means a0.x; from 2 on the address register
        // needs its own token.
        if (m_p.major >= 2 && extra)
            extra->push_back(ShaderRegisterToken(kRegAddrTexture, 0)); // a0.x
    }
    return t;
}

// Checks the limits, has registers assigned and writes the tokens. Constant registers are settled
// as late as this because which constants and literals are used is known only after the whole
// program has been generated.
bool Generator::Finish()
{
    const Function& f = m_u.functions[size_t(m_entry)];
    // limits
    if (m_pool.High() > m_p.temps) {
        m_diag.Error(f.file, f.line, f.col, 5608,
                     "'" + f.name + "': the program needs " + std::to_string(m_pool.High()) +
                         " temporary registers, " + m_p.name + " has " + std::to_string(m_p.temps));
        return false;
    }
    // Costs are in slots and not instructions: a sincos takes eight and a pow three. Where the
    // profile has a texture budget of its own, texld and texkill are counted there and leave the
    // arithmetic count alone.
    int slots = 0, texSlots = 0;
    for (const Inst& i : m_code) {
        int cost = 1;
        switch (i.op) {
        case oPow: cost = 3; break;
        case oSinCos: cost = 8; break;
        case oLrp: cost = m_p.vertex ? 1 : 2; break;
        case oIf: case oElse: case oEndIf: cost = 1; break;
        case oRep: case oLoop: case oBreakC: cost = 3; break;
        case oEndRep: case oEndLoop: cost = 2; break;
        default: break;
        }
        if (m_p.textureSlots && (i.op == oTexLd || i.op == oTexKill))
            texSlots += 1;
        else
            slots += cost;
    }
    if (slots > m_p.slots) {
        m_diag.Error(f.file, f.line, f.col, 5609,
                     "'" + f.name + "': the program needs " + std::to_string(slots) + " " +
                         (m_p.textureSlots ? "arithmetic " : "") + "instruction slots, " + m_p.name + " has " +
                         std::to_string(m_p.slots));
        return false;
    }
    if (texSlots > m_p.textureSlots && m_p.textureSlots) {
        m_diag.Error(f.file, f.line, f.col, 5609,
                     "'" + f.name + "': the program needs " + std::to_string(texSlots) + " texture instruction slots, " +
                         m_p.name + " has " + std::to_string(m_p.textureSlots));
        return false;
    }
    // Filled in before `allocate` is called on the same object.
    m_out.used.assign(m_u.variables.size(), false);
    for (int v : m_usedVars)
        m_out.used[size_t(v)] = true;
    // registers of the constants, then literals in the float registers left free
    m_out.registerOf.assign(m_u.variables.size(), 0);
    if (!m_out.allocate(m_out))
        return false;
    // Marks the float registers given to constants. With c0 to c3 and c6 taken, the literals go to
    // c4, c5 and c7.
    std::vector<bool> taken(size_t(m_p.floatConsts), false);
    for (const auto& [var, first, count] : m_out.floatRanges)
        for (int r = first; r < first + count && r < m_p.floatConsts; ++r)
            taken[size_t(r)] = true;
    m_out.literalRegisters.clear();
    int next = 0;
    for (size_t i = 0; i < m_literals.size(); ++i) {
        while (next < m_p.floatConsts && taken[size_t(next)])
            ++next;
        if (next >= m_p.floatConsts) {
            m_diag.Error(f.file, f.line, f.col, 5610,
                         "'" + f.name + "': no constant register is left for the literal values of the program (" +
                             m_p.name + " has " + std::to_string(m_p.floatConsts) + ")");
            return false;
        }
        m_out.literalRegisters.push_back(next++);
    }
    // tokens
    std::vector<DWORD>& code = m_out.instructions;
    code.clear();
    const bool sm2 = m_p.major >= 2;
    // The opcode token. From shader model 2 on it carries the number of tokens that follow it; in
    // model 1 that field stays zero.
    auto head = [&](WORD op, size_t length, uint8_t control = 0) {
        DWORD t = op | DWORD(control) << 16;
        if (sm2)
            t |= DWORD(length) << 24;
        code.push_back(t);
    };
    for (size_t i = 0; i < m_literals.size(); ++i) {
        // Five tokens follow: the destination register with full mask and four floats, written as
        // their bit patterns.
        head(oDef, 5);
        code.push_back(ShaderRegisterToken(kRegConst, DWORD(m_out.literalRegisters[i])) | 0xF0000u);
        for (float x : m_literals[i]) {
            DWORD bits;
            std::memcpy(&bits, &x, 4);
            code.push_back(bits);
        }
    }
    // run-time loops: at most 255 passes (left by their breaks), the start and step of aL
    for (size_t i = 0; i < m_intLiterals.size(); ++i) {
        head(oDefI, 5);
        // Register i holds m_intLiterals[i], the number IntLiteral gave to the loop.
        code.push_back(ShaderRegisterToken(kRegConstInt, DWORD(i)) | 0xF0000u);
        for (int x : m_intLiterals[i])
            code.push_back(DWORD(x));
    }
    // A dcl is followed by two tokens, the usage (or sampler type) with the top bit set and the
    // register with its mask.
    auto dcl = [&](DWORD usageToken, DWORD reg) {
        head(oDcl, 2);
        code.push_back(0x80000000u | usageToken);
        code.push_back(reg);
    };
    for (const auto& [usage, index, reg, mask] : m_inputDecls) {
        DWORD type = reg.file == FInput ? kRegInput : reg.file == FTexture ? kRegAddrTexture : kRegMiscType;
        DWORD u = 0;
        // Semantics are declared for vertex inputs and the v# of ps_3_0. For the other pixel
        // inputs the register says it all and the usage stays zero.
        if (m_p.vertex || (m_p.major >= 3 && reg.file == FInput))
            u = DWORD(usage) | DWORD(index) << 16;
        if (m_p.vertex || m_p.major >= 2)
            dcl(u, ShaderRegisterToken(type, DWORD(reg.index)) | DWORD(m_p.vertex ? 0xF : mask) << 16);
    }
    for (const auto& [usage, index, reg, mask] : m_outputDecls)
        dcl(DWORD(usage) | DWORD(index) << 16, ShaderRegisterToken(kRegTexCrdOut, DWORD(reg)) | DWORD(mask) << 16);
    for (const auto& [key, dim] : m_samplerDims) {
        // Takes the key made in Sample apart again: 7002 is element 2 of variable 7.
        int var = key / 1000, offset = key % 1000;
        dcl(DWORD(dim) << 27, ShaderRegisterToken(kRegSampler, DWORD(int(m_out.registerOf[size_t(var)]) + offset)) | 0xF0000u);
    }
    for (const Inst& in : m_code) {
        std::vector<DWORD> body;
        // texkill is written with a single token, its register in destination form, and no
        // sources.
        if (in.op == oTexKill) {
            body.push_back(Encode(in.dest, true, in.mask, false, nullptr));
        } else {
            if (in.hasDest && in.op != oIf && in.op != oElse && in.op != oEndIf)
                body.push_back(Encode(in.dest, true, in.mask, in.sat, nullptr));
            for (const Operand& s : in.src) {
                std::vector<DWORD> extra;
                // The address token has to stand right behind the source it belongs to, ahead of
                // the next source.
                body.push_back(Encode(s, false, 0, false, &extra));
                body.insert(body.end(), extra.begin(), extra.end());
            }
        }
        // The body is encoded first because the opcode token needs its length, which relative
        // operands make longer.
        head(in.op, body.size(), in.control);
        code.insert(code.end(), body.begin(), body.end());
    }
    m_out.temps = m_pool.High();
    m_out.slots = slots + texSlots;
    return true;
}

} // namespace

// The number of float registers a type takes. A scalar or vector takes one, a column-major
// float4x3 three, an array of five of them 15, and a struct the sum of its members. Uniform steps
// through its offsets by the same count.
int ConstantRegisters(const Unit& u, const Type& t)
{
    int per = 1;
    if (t.base == Base::Struct) {
        per = 0;
        for (const StructMember& m : u.structs[size_t(t.structIndex)].members)
            per += ConstantRegisters(u, m.type);
    } else if (t.matrix) {
        per = t.rowMajor ? t.rows : t.cols;
    }
    // arraySize is 0 for a type that is not an array.
    return per * (t.arraySize ? t.arraySize : 1);
}

// `entry` is the index of the function in the unit. On failure the result is false and, for errors
// found by the generator, `diag` holds the message; `out` may then be partly filled. A new
// Generator is made for each call, so nothing carries over between programs.
bool GenerateHlsl(const Unit& unit, int entry, DWORD version, ShaderDiagnostics& diag, CompiledHlsl& out)
{
    Generator g(unit, entry, version, diag, out);
    return g.Run();
}

} // namespace Zint::D3D9::Hlsl

// The base script library: vector, quaternion and box maths on plain tables, scalar maths, strings,
// message boxes and file dialogs, text files, VScript files as tables, throw and progress_dialog.
#include "script/BaseScript.h"

#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"
#include "Platform/ui/Prompt.h"
#include "math/Box3.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "script/ScriptManager.h"
#include "script/ScriptTableAdapter.h"
#include "script/lua/LuaAux.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace Zint {

namespace {

constexpr float kPi = 3.1415927f;

float Field(const ScriptTableAdapter& t, const char* key) { return t[key].ToFloat(); }
// The test by which most of these functions accept a table as a vector; a w key besides makes it a
// quaternion. A table with only x and y is neither.
bool HasXyz(const ScriptTableAdapter& t) { return t.Has("x") && t.Has("y") && t.Has("z"); }

// The table is a temporary of the global manager, which must exist by then; nothing here frees it.
LuaTable* NewTable() { return g_ScriptMgr->AllocTempTable(); }
void SetF(LuaTable* t, const char* key, float v) { t->Set(LuaValue::Str(key), LuaValue::Float(v)); }

LuaTable* VecTable(const Vector3& v)
{
    LuaTable* t = NewTable();
    SetF(t, "x", v.x);
    SetF(t, "y", v.y);
    SetF(t, "z", v.z);
    return t;
}

LuaTable* QuatTable(float x, float y, float z, float w)
{
    LuaTable* t = VecTable({x, y, z});
    SetF(t, "w", w);
    return t;
}

Vector3 ReadVec(const ScriptTableAdapter& t) { return {Field(t, "x"), Field(t, "y"), Field(t, "z")}; }


// The script functions share one frame: hold the manager, open a ScriptCall, check the arguments
// against a signature whose alternatives are split by |, push the results and return their number
// to Lua. Here three numbers or one table make a new x, y, z table, so changing the result leaves
// a table argument alone.
int Vector(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("vector", "fff|t");
    Vector3 v;
    if (lua_gettop(L) == 3)
        v = {ScriptGetFloat(L, 1), ScriptGetFloat(L, 2), ScriptGetFloat(L, 3)};
    else
        ScriptTableAdapter::ReadVec3FromTable(v, L, 1);
    call.PushTable(*VecTable(v));
    return call.Results();
}

// Takes a centre and three full edge lengths: centre 0, 0, 0 with 2, 4, 6 spans (-1, -2, -3) to
// (1, 2, 3). The corners are stored twice, as x1 to z2 and as the tables min and max, and a later
// write to one form does not alter the other.
int Aabb(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("aabb", "tfff");
    Vector3 c;
    ScriptTableAdapter::ReadVec3FromTable(c, L, 1);
    const Vector3 half{ScriptGetFloat(L, 2) * 0.5f, ScriptGetFloat(L, 3) * 0.5f, ScriptGetFloat(L, 4) * 0.5f};
    const Vector3 mn{c.x - half.x, c.y - half.y, c.z - half.z}, mx{c.x + half.x, c.y + half.y, c.z + half.z};
    LuaTable* t = NewTable();
    SetF(t, "x1", mn.x); SetF(t, "y1", mn.y); SetF(t, "z1", mn.z);
    SetF(t, "x2", mx.x); SetF(t, "y2", mx.y); SetF(t, "z2", mx.z);
    t->Set(LuaValue::Str("min"), LuaValue::Table(VecTable(mn)));
    t->Set(LuaValue::Str("max"), LuaValue::Table(VecTable(mx)));
    call.PushTable(*t);
    return call.Results();
}

int QuaternionFn(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("quaternion", "ffff|t");
    if (lua_gettop(L) == 4) {
        call.PushTable(*QuatTable(ScriptGetFloat(L, 1), ScriptGetFloat(L, 2), ScriptGetFloat(L, 3), ScriptGetFloat(L, 4)));
    } else {
        ScriptTableAdapter t(L, 1);
        call.PushTable(*QuatTable(Field(t, "x"), Field(t, "y"), Field(t, "z"), Field(t, "w")));
    }
    return call.Results();
}

// add, sub, min and max of two tables: x, y, z when both have them, w when both have it.
template <typename Op>
int Componentwise(lua_State* L, const char* name, const char* signature, Op op)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check(name, signature);
    ScriptTableAdapter a(L, 1), b(L, 2);
    // Starts empty and gets only what both tables have: a vector and a quaternion give x, y, z
    // without w, and two tables with nothing in common give an empty table.
    LuaTable* t = NewTable();
    if (HasXyz(a) && HasXyz(b))
        for (const char* k : {"x", "y", "z"})
            SetF(t, k, op(Field(a, k), Field(b, k)));
    if (a.Has("w") && b.Has("w"))
        SetF(t, "w", op(Field(a, "w"), Field(b, "w")));
    call.PushTable(*t);
    return call.Results();
}

int Add(lua_State* L) { return Componentwise(L, "add", "tt", [](float x, float y) { return x + y; }); }
int Sub(lua_State* L) { return Componentwise(L, "sub", "tt", [](float x, float y) { return x - y; }); }

template <typename Pick>
int MinMax(lua_State* L, const char* name, Pick pick)
{
    if (lua_gettop(L) == 2 && lua_istable(L, 2))
        return Componentwise(L, name, "tt|ff", pick);
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check(name, "tt|ff");
    call.PushFloat(pick(ScriptGetFloat(L, 1), ScriptGetFloat(L, 2)));
    return call.Results();
}

int Min(lua_State* L) { return MinMax(L, "min", [](float a, float b) { return a < b ? a : b; }); }
int Max(lua_State* L) { return MinMax(L, "max", [](float a, float b) { return a > b ? a : b; }); }

int Mov(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("mov", "tt");
    ScriptTableAdapter a(L, 1);
    LuaTable* t = NewTable();
    if (HasXyz(a))
        for (const char* k : {"x", "y", "z"})
            SetF(t, k, Field(a, k));
    if (a.Has("w"))
        SetF(t, "w", Field(a, "w"));
    call.PushTable(*t);
    return call.Results();
}

int Dot(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("dot", "tt");
    ScriptTableAdapter a(L, 1), b(L, 2);
    // w joins the sum only when both tables have it, so a vector and a quaternion multiply over x,
    // y, z. (1, 2, 3) and (4, 5, 6) give 4 + 10 + 18 = 32.
    float sum = 0.0f;
    if (HasXyz(a) && HasXyz(b))
        for (const char* k : {"x", "y", "z"})
            sum += Field(a, k) * Field(b, k);
    if (a.Has("w") && b.Has("w"))
        sum += Field(a, "w") * Field(b, "w");
    call.PushFloat(sum);
    return call.Results();
}

int Cross(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("cross", "tt");
    ScriptTableAdapter a(L, 1), b(L, 2);
    // Unlike dot, which leaves out missing parts, cross throws. A w is ignored, and the order
    // counts: X cross Y is Z, Y cross X is -Z.
    if (!HasXyz(a) || !HasXyz(b))
        throw BadConvertException(L, "Can't convert cross params to vector");
    call.PushTable(*VecTable(ReadVec(a).Cross(ReadVec(b))));
    return call.Results();
}

Quaternion ReadQuat(const ScriptTableAdapter& t)
{
    Quaternion q;
    q.x = Field(t, "x");
    q.y = Field(t, "y");
    q.z = Field(t, "z");
    q.w = Field(t, "w");
    return q;
}

int Mul(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("mul", "tt|tf|ft");
    // v is a vector, q a quaternion, f a number. There is no vq: a vector on the left of a
    // quaternion falls to the last branch and is refused.
    const char* const kExpected = "vv|vf|fv|qv|qq|qf|fq";
    if (lua_istable(L, 1) && lua_istable(L, 2)) {
        ScriptTableAdapter a(L, 1), b(L, 2);
        if (!HasXyz(a) || !HasXyz(b))
            ThrowBadArguments(L, "mul", kExpected);
        const bool qa = a.Has("w"), qb = b.Has("w");
        if (!qa && !qb) {
            const Vector3 x = ReadVec(a), y = ReadVec(b);
            call.PushTable(*VecTable({x.x * y.x, x.y * y.y, x.z * y.z}));
        } else if (qa && !qb) {
            call.PushTable(*VecTable(ReadQuat(a).RotateVector(ReadVec(b))));
        } else if (qa && qb) {
            // The right-hand quaternion acts first: mul(a, b) rotates by b, then by a.
            Quaternion r;
            ReadQuat(a).Multiply(r, ReadQuat(b));
            call.PushTable(*QuatTable(r.x, r.y, r.z, r.w));
        } else {
            ThrowBadArguments(L, "mul", kExpected);
        }
        return call.Results();
    }
    // One argument is a number here; ti is the table's position and the number sits at the other,
    // so mul(2, v) and mul(v, 2) agree. A quaternion has its w scaled too.
    const int ti = lua_istable(L, 1) ? 1 : 2;
    const float k = ScriptGetFloat(L, ti == 1 ? 2 : 1);
    ScriptTableAdapter a(L, ti);
    if (!HasXyz(a))
        ThrowBadArguments(L, "mul", kExpected);
    LuaTable* t = VecTable({Field(a, "x") * k, Field(a, "y") * k, Field(a, "z") * k});
    if (a.Has("w"))
        SetF(t, "w", Field(a, "w") * k);
    call.PushTable(*t);
    return call.Results();
}

int Normalize(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("normalize", "t");
    ScriptTableAdapter a(L, 1);
    if (!HasXyz(a))
        return 0;
    // The w key also picks the fallback: a zero quaternion becomes (0, 0, 0, 1), while a vector no
    // longer than 1e-6 becomes (1, 0, 0).
    if (a.Has("w")) {
        Quaternion q = ReadQuat(a);
        q.Normalize();
        call.PushTable(*QuatTable(q.x, q.y, q.z, q.w));
    } else {
        Vector3 v = ReadVec(a);
        v.NormalizeSafe();
        call.PushTable(*VecTable(v));
    }
    return call.Results();
}

int Length(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("length", "t");
    ScriptTableAdapter a(L, 1);
    if (!HasXyz(a))
        return 0;
    float sum = ReadVec(a).GetSquaredLength();
    // A w makes this the four-part length: (1, 2, 2) gives 3, and with w = 4 it gives 5.
    if (a.Has("w")) {
        const float w = Field(a, "w");
        sum += w * w;
    }
    call.PushFloat(std::sqrt(sum));
    return call.Results();
}

int Distance(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("distance", "tt");
    const Vector3 a = ReadVec(ScriptTableAdapter(L, 1)), b = ReadVec(ScriptTableAdapter(L, 2));
    const Vector3 d{a.x - b.x, a.y - b.y, a.z - b.z};
    call.PushFloat(d.GetLength());
    return call.Results();
}

int In(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("in", "tt");
    ScriptTableAdapter first(L, 1), second(L, 2);
    // The box may come first or second. It is taken as the second only when that has x1 and the
    // first has x; otherwise the first is read as the box.
    const bool pointFirst = second.Has("x1") && first.Has("x");
    Box3 box;
    ScriptTableAdapter::ReadBoxFromTable(box, L, pointFirst ? 2 : 1);
    const Vector3 p = ReadVec(pointFirst ? first : second);
    call.PushBool(box.ContainsPoint(p));
    return call.Results();
}

// Turns a direction into an angle about the vertical axis, from 0 to 2 pi radians: -Z is 0, -X is
// pi/2, +Z is pi and +X is 3 pi/2.
int Dir2Angle(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("dir2angle", "t|ff");
    // In the two-number form the first number is z and the second x.
    Vector3 d;
    if (lua_gettop(L) == 1)
        ScriptTableAdapter::ReadVec3FromTable(d, L, 1);
    else
        d = {ScriptGetFloat(L, 2), 0.0f, ScriptGetFloat(L, 1)};
    d.Normalize();
    const float alpha = std::atan2(d.x, -d.z);
    // atan2 gives -pi..pi, and the result is its negative brought into 0..2 pi: -pi/2 becomes
    // pi/2, and pi/2 becomes (pi - pi/2) + pi = 3 pi/2. Writing 0 - alpha keeps a zero positive,
    // where a plain minus would give -0.
    call.PushFloat(alpha <= 0.0f ? 0.0f - alpha : (kPi - alpha) + kPi);
    return call.Results();
}

template <float (*F)(float)>
int Scalar(lua_State* L, const char* name)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check(name, "f");
    call.PushFloat(F(ScriptGetFloat(L, 1)));
    return call.Results();
}

float Saturate(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }
// Angles are radians and log is natural. Input outside a function's domain, such as asin(2) or
// sqrt(-1), gives the script a NaN, not an error.
float Sin(float x) { return std::sin(x); }
float Cos(float x) { return std::cos(x); }
float Asin(float x) { return std::asin(x); }
float Acos(float x) { return std::acos(x); }
float Sqrt(float x) { return std::sqrt(x); }
float Log(float x) { return std::log(x); }
float Exp(float x) { return std::exp(x); }

int SinFn(lua_State* L) { return Scalar<Sin>(L, "sin"); }
int CosFn(lua_State* L) { return Scalar<Cos>(L, "cos"); }
int AsinFn(lua_State* L) { return Scalar<Asin>(L, "asin"); }
int AcosFn(lua_State* L) { return Scalar<Acos>(L, "acos"); }
int SqrtFn(lua_State* L) { return Scalar<Sqrt>(L, "sqrt"); }
int LogFn(lua_State* L) { return Scalar<Log>(L, "log"); }
int ExpFn(lua_State* L) { return Scalar<Exp>(L, "exp"); }
int SaturateFn(lua_State* L) { return Scalar<Saturate>(L, "saturate"); }

int Pow(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("pow", "ff");
    call.PushFloat(std::pow(ScriptGetFloat(L, 1), ScriptGetFloat(L, 2)));
    return call.Results();
}

int Lerp(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("lerp", "fff");
    const float a = ScriptGetFloat(L, 1), b = ScriptGetFloat(L, 2), t = ScriptGetFloat(L, 3);
    // t is not limited to 0..1: a = 0, b = 10, t = 1.5 gives 15.
    call.PushFloat((1.0f - t) * a + t * b);
    return call.Results();
}

int Rand(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("rand", "|n|ff");
    // One of 32768 evenly spaced values from 0 to 1, both ends included.
    const float r = float(std::rand() % 32768) / 32767.0f;
    // Without arguments the script gets r itself. One argument is the largest whole number wanted:
    // for 5, r = 1 gives int(6 x 0.99999) = 5, and without that factor it would give 6. Two
    // arguments are the ends of a range, and both ends can come out.
    const int n = lua_gettop(L);
    if (n == 0)
        call.PushFloat(r);
    else if (n == 1)
        call.PushInt(int(r * float(ScriptGetInt(L, 1) + 1) * 0.99999f));
    else {
        const float a = ScriptGetFloat(L, 1), b = ScriptGetFloat(L, 2);
        call.PushFloat(a + r * (b - a));
    }
    return call.Results();
}

int StrLen(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("StrLen", "s");
    call.PushInt(call.NextString().GetLength());
    return call.Results();
}

int StrFind(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("StrFind", "ss");
    const String text = call.NextString(), what = call.NextString();
    const char* at = std::strstr(text.GetText(), what.GetText());
    // Positions count from 1, which leaves 0 to mean not found: "ca" in "abcabc" gives 3. An empty
    // search string gives 1.
    call.PushInt(at ? int(at - text.GetText()) + 1 : 0);
    return call.Results();
}

int Substring(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("substring", "snn");
    const String text = call.NextString();
    const int start = ScriptGetInt(L, 2), count = ScriptGetInt(L, 3);
    // start counts from 1, and the 64-bit sum keeps a large start plus count from overflowing.
    // With length 6, start 2 and count 3 give characters 2 to 4; start 7 passes only with count 0
    // and gives an empty string.
    if (start < 1 || count < 0 || int64_t(start) + count - 1 > text.GetLength())
        throw ScriptException("Bad substring params");
    call.PushString(std::string(text.GetText() + start - 1, size_t(count)).c_str());
    return call.Results();
}

// A missing argument, a value that is not text and an unknown name all give 0, which adds no icon
// to the style. Names match in any letter case.
unsigned IconStyle(lua_State* L, int index)
{
    if (lua_gettop(L) < index)
        return 0;
    const char* name = lua_tostring(L, index);
    if (!name)
        return 0;
    struct { const char* name; unsigned style; } icons[] = {
        {"hand", MB_ICONHAND}, {"error", MB_ICONERROR}, {"question", MB_ICONQUESTION}, {"exclamation", MB_ICONEXCLAMATION},
        {"warning", MB_ICONWARNING}, {"asterisk", MB_ICONINFORMATION}, {"information", MB_ICONINFORMATION}};
    for (const auto& icon : icons)
        if (strcasecmp(name, icon.name) == 0)
            return icon.style;
    return 0;
}

unsigned ButtonStyle(lua_State* L, int index)
{
    const char* name = lua_gettop(L) >= index ? lua_tostring(L, index) : nullptr;
    struct { const char* name; unsigned style; } buttons[] = {
        {"yesno", MB_YESNO}, {"yesnocancel", MB_YESNOCANCEL}, {"okcancel", MB_OKCANCEL}, {"ok", MB_OK},
        {"retrycancel", gui::MB_RETRYCANCEL}, {"abordretryignore", gui::MB_ABORTRETRYIGNORE}};
    if (name)
        for (const auto& b : buttons)
            if (strcasecmp(name, b.name) == 0)
                return b.style;
    return MB_YESNO;
}

const char* Caption(lua_State* L) { return lua_gettop(L) >= 2 ? lua_tostring(L, 2) : "QuorinEditor"; }

// Argument 3 is the icon here; in promt it is the buttons, and the icon moves to 4. OK is the only
// button, so no answer is returned.
int MsgBox(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("msg_box", "s|ss|sss");
    gui::MessageBox(lua_tostring(L, 1), Caption(L), MB_OK | IconStyle(L, 3));
    return 0;
}

int Promt(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("promt", "s|ss|sss|ssss");
    const int pressed = gui::MessageBox(lua_tostring(L, 1), Caption(L), ButtonStyle(L, 3) | IconStyle(L, 4));
    // names and ids run in parallel, and the loop's 7 is their length, so a new button means
    // changing all three. An id outside the list pushes no result.
    const char* names[] = {"ok", "cancel", "abort", "retry", "ignore", "yes", "no"};
    const int ids[] = {IDOK, IDCANCEL, gui::IDABORT, gui::IDRETRY, gui::IDIGNORE, IDYES, IDNO};
    for (int i = 0; i < 7; ++i)
        if (pressed == ids[i]) {
            call.PushString(names[i]);
            break;
        }
    return call.Results();
}

int FileSelect(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("fileselect", "bsss");
    gui::FileDialogRequest request;
    request.open = lua_isboolean(L, 1) ? lua_toboolean(L, 1) != 0 : true;
    request.title = lua_tostring(L, 2);
    request.defaultExt = lua_tostring(L, 3);
    request.filter = lua_tostring(L, 4);
    request.flags = gui::OFN_NONETWORKBUTTON |
                    (request.open ? gui::OFN_FILEMUSTEXIST | gui::OFN_PATHMUSTEXIST : gui::OFN_OVERWRITEPROMPT);
    // A dialog that returns false or an empty list gives the script false; otherwise it gets the
    // first path.
    if (gui::RunFileDialog(request) && !request.paths.empty())
        call.PushString(g_ScriptMgr->AllocTempString(request.paths.front().c_str()));
    else
        call.PushBool(false);
    return call.Results();
}

int FOpen(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("fopen", "ss");
    // Files are opened through the manager because fwrite and fread later ask it whether a handle
    // is one of its own. When no file comes back, nothing is pushed and the script gets no value.
    if (FILE* file = sg->OpenFile(lua_tostring(L, 1), lua_tostring(L, 2))) {
        call.PushValue(LuaValue::Object(file));
    }
    return call.Results();
}

// The file of a handle argument, or null after saying why: a script's handle is its input, so a
// wrong one is a warning in words, not a failed check.
FILE* CheckedFile(ScriptManager* sg, lua_State* L, const char* function)
{
    auto* file = static_cast<FILE*>(lua_touserdata(L, 1));
    if (!file || !sg->IsFileCorrect(file)) {
        LogPrint("WARNING: %s: the handle is not a file opened by fopen (never opened, or closed)", function);
        return nullptr;
    }
    if (sg->IsFileBinaryMode(file))
        LogPrint("WARNING: %s: the file was opened in binary mode; it is read and written as text", function);
    return file;
}

int FWrite(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("fwrite", "us");
    if (FILE* file = CheckedFile(sg.Get(), L, "fwrite")) {
        size_t n = 0;
        const char* text = lua_tostring(L, 2);
        // The length comes from Lua, so zero bytes inside the string are written too; no line end
        // is added.
        n = lua_strlen(L, 2);
        std::fwrite(text, 1, n, file);
    }
    return 0;
}

// Reads the next word, skipping white space before it: a file holding "ab cd" gives "ab", then
// "cd". An empty string means the end of the file, a read error or a bad handle.
int FRead(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("fread", "u");
    // The 255 in the format must stay one below this size to leave room for the terminator; a
    // longer word continues in the next call.
    char word[256] = "";
    if (FILE* file = CheckedFile(sg.Get(), L, "fread"))
        if (std::fscanf(file, "%255s", word) != 1)
            word[0] = '\0';
    call.PushString(word);
    return call.Results();
}

int FClose(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("fclose", "u");
    sg->CloseFile(static_cast<FILE*>(lua_touserdata(L, 1)));
    return 0;
}

int Throw(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("throw", "|s");
    // lua_tostring gives null for a value that is neither string nor number, hence the second test
    // on the next line.
    const char* text = lua_gettop(L) ? lua_tostring(L, 1) : "";
    throw ScriptException(text ? text : "");
}

int ProgressShow(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("show", "b");
    sg->ShowProgressDialog(lua_toboolean(L, 1) != 0 || lua_type(L, 1) == LUA_TNUMBER);
    return 0;
}

// Label and text are the two parts of a numbered row; this function and ProgressText each pass
// null for the other's part.
int ProgressLabel(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("label", "ns");
    sg->SetProgressRow(ScriptGetInt(L, 1), lua_tostring(L, 2), nullptr);
    return 0;
}

int ProgressText(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("text", "ns");
    sg->SetProgressRow(ScriptGetInt(L, 1), nullptr, lua_tostring(L, 2));
    return 0;
}

int ProgressPercent(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("persent", "f");
    sg->SetProgress(ScriptGetFloat(L, 1), nullptr);
    return 0;
}

int ProgressStatus(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("status", "s");
    // -1 stands in the place of the percentage, just as ProgressPercent passes null for the
    // status.
    sg->SetProgress(-1.0f, lua_tostring(L, 1));
    return 0;
}

// Only reports the request; a long script has to ask now and then and end itself.
int ProgressStop(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.Check("is_stop_request", "");
    call.PushBool(sg->IsStopRequested());
    return call.Results();
}

// Installs the functions above in the manager's Lua state, the progress ones in the table
// progress_dialog and the rest as globals. It has no data members; what it sets up lives in the
// manager it is given.
class BaseScript final : public IScriptRegistrator {
public:
    const char* GetName() override { return "Base"; }
    void Register(ScriptManager* manager) override;
    void Unregister(ScriptManager* manager) override
    {
        manager->SetCurrentTable(nullptr);
        const luaL_reg none[] = {{nullptr, nullptr}};
        manager->UnregisterLib(none);
    }
};

BaseScript s_BaseScript;

void BaseScript::Register(ScriptManager* manager)
{
    // The names scripts use. norm and normalize are one function, as are substring and strsub, so
    // a change affects both names. The range-for needs no closing null entry, unlike the list in
    // Unregister.
    const luaL_reg globals[] = {
        {"vector", Vector}, {"aabb", Aabb}, {"quaternion", QuaternionFn}, {"add", Add}, {"sub", Sub}, {"mov", Mov},
        {"dot", Dot}, {"cross", Cross}, {"mul", Mul}, {"min", Min}, {"max", Max}, {"norm", Normalize},
        {"normalize", Normalize}, {"length", Length}, {"distance", Distance}, {"in", In}, {"dir2angle", Dir2Angle},
        {"sin", SinFn}, {"cos", CosFn}, {"asin", AsinFn}, {"acos", AcosFn}, {"sqrt", SqrtFn}, {"log", LogFn},
        {"exp", ExpFn}, {"pow", Pow}, {"saturate", SaturateFn}, {"lerp", Lerp}, {"rand", Rand}, {"strlen", StrLen},
        {"strfind", StrFind}, {"substring", Substring}, {"strsub", Substring}, {"msg_box", MsgBox}, {"promt", Promt},
        {"file_select", FileSelect}, {"fopen", FOpen}, {"fwrite", FWrite}, {"fread", FRead}, {"fclose", FClose},
        {"load_vscript", LoadVScript}, {"save_vscript", SaveVScript}, {"throw", Throw}};
    manager->SetCurrentTable(nullptr);
    for (const luaL_reg& f : globals)
        manager->RegisterFunction(f.name, f.func);
    lua_State* L = manager->GetState();
    // The table has to exist as a global before SetCurrentTable names it below.
    lua_newtable(L);
    lua_setglobal(L, "progress_dialog");
    manager->SetCurrentTable("progress_dialog");
    const luaL_reg progress[] = {{"show", ProgressShow}, {"label", ProgressLabel}, {"persent", ProgressPercent},
                                 {"status", ProgressStatus}, {"text", ProgressText}, {"is_stop_request", ProgressStop}};
    for (const luaL_reg& f : progress)
        manager->RegisterFunction(f.name, f.func);
    // Back to the globals, so that a later registration does not land in progress_dialog.
    manager->SetCurrentTable(nullptr);
}

} // namespace

IScriptRegistrator& GetBaseScript() { return s_BaseScript; }

} // namespace Zint

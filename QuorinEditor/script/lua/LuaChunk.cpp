// Precompiled chunks: writing and reading the binary form of a function and everything nested in it.
// Every field the reader takes is bounded by the bytes left, and every function passes the code check.
#include "script/lua/LuaCore.h"
#include "script/lua/LuaOpcodes.h"

#include <string>

namespace Zint::Lua {

namespace {

constexpr uint8_t kSignature[4] = {27, 'L', 'u', 'a'};
constexpr uint8_t kVersion = 0x50;
// The reader decodes this value with the byte order it found in the header, so a wrong order or
// number layout is caught before any function is read.
constexpr int32_t kCheckValue = 31415926;
constexpr int kMaxNesting = 200;

enum ConstTag : uint8_t { TAG_NIL = 0, TAG_NUMBER = 3, TAG_FLOAT = 4, TAG_STRING = 5 };

struct DumpState {
  lua_State* L;
  lua_Chunkwriter writer;
  void* data;
  int status = 0;

  // The first writer failure sticks in status: later blocks are skipped, so callers can emit a
  // whole function and test status once at the end.
  void block(const void* b, size_t size) {
    if (status == 0 && size > 0) status = writer(L, b, size, data) ? 0 : 1;
  }
  void byte(int y) {
    uint8_t c = uint8_t(y);
    block(&c, 1);
  }
  void int32(int32_t x) {
    // Bytes go out low end first whatever the host order, matching the marker 1 that lua_dump
    // writes: 0x50 becomes 50 00 00 00.
    uint8_t b[4] = {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)};
    block(b, 4);
  }
  // The stored length counts the closing zero byte, which keeps null apart from empty: null is 0,
  // an empty string is 1 and "abc" is 4.
  void string(const TString* s) {
    if (s == nullptr) {
      int32(0);
      return;
    }
    int32(int32_t(s->len + 1));
    block(s->data(), s->len + 1);
  }
  void function(const Proto* f, const TString* parent) {
    // A source equal to the enclosing function's is written as null and LoadState::function fills
    // it in from parent, so nested functions do not repeat the name. The order of fields from here
    // on must match that reader exactly.
    string(f->source == parent ? nullptr : f->source);
    int32(f->linedefined);
    byte(f->nups);
    byte(f->numparams);
    byte(f->is_vararg);
    byte(f->maxstacksize);
    int32(int32_t(f->lineinfo.size()));
    for (int line : f->lineinfo) int32(line);
    int32(int32_t(f->locvars.size()));
    for (const LocVar& v : f->locvars) {
      string(v.varname);
      int32(v.startpc);
      int32(v.endpc);
    }
    int32(int32_t(f->upvalues.size()));
    for (const TString* u : f->upvalues) string(u);
    int32(int32_t(f->k.size()));
    for (const TValue& k : f->k) {
      switch (k.tt) {
        case LUA_TNUMBER: byte(TAG_NUMBER); int32(nvalue(&k)); break;
        case LUA_TFLOAT: {
          byte(TAG_FLOAT);
          int32_t bits;
          // The float travels as its raw bit pattern, so it is restored exactly, with no decimal
          // rounding.
          std::memcpy(&bits, &k.value.f, 4);
          int32(bits);
          break;
        }
        case LUA_TSTRING: byte(TAG_STRING); string(tsvalue(&k)); break;
        default: byte(TAG_NIL); break;
      }
    }
    int32(int32_t(f->p.size()));
    for (const Proto* p : f->p) function(p, f->source);
    int32(int32_t(f->code.size()));
    for (Instruction i : f->code) int32(int32_t(PUBLIC_INSTRUCTION(i)));
  }
};

// A cursor over the whole chunk in memory. p never passes end: need is called before bytes are
// taken, and a short chunk raises a syntax error through do_throw.
struct LoadState {
  lua_State* L;
  const uint8_t* p;
  const uint8_t* end;
  bool swap = false;
  const char* name;

  [[noreturn]] void error(const char* fmt, ...) {
    va_list argp;
    va_start(argp, fmt);
    pushvfstring(L, fmt, argp);
    va_end(argp);
    do_throw(L, LUA_ERRSYNTAX);
  }
  [[noreturn]] void eof() { error("unexpected end of file in %s", name); }
  size_t left() const { return size_t(end - p); }
  void need(size_t n) {
    if (left() < n) eof();
  }
  int byte() {
    need(1);
    return *p++;
  }
  int32_t int32() {
    need(4);
    uint32_t v = swap ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                      : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    p += 4;
    return int32_t(v);
  }
  int32_t nonneg() {
    int32_t x = int32();
    if (x < 0) error("bad integer in %s", name);
    return x;
  }
  // A count of items of at least minsize bytes each: more than the bytes left is a truncated chunk.
  int32_t count(size_t minsize) {
    int32_t n = nonneg();
    // Comparing by division avoids an overflowing product: with 40 bytes left and minsize 12, a
    // count of 3 passes and 4 fails. It also keeps a damaged count from causing a huge resize.
    if (size_t(n) > left() / minsize) eof();
    return n;
  }
  TString* string() {
    int32_t size = int32();
    if (size == 0) return nullptr;
    if (size < 0) error("bad integer in %s", name);
    need(size_t(size));
    TString* s = str_new(L, reinterpret_cast<const char*>(p), size_t(size) - 1);
    p += size;
    return s;
  }

  Proto* function(TString* parent, int depth) {
    // Nested functions recurse on the C++ stack; the main function is depth 0, so depth 200 still
    // loads and 201 is refused.
    if (depth > kMaxNesting) error("bad code in %s", name);
    Proto* f = proto_new(L);
    f->source = string();
    if (f->source == nullptr) f->source = parent;
    f->linedefined = nonneg();
    f->nups = uint8_t(byte());
    f->numparams = uint8_t(byte());
    f->is_vararg = uint8_t(byte());
    f->maxstacksize = uint8_t(byte());
    int32_t n = count(4);
    f->lineinfo.resize(size_t(n));
    for (int32_t i = 0; i < n; i++) f->lineinfo[size_t(i)] = int32();
    // Twelve bytes is the smallest local record: a null name's length and two integers.
    n = count(12);
    f->locvars.resize(size_t(n));
    for (int32_t i = 0; i < n; i++) {
      f->locvars[size_t(i)].varname = string();
      f->locvars[size_t(i)].startpc = nonneg();
      f->locvars[size_t(i)].endpc = nonneg();
      if (!f->locvars[size_t(i)].varname) f->locvars[size_t(i)].varname = str_new(L, "?");
    }
    n = count(4);
    // Zero names is accepted for a function that has upvalues; any other count must equal nups.
    if (n != 0 && n != f->nups) error("bad nupvalues in %s: read %d; expected %d", name, n, int(f->nups));
    f->upvalues.resize(size_t(n));
    for (int32_t i = 0; i < n; i++) {
      TString* u = string();
      f->upvalues[size_t(i)] = u ? u : str_new(L, "?");
    }
    n = count(1);
    f->k.resize(size_t(n));
    for (int32_t i = 0; i < n; i++) {
      TValue* o = &f->k[size_t(i)];
      int t = byte();
      switch (t) {
        case TAG_NIL: setnilvalue(o); break;
        case TAG_NUMBER: setnvalue(o, int32()); break;
        case TAG_FLOAT: {
          int32_t bits = int32();
          float fl;
          std::memcpy(&fl, &bits, 4);
          setfvalue(o, fl);
          break;
        }
        case TAG_STRING: {
          TString* s = string();
          if (s) setsvalue(o, s);
          else setsvalue(o, str_new(L, ""));
          break;
        }
        default: error("bad constant type (%d) in %s", t, name);
      }
    }
    n = count(4);
    f->p.resize(size_t(n));
    for (int32_t i = 0; i < n; i++) f->p[size_t(i)] = nullptr;
    for (int32_t i = 0; i < n; i++) f->p[size_t(i)] = function(f->source, depth + 1);
    n = count(4);
    f->code.resize(size_t(n));
    for (int32_t i = 0; i < n; i++) f->code[size_t(i)] = Instruction(int32());
    // Counted after the arrays have reached their final sizes. Nested functions have already added
    // their own bytes and passed their own code check by this point.
    f->accounted = proto_bytes(f);
    L->g->nblocks += f->accounted;
    if (!dbg_checkcode(f)) error("bad code in %s", name);
    return f;
  }

  void header() {
    for (uint8_t c : kSignature)
      if (byte() != c) error("bad signature in %s", name);
    int version = byte();
    if (version > kVersion)
      error("%s too new: read version %d.%d; expected at most %d.%d", name, version >> 4, version & 15, 5, 0);
    if (version < kVersion)
      error("%s too old: read version %d.%d; expected at least %d.%d", name, version >> 4, version & 15, 5, 0);
    // Any marker other than 1 selects the swapped order, which int32 then applies to all later
    // integers.
    swap = byte() != 1;
    static const struct {
      const char* what;
      int value;
    } sizes[] = {{"int", 4}, {"size_t", 4}, {"Instruction", 4}, {"OP", 6}, {"A", 8}, {"B", 9}, {"C", 9}, {"number", 4}};
    // lua_dump writes these eight bytes in the same order; both lists must change together.
    for (const auto& sz : sizes) {
      int r = byte();
      if (r != sz.value)
        error("virtual machine mismatch in %s: size of %s is %d but read %d", name, sz.what, sz.value, r);
    }
    if (int32() != kCheckValue) error("unknown number format in %s", name);
  }
};

}  // namespace

Proto* undump_chunk(lua_State* L, ZIO* z, std::vector<char>& buff) {
  buff.clear();
  char block[512];
  size_t missing;
  do {
    // read returns how many bytes it could not supply, so a short block ends the loop. A 1000-byte
    // chunk gives missing 0, then 24, and 488 bytes are appended the second time.
    missing = z->read(block, sizeof block);
    buff.insert(buff.end(), block, block + (sizeof block - missing));
    if (buff.size() > (size_t(1) << 30)) {
      pushfstring(L, "chunk too large in %s", z->name);
      do_throw(L, LUA_ERRSYNTAX);
    }
  } while (missing == 0);
  std::string name = z->name;
  if (!name.empty() && (name[0] == '@' || name[0] == '=')) name = name.substr(1);
  else if (!name.empty() && name[0] == 27) name = "binary string";
  // S borrows both buff and name, so both must outlive the load.
  LoadState S{L, reinterpret_cast<const uint8_t*>(buff.data()), reinterpret_cast<const uint8_t*>(buff.data()) + buff.size(),
              false, name.c_str()};
  S.header();
  TString* source = str_new(L, z->name);
  return S.function(source, 0);
}

}  // namespace Zint::Lua

using namespace Zint::Lua;

int lua_dump(lua_State* L, lua_Chunkwriter writer, void* data) {
  if (L->top <= L->base) return 0;
  TValue* o = L->top - 1;
  // C functions and closures with upvalues are refused with 0, the same result as a writer
  // failure.
  if (!ttisfunction(o) || clvalue(o)->h.isC || clvalue(o)->h.nupvalues != 0) return 0;
  DumpState D{L, writer, data};
  D.block(kSignature, 4);
  D.byte(kVersion);
  D.byte(1);
  for (int v : {4, 4, 4, 6, 8, 9, 9, 4}) D.byte(v);
  D.int32(kCheckValue);
  D.function(clvalue(o)->l.p, nullptr);
  return D.status == 0 ? 1 : 0;
}

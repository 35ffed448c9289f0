// Chunk loading (text or precompiled), and the auxiliary host functions.
#include "script/lua/LuaAux.h"
#include "script/lua/LuaCore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Zint::Lua {

// Supplies chunks to the engine and gives host functions their helpers. ZIO turns the pieces
// returned by a reader into a byte stream, and the protected parser looks at its first byte to
// choose between source text and a precompiled chunk, then wraps the result in a closure. The
// remaining functions work through the public stack interface: argument checks that end in
// lua_error, library and metatable registration, table sizes, and a string buffer that may keep a
// block on the stack. The loaders at the end pass memory or file readers to lua_load.
int ZIO::fill() {
  size_t size = 0;
  const char* buff = reader(L, data, &size);
  if (buff == nullptr || size == 0) return EOF;
  // The first byte of the piece is returned at once, so a 512-byte piece leaves n at 511 and p on
  // the second byte.
  n = size - 1;
  p = buff;
  return (unsigned char)*p++;
}

int ZIO::peek() {
  if (n == 0) {
    if (fill() == EOF) return EOF;
    // fill has already consumed a byte. Stepping n and p back returns it to the stream, so that a
    // peek takes nothing.
    n++;
    p--;
  }
  return (unsigned char)*p;
}

// Returns the number of bytes that could not be read, so 0 means success. A request may span
// pieces: 10 bytes with 4 left copies those 4, refills, and copies 6 more.
size_t ZIO::read(void* b, size_t count) {
  char* out = static_cast<char*>(b);
  while (count) {
    if (n == 0) {
      // Refilling through peek keeps the first byte of the new piece available to the copy below;
      // fill alone would drop it.
      if (peek() == EOF) return count;
    }
    size_t m = count <= n ? count : n;
    std::memcpy(out, p, m);
    n -= m;
    p += m;
    out += m;
    count -= m;
  }
  return 0;
}

namespace {
// Carries the parser's inputs through the untyped pointer of the protected call. It lives in the
// caller's frame, so buff is released there whether the load succeeds or fails.
struct SParser {
  ZIO* z;
  std::vector<char> buff;
  bool bin;
};
}  // namespace

int do_protected_parser(lua_State* L, lua_Chunkreader reader, void* data, const char* name) {
  ZIO z{0, nullptr, reader, data, L, name};
  // A first byte of 27 selects the precompiled form. It is peeked, so the chosen loader still sees
  // it; an empty stream yields EOF and goes to the text parser.
  SParser p{&z, {}, z.peek() == 27};
  gc_check(L);
  // The top is kept as an offset because the stack may be reallocated during the parse, which
  // would leave a plain pointer dangling.
  ptrdiff_t oldtop = savestack(L, L->top);
  int status = do_pcall(
      L,
      [](lua_State* L1, void* ud) {
        SParser* sp = static_cast<SParser*>(ud);
        Proto* tf = sp->bin ? undump_chunk(L1, sp->z, sp->buff) : parse_chunk(L1, sp->z, sp->buff);
        vm_quicken(tf);
        // The thread's global table becomes the environment of the main function.
        Closure* cl = lclosure_new(L1, tf->nups, hvalue(gt(L1)));
        cl->l.p = tf;
        for (int i = 0; i < tf->nups; i++) {  // a loaded main function may name upvalues: give it fresh ones
          UpVal* uv = static_cast<UpVal*>(mem_alloc(L1, sizeof(UpVal)));
          setnilvalue(&uv->value);
          // Pointing v at the upvalue's own storage makes it closed: it depends on no stack slot
          // and starts as nil.
          uv->v = &uv->value;
          link_object(L1, uv, TUPVAL);
          cl->l.upvals[i] = uv;
        }
        setclvalue(L1->top, cl);
        incr_top(L1);
      },
      &p, oldtop, L->errfunc);
  return status;
}

}  // namespace Zint::Lua

using namespace Zint::Lua;

// ---- argument checks ----

int luaL_argerror(lua_State* L, int narg, const char* extramsg) {
  lua_Debug ar;
  lua_getstack(L, 0, &ar);
  lua_getinfo(L, "n", &ar);
  // In a method call self is argument 1 but is not written between the parentheses. For obj:f(x) a
  // bad x at index 2 is therefore reported as #1, and index 1 becomes a bad self.
  if (ar.namewhat && std::strcmp(ar.namewhat, "method") == 0) {
    narg--;
    if (narg == 0) return luaL_error(L, "calling `%s' on bad self (%s)", ar.name, extramsg);
  }
  if (ar.name == nullptr) ar.name = "?";
  return luaL_error(L, "bad argument #%d to `%s' (%s)", narg, ar.name, extramsg);
}

// The formatted message stays on the stack, which keeps msg valid while luaL_argerror builds the
// final text from it.
int luaL_typerror(lua_State* L, int narg, const char* tname) {
  const char* msg = lua_pushfstring(L, "%s expected, got %s", tname, lua_typename(L, lua_type(L, narg)));
  return luaL_argerror(L, narg, msg);
}

// Does not return, since the chain ends in lua_error. Callers rely on this and go on as if the
// value were good.
static void tag_error(lua_State* L, int narg, int tag) { luaL_typerror(L, narg, lua_typename(L, tag)); }

// Pushes exactly one string on each path, a position such as "file:12: " or an empty string, so
// that luaL_error can join two pieces without checking.
void luaL_where(lua_State* L, int level) {
  lua_Debug ar;
  if (lua_getstack(L, level, &ar)) {
    lua_getinfo(L, "Sl", &ar);
    if (ar.currentline > 0) {
      lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
      return;
    }
  }
  lua_pushliteral(L, "");
}

int luaL_error(lua_State* L, const char* fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  // Level 1 is the caller of the running host function, so the message points at the script line
  // that made the call.
  luaL_where(L, 1);
  lua_pushvfstring(L, fmt, argp);
  // This has to come before lua_error, which does not come back here.
  va_end(argp);
  lua_concat(L, 2);
  return lua_error(L);
}

// The list must end with a null pointer. The result is the index of the first match, or -1.
int luaL_findstring(const char* name, const char* const list[]) {
  for (int i = 0; list[i]; i++)
    if (std::strcmp(list[i], name) == 0) return i;
  return -1;
}

int luaL_newmetatable(lua_State* L, const char* tname) {
  lua_pushstring(L, tname);
  lua_rawget(L, LUA_REGISTRYINDEX);
  // A name already in the registry leaves its existing value on the stack, so one value is pushed
  // whichever result is returned.
  if (!lua_isnil(L, -1)) return 0;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushstring(L, tname);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  // Also maps the table back to its name. The pushed copy is used up as the key, which leaves the
  // original on top for the caller.
  lua_pushvalue(L, -1);
  lua_pushstring(L, tname);
  lua_rawset(L, LUA_REGISTRYINDEX);
  return 1;
}

void luaL_getmetatable(lua_State* L, const char* tname) {
  lua_pushstring(L, tname);
  lua_rawget(L, LUA_REGISTRYINDEX);
}

// Identifies a userdata by comparing its metatable with the one registered under tname. A mismatch
// gives null instead of an error, and the stack is left as it was.
void* luaL_checkudata(lua_State* L, int ud, const char* tname) {
  if (!lua_getmetatable(L, ud)) return nullptr;
  lua_pushstring(L, tname);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_rawequal(L, -1, -2)) {
    lua_pop(L, 2);
    return nullptr;
  }
  lua_pop(L, 2);
  return lua_touserdata(L, ud);
}

void luaL_checkstack(lua_State* L, int space, const char* mes) {
  if (!lua_checkstack(L, space)) luaL_error(L, "stack overflow (%s)", mes);
}

void luaL_checktype(lua_State* L, int narg, int t) {
  if (lua_type(L, narg) != t) tag_error(L, narg, t);
}

void luaL_checkany(lua_State* L, int narg) {
  if (lua_type(L, narg) == LUA_TNONE) luaL_argerror(L, narg, "value expected");
}

const char* luaL_checklstring(lua_State* L, int narg, size_t* len) {
  // The conversion may change the slot from number to string, so the length is read after it.
  const char* s = lua_tostring(L, narg);
  if (!s) tag_error(L, narg, LUA_TSTRING);
  if (len) *len = lua_strlen(L, narg);
  return s;
}

const char* luaL_optlstring(lua_State* L, int narg, const char* def, size_t* len) {
  if (lua_isnoneornil(L, narg)) {
    // A null default is allowed and is reported with length 0.
    if (len) *len = def ? std::strlen(def) : 0;
    return def;
  }
  return luaL_checklstring(L, narg, len);
}

lua_Number luaL_checknumber(lua_State* L, int narg) {
  lua_Number d = lua_tonumber(L, narg);
  // Zero is also the answer for a value that is no number, so the type is tested just in that case
  // and other values skip the second call.
  if (d == 0 && !lua_isnumber(L, narg)) tag_error(L, narg, LUA_TNUMBER);
  return d;
}

lua_Number luaL_optnumber(lua_State* L, int narg, lua_Number def) {
  if (lua_isnoneornil(L, narg)) return def;
  return luaL_checknumber(L, narg);
}

float luaL_checkfloat(lua_State* L, int narg) {
  float f = lua_tofloat(L, narg);
  if (f == 0.0f && !lua_isnumeric(L, narg)) tag_error(L, narg, LUA_TFLOAT);
  return f;
}

// Pushes the field and returns 1, or returns 0 with the stack unchanged. The raw lookup keeps the
// metatable's own metamethods out of it.
int luaL_getmetafield(lua_State* L, int obj, const char* event) {
  if (!lua_getmetatable(L, obj)) return 0;
  lua_pushstring(L, event);
  lua_rawget(L, -2);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 2);
    return 0;
  }
  lua_remove(L, -2);
  return 1;
}

int luaL_callmeta(lua_State* L, int obj, const char* event) {
  // The index is made absolute before anything is pushed. With three values on the stack -1
  // becomes 3; left as -1 it would name the metafield at the lua_pushvalue below.
  if (obj < 0 && obj > LUA_REGISTRYINDEX) obj = lua_gettop(L) + obj + 1;
  if (!luaL_getmetafield(L, obj, event)) return 0;
  lua_pushvalue(L, obj);
  lua_call(L, 1, 1);
  return 1;
}

// Registers a list ended by a null name. With a null libname the target table must already lie
// below the nup upvalues. The upvalues are popped at the end and the table stays on top.
void luaL_openlib(lua_State* L, const char* libname, const luaL_reg* l, int nup) {
  if (libname) {
    lua_pushstring(L, libname);
    lua_gettable(L, LUA_GLOBALSINDEX);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushstring(L, libname);
      lua_pushvalue(L, -2);
      lua_settable(L, LUA_GLOBALSINDEX);
    }
    // Moves the table under the upvalues: with nup 2, "a b table" becomes "table a b", the layout
    // the loop expects.
    lua_insert(L, -(nup + 1));
  }
  for (; l->name; l++) {
    lua_pushstring(L, l->name);
    // The index stays the same because each push shifts the stack by one, so successive copies
    // pick up the upvalues in order.
    for (int i = 0; i < nup; i++) lua_pushvalue(L, -(nup + 1));
    lua_pushcclosure(L, l->func, nup);
    // Above the table lie nup upvalues, the name and the closure, hence nup + 3; with nup 2 the
    // table is at -5.
    lua_settable(L, -(nup + 3));
  }
  lua_pop(L, nup);
}

// getn/setn: the field "n", else a size remembered by setn, else the first nil from 1.
static void getsizes(lua_State* L) {
  lua_pushliteral(L, "_ZINT_SIZES");
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    // The table serves as its own metatable, and mode "k" makes its keys weak, so remembering a
    // size does not keep a table alive.
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    lua_pushliteral(L, "__mode");
    lua_pushliteral(L, "k");
    lua_rawset(L, -3);
    lua_pushliteral(L, "_ZINT_SIZES");
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
}

static int absindex(lua_State* L, int i) {
  return (i < 0 && i > LUA_REGISTRYINDEX) ? lua_gettop(L) + i + 1 : i;
}

// Updates the field "n" if it already holds a number; otherwise the size goes to the weak side
// table and the caller's table gains no new field.
void luaL_setn(lua_State* L, int t, int n) {
  t = absindex(L, t);
  lua_pushliteral(L, "n");
  lua_rawget(L, t);
  if (lua_isnumber(L, -1)) {
    lua_pop(L, 1);
    lua_pushliteral(L, "n");
    lua_pushnumber(L, n);
    lua_rawset(L, t);
  } else {
    lua_pop(L, 1);
    getsizes(L);
    lua_pushvalue(L, t);
    lua_pushnumber(L, n);
    lua_rawset(L, -3);
    lua_pop(L, 1);
  }
}

int luaL_getn(lua_State* L, int t) {
  t = absindex(L, t);
  lua_pushliteral(L, "n");
  lua_rawget(L, t);
  int n;
  if (lua_isnumber(L, -1)) {
    n = lua_tonumber(L, -1);
    lua_pop(L, 1);
    // A negative "n" is ignored and the search goes on with the remembered size.
    if (n >= 0) return n;
  } else {
    lua_pop(L, 1);
  }
  getsizes(L);
  lua_pushvalue(L, t);
  lua_rawget(L, -2);
  if (lua_isnumber(L, -1)) {
    n = lua_tonumber(L, -1);
    lua_pop(L, 2);
    return n;
  }
  lua_pop(L, 2);
  // With no recorded size the elements are counted up to the first nil, so {5, 6, nil, 8} gives 2.
  // The cost grows with the length.
  for (n = 1;; n++) {
    lua_rawgeti(L, t, n);
    bool nil = lua_isnil(L, -1);
    lua_pop(L, 1);
    if (nil) break;
  }
  return n - 1;
}

// ---- string buffer ----

// Room for `need` more bytes in the block. The block sits at stack index blockidx (-1, or -2 below a value
// being added); a new one takes its place.
static void reserveblock(luaL_Buffer* B, size_t need, int blockidx) {
  if (B->blocksize - B->blocklen >= need) return;
  lua_State* L = B->L;
  constexpr size_t kMax = size_t(4294967293u) - 64;
  // Compares by subtraction, since blocklen + need could wrap around.
  if (need > kMax - B->blocklen) luaL_error(L, "string size overflow");
  // Starts at 1024 bytes and doubles until the request fits: a first need of 3000 gives 4096.
  size_t size = B->blocksize < 2 * size_t(LUAL_BUFFERSIZE) ? 2 * size_t(LUAL_BUFFERSIZE) : B->blocksize;
  while (size - B->blocklen < need) size = size > kMax / 2 ? kMax : size * 2;
  // Being a userdata on the stack, the block is reclaimed by the collector if an error abandons
  // the buffer.
  char* nb = static_cast<char*>(lua_newuserdata(L, size));
  // The old block is still on the stack at this point, so its bytes remain valid for the copy.
  if (B->blocklen) std::memcpy(nb, B->block, B->blocklen);
  // The new userdata pushed everything down by one, so the old block is now at blockidx - 1. A
  // first block has nothing to replace and just moves below a value being added.
  if (B->lvl) {
    lua_replace(L, blockidx - 1);
  } else {
    if (blockidx != -1) lua_insert(L, blockidx);
    B->lvl = 1;
  }
  B->block = nb;
  B->blocksize = size;
}

// Appends the staged bytes, then `extra` bytes from s, to the block.
static void toblock(luaL_Buffer* B, const char* s, size_t extra, int blockidx) {
  size_t staged = size_t(B->p - B->buffer);
  reserveblock(B, staged + extra, blockidx);
  // The staged bytes are older than s and must go first to keep the text in order.
  if (staged) std::memcpy(B->block + B->blocklen, B->buffer, staged);
  B->blocklen += staged;
  B->p = B->buffer;
  if (extra) std::memcpy(B->block + B->blocklen, s, extra);
  B->blocklen += extra;
}

void luaL_buffinit(lua_State* L, luaL_Buffer* B) {
  B->L = L;
  B->p = B->buffer;
  B->lvl = 0;
  B->block = nullptr;
  B->blocklen = 0;
  B->blocksize = 0;
}

// Returns an empty staging area of LUAL_BUFFERSIZE bytes. After writing there directly, the caller
// reports the count through luaL_addsize.
char* luaL_prepbuffer(luaL_Buffer* B) {
  if (B->p != B->buffer) toblock(B, nullptr, 0, -1);
  return B->buffer;
}

// The first spill pushes the block, and later ones look for it at the top. Callers must therefore
// remove their own temporaries before adding more text.
void luaL_addlstring(luaL_Buffer* B, const char* s, size_t l) {
  // An exact fit stays in the staging area: with 500 bytes staged, 12 more fit and 13 go to the
  // block.
  if (l <= size_t(B->buffer + LUAL_BUFFERSIZE - B->p)) {
    if (l) std::memcpy(B->p, s, l);
    B->p += l;
  } else {
    toblock(B, s, l, -1);
  }
}

void luaL_addstring(luaL_Buffer* B, const char* s) { luaL_addlstring(B, s, std::strlen(s)); }

void luaL_pushresult(luaL_Buffer* B) {
  lua_State* L = B->L;
  if (B->lvl == 0) {
    lua_pushlstring(L, B->buffer, size_t(B->p - B->buffer));
  } else {
    toblock(B, nullptr, 0, -1);
    lua_pushlstring(L, B->block, B->blocklen);
    // The finished string takes the block's slot, so the buffer leaves one value behind in either
    // case.
    lua_replace(L, -2);
  }
  B->p = B->buffer;
  B->lvl = 1;
  B->block = nullptr;
  B->blocklen = B->blocksize = 0;
}

// The value on top of the stack, above the buffer's own slot.
void luaL_addvalue(luaL_Buffer* B) {
  lua_State* L = B->L;
  size_t vl = lua_strlen(L, -1);
  const char* s = lua_tostring(L, -1);
  if (vl <= size_t(B->buffer + LUAL_BUFFERSIZE - B->p)) {
    if (vl) std::memcpy(B->p, s, vl);
    B->p += vl;
  } else {
    toblock(B, s, vl, -2);  // the value stays on the stack, and so alive, while the block grows
  }
  lua_pop(L, 1);
}

// ---- loading ----

namespace {
struct LoadF {
  FILE* f;
  char buff[LUAL_BUFFERSIZE];
};
struct LoadS {
  const char* s;
  size_t size;
};
}  // namespace

static const char* getF(lua_State*, void* ud, size_t* size) {
  LoadF* lf = static_cast<LoadF*>(ud);
  if (std::feof(lf->f)) return nullptr;
  *size = std::fread(lf->buff, 1, LUAL_BUFFERSIZE, lf->f);
  return *size > 0 ? lf->buff : nullptr;
}

// Hands over the whole text as one piece, then clears size so that the next call signals the end.
static const char* getS(lua_State*, void* ud, size_t* size) {
  LoadS* ls = static_cast<LoadS*>(ud);
  if (ls->size == 0) return nullptr;
  *size = ls->size;
  ls->size = 0;
  return ls->s;
}

static int errfile(lua_State* L, int fnameindex) {
  // Skips the "@" or "=" that marks the kind of chunk name.
  const char* filename = lua_tostring(L, fnameindex) + 1;
  lua_pushfstring(L, "cannot read %s: %s", filename, std::strerror(errno));
  lua_remove(L, fnameindex);
  return LUA_ERRFILE;
}

// Shared by all states in the process, not kept per lua_State.
static luaL_FileOpener g_FileOpener = nullptr;

void luaL_setfileopener(luaL_FileOpener opener) { g_FileOpener = opener; }

int luaL_loadfile(lua_State* L, const char* filename) {
  LoadF lf;
  // The chunk name sits at this absolute index, below what lua_load pushes, so that it can be
  // found again afterwards.
  int fnameindex = lua_gettop(L) + 1;
  if (filename == nullptr) {
    lua_pushliteral(L, "=stdin");
    lf.f = stdin;
  } else {
    lua_pushfstring(L, "@%s", filename);
    lf.f = g_FileOpener ? g_FileOpener(filename, "rb") : std::fopen(filename, "rb");
  }
  if (lf.f == nullptr) return errfile(L, fnameindex);
  int status = lua_load(L, getF, &lf, lua_tostring(L, -1));
  // The stream's error flag must be read before the file is closed.
  bool readstatus = std::ferror(lf.f) != 0;
  if (filename) std::fclose(lf.f);
  // getF reports a failed read like an ordinary end of file, so a cut-off source might still
  // compile. The read error therefore overrides the load status and discards its result.
  if (readstatus) {
    lua_settop(L, fnameindex);
    return errfile(L, fnameindex);
  }
  lua_remove(L, fnameindex);
  return status;
}

int luaL_loadbuffer(lua_State* L, const char* buff, size_t size, const char* name) {
  LoadS ls{buff, size};
  return lua_load(L, getS, &ls, name);
}

// Runs a loaded chunk with no arguments and keeps all its results. After a failed load the message
// is already on the stack and is left there.
static int aux_do(lua_State* L, int status) {
  if (status == 0) status = lua_pcall(L, 0, LUA_MULTRET, 0);
  return status;
}

int lua_dobuffer(lua_State* L, const char* buff, size_t size, const char* name) {
  return aux_do(L, luaL_loadbuffer(L, buff, size, name));
}

int lua_dostring(lua_State* L, const char* str) { return lua_dobuffer(L, str, std::strlen(str), str); }

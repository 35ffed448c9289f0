// Interned strings, full userdata blocks, and the conversions between numbers and text.
#include "script/lua/LuaCore.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

namespace Zint::Lua {

// Keeps one copy of each string's text in a chained hash table and converts between numbers and
// text. str_new hashes the text, returns the entry str_find locates, or allocates with str_prepare
// and adds the block with str_link, which doubles the table through str_resize when it fills up. A
// caller that wants to write the characters itself uses str_prepare, fills the data, and then
// calls str_fix. The number conversions and pushvfstring end in str_new, so their results are
// interned as well.
void str_resize(lua_State* L, int newsize) {
  GlobalState* g = L->g;
  GCObject** newhash = mem_newvector<GCObject*>(L, newsize);
  for (int i = 0; i < newsize; i++) newhash[i] = nullptr;
  StringTable& tb = g->strt;
  for (int i = 0; i < tb.size; i++) {
    GCObject* p = tb.hash[i];
    while (p) {
      // Relinking overwrites p->next, so the rest of the old chain is saved first.
      GCObject* next = p->next;
      uint32_t h = static_cast<TString*>(p)->hash;
      // The mask works as a modulo only for a power of two: with 64 buckets, hash 100 lands in
      // bucket 36.
      int h1 = int(h & uint32_t(newsize - 1));
      p->next = newhash[h1];
      newhash[h1] = p;
      p = next;
    }
  }
  mem_free(L, tb.hash, sizeof(GCObject*) * size_t(tb.size));
  tb.size = newsize;
  tb.hash = newhash;
}

// Walks backwards from the last character. Up to 31 characters the step is 1 and every one counts;
// at length 100 the step is 4 and 25 are read. Strings differing only in skipped characters
// collide, and str_find tells them apart.
static uint32_t str_hash(const char* str, size_t l) {
  uint32_t h = uint32_t(l) ^ 0x9E3779B9u;
  size_t step = (l >> 5) + 1;  // long strings: hash a sample of the characters
  for (size_t l1 = l; l1 >= step; l1 -= step) h = h ^ ((h << 5) + (h >> 2) + (unsigned char)str[l1 - 1]);
  return h;
}

static TString* str_find(GlobalState* g, const char* str, size_t l, uint32_t h) {
  for (GCObject* o = g->strt.hash[h & uint32_t(g->strt.size - 1)]; o; o = o->next) {
    TString* ts = static_cast<TString*>(o);
    // The cheap comparisons of hash and length come first; memcmp then decides, and it also covers
    // embedded zero bytes.
    if (ts->hash == h && ts->len == l && std::memcmp(str, ts->data(), l) == 0) return ts;
  }
  return nullptr;
}

// Adds without looking for a duplicate, so callers must have had a null from str_find for the same
// text.
static void str_link(lua_State* L, TString* ts) {
  StringTable& tb = L->g->strt;
  int h1 = int(ts->hash & uint32_t(tb.size - 1));
  ts->next = tb.hash[h1];
  tb.hash[h1] = ts;
  tb.nuse++;
  // Grows once there are more strings than buckets: the 33rd string in a table of 32 makes it 64.
  // The size test keeps the doubled value within int.
  if (tb.nuse > uint32_t(tb.size) && tb.size <= (1 << 29)) str_resize(L, tb.size * 2);
}

// Returns a block that is not in the table yet and has no real hash. Its l characters must be
// written before str_fix is called.
TString* str_prepare(lua_State* L, size_t l) {
  if (l > size_t(4294967293u) - sizeof(TString) - 1) dbg_runerror(L, "string size overflow");
  TString* ts = static_cast<TString*>(mem_alloc(L, sizeof(TString) + l + 1));
  ts->tt = LUA_TSTRING;
  ts->marked = 0;
  ts->reserved = 0;
  ts->hash = 0;
  ts->len = l;
  ts->data()[l] = '\0';
  return ts;
}

// May free ts and return an equal string already in the table, so callers must go on with the
// returned pointer only.
TString* str_fix(lua_State* L, TString* ts) {
  uint32_t h = str_hash(ts->data(), ts->len);
  if (TString* old = str_find(L->g, ts->data(), ts->len, h)) {
    str_free(L, ts);
    return old;
  }
  ts->hash = h;
  str_link(L, ts);
  return ts;
}

TString* str_new(lua_State* L, const char* str, size_t l) {
  uint32_t h = str_hash(str, l);
  if (TString* ts = str_find(L->g, str, l, h)) return ts;
  TString* ts = str_prepare(L, l);
  std::memcpy(ts->data(), str, l);
  ts->hash = h;
  str_link(L, ts);
  return ts;
}

// Releases the memory without unlinking, so a string already in the table has to be taken out of
// its chain first.
void str_free(lua_State* L, TString* s) {
  mem_free(L, s, sizeof(TString) + s->len + 1);
}

Udata* udata_new(lua_State* L, size_t s) {
  if (s > size_t(4294967293u) - UDATA_HEADER) dbg_runerror(L, "memory allocation error: block too big");
  Udata* u = static_cast<Udata*>(mem_alloc(L, UDATA_HEADER + s));
  u->tt = LUA_TUSERDATA;
  u->marked = 0;
  u->len = s;
  u->metatable = nullptr;
  GlobalState* g = L->g;
  // Userdata go on their own list, rootudata.
  u->next = g->rootudata;
  g->rootudata = u;
  return u;
}

// Accepts a decimal integer with an optional sign and surrounding blanks, and the whole length
// must be used: " -7 " gives -7, while "12.5" and "+" fail and leave *result untouched.
bool str2int(const char* s, size_t len, int32_t* result) {
  const char* end = s + len;
  while (s < end && std::isspace((unsigned char)*s)) s++;
  bool neg = false;
  if (s < end && (*s == '+' || *s == '-')) neg = (*s++ == '-');
  if (s >= end || !std::isdigit((unsigned char)*s)) return false;
  int64_t v = 0;
  while (s < end && std::isdigit((unsigned char)*s)) {
    // Stops accumulating past 2^32, so v cannot overflow however many digits follow: "99999999999"
    // stays at 9999999999 and is then clamped to INT32_MAX.
    if (v <= int64_t(1) << 32) v = v * 10 + (*s - '0');
    s++;
  }
  while (s < end && std::isspace((unsigned char)*s)) s++;
  if (s != end) return false;
  if (neg) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  *result = int32_t(v);
  return true;
}

int int2str(int32_t n, char* buf) {
  char tmp[12];
  int len = 0;
  // Negating as unsigned also works for INT32_MIN, whose magnitude 2147483648 does not fit
  // int32_t.
  uint32_t u = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
  // Digits come out lowest first and are reversed below; the do loop still yields one digit for 0.
  // The longest result needs 12 bytes with its terminator.
  do {
    tmp[len++] = char('0' + u % 10);
    u /= 10;
  } while (u);
  int pos = 0;
  if (n < 0) buf[pos++] = '-';
  while (len) buf[pos++] = tmp[--len];
  buf[pos] = '\0';
  return pos;
}

int float2str(float f, char* buf) {
  // Five significant digits: 123456 becomes 1.2346e+05. The caller's buffer must hold 32 bytes.
  return std::snprintf(buf, 32, "%.5g", double(f));
}

// Replaces a number by its string in the same slot. A string is left alone and reported as true;
// other types are left alone and give false.
bool tostring_inplace(lua_State* L, TValue* o) {
  char buf[32];
  int n;
  if (o->tt == LUA_TNUMBER) n = int2str(nvalue(o), buf);
  else if (o->tt == LUA_TFLOAT) n = float2str(fvalue(o), buf);
  else return o->tt == LUA_TSTRING;
  setsvalue(o, str_new(L, buf, size_t(n)));
  return true;
}

// The result points either to o itself or to tmp, so it lasts only as long as they do. A
// LUA_TFLOAT value gives null here.
const TValue* tonumber_conv(const TValue* o, TValue* tmp) {
  if (o->tt == LUA_TNUMBER) return o;
  int32_t n;
  if (o->tt == LUA_TSTRING && str2int(svalue(o), tsvalue(o)->len, &n)) {
    setnvalue(tmp, n);
    return tmp;
  }
  return nullptr;
}

static int32_t double_to_msg_int(double d) {
  // Written as a negated range test so that NaN, which fails every comparison, also ends up as
  // INT32_MIN.
  if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
  return int32_t(d);  // truncation toward zero
}

// Leaves the finished string on the Lua stack and returns a pointer into it, so the text is valid
// while that string is kept alive.
const char* pushvfstring(lua_State* L, const char* fmt, va_list argp) {
  std::string out;
  char buf[32];
  for (;;) {
    const char* e = std::strchr(fmt, '%');
    if (!e) break;
    out.append(fmt, size_t(e - fmt));
    switch (e[1]) {
      case 's': {
        const char* s = va_arg(argp, const char*);
        out += s ? s : "(null)";
        break;
      }
      case 'c': out += char(va_arg(argp, int)); break;
      case 'd': out.append(buf, size_t(int2str(va_arg(argp, int), buf))); break;
      // Prints only the whole part: 3.9 appears as 3.
      case 'f': out.append(buf, size_t(int2str(double_to_msg_int(va_arg(argp, double)), buf))); break;
      case '%': out += '%'; break;
      default:
        // Unknown options are copied through with their percent sign. For a percent sign at the
        // very end, e steps back so that fmt = e + 2 lands on the terminator and not past it.
        out += '%';
        if (e[1]) out += e[1];
        else e--;
        break;
    }
    fmt = e + 2;
  }
  out += fmt;
  setsvalue(L->top, str_new(L, out.data(), out.size()));
  incr_top(L);
  return svalue(L->top - 1);
}

const char* pushfstring(lua_State* L, const char* fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  const char* msg = pushvfstring(L, fmt, argp);
  va_end(argp);
  return msg;
}

void chunkid(char* out, const char* source, size_t bufflen) {
  if (*source == '=') {
    std::snprintf(out, bufflen, "%s", source + 1);
  } else if (*source == '@') {
    source++;
    size_t l = std::strlen(source);
    size_t room = bufflen - 1;
    // Keeps the end of a long path: with a 60 byte buffer, three dots and the last 56 characters
    // fill the 59 available.
    if (l > room) std::snprintf(out, bufflen, "...%s", source + l - (room - 3));
    else std::snprintf(out, bufflen, "%s", source);
  } else {
    // [string "first line..."]
    size_t len = std::strcspn(source, "\n");
    // The 15 bytes are the opening [string " (9), the dots (3), the closing "] (2) and the
    // terminator (1), so bufflen must be larger than that.
    size_t room = bufflen - 15;
    bool cut = false;
    if (len > room) { len = room; cut = true; }
    // Text after the first line counts as cut too, so the dots appear even if that line fits.
    if (source[len] != '\0') cut = true;
    std::string s = "[string \"";
    s.append(source, len);
    if (cut) s += "...";
    s += "\"]";
    std::snprintf(out, bufflen, "%s", s.c_str());
  }
}

}  // namespace Zint::Lua

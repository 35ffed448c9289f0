// String library: len, sub, lower, upper, char, rep, byte, format, dump, find, gfind, gsub.
#include "script/lua/LuaAux.h"
#include "script/lua/LuaCore.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Implements the script-visible string functions, each reading its arguments from the Lua stack
// and returning the number of results it pushed. The pattern functions find, gfind and gsub fill a
// MatchState and call match at successive start positions. match and its helpers call each other
// for the rest of the pattern, so a null result undoes captures on the way back. format copies
// plain text and hands each conversion to snprintf through a specification checked by scanformat.
// luaopen_string registers them all.
int posrelat(int pos, size_t len) { return pos >= 0 ? pos : int(len) + pos + 1; }

int str_len(lua_State* L) {
  size_t l;
  luaL_checklstring(L, 1, &l);
  lua_pushnumber(L, lua_Number(l));
  return 1;
}

int str_sub(lua_State* L) {
  size_t l;
  const char* s = luaL_checklstring(L, 1, &l);
  // Negative positions count from the end: for "hello", -3 becomes 5 - 3 + 1 = 3, so sub("hello",
  // -3) runs from 3 to 5 and gives "llo".
  int64_t start = posrelat(luaL_checkint(L, 2), l);
  int64_t end = posrelat(luaL_optint(L, 3, -1), l);
  // Positions outside the string are clamped, not rejected; a start beyond the end then gives the
  // empty string.
  if (start < 1) start = 1;
  if (end > int64_t(l)) end = int64_t(l);
  if (start <= end) lua_pushlstring(L, s + start - 1, size_t(end - start + 1));
  else lua_pushliteral(L, "");
  return 1;
}

int str_lower(lua_State* L) {
  size_t l;
  const char* s = luaL_checklstring(L, 1, &l);
  // Works on a copy, because the interned text is shared by everyone holding that string. The cast
  // in the loop matters as well: tolower is undefined for negative char values.
  std::string r(s, l);
  for (char& c : r) c = char(std::tolower((unsigned char)c));
  lua_pushlstring(L, r.data(), r.size());
  return 1;
}

int str_upper(lua_State* L) {
  size_t l;
  const char* s = luaL_checklstring(L, 1, &l);
  std::string r(s, l);
  for (char& c : r) c = char(std::toupper((unsigned char)c));
  lua_pushlstring(L, r.data(), r.size());
  return 1;
}

int str_rep(lua_State* L) {
  size_t l;
  const char* s = luaL_checklstring(L, 1, &l);
  int n = luaL_checkint(L, 2);
  // An empty string also returns here, which spares a loop of n useless rounds.
  if (n <= 0 || l == 0) {
    lua_pushliteral(L, "");
    return 1;
  }
  // Multiplied in 64 bits, so the product cannot wrap before it is compared with the limit of 2^30
  // bytes.
  if (uint64_t(l) * uint64_t(n) > (uint64_t(1) << 30)) luaL_error(L, "string size overflow");
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 0; i < n; i++) luaL_addlstring(&b, s, l);
  luaL_pushresult(&b);
  return 1;
}

int str_byte(lua_State* L) {
  size_t l;
  const char* s = luaL_checklstring(L, 1, &l);
  int pos = posrelat(luaL_optint(L, 2, 1), l);
  // Out of range gives no result at all, not nil and not an error.
  if (pos <= 0 || size_t(pos) > l) return 0;
  lua_pushnumber(L, (unsigned char)s[pos - 1]);
  return 1;
}

int str_char(lua_State* L) {
  // The count is taken before the buffer is set up, because a luaL_Buffer may put pieces of its
  // own on the stack.
  int n = lua_gettop(L);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; i++) {
    int c = luaL_checkint(L, i);
    // The round trip through unsigned char rejects values outside 0 to 255: 256 would come back as
    // 0.
    luaL_argcheck(L, (unsigned char)c == c, i, "invalid value");
    luaL_putchar(&b, char(c));
  }
  luaL_pushresult(&b);
  return 1;
}

int writer(lua_State* L, const void* b, size_t size, void* B) {
  luaL_addlstring(static_cast<luaL_Buffer*>(B), static_cast<const char*>(b), size);
  (void)L;
  return 1;
}

int str_dump(lua_State* L) {
  luaL_Buffer b;
  luaL_checktype(L, 1, LUA_TFUNCTION);
  // Leaves the function on top of the stack, which is where lua_dump takes it from.
  lua_settop(L, 1);
  luaL_buffinit(L, &b);
  if (!lua_dump(L, writer, &b)) luaL_error(L, "unable to dump given function");
  luaL_pushresult(&b);
  return 1;
}

// ---- patterns ----

constexpr int MAXCAPTURES = 32;
// This and CAP_POSITION are stored in a capture's len. Real lengths are never negative, so the
// values cannot clash.
constexpr int CAP_UNFINISHED = -1;
constexpr int CAP_POSITION = -2;
// match recurses on the native stack, so its nesting is limited separately from its step count.
constexpr int MAXMATCHDEPTH = 200;
constexpr int kWorkChunk = 256;
// Steps one match attempt may take: a pattern that backtracks without bound stops here.
constexpr long kMaxMatchSteps = 4'000'000;

// State of one search. Entries of capture below level are in use. level and steps are reset for
// each start position, while depth and work are set once per call: depth returns to 0 when match
// returns, and work carries over so that many short attempts still reach the hook.
struct MatchState {
  const char* src_init;
  const char* src_end;
  lua_State* L;
  int level;
  int depth;
  int work;  // match steps not yet charged to the count hook
  long steps;  // steps of the current attempt
  struct {
    const char* init;
    ptrdiff_t len;
  } capture[MAXCAPTURES];
};

constexpr char ESC = '%';
// A pattern containing none of these characters is searched by str_find as plain text.
const char* const SPECIALS = "^$*+?.([%-";

// Takes the digit character and returns an index from 0: '1' gives 0. '0' gives -1 and is
// rejected, as is a capture that is still open.
int check_capture(MatchState* ms, int l) {
  l -= '1';
  if (l < 0 || l >= ms->level || ms->capture[l].len == CAP_UNFINISHED) return luaL_error(ms->L, "invalid capture index");
  return l;
}

// Searches from the newest capture down, so parentheses nest: in "(a(b)c)" the first ')' closes
// capture 1 and the second closes capture 0.
int capture_to_close(MatchState* ms) {
  int level = ms->level;
  for (level--; level >= 0; level--)
    if (ms->capture[level].len == CAP_UNFINISHED) return level;
  return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the position just after one single-character item, which is where a repetition suffix
// would stand. It also rejects malformed items, so singlematch can rely on their form.
const char* luaI_classend(MatchState* ms, const char* p) {
  switch (*p++) {
    case ESC:
      if (*p == '\0') luaL_error(ms->L, "malformed pattern (ends with `%%')");
      return p + 1;
    case '[':
      if (*p == '^') p++;
      // The body runs before ']' is tested, so a ']' right after "[" or "[^" is an ordinary
      // member, as in "[]a]".
      do {
        if (*p == '\0') luaL_error(ms->L, "malformed pattern (missing `]')");
        // Steps over the escaped character so that "%]" does not end the set; a terminator is left
        // for the next round to report.
        if (*(p++) == ESC && *p != '\0') p++;
      } while (*p != ']');
      return p + 1;
    default: return p;
  }
}

// c must be an unsigned char value, as the ctype calls require. An upper case class letter negates
// the class, so %D accepts whatever %d refuses. Characters that name no class stand for
// themselves, so "%." matches a dot.
bool match_class(int c, int cl) {
  bool res;
  // the class letters are plain ASCII: no locale call for the case of the letter
  bool upper = cl >= 'A' && cl <= 'Z';
  switch (upper ? cl + ('a' - 'A') : cl) {
    case 'a': res = std::isalpha(c); break;
    case 'c': res = std::iscntrl(c); break;
    case 'd': res = std::isdigit(c); break;
    case 'l': res = std::islower(c); break;
    case 'p': res = std::ispunct(c); break;
    case 's': res = std::isspace(c); break;
    case 'u': res = std::isupper(c); break;
    case 'w': res = std::isalnum(c); break;
    case 'x': res = std::isxdigit(c); break;
    case 'z': res = c == 0; break;
    default: return cl == c;
  }
  return upper ? !res : res;
}

// p points to '[' and ec to the closing ']'. sig is the answer for a hit, so "[^" swaps both
// outcomes.
bool matchbracketclass(int c, const char* p, const char* ec) {
  bool sig = true;
  if (*(p + 1) == '^') {
    sig = false;
    p++;
  }
  while (++p < ec) {
    if (*p == ESC) {
      p++;
      if (match_class(c, (unsigned char)*p)) return sig;
    } else if (*(p + 1) == '-' && p + 2 < ec) {
      p += 2;
      if ((unsigned char)*(p - 2) <= c && c <= (unsigned char)*p) return sig;
    } else if ((unsigned char)*p == c) {
      return sig;
    }
  }
  return !sig;
}

// Tests one character against the item from p to ep. Callers must make sure first that the subject
// has a character left.
bool singlematch(int c, const char* p, const char* ep) {
  switch (*p) {
    case '.': return true;
    case ESC: return match_class(c, (unsigned char)*(p + 1));
    case '[': return matchbracketclass(c, p, ep - 1);
    default: return (unsigned char)*p == c;
  }
}

const char* match(MatchState* ms, const char* s, const char* p);

// Charges characters scanned outside match's own steps (balance, greedy runs, back references) to the
// count hook, so a scan repeated at every start position is seen too.
void charge_scan(MatchState* ms, ptrdiff_t chars) {
  // work is below kWorkChunk on entry, so with the cap of 2^20 the sum stays well within int.
  ms->work += int(std::min<ptrdiff_t>(chars, 1 << 20));
  if (ms->work >= kWorkChunk) {
    const int units = ms->work;
    ms->work = 0;
    Zint::Lua::dbg_countwork(ms->L, units);
  }
}

// p points to the two delimiters after "%b". On "(a(b))c" with "()", cont goes 1, 2, 1, 0 and the
// result points to 'c'.
const char* matchbalance(MatchState* ms, const char* s, const char* p) {
  if (*p == 0 || *(p + 1) == 0) luaL_error(ms->L, "unbalanced pattern");
  if (s >= ms->src_end || *s != *p) return nullptr;
  int b = *p;
  int e = *(p + 1);
  int cont = 1;
  const char* from = s;
  while (++s < ms->src_end) {
    // The closing character is tested first, so with two equal delimiters the next occurrence
    // closes the match.
    if (*s == e) {
      if (--cont == 0) {
        charge_scan(ms, s - from);
        return s + 1;
      }
    } else if (*s == b) {
      cont++;
    }
  }
  charge_scan(ms, s - from);
  return nullptr;
}

// Takes as many characters as fit, then gives them back one at a time until the rest of the
// pattern matches. For "a*ab" on "aaab", i starts at 3 and fails, then succeeds at 2.
const char* max_expand(MatchState* ms, const char* s, const char* p, const char* ep) {
  ptrdiff_t i = 0;
  while (s + i < ms->src_end && singlematch((unsigned char)*(s + i), p, ep)) i++;
  charge_scan(ms, i);
  while (i >= 0) {
    const char* res = match(ms, s + i, ep + 1);
    if (res) return res;
    i--;
  }
  return nullptr;
}

// The reverse of max_expand: the rest of the pattern is tried first, and one more character is
// taken only when it fails.
const char* min_expand(MatchState* ms, const char* s, const char* p, const char* ep) {
  for (;;) {
    const char* res = match(ms, s, ep + 1);
    if (res != nullptr) return res;
    if (s < ms->src_end && singlematch((unsigned char)*s, p, ep)) s++;
    else return nullptr;
  }
}

const char* start_capture(MatchState* ms, const char* s, const char* p, int what) {
  int level = ms->level;
  if (level >= MAXCAPTURES) luaL_error(ms->L, "too many captures");
  ms->capture[level].init = s;
  ms->capture[level].len = what;
  ms->level = level + 1;
  const char* res = match(ms, s, p);
  // The rest of the pattern failed, so the slot is released before the caller tries another way.
  if (res == nullptr) ms->level--;
  return res;
}

const char* end_capture(MatchState* ms, const char* s, const char* p) {
  int l = capture_to_close(ms);
  ms->capture[l].len = s - ms->capture[l].init;
  const char* res = match(ms, s, p);
  // Reopens the capture, so that another attempt with a different length can close it again.
  if (res == nullptr) ms->capture[l].len = CAP_UNFINISHED;
  return res;
}

const char* match_capture(MatchState* ms, const char* s, int l) {
  l = check_capture(ms, l);
  size_t len = size_t(ms->capture[l].len);
  charge_scan(ms, ptrdiff_t(len));
  // A position capture has length -2, which turns into a huge size_t, so a back reference to one
  // does not match.
  if (size_t(ms->src_end - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0) return s + len;
  return nullptr;
}

// Matches pattern p at s and returns the end of the match, or null. Items without a repetition are
// handled by going round the loop; captures and repetitions recurse to match whatever follows
// them. Returns go through done, which keeps depth balanced.
const char* match(MatchState* ms, const char* s, const char* p) {
  if (++ms->depth > MAXMATCHDEPTH || ++ms->steps > kMaxMatchSteps) luaL_error(ms->L, "pattern too complex");
  if (++ms->work >= kWorkChunk) {  // a backtracking pattern can run for ages: let a count hook see it
    ms->work = 0;
    Zint::Lua::dbg_countwork(ms->L, kWorkChunk);
  }
  const char* r = nullptr;
  for (;;) {
    switch (*p) {
      case '(':
        r = *(p + 1) == ')' ? start_capture(ms, s, p + 2, CAP_POSITION) : start_capture(ms, s, p + 1, CAP_UNFINISHED);
        goto done;
      case ')':
        r = end_capture(ms, s, p + 1);
        goto done;
      case ESC:
        switch (*(p + 1)) {
          case 'b':
            s = matchbalance(ms, s, p + 2);
            if (s == nullptr) goto done;
            // Skips "%b" and its two delimiters.
            p += 4;
            continue;
          default:
            if (std::isdigit((unsigned char)*(p + 1))) {
              s = match_capture(ms, s, (unsigned char)*(p + 1));
              if (s == nullptr) goto done;
              p += 2;
              continue;
            }
            // Other escapes, such as %a or %., are single-character items and may carry a
            // repetition suffix.
            goto dflt;
        }
      // The pattern ends at its first zero byte, so a zero byte in the subject has to be matched
      // with %z.
      case '\0':
        r = s;
        goto done;
      case '$':
        // '$' is an anchor only as the last character of the pattern; elsewhere it is an ordinary
        // character.
        if (*(p + 1) == '\0') {
          r = s == ms->src_end ? s : nullptr;
          goto done;
        }
        goto dflt;
      default:
      dflt: {
        const char* ep = luaI_classend(ms, p);
        // m is false at the end of the subject, yet '?', '*' and '-' can still succeed there by
        // matching nothing.
        bool m = s < ms->src_end && singlematch((unsigned char)*s, p, ep);
        switch (*ep) {
          case '?':
            if (m) {
              // The optional character is tried as present first; if the rest then fails, the loop
              // goes on as if it were absent.
              const char* res = match(ms, s + 1, ep + 1);
              if (res != nullptr) {
                r = res;
                goto done;
              }
            }
            p = ep + 1;
            continue;
          case '*': r = max_expand(ms, s, p, ep); goto done;
          // One character is required, so it is consumed here and max_expand handles zero or more
          // after it.
          case '+': r = m ? max_expand(ms, s + 1, p, ep) : nullptr; goto done;
          case '-': r = min_expand(ms, s, p, ep); goto done;
          default:
            if (!m) goto done;
            s++;
            p = ep;
            continue;
        }
      }
    }
  }
done:
  ms->depth--;
  return r;
}

const char* lmemfind(const char* s1, size_t l1, const char* s2, size_t l2) {
  if (l2 == 0) return s1;
  if (l2 > l1) return nullptr;
  const char* init;
  l2--;
  // l2 now leaves out the first character, and l1 becomes the number of possible start positions:
  // 5 bytes searched for 2 give 4. memchr therefore cannot find a start too close to the end.
  l1 = l1 - l2;
  while (l1 > 0 && (init = static_cast<const char*>(std::memchr(s1, *s2, l1))) != nullptr) {
    init++;
    if (std::memcmp(init, s2 + 1, l2) == 0) return init - 1;
    l1 -= size_t(init - s1);
    s1 = init;
  }
  return nullptr;
}

void push_onecapture(MatchState* ms, int i) {
  int l = int(ms->capture[i].len);
  if (l == CAP_UNFINISHED) luaL_error(ms->L, "unfinished capture");
  // An empty "()" yields the position in the subject, counted from 1, not text.
  if (l == CAP_POSITION) lua_pushnumber(ms->L, lua_Number(ms->capture[i].init - ms->src_init + 1));
  else lua_pushlstring(ms->L, ms->capture[i].init, size_t(l));
}

int push_captures(MatchState* ms, const char* s, const char* e) {
  // Without captures the whole match counts as the only one, unless s is null. str_find passes
  // null because it has already pushed the positions.
  int nlevels = (ms->level == 0 && s) ? 1 : ms->level;
  luaL_checkstack(ms->L, nlevels, "too many captures");
  for (int i = 0; i < nlevels; i++) {
    if (i == 0 && ms->level == 0) lua_pushlstring(ms->L, s, size_t(e - s));
    else push_onecapture(ms, i);
  }
  return nlevels;
}

int str_find(lua_State* L) {
  size_t l1, l2;
  const char* s = luaL_checklstring(L, 1, &l1);
  const char* p = luaL_checklstring(L, 2, &l2);
  int init = posrelat(luaL_optint(L, 3, 1), l1) - 1;
  // A start just past the last character is allowed, since an empty match is possible there.
  luaL_argcheck(L, 0 <= init && size_t(init) <= l1, 3, "out of range");
  if (lua_toboolean(L, 4) || std::strpbrk(p, SPECIALS) == nullptr) {
    const char* s2 = lmemfind(s + init, l1 - size_t(init), p, l2);
    if (s2) {
      // The positions are inclusive and count from 1: "l" in "hello" gives 3 and 3. An empty match
      // ends one before its start, so find("abc", "") gives 1 and 0.
      lua_pushnumber(L, lua_Number(s2 - s + 1));
      lua_pushnumber(L, lua_Number(s2 - s + l2));
      return 2;
    }
  } else {
    MatchState ms;
    bool anchor = *p == '^';
    if (anchor) p++;
    const char* s1 = s + init;
    ms.L = L;
    ms.src_init = s;
    ms.src_end = s + l1;
    ms.depth = 0;
    ms.work = 0;
    do {
      ms.level = 0;
      ms.steps = 0;
      const char* e = match(&ms, s1, p);
      if (e != nullptr) {
        lua_pushnumber(L, lua_Number(s1 - s + 1));
        lua_pushnumber(L, lua_Number(e - s));
        return push_captures(&ms, nullptr, nullptr) + 2;
      }
    } while (s1++ < ms.src_end && !anchor);
  }
  lua_pushnil(L);
  return 1;
}

// Iterator behind gfind. Its upvalues are the subject, the pattern and the offset to resume from.
// The pattern goes to match unchanged, so a leading '^' is an ordinary character here. Returning
// no values ends the loop.
int gfind_aux(lua_State* L) {
  MatchState ms;
  const char* s = lua_tostring(L, lua_upvalueindex(1));
  size_t ls = lua_strlen(L, lua_upvalueindex(1));
  const char* p = lua_tostring(L, lua_upvalueindex(2));
  ms.L = L;
  ms.src_init = s;
  ms.src_end = s + ls;
  ms.depth = 0;
  ms.work = 0;
  for (const char* src = s + lua_tonumber(L, lua_upvalueindex(3)); src <= ms.src_end; src++) {
    ms.level = 0;
    ms.steps = 0;
    const char* e = match(&ms, src, p);
    if (e != nullptr) {
      int newstart = int(e - s);
      // An empty match would be found again at the same place, so the next search starts one
      // further. After a match at the end, the offset passes src_end and the iteration stops.
      if (e == src) newstart++;
      lua_pushnumber(L, newstart);
      lua_replace(L, lua_upvalueindex(3));
      return push_captures(&ms, src, e);
    }
  }
  return 0;
}

int str_gfind(lua_State* L) {
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  // Drops extra arguments, so that subject, pattern and offset become upvalues 1, 2 and 3.
  lua_settop(L, 2);
  lua_pushnumber(L, 0);
  lua_pushcclosure(L, gfind_aux, 3);
  return 1;
}

// Appends the replacement for the match from s to e. In a string, %1 to %9 insert captures and
// must refer to existing ones; a function is called with the captures, or with the whole match if
// there are none.
void add_s(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
  lua_State* L = ms->L;
  if (lua_isstring(L, 3)) {
    const char* news = lua_tostring(L, 3);
    size_t l = lua_strlen(L, 3);
    for (size_t i = 0; i < l; i++) {
      if (news[i] != ESC) {
        luaL_putchar(b, news[i]);
      } else {
        i++;
        if (!std::isdigit((unsigned char)news[i])) {
          luaL_putchar(b, news[i]);
        } else {
          int level = check_capture(ms, news[i]);
          push_onecapture(ms, level);
          luaL_addvalue(b);
        }
      }
    }
  } else {
    lua_pushvalue(L, 3);
    int n = push_captures(ms, s, e);
    lua_call(L, n, 1);
    // A string or number result is appended. Anything else, including nil and false, is popped,
    // and the match vanishes from the output.
    if (lua_isstring(L, -1)) luaL_addvalue(b);
    else lua_pop(L, 1);
  }
}

int str_gsub(lua_State* L) {
  size_t srcl;
  const char* src = luaL_checklstring(L, 1, &srcl);
  const char* p = luaL_checkstring(L, 2);
  // By default allows one match per character plus one at the end: gsub("abc", "", "-") makes 4
  // and gives "-a-b-c-".
  int max_s = luaL_optint(L, 4, int(srcl) + 1);
  bool anchor = *p == '^';
  if (anchor) p++;
  int n = 0;
  MatchState ms;
  luaL_Buffer b;
  luaL_argcheck(L, lua_gettop(L) >= 3 && (lua_isstring(L, 3) || lua_isfunction(L, 3)), 3,
                "string or function expected");
  luaL_buffinit(L, &b);
  ms.L = L;
  ms.src_init = src;
  ms.src_end = src + srcl;
  ms.depth = 0;
  ms.work = 0;
  while (n < max_s) {
    ms.level = 0;
    ms.steps = 0;
    const char* e = match(&ms, src, p);
    if (e) {
      n++;
      add_s(&ms, &b, src, e);
    }
    // After an empty match or none, one character is copied unchanged so that the loop advances;
    // at the end of the subject it stops.
    if (e && e > src) src = e;
    else if (src < ms.src_end) luaL_putchar(&b, *src++);
    else break;
    if (anchor) break;
  }
  // Copies what is left when the limit or an anchor ended the loop early.
  luaL_addlstring(&b, src, size_t(ms.src_end - src));
  luaL_pushresult(&b);
  lua_pushnumber(L, n);
  return 2;
}

// ---- format ----

constexpr int MAX_ITEM = 512;
constexpr int MAX_FORMAT = 20;

// Writes the argument as a quoted literal that Lua can read back.
void luaI_addquoted(lua_State* L, luaL_Buffer* b, int arg) {
  size_t l;
  const char* s = luaL_checklstring(L, arg, &l);
  luaL_putchar(b, '"');
  while (l--) {
    switch (*s) {
      case '"': case '\\': case '\n':
        luaL_putchar(b, '\\');
        luaL_putchar(b, *s);
        break;
      // All three digits are written, so a digit that follows in the text cannot become part of
      // the escape.
      case '\0': luaL_addlstring(b, "\\000", 4); break;
      default: luaL_putchar(b, *s); break;
    }
    s++;
  }
  luaL_putchar(b, '"');
}

// Copies one conversion, with its '%' and its letter, into form and returns the position of the
// letter. For "5.2f" p stops at 'f', and form becomes "%5.2f". Width and precision may have two
// digits each, so neither exceeds 99.
const char* scanformat(lua_State* L, const char* strfrmt, char* form, int* hasprecision) {
  const char* p = strfrmt;
  while (*p != '\0' && std::strchr("-+ #0", *p)) p++;  // strchr would also find the terminating zero
  if (std::isdigit((unsigned char)*p)) p++;
  if (std::isdigit((unsigned char)*p)) p++;
  if (*p == '$') luaL_error(L, "obsolete option (d$) to `format'");
  if (std::isdigit((unsigned char)*p)) luaL_error(L, "invalid format (width or precision too long)");
  if (*p == '.') {
    *hasprecision = 1;
    p++;
    if (std::isdigit((unsigned char)*p)) p++;
    if (std::isdigit((unsigned char)*p)) p++;
    if (std::isdigit((unsigned char)*p)) luaL_error(L, "invalid format (width or precision too long)");
  }
  // Flags may be repeated at will, so the total length needs its own check before the copy into
  // form.
  if (p - strfrmt + 2 > MAX_FORMAT) luaL_error(L, "invalid format (too long)");
  form[0] = '%';
  std::memcpy(form + 1, strfrmt, size_t(p - strfrmt + 1));
  form[p - strfrmt + 2] = 0;
  return p;
}

int str_format(lua_State* L) {
  int arg = 1;
  size_t sfl;
  const char* strfrmt = luaL_checklstring(L, arg, &sfl);
  const char* strfrmt_end = strfrmt + sfl;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  while (strfrmt < strfrmt_end) {
    if (*strfrmt != '%') {
      luaL_putchar(&b, *strfrmt++);
    } else if (*++strfrmt == '%') {
      luaL_putchar(&b, *strfrmt++);
    } else {
      char form[MAX_FORMAT + 8];
      char buff[MAX_ITEM];
      int written = -1;  // bytes in buff, when the conversion may hold a zero byte
      int hasprecision = 0;
      if (std::isdigit((unsigned char)*strfrmt) && *(strfrmt + 1) == '$')
        return luaL_error(L, "obsolete option (d$) to `format'");
      // Advances for each conversion except "%%", which takes no argument.
      arg++;
      strfrmt = scanformat(L, strfrmt, form, &hasprecision);
      switch (*strfrmt++) {
        case 'c':
          // The character may be zero, where strlen would stop, so the length is taken from
          // snprintf.
          written = std::snprintf(buff, sizeof buff, form, luaL_checkint(L, arg));
          break;
        case 'd': case 'i':
          std::snprintf(buff, sizeof buff, form, luaL_checkint(L, arg));
          break;
        case 'o': case 'u': case 'x': case 'X':
          // Negative values wrap to unsigned: -1 with %x prints ffffffff.
          std::snprintf(buff, sizeof buff, form, unsigned(luaL_checkint(L, arg)));
          break;
        case 'e': case 'E': case 'f': case 'g': case 'G':
          std::snprintf(buff, sizeof buff, form, double(luaL_checkfloat(L, arg)));
          break;
        case 'q':
          luaI_addquoted(L, &b, arg);
          // The text is already in the buffer, so this skips the copy from buff below.
          continue;
        case 's': {
          size_t l;
          const char* s = luaL_checklstring(L, arg, &l);
          // Long strings go in whole, without passing through the fixed buff. Ignoring the width
          // is harmless, since at most 99 it could not pad 100 characters.
          if (!hasprecision && l >= 100) {
            lua_pushvalue(L, arg);
            luaL_addvalue(&b);
            continue;
          }
          std::snprintf(buff, sizeof buff, form, s);
          break;
        }
        default: return luaL_error(L, "invalid option to `format'");
      }
      // snprintf returns the length it wanted to write, so the value is capped at what buff can
      // hold.
      size_t len = written >= 0 ? std::min(size_t(written), sizeof buff - 1) : std::strlen(buff);
      luaL_addlstring(&b, buff, len);
    }
  }
  luaL_pushresult(&b);
  return 1;
}

// The null pair marks the end of the list for luaL_openlib.
const luaL_reg kStrFuncs[] = {{"len", str_len},     {"sub", str_sub},       {"lower", str_lower},
                              {"upper", str_upper}, {"char", str_char},     {"rep", str_rep},
                              {"byte", str_byte},   {"format", str_format}, {"dump", str_dump},
                              {"find", str_find},   {"gfind", str_gfind},   {"gsub", str_gsub},
                              {nullptr, nullptr}};

}  // namespace

int luaopen_string(lua_State* L) {
  luaL_openlib(L, "string", kStrFuncs, 0);
  return 1;
}

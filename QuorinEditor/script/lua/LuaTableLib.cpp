// Table library: concat, foreach, foreachi, getn, setn, sort, insert, remove.
#include "script/lua/LuaAux.h"
#include "script/lua/LuaCore.h"

#include <cstdint>

namespace {

// Element moves and comparisons, charged to the count hook as instructions every so often.
struct WorkMeter {
  lua_State* L;
  int pending = 0;
  void step() {
    if (++pending == 256) {
      pending = 0;
      Zint::Lua::dbg_countwork(L, 256);
    }
  }
};

int aux_getn(lua_State* L, int n) {
  luaL_checktype(L, n, LUA_TTABLE);
  return luaL_getn(L, n);
}

int tab_foreachi(lua_State* L) {
  // The length is read once, so elements added by the callback are not visited. The first result
  // that is not nil ends the loop and becomes the result of foreachi.
  int n = aux_getn(L, 1);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  for (int i = 1; i <= n; i++) {
    lua_pushvalue(L, 2);
    lua_pushnumber(L, i);
    lua_rawgeti(L, 1, i);
    lua_call(L, 2, 1);
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
  }
  return 0;
}

int tab_foreach(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_pushnil(L);
  for (;;) {
    if (lua_next(L, 1) == 0) return 0;
    lua_pushvalue(L, 2);
    // Both copies use -3 because each push shifts the stack: the first reaches the key, the second
    // the value.
    lua_pushvalue(L, -3);
    lua_pushvalue(L, -3);
    lua_call(L, 2, 1);
    if (!lua_isnil(L, -1)) return 1;
    // Drops the callback's result and the value but leaves the key, which the next lua_next needs
    // to continue.
    lua_pop(L, 2);
  }
}

int tab_getn(lua_State* L) {
  lua_pushnumber(L, aux_getn(L, 1));
  return 1;
}

int tab_setn(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_setn(L, 1, luaL_checkint(L, 2));
  return 0;
}

int tab_insert(lua_State* L) {
  int v = lua_gettop(L);
  int size = aux_getn(L, 1);
  // Checked before size + 1, which would overflow.
  if (size == INT32_MAX) luaL_error(L, "table overflow");
  int n = size + 1;
  int pos;
  if (v == 2) {
    pos = n;
  } else {
    pos = luaL_checkint(L, 2);
    // A position past the end stretches the length to it, and then nothing has to move.
    if (pos > n) n = pos;
    v = 3;
  }
  luaL_setn(L, 1, n);
  WorkMeter work{L};
  // Moves from the top down so that no element is overwritten before it is copied: with 3 elements
  // and pos 2, 3 goes to 4, then 2 to 3. The 64-bit counter can pass below the smallest int
  // position without wrapping.
  for (int64_t k = int64_t(n) - 1; k >= pos; k--) {
    work.step();
    lua_rawgeti(L, 1, int(k));
    lua_rawseti(L, 1, int(k) + 1);
  }
  lua_pushvalue(L, v);
  lua_rawseti(L, 1, pos);
  return 0;
}

int tab_remove(lua_State* L) {
  int n = aux_getn(L, 1);
  int pos = luaL_optint(L, 2, n);
  if (n <= 0) return 0;
  luaL_setn(L, 1, n - 1);
  // Pushed before the shift overwrites it. Each later push is popped again by lua_rawseti, so this
  // value is on top at the return.
  lua_rawgeti(L, 1, pos);
  WorkMeter work{L};
  for (; pos < n; pos++) {
    work.step();
    lua_rawgeti(L, 1, pos + 1);
    lua_rawseti(L, 1, pos);
  }
  lua_pushnil(L);
  lua_rawseti(L, 1, n);
  return 1;
}

int tab_concat(lua_State* L) {
  luaL_Buffer b;
  size_t lsep;
  const char* sep = luaL_optlstring(L, 2, "", &lsep);
  luaL_checktype(L, 1, LUA_TTABLE);
  int i = luaL_optint(L, 3, 1);
  int last = luaL_optint(L, 4, luaL_getn(L, 1));
  luaL_buffinit(L, &b);
  for (; i <= last; i++) {
    lua_rawgeti(L, 1, i);
    luaL_argcheck(L, lua_isstring(L, -1), 1, "table contains non-strings");
    luaL_addvalue(&b);
    if (i != last) luaL_addlstring(&b, sep, lsep);
    // With last at the largest int, i <= last would stay true and i++ would overflow.
    if (i == 2147483647) break;
  }
  luaL_pushresult(&b);
  return 1;
}

// ---- sort: quicksort on the table's integer keys ----

void set2(lua_State* L, int i, int j) {
  lua_rawseti(L, 1, i);
  lua_rawseti(L, 1, j);
}

bool sort_comp(lua_State* L, int a, int b) {
  Zint::Lua::dbg_countwork(L, 1);
  if (!lua_isnil(L, 2)) {
    lua_pushvalue(L, 2);
    // a and b are negative stack indexes, corrected for what was pushed since: one value before
    // this line, two before the next. For a = -1 and b = -2 the copies are taken from -2 and -4.
    lua_pushvalue(L, a - 1);
    lua_pushvalue(L, b - 2);
    lua_call(L, 2, 1);
    bool res = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return res;
  }
  return lua_lessthan(L, a, b);
}

void auxsort(lua_State* L, int l, int u) {
  while (l < u) {
    lua_rawgeti(L, 1, l);
    lua_rawgeti(L, 1, u);
    if (sort_comp(L, -1, -2)) set2(L, l, u);
    else lua_pop(L, 2);
    if (u - l == 1) break;
    // The half distance is added to l because l + u could overflow.
    int i = l + (u - l) / 2;
    lua_rawgeti(L, 1, i);
    lua_rawgeti(L, 1, l);
    if (sort_comp(L, -2, -1)) {
      set2(L, i, l);
    } else {
      lua_pop(L, 1);
      lua_rawgeti(L, 1, u);
      if (sort_comp(L, -1, -2)) set2(L, i, u);
      else lua_pop(L, 2);
    }
    // The first, middle and last elements are in order by now, so a range of three is finished.
    if (u - l == 2) break;
    lua_rawgeti(L, 1, i);  // pivot
    lua_pushvalue(L, -1);
    lua_rawgeti(L, 1, u - 1);
    // Parks the pivot at u - 1 and leaves a copy on the stack for the comparisons. The elements at
    // l and u - 1 then bound the two scans below.
    set2(L, i, u - 1);
    i = l;
    int j = u - 1;
    for (;;) {
      while (lua_rawgeti(L, 1, ++i), sort_comp(L, -1, -2)) {
        // An inconsistent comparison function can carry the scan past the range, and this ends it
        // with an error.
        if (i > u) luaL_error(L, "invalid order function for sorting");
        lua_pop(L, 1);
      }
      while (lua_rawgeti(L, 1, --j), sort_comp(L, -3, -1)) {
        if (j < l) luaL_error(L, "invalid order function for sorting");
        lua_pop(L, 1);
      }
      if (j < i) {
        lua_pop(L, 3);
        break;
      }
      set2(L, i, j);
    }
    // Swaps the parked pivot into place i: nothing before it is greater and nothing after it is
    // smaller, so neither half includes i.
    lua_rawgeti(L, 1, u - 1);
    lua_rawgeti(L, 1, i);
    set2(L, u - 1, i);
    // With l = 1, u = 10 and i = 4 the recursion takes 1..3 and the loop goes on with 5..10.
    // Recursing into the smaller half keeps the depth logarithmic.
    if (i - l < u - i) {
      j = l;
      i = i - 1;
      l = i + 2;
    } else {
      j = i + 1;
      i = u;
      u = j - 2;
    }
    auxsort(L, j, i);  // the smaller half recursively, the larger one by the loop
  }
}

int tab_sort(lua_State* L) {
  int n = aux_getn(L, 1);
  luaL_checkstack(L, 40, "");
  if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
  // Fixes index 2 as the function or nil, which sort_comp reads by that absolute index.
  lua_settop(L, 2);
  auxsort(L, 1, n);
  return 0;
}

const luaL_reg kTabFuncs[] = {{"concat", tab_concat}, {"foreach", tab_foreach}, {"foreachi", tab_foreachi},
                              {"getn", tab_getn},     {"setn", tab_setn},       {"sort", tab_sort},
                              {"insert", tab_insert}, {"remove", tab_remove},   {nullptr, nullptr}};

}  // namespace

int luaopen_table(lua_State* L) {
  luaL_openlib(L, "table", kTabFuncs, 0);
  return 1;
}

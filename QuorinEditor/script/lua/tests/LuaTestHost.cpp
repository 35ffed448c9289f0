/*
 * Gives the tests a Lua state with the base, string and table libraries and a few host functions,
 * and turns outcomes into text that can be compared. Run executes a chunk and returns an empty
 * string or the error message, while Eval returns one value rendered with its type. Both put the
 * stack top back afterwards, but globals stay, so later calls build on earlier ones. Printed text
 * collects in the registry until TakeOutput fetches and clears it.
 */
#include "LuaTestHost.h"

#include "script/lua/LuaAux.h"

#include <cstdio>

namespace Zint::Lua::Test {

namespace {

int print(lua_State* L) {
  int n = lua_gettop(L);
  lua_pushliteral(L, "_test_output");
  lua_rawget(L, LUA_REGISTRYINDEX);
  std::string out = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  for (int i = 1; i <= n; i++) {
    // Going through the global tostring applies __tostring, and also any replacement a script has
    // made.
    lua_getglobal(L, "tostring");
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    if (i > 1) out += "\t";
    out += lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_pop(L, 1);
  }
  out += "\n";
  lua_pushliteral(L, "_test_output");
  lua_pushlstring(L, out.data(), out.size());
  lua_rawset(L, LUA_REGISTRYINDEX);
  return 0;
}

int error(lua_State* L) {
  int level = luaL_optint(L, 2, 1);
  // Leaves exactly the error value on top, or nil when no argument was given, as lua_error raises
  // the top value. Level 0 and non-string values go out without a position.
  lua_settop(L, 1);
  if (lua_isstring(L, 1) && level > 0) {
    luaL_where(L, level);
    lua_pushvalue(L, 1);
    lua_concat(L, 2);
  }
  return lua_error(L);
}

// assert_eq(a, b): raw equality, else an error naming both values.
int assert_eq(lua_State* L) {
  // Comparing types first keeps 1 and 1.0 apart; the second argument is the expected value.
  if (lua_type(L, 1) == lua_type(L, 2) && (lua_rawequal(L, 1, 2) || lua_type(L, 1) == LUA_TNIL)) return 0;
  std::string a = Render(L, 1), b = Render(L, 2);
  return luaL_error(L, "expected <%s>, got <%s>", b.c_str(), a.c_str());
}

int select_n(lua_State* L) {
  lua_pushnumber(L, lua_gettop(L));
  return 1;
}

}  // namespace

ScriptState::ScriptState() : m_L(lua_open()) {
  luaopen_base(m_L);
  luaopen_string(m_L);
  luaopen_table(m_L);
  lua_settop(m_L, 0);
  lua_register(m_L, "print", print);
  lua_register(m_L, "error", error);
  lua_register(m_L, "assert_eq", assert_eq);
  lua_register(m_L, "select_n", select_n);
}

ScriptState::~ScriptState() { lua_close(m_L); }

std::string ScriptState::Run(const std::string& source, const char* name) {
  int top = lua_gettop(m_L);
  int status = luaL_loadbuffer(m_L, source.data(), source.size(), name);
  if (status == 0) status = lua_pcall(m_L, 0, 0, 0);
  std::string result;
  // A script may raise a non-string, such as a table, which gets a fixed text.
  if (status != 0) result = lua_isstring(m_L, -1) ? lua_tostring(m_L, -1) : "(error object)";
  lua_settop(m_L, top);
  return result;
}

std::string ScriptState::Eval(const std::string& expr) {
  int top = lua_gettop(m_L);
  std::string source = "return " + expr;
  int status = luaL_loadbuffer(m_L, source.data(), source.size(), "=eval");
  // Asking for one result drops extra values and turns none into nil.
  if (status == 0) status = lua_pcall(m_L, 0, 1, 0);
  std::string result = status != 0 ? std::string("error ") + (lua_tostring(m_L, -1) ? lua_tostring(m_L, -1) : "?")
                                   : Render(m_L, -1);
  lua_settop(m_L, top);
  return result;
}

std::string ScriptState::TakeOutput() {
  lua_pushliteral(m_L, "_test_output");
  lua_rawget(m_L, LUA_REGISTRYINDEX);
  std::string out = lua_isstring(m_L, -1) ? lua_tostring(m_L, -1) : "";
  lua_pop(m_L, 1);
  lua_pushliteral(m_L, "_test_output");
  lua_pushnil(m_L);
  lua_rawset(m_L, LUA_REGISTRYINDEX);
  return out;
}

std::string Render(lua_State* L, int idx) {
  int t = lua_type(L, idx);
  std::string name = lua_typename(L, t);
  switch (t) {
    case LUA_TNIL: return "nil";
    case LUA_TBOOLEAN: return lua_toboolean(L, idx) ? "boolean true" : "boolean false";
    case LUA_TNUMBER: return name + " " + std::to_string(lua_tonumber(L, idx));
    case LUA_TFLOAT: {
      char buf[48];
      // Nine significant digits tell any two single-precision values apart, so 0.05 shows as
      // 0.0500000007.
      std::snprintf(buf, sizeof buf, "float %.9g", double(lua_tofloat(L, idx)));
      return buf;
    }
    case LUA_TSTRING: return name + " " + lua_tostring(L, idx);
    default: return name;
  }
}

}  // namespace Zint::Lua::Test

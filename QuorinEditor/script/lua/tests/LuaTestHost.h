// A script state for tests: the base library plus print and error, and helpers to run and inspect code.
#pragma once

#include "script/lua/LuaApi.h"

#include <string>

namespace Zint::Lua::Test {

class ScriptState {
public:
  ScriptState();
  ~ScriptState();
  ScriptState(const ScriptState&) = delete;
  ScriptState& operator=(const ScriptState&) = delete;

  lua_State* L() const { return m_L; }
  // Runs a chunk; returns "" on success, else the error message.
  std::string Run(const std::string& source, const char* name = "=test");
  // Evaluates "return <expr>" and renders the first result as "type value".
  std::string Eval(const std::string& expr);
  // Text printed by the script's print function since the last call.
  std::string TakeOutput();

private:
  lua_State* m_L;
};

std::string Render(lua_State* L, int idx);

}  // namespace Zint::Lua::Test

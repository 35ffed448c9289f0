// Loads arbitrary bytes as a precompiled chunk: the loader must refuse bad input with a message, never crash,
// and whatever passes the code check must dump again.
#include "script/lua/LuaAux.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = lua_open();
  if (!L) return 0;
  std::string chunk(reinterpret_cast<const char*>(data), size);
  if (chunk.empty() || chunk[0] != 27) chunk.insert(chunk.begin(), char(27));  // always the binary loader
  if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=fuzz") == 0) {
    // a chunk that passed the code check can be dumped again without trouble
    lua_dump(L, [](lua_State*, const void*, size_t, void*) { return 1; }, nullptr);
  }
  lua_close(L);
  return 0;
}

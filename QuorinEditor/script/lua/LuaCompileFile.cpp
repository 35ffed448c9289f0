// The precompiler used by the game export.
#include "script/lua/LuaAux.h"

#include <cstdio>
#include <string>

namespace Zint {

namespace {

void logText(ScriptLogFn log, const std::string& text) {
  if (log) log(text.c_str());
  else std::fprintf(stderr, "%s\n", text.c_str());
}

// Reports success as nonzero, the sense in which CompileScriptFile reads lua_dump's result; the
// item size of 1 makes fwrite count bytes, so a short write gives 0.
int fileWriter(lua_State*, const void* p, size_t size, void* ud) {
  return std::fwrite(p, 1, size, static_cast<FILE*>(ud)) == size;
}

}  // namespace

bool CompileScriptFile(const char* sourcePath, const char* outputPath, ScriptLogFn log) {
  lua_State* L = lua_open();
  if (!L) return false;
  // Closes the state on each return path below, including the early ones.
  struct Closer {
    lua_State* L;
    ~Closer() { lua_close(L); }
  } closer{L};
  if (luaL_loadfile(L, sourcePath) != 0) {
    const char* err = lua_tostring(L, -1);
    logText(log, std::string("WARNING: Can't compile file <") + sourcePath + ">. Error: <" + (err ? err : "?") + ">");
    return false;
  }
  // Written beside the target and renamed only when complete, so a failed write leaves an existing
  // output file as it was.
  std::string temp = std::string(outputPath) + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    logText(log, std::string("WARNING: Can't open file ") + outputPath);
    return false;
  }
  bool ok = lua_dump(L, fileWriter, f) != 0;
  ok = std::ferror(f) == 0 && ok;
  // fclose stands left of && so that the file is closed even after a failed dump.
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(temp.c_str(), outputPath) == 0;
  if (!ok) {
    std::remove(temp.c_str());
    logText(log, std::string("WARNING: Can't save file file ") + outputPath);
    return false;
  }
  return true;
}

}  // namespace Zint

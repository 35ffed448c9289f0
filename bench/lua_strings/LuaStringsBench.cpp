// Builds 1, 4 and 16 MB strings with string.rep, table.concat and a gsub that doubles its input, and prints the
// time of each with its time per megabyte as a ratio to the 1 MB row (1.00 everywhere means linear time).
// The allocator keeps freed memory and every kernel runs once untimed first: on a virtual machine the first
// touch of fresh pages costs more than the copying measured here, and would hide it at 16 MB.
#include "script/lua/LuaAux.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace {

// Each kernel gets the size in bytes as `n`; `prepare` runs untimed, `build` is timed and returns the string.
struct Kernel {
  const char* name;
  const char* prepare;
  const char* build;
};

const Kernel kKernels[] = {
    {"string.rep", "", "return string.rep('x', n)"},
    {"table.concat", "t = {} for i = 1, n / 16 do t[i] = '0123456789abcdef' end", "return table.concat(t)"},
    {"gsub doubling", "s = string.rep('ab', n / 4)", "return (string.gsub(s, '(.)', '%1%1'))"},
};

bool Run(lua_State* L, const char* source) {
  if (luaL_loadbuffer(L, source, std::strlen(source), "=bench") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
    std::fprintf(stderr, "lua_strings_bench: %s\n", lua_tostring(L, -1));
    return false;
  }
  return true;
}

// One build of `bytes` bytes: its time in milliseconds, or a negative value on failure.
double Measure(const Kernel& k, int bytes) {
  lua_State* L = lua_open();
  luaopen_base(L);
  luaopen_string(L);
  luaopen_table(L);
  lua_settop(L, 0);
  lua_pushnumber(L, bytes);
  lua_setglobal(L, "n");
  double ms = -1;
  if (Run(L, k.prepare)) {
    lua_settop(L, 0);
    auto start = std::chrono::steady_clock::now();
    if (Run(L, k.build)) {
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (lua_strlen(L, -1) != size_t(bytes)) {
        std::fprintf(stderr, "lua_strings_bench: %s made %zu bytes, not %d\n", k.name, lua_strlen(L, -1), bytes);
        ms = -1;
      }
    }
  }
  lua_close(L);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
  if (repeats < 1) repeats = 1;
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  for (const Kernel& k : kKernels)
    if (Measure(k, 16 << 20) < 0) return 1;
  std::printf("%-14s %6s %10s %10s %14s\n", "operation", "size", "time ms", "ms per MB", "per MB / 1 MB");
  for (const Kernel& k : kKernels) {
    double perMbAt1 = 0;
    for (int mb : {1, 4, 16}) {
      double best = 1e30;
      for (int r = 0; r < repeats; r++) {
        double ms = Measure(k, mb << 20);
        if (ms < 0) return 1;
        if (ms < best) best = ms;
      }
      double perMb = best / mb;
      if (mb == 1) perMbAt1 = perMb;
      std::printf("%-14s %3d MB %10.2f %10.2f %14.2f\n", k.name, mb, best, perMb, perMb / perMbAt1);
    }
  }
  return 0;
}

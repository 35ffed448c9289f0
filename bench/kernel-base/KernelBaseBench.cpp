// The Kernel's String, Array and ItemArray beside std::string, std::vector and plain new/delete.
#include "Kernel/Array.h"
#include "Kernel/ItemArray.h"
#include "Kernel/String.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Times six benchmark bodies side by side for the Kernel's containers and their standard
// counterparts. Three templates take the container type as parameter, so both sides run the same
// loop; the pool and plain new/delete have a function each, with equal batch sizes. Each body
// reports its operations as items, which makes the rates of a pair comparable.
const char* const kTexts[] = {"r_fog", "textures:Terrain\\grass_01.dds", "game:Scripts\\Surfaces.zintvs",
                              "models\\props\\industrial\\crate_large_damaged_03.zmf", "e_multisample",
                              "shadercache:HSVS\\ps_3_0\\lightmap_specular_detail_normal.bin"};
constexpr int kTextCount = sizeof(kTexts) / sizeof(kTexts[0]);

template <typename S>
void AssignTexts(benchmark::State& state)
{
    for (auto _ : state) {
        for (const char* t : kTexts) {
            // Built anew for each text, so every assignment starts from an empty string and the
            // time includes construction and destruction.
            S s;
            s = t;
            benchmark::DoNotOptimize(s);
        }
    }
    state.SetItemsProcessed(state.iterations() * kTextCount);
}

template <typename S>
void AppendTexts(benchmark::State& state)
{
    for (auto _ : state) {
        S s;
        for (int i = 0; i < 8; ++i)
            s += "part\\";
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * 8);
}

template <typename A>
void AddInts(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        A a;
        for (int i = 0; i < n; ++i)
            a.push_back(i);
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Array grows by its fixed step (1024 here, as the big work lists use).
struct KernelInts {
    Zint::Array<int> a{0, 1024};
    // Gives Add the name that AddInts calls on std::vector. To cover 100000 values, 98 steps of
    // 1024 are needed, since 97 x 1024 = 99328.
    void push_back(int v) { a.Add(v); }
};

struct Record {
    float values[12];
    int id;
};

void PoolAllocFree(benchmark::State& state)
{
    Zint::ItemArray<Record> pool(64);
    Record* items[256];
    for (auto _ : state) {
        // All 256 records are live at once before the first is freed, and they go back in the
        // order they were handed out.
        for (Record*& r : items)
            r = pool.Alloc();
        for (Record* r : items)
            pool.Free(r);
    }
    state.SetItemsProcessed(state.iterations() * 256);
}

void NewDelete(benchmark::State& state)
{
    Record* items[256];
    for (auto _ : state) {
        for (Record*& r : items) {
            r = new Record;
            // Makes the pointer count as used, so the compiler can't drop the new and delete pair.
            benchmark::DoNotOptimize(r);
        }
        for (Record* r : items)
            delete r;
    }
    state.SetItemsProcessed(state.iterations() * 256);
}

} // namespace

BENCHMARK_TEMPLATE(AssignTexts, Zint::String);
BENCHMARK_TEMPLATE(AssignTexts, std::string);
BENCHMARK_TEMPLATE(AppendTexts, Zint::String);
BENCHMARK_TEMPLATE(AppendTexts, std::string);
BENCHMARK_TEMPLATE(AddInts, KernelInts)->Arg(100000);
BENCHMARK_TEMPLATE(AddInts, std::vector<int>)->Arg(100000);
BENCHMARK(PoolAllocFree);
BENCHMARK(NewDelete);
BENCHMARK_MAIN();

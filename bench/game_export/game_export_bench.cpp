// The game file writer and the endian converter on 10 million mixed values (ints, floats, vectors,
// strings, chunks), each against its floor, measured in one run:
//   - MetaFileExporter with its side file against writing the same data bytes with one buffered
//     fwrite per value and no trace;
//   - ConvertWithMetaFile of that file against a plain byte copy of it.
// Both sides end with their bytes flushed to the device, as the exporter's safe save does.
#include "QuietOutput.h"
#include "GameExport/MetaConvert.h"
#include "GameExport/MetaFileExporter.h"
#include "Kernel/FourCC.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"

#include "../common/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace Zint;

constexpr int kValues = 10'000'000;
constexpr int kChunkValues = 10'000;   // values per chunk

const char* const kNames[] = {"Crate_01", "models:Props\\barrel_large.zmf", "WayPoint_17", "", "Light"};

using QuietDevice = Zint::Bench::QuietOutput;

const std::string& Folder()
{
    static Bench::ScratchFolder folder(std::getenv("GAME_EXPORT_BENCH_DIR"), "game_export_bench");
    static const std::string path = folder.Path().string();
    return path;
}

std::string DataFile() { return Folder() + "/mission.bin"; }

// The value sequence, handed to a writer with one call per value.
template <class W>
void WriteValues(W& w)
{
    for (int i = 0; i < kValues; ++i) {
        if (i % kChunkValues == 0)
            w.Begin(MakeFourCC("OBJS"));
        switch (i % 8) {
        case 0: w.Int(i); break;
        case 1: w.Float(float(i) * 0.5f); break;
        case 2: w.Vector({float(i), 1.0f, -float(i)}); break;
        case 3: w.Int(~i); break;
        case 4: w.Text(kNames[(i / 8) % 5]); break;
        case 5: w.Short(int16_t(i)); break;
        case 6: w.Float(-float(i)); break;
        default: w.Byte(uint8_t(i)); break;
        }
        if (i % kChunkValues == kChunkValues - 1)
            w.End();
    }
}

struct ExporterWriter {
    IExporter& e;
    void Begin(uint32_t id) { e.BeginChunk(id); }
    void End() { e.EndChunk(); }
    void Int(int32_t v) { e.WriteInt(v); }
    void Short(int16_t v) { e.WriteShort(v); }
    void Byte(uint8_t v) { e.WriteUChar(v); }
    void Float(float v) { e.WriteFloat(v); }
    void Vector(const Vector3& v) { e.WriteVector3(v); }
    void Text(const char* t) { e.WriteString(t); }
};

// The floor: one buffered write per value, chunk sizes patched with a seek, no trace.
struct PlainWriter {
    FILE* f;
    std::vector<long> open;
    template <class T>
    void Put(const T& v) { std::fwrite(&v, sizeof v, 1, f); }
    void Begin(uint32_t id)
    {
        open.push_back(std::ftell(f));
        const uint32_t head[2] = {id, 0};
        Put(head);
    }
    void End()
    {
        const long end = std::ftell(f), start = open.back();
        open.pop_back();
        const uint32_t size = uint32_t(end - start - 8);
        std::fseek(f, start + 4, SEEK_SET);
        Put(size);
        std::fseek(f, end, SEEK_SET);
    }
    void Int(int32_t v) { Put(v); }
    void Short(int16_t v) { Put(v); }
    void Byte(uint8_t v) { Put(v); }
    void Float(float v) { Put(v); }
    void Vector(const Vector3& v)
    {
        const float xyz[3] = {v.x, v.y, v.z};
        Put(xyz);
    }
    void Text(const char* t)
    {
        char bytes[64];
        const uint16_t n = uint16_t(std::strlen(t) + 1);
        std::memcpy(bytes, &n, 2);
        std::memcpy(bytes + 2, t, n);
        std::fwrite(bytes, 1, size_t(n) + 2, f);
    }
};

void Flush(FILE* f)
{
    std::fflush(f);
    fsync(fileno(f));
}

int64_t FileBytes(const std::string& path) { return int64_t(std::filesystem::file_size(path)); }

void ExportFloor(benchmark::State& state)
{
    const std::string path = Folder() + "/floor.bin";
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "wb");
        PlainWriter w{f, {}};
        WriteValues(w);
        Flush(f);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * FileBytes(path));
}

void ExportWithSideFile(benchmark::State& state)
{
    for (auto _ : state) {
        auto e = CreateMetaFileExporter(DataFile().c_str(), kExportSideFile);
        ExporterWriter w{*e};
        WriteValues(w);
        if (!e->Close())
            state.SkipWithError("export failed");
    }
    state.SetBytesProcessed(state.iterations() * FileBytes(DataFile()));
}

void ConvertFile(benchmark::State& state)
{
    const std::string out = Folder() + "/mission.be";
    for (auto _ : state)
        if (!ConvertWithMetaFile(DataFile(), DataFile() + ".meta", out))
            state.SkipWithError("conversion failed");
    state.SetBytesProcessed(state.iterations() * FileBytes(DataFile()));
}

void CopyFile(benchmark::State& state)
{
    const std::string out = Folder() + "/mission.copy";
    std::vector<char> buffer(256 * 1024);
    for (auto _ : state) {
        FILE* in = std::fopen(DataFile().c_str(), "rb");
        FILE* to = std::fopen(out.c_str(), "wb");
        size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
            std::fwrite(buffer.data(), 1, n, to);
        Flush(to);
        std::fclose(to);
        std::fclose(in);
    }
    state.SetBytesProcessed(state.iterations() * FileBytes(DataFile()));
}

// Registered in this order: the conversion reads the exporter's last file.
BENCHMARK(ExportFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ExportWithSideFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ConvertFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(CopyFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QuietDevice quiet;
    SetOutputDevice(&quiet);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetOutputDevice(nullptr);
    return 0;
}

// Save and load of generated levels of 1k, 10k and 100k objects of a plain kind, against writing and
// reading the same number of bytes with plain fwrite and fread, and the load against building the same
// objects with nothing read (the construction: what any load must do); World::Clear against the
// construction too. In one run.
//   level_files_bench [work folder] [repeats]
#include "QuietOutput.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "World/LevelFiles.h"
#include "World/World.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace Zint;

namespace {

using QuietDevice = Zint::Bench::QuietOutput;

// Measures how long generated levels take to build, save, clear and load, with plain stdio on as
// many bytes as the floor. BenchObject is the smallest object that can be stored: a class id and a
// kind. For each level size and repeat, main fills a World, saves it, clears it and loads the file
// back into the same World, so the order of the steps matters. The best time of each step goes
// into a Row, and the table and ratios are printed from the rows at the end.
class BenchObject final : public ObjectClass, public IStoredKind {
public:
    explicit BenchObject(uint32_t kind) : m_kind(kind) {}
    uint32_t GetClassID() const override { return OBJ_CLASSID_LIGHT; }
    std::unique_ptr<ObjectClass> Clone() const override { return std::make_unique<BenchObject>(m_kind); }
    uint32_t GetStoredKind() const override { return m_kind; }

private:
    uint32_t m_kind;
};

// The factory main registers for the class id that BenchObject returns; the kind is the only state
// it needs to make an object.
std::unique_ptr<ObjectClass> MakeBench(uint32_t kind) { return std::make_unique<BenchObject>(kind); }

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Takes the size from the position after seeking to the end; -1 means the file could not be
// opened.
long FileSize(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n;
}

// Times are in seconds, each the smallest over the repeats; they become milliseconds or
// nanoseconds only when printed.
struct Row {
    int objects;
    long bytes;
    double save, load, fwriteFloor, freadFloor, build, clear;
};

} // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    // Text that is not a number gives 0 from atoi, which the max raises to one repeat.
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QuietDevice quiet;
    SetOutputDevice(&quiet);
    RegisterObjectFactory(OBJ_CLASSID_LIGHT, &MakeBench);
    ObjectClass::EnableNameRegistration(true);
    const std::string level = dir + "/level_files_bench.qlp", plain = dir + "/level_files_bench.bin";

    std::vector<Row> rows;
    for (int count : {1000, 10000, 100000}) {
        // The times start at 1e9 seconds so that the first measurement replaces them through
        // std::min.
        Row row{count, 0, 1e9, 1e9, 1e9, 1e9, 1e9, 1e9};
        for (int r = 0; r < repeats; ++r) {
            auto world = std::make_unique<World>();
            world->AddLayer("Bench");
            auto t = std::chrono::steady_clock::now();
            for (int i = 0; i < count; ++i) {
                // Kinds cycle through 1 to 5: object 0 gets 1, object 4 gets 5 and object 5 gets 1
                // again.
                auto object = std::make_unique<BenchObject>(uint32_t(1 + i % 5));
                object->SetName(("Light" + std::to_string(i)).c_str());
                // Ownership is given up only when the attach succeeds; a refused object is still
                // deleted by its unique_ptr.
                if (world->AttachObject(object.get()))
                    object.release();
            }
            // Covers creating, naming and attaching the objects, but not making the World or its
            // layer, which happened before the clock started.
            row.build = std::min(row.build, Seconds(t));
            t = std::chrono::steady_clock::now();
            if (!world->SaveProject(level.c_str())) {
                std::fprintf(stderr, "save failed\n");
                return 1;
            }
            row.save = std::min(row.save, Seconds(t));
            row.bytes = FileSize(level);
            t = std::chrono::steady_clock::now();
            world->Clear();
            row.clear = std::min(row.clear, Seconds(t));
            t = std::chrono::steady_clock::now();
            const bool loaded = world->LoadProject(level.c_str());
            row.load = std::min(row.load, Seconds(t));
            // Checked after the load time is taken, so the count costs nothing in the result. A
            // load that reports success with a different number of objects ends the run too.
            if (!loaded || world->CountObjects(OBJ_CLASSID_LIGHT) != count) {
                std::fprintf(stderr, "load failed\n");
                return 1;
            }
            // The loaded objects are destroyed here, outside every timer and before the floor is
            // measured.
            world.reset();

            // The floor: the same bytes through plain stdio, in 64 KB blocks.
            std::vector<char> bytes(size_t(row.bytes), 'x');
            // The buffer is already allocated and filled, so the floor holds only open, transfer
            // and close.
            t = std::chrono::steady_clock::now();
            FILE* f = std::fopen(plain.c_str(), "wb");
            // The last block is cut to what remains: 100000 bytes go out as 65536 and then 34464.
            for (size_t at = 0; f && at < bytes.size(); at += 65536)
                std::fwrite(bytes.data() + at, 1, std::min<size_t>(65536, bytes.size() - at), f);
            if (f)
                std::fclose(f);
            row.fwriteFloor = std::min(row.fwriteFloor, Seconds(t));
            t = std::chrono::steady_clock::now();
            f = std::fopen(plain.c_str(), "rb");
            for (size_t at = 0; f && at < bytes.size(); at += 65536)
                if (std::fread(bytes.data() + at, 1, std::min<size_t>(65536, bytes.size() - at), f) == 0)
                    break;
            if (f)
                std::fclose(f);
            row.freadFloor = std::min(row.freadFloor, Seconds(t));
        }
        rows.push_back(row);
    }
    std::remove(level.c_str());
    std::remove(plain.c_str());

    std::printf("%8s %10s %10s %10s %12s %12s %11s %11s %11s %11s\n", "objects", "bytes", "save ms", "load ms",
                "save/floor", "load/floor", "save ns/obj", "load ns/obj", "build ns", "clear ns");
    // The floor columns divide the floor's time by ours, so 0.25 means four times as long as plain
    // stdio and higher is better.
    for (const Row& r : rows)
        std::printf("%8d %10ld %10.2f %10.2f %12.3f %12.3f %11.0f %11.0f %11.0f %11.0f\n", r.objects, r.bytes,
                    r.save * 1e3, r.load * 1e3, r.fwriteFloor / r.save, r.freadFloor / r.load, r.save * 1e9 / r.objects,
                    r.load * 1e9 / r.objects, r.build * 1e9 / r.objects, r.clear * 1e9 / r.objects);
    const Row& a = rows.front();
    const Row& b = rows.back();
    std::printf("\nbyte rate against the floor (target: load at least 0.25): save %.3f, load %.3f (100k objects)\n",
                b.fwriteFloor / b.save, b.freadFloor / b.load);
    // Compares time per object: 1 ms for 1000 objects and 150 ms for 100000 are 1 and 1.5
    // microseconds each, a growth of 1.5.
    std::printf("growth per object from 1k to 100k (target: at most 1.5; the load at most 1.3): save %.2f, load %.2f\n",
                (b.save / b.objects) / (a.save / a.objects), (b.load / b.objects) / (a.load / a.objects));
    std::printf("load against the construction (target: at most 1.5x): %.2fx (100k objects)\n", b.load / b.build);
    std::printf("World::Clear against the construction (target: at most 1.0x): %.2fx (100k objects)\n",
                b.clear / b.build);
    return 0;
}

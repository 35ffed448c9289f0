// Arkive benchmark: one generated data set, every contender reads the same bytes, one table of ratios.
//   (a) open and read 10,000 files of 1-64 KB (half text-like, half incompressible):
//       Arkive from one .vfs, PhysicsFS from one .zip of the same files, fopen of the loose files.
//   (b) read one 64 MB compressible entry: Arkive vs zlib's uncompress of the same bytes in memory.
//   (c) VFS_OpenFile + VFS_CloseFile of names in archives of 1,000 and 100,000 entries (fast search).
// Usage: arkive_bench [work folder]   (default: a new folder under /tmp, removed at the end)
#include "Arkive/Arkive.h"
#include "ScratchFolder.h"

#include <physfs.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The result table spells out 10,000 files and 64 MB as fixed text, so changing either constant
// means changing those labels too.
constexpr int kFiles = 10000;
constexpr size_t kBig = 64u << 20;

// Returns the fastest of the repeats, since other load on the machine can only add time. repeats
// must be at least 1, or the starting value 1e30 comes back.
double Seconds(const std::function<void()>& run, int repeats)
{
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

std::string TextLike(std::mt19937& rng, size_t n)
{
    static const char* const words[] = {"vertex ", "texture ", "shader ", "model ", "level ", "light ",
                                        "trigger ", "sound ", "entity ", "terrain ", "= 1.0;\n", "{\n", "}\n",
                                        "position ", "rotation ", "0.25 ", "name ", "\"door\" "};
    std::string s;
    // The loop stops at the first length of n or more, and the longest word has 9 characters, so
    // the string never passes n + 8 and the reserve prevents regrowth. The resize then cuts it to
    // exactly n.
    s.reserve(n + 16);
    while (s.size() < n)
        s += words[rng() % (sizeof words / sizeof *words)];
    s.resize(n);
    return s;
}

// Takes the low byte of each random number, which leaves nothing for a compressor to gain.
std::string Noise(std::mt19937& rng, size_t n)
{
    std::string s(n, '\0');
    for (char& c : s)
        c = char(rng());
    return s;
}

// Creates missing parent folders first. A short write ends the program, since a truncated input
// would make the later comparisons meaningless.
void Write(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", p.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

// One file under two spellings: rel, with slashes, names it on disk and in the zip, and vfs, with
// a backslash, names it in the Arkive archive.
struct Entry {
    std::string rel; // "dir00/file00000.txt"
    std::string vfs; // "dir00\file00000.txt"
};

// Unlike assert, this stays active in every build, so callers can place the working call itself in
// the argument.
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const Zint::Bench::ScratchFolder scratch(argc > 1 ? argv[1] : nullptr, "arkive-bench");
    const fs::path& work = scratch.Path();
    std::printf("Generating data in %s ...\n", work.c_str());
    std::mt19937 rng(20261215);
    std::vector<Entry> entries;
    uint64_t totalBytes = 0;
    for (int i = 0; i < kFiles; ++i) {
        // The remainder runs from 0 to 64512, so sizes go from 1024 to 65536 bytes, both ends
        // included.
        const size_t size = 1024 + rng() % (63 * 1024 + 1);
        const bool text = i % 2 == 0;
        char rel[64], vfs[64];
        // The folder comes from i % 100, so file 123 becomes dir23/file00123.bin and each folder
        // holds 100 files.
        std::snprintf(rel, sizeof rel, "dir%02d/file%05d.%s", i % 100, i, text ? "txt" : "bin");
        std::snprintf(vfs, sizeof vfs, "dir%02d\\file%05d.%s", i % 100, i, text ? "txt" : "bin");
        Write(work / "loose" / rel, text ? TextLike(rng, size) : Noise(rng, size));
        entries.push_back({rel, vfs});
        totalBytes += size;
    }
    // The large file is kept outside "loose", so it does not enter the zip, which is made from
    // that folder alone.
    Write(work / "big" / "huge.dat", TextLike(rng, kBig));

    // The archives: text-like entries at zlib level 6, incompressible ones stored (as zip does).
    const std::string vfsPath = (work / "data.vfs").string();
    {
        // The inner block destroys the writer before the finished archive is added for reading
        // further down.
        IResourceFile a;
        Check(a.CreateResource(vfsPath.c_str()), "create data.vfs");
        // The level follows the same parity as the data: even indices are text and get 6, odd ones
        // are noise and get 0. Changing one test without the other would compress the wrong half.
        for (int i = 0; i < kFiles; ++i)
            Check(a.AddFile((work / "loose" / entries[size_t(i)].rel).c_str(), entries[size_t(i)].vfs.c_str(),
                            i % 2 == 0 ? 6 : 0),
                  "add file");
        Check(a.AddFile((work / "big" / "huge.dat").c_str(), "big\\huge.dat", 6), "add big file");
    }
    const std::string zipPath = (work / "data.zip").string();
    // Changing into the folder first makes the zip names relative, so they match Entry::rel when
    // PhysicsFS looks them up.
    const std::string zipCommand = "cd '" + (work / "loose").string() + "' && zip -q -r -6 '" + zipPath + "' .";
    Check(std::system(zipCommand.c_str()) == 0, "zip (Debian package zip)");

    // The largest file is 65536 bytes, so every file fits with 16 bytes to spare. The read loops
    // rely on this and do not check the size, so raise it together with the file sizes.
    std::vector<char> buffer(64 * 1024 + 16);
    auto sum = [](const char* p, size_t n) { return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(p), uInt(n))); };

    // (a) -------------------------------------------------------------------------------------------
    Check(VFS_AddResourceFile(vfsPath.c_str(), 1), "add data.vfs");
    uint32_t crcArkive = 0, crcPhys = 0, crcFopen = 0;
    // Adding the archive happened before the clock starts, so only opening, reading, checksumming
    // and closing are timed. The zip is likewise mounted ahead of its own loop.
    const double tArkive = Seconds([&] {
        // The checksums are combined by XOR, so a second pass without this reset would cancel the
        // first and leave 0.
        crcArkive = 0;
        for (const Entry& e : entries) {
            IFileStream* s = VFS_OpenFile(e.vfs.c_str(), VFS_OPEN_EXISTING);
            const uint32_t n = s->GetSize();
            s->Read(buffer.data(), n);
            crcArkive ^= sum(buffer.data(), n);
            VFS_CloseFile(s);
        }
    }, 3);

    Check(PHYSFS_init(argv[0]) != 0, "PHYSFS_init");
    Check(PHYSFS_mount(zipPath.c_str(), nullptr, 1) != 0, "PHYSFS_mount");
    const double tPhys = Seconds([&] {
        crcPhys = 0;
        for (const Entry& e : entries) {
            PHYSFS_File* f = PHYSFS_openRead(e.rel.c_str());
            const auto n = PHYSFS_fileLength(f);
            PHYSFS_readBytes(f, buffer.data(), PHYSFS_uint64(n));
            crcPhys ^= sum(buffer.data(), size_t(n));
            PHYSFS_close(f);
        }
    }, 3);
    PHYSFS_deinit();

    const double tFopen = Seconds([&] {
        crcFopen = 0;
        for (const Entry& e : entries) {
            FILE* f = std::fopen((work / "loose" / e.rel).c_str(), "rb");
            // Asking for the full buffer, which is larger than any of the files, reads each one in
            // a single call and yields its length without a separate query.
            const size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
            crcFopen ^= sum(buffer.data(), n);
            std::fclose(f);
        }
    }, 3);
    // The times are only comparable if all three read identical contents, so a mismatch stops the
    // program before any table is printed.
    Check(crcArkive == crcPhys && crcPhys == crcFopen, "all contenders read the same bytes");

    // (b) -------------------------------------------------------------------------------------------
    std::vector<uint8_t> packed;
    {
        // Copies the stored bytes of the entry straight from the archive, so zlib unpacks exactly
        // the data Arkive does. The archive must still be mounted here.
        IResourceFile* a = VFS_GetResourceFile(vfsPath.c_str());
        VFSR_NODEHDR* node = a->GetFile("big\\huge.dat");
        packed.resize(node->storedSize);
        FILE* f = a->Seek("big\\huge.dat");
        Check(std::fread(packed.data(), 1, packed.size(), f) == packed.size(), "read packed bytes");
    }
    uint32_t crcBigArkive = 0, crcBigZlib = 0;
    const double tBigArkive = Seconds([&] {
        IFileStream* s = VFS_OpenFile("big\\huge.dat", VFS_OPEN_EXISTING);
        // The pointer belongs to the stream, so the checksum is taken before the stream is closed.
        const auto* p = static_cast<const char*>(s->GetBuffer());
        crcBigArkive = sum(p, s->GetSize());
        VFS_CloseFile(s);
    }, 5);
    const double tBigZlib = Seconds([&] {
        std::unique_ptr<uint8_t[]> out(new uint8_t[kBig]); // a fresh destination, as a stream has
        // uncompress reads n as the room available and writes back the unpacked length, so it must
        // be set again on every run.
        uLongf n = kBig;
        Check(uncompress(out.get(), &n, packed.data(), uLong(packed.size())) == Z_OK && n == kBig, "uncompress");
        crcBigZlib = sum(reinterpret_cast<const char*>(out.get()), n);
    }, 5);
    // Allocated and filled once outside the clock, so this variant leaves out the cost of new
    // memory. It is the counterpart of the Read into readInto below.
    std::vector<uint8_t> reused(kBig);
    const double tBigZlibReused = Seconds([&] {
        uLongf n = kBig;
        uncompress(reused.data(), &n, packed.data(), uLong(packed.size()));
        crcBigZlib = sum(reinterpret_cast<const char*>(reused.data()), n);
    }, 5);
    std::vector<char> readInto(kBig);
    const double tBigArkiveRead = Seconds([&] {
        IFileStream* s = VFS_OpenFile("big\\huge.dat", VFS_OPEN_EXISTING);
        s->Read(readInto.data(), s->GetSize());
        crcBigArkive = sum(readInto.data(), s->GetSize());
        VFS_CloseFile(s);
    }, 5);
    Check(crcBigArkive == crcBigZlib, "64 MB entry matches");
    // Removed before the lookup test, so that those lookups search only the archive under test.
    VFS_RemoveResourceFile(vfsPath.c_str());

    // (c) -------------------------------------------------------------------------------------------
    double perLookup[2] = {};
    const int counts[2] = {1000, 100000};
    for (int k = 0; k < 2; ++k) {
        const std::string path = (work / ("lookup" + std::to_string(counts[k]) + ".vfs")).string();
        std::vector<std::string> names;
        {
            IResourceFile a;
            Check(a.CreateResource(path.c_str()), "create lookup archive");
            for (int i = 0; i < counts[k]; ++i) {
                char name[64];
                std::snprintf(name, sizeof name, "folder%03d\\entry%06d.dat", i % 200, i);
                Check(a.CreateFile(name, name, 16), "lookup entry");
                names.push_back(name);
            }
        }
        Check(VFS_AddResourceFile(path.c_str(), 1), "add lookup archive");
        std::vector<std::string> probe;
        // The names to look up are picked before timing, with the same seed for both archives.
        // Names can repeat: 20,000 picks from 1,000 names hit each about 20 times.
        std::mt19937 pick(7);
        for (int i = 0; i < 20000; ++i)
            probe.push_back(names[pick() % names.size()]);
        const double t = Seconds([&] {
            // Opens and closes without reading, so the contents of the entries play no part in the
            // time.
            for (const std::string& n : probe)
                VFS_CloseFile(VFS_OpenFile(n.c_str(), VFS_OPEN_EXISTING));
        }, 3);
        // Turns the best pass into seconds per lookup: 5 ms for 20,000 names is 250 ns.
        perLookup[k] = t / double(probe.size());
        VFS_RemoveResourceFile(path.c_str());
    }

    const double mb = double(kBig) / (1024.0 * 1024.0);
    std::printf("\nArkive benchmark (%d files, %.1f MB; 64 MB entry packed to %.1f MB)\n\n", kFiles,
                double(totalBytes) / 1048576.0, double(packed.size()) / 1048576.0);
    std::printf("| case | Arkive | peer | ratio | target | met |\n");
    std::printf("|---|---|---|---|---|---|\n");
    // This ratio compares times, so lower is better: 80 ms against 100 ms prints 0.80 and meets
    // the target.
    std::printf("| (a) open+read 10,000 files vs PhysicsFS (zip) | %.1f ms | %.1f ms | %.2f (Arkive/PhysicsFS time) | <= 1.00 | %s |\n",
                tArkive * 1e3, tPhys * 1e3, tArkive / tPhys, tArkive <= tPhys ? "yes" : "no");
    std::printf("| (a) same vs fopen of loose files | %.1f ms | %.1f ms | %.2f (Arkive/fopen time) | - | - |\n",
                tArkive * 1e3, tFopen * 1e3, tArkive / tFopen);
    // Here the ratio compares throughput, so the times are swapped and higher is better: 0.095 s
    // for zlib against 0.100 s for Arkive gives 0.95, just enough.
    std::printf("| (b) 64 MB entry (open+GetBuffer) vs uncompress into a new buffer | %.0f MB/s | %.0f MB/s | %.2f (throughput) | >= 0.95 | %s |\n",
                mb / tBigArkive, mb / tBigZlib, tBigZlib / tBigArkive, tBigZlib / tBigArkive >= 0.95 ? "yes" : "no");
    std::printf("| (b) 64 MB entry (open+Read into a buffer) vs uncompress into a reused buffer | %.0f MB/s | %.0f MB/s | %.2f (throughput) | - | - |\n",
                mb / tBigArkiveRead, mb / tBigZlibReused, tBigZlibReused / tBigArkiveRead);
    // The larger archive comes first in this row: 300 ns against 250 ns is a growth of 1.20,
    // within the limit of 1.50.
    std::printf("| (c) VFS_OpenFile+Close, 100,000 vs 1,000 entries | %.0f ns | %.0f ns | %.2f (growth) | <= 1.50 | %s |\n",
                perLookup[1] * 1e9, perLookup[0] * 1e9, perLookup[1] / perLookup[0],
                perLookup[1] / perLookup[0] <= 1.5 ? "yes" : "no");

    // A missed target only prints "no"; the exit code stays 0, so a script has to read the table
    // to notice it.
    return 0;
}

// qwddump: prints a mission file's chunks and their decoded fields. With "-big" the file is read in
// the console's byte order (what metaconvert made of it). A ".meta" side file beside a little-endian
// file is walked over the data and its chunk marks are listed.
#include "QwdReader.h"

#include "Platform/win32/HostFile.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace Zint;
    const char* path = nullptr;
    Qwd::Order order = Qwd::Order::Little;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-big") == 0)
            order = Qwd::Order::Big;
        else
            path = argv[i];
    }
    if (!path) {
        std::fprintf(stderr, "usage: qwddump [-big] <file.QWD>\n");
        return 2;
    }
    constexpr uint64_t kLimit = 1ull << 30;
    std::vector<uint8_t> bytes;
    if (!HostReadFile(path, bytes, kLimit)) {
        std::fprintf(stderr, "qwddump: can't read <%s>\n", path);
        return 1;
    }
    Qwd::File file;
    std::string error;
    if (!Qwd::ReadFile(bytes, order, file, error)) {
        std::fprintf(stderr, "qwddump: <%s>: %s\n", path, error.c_str());
        return 1;
    }
    std::fputs(Qwd::Describe(file).c_str(), stdout);
    if (!Qwd::CheckListHeads(file, error)) {
        std::fprintf(stderr, "qwddump: <%s>: %s\n", path, error.c_str());
        return 1;
    }
    std::vector<uint8_t> meta;
    const std::string metaPath = std::string(path) + ".meta";
    if (order == Qwd::Order::Little && HostReadFile(metaPath.c_str(), meta, kLimit)) {
        Qwd::Trace trace;
        if (!Qwd::ReadTrace(meta, bytes, trace, error)) {
            std::fprintf(stderr, "qwddump: <%s>: %s\n", metaPath.c_str(), error.c_str());
            return 1;
        }
        std::printf("side file: %zu items, chunk marks:", trace.items);
        for (uint32_t id : trace.chunkIds)
            std::printf(" %s", Qwd::ChunkName(id).c_str());
        std::printf("\n");
    }
    return 0;
}

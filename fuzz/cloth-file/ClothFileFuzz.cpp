// Cloth files from arbitrary bytes. The first byte chooses: even, the bytes are a cloth file read by
// the parser; odd, the rest is a cloth store record (its file name replaced, so no file is opened). A
// mesh that reads names only its own vertices; a record that reads must write and read again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FuzzFiles.h"
#include "QuietOutput.h"
#include "World/Brushes/Custom/ClothParams.h"

using namespace Zint;

namespace {

using Fuzz::FileOf;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    if (size < 1)
        return 0;
    if ((data[0] & 1) == 0) {
        ClothMesh mesh;
        if (ParseClothFile(data + 1, size - 1, mesh)) {
            if (mesh.indices.size() % 3 != 0)
                std::abort();
            for (const uint32_t index : mesh.indices)
                if (index >= mesh.vertices.size())
                    std::abort();
        } else if (!mesh.vertices.empty() || !mesh.indices.empty()) {
            std::abort();
        }
        return 0;
    }
    // A store record whose file name field is empty: the record is read without opening files.
    std::vector<uint8_t> record(data + 1, data + size);
    if (record.size() >= 10) {
        const uint16_t length = uint16_t(record[8] | record[9] << 8);
        record.erase(record.begin() + 10, record.begin() + 10 + std::min<size_t>(length, record.size() - 10));
        record[8] = record[9] = 0;
    }
    FILE* in = FileOf(record.data(), record.size());
    if (!in)
        return 0;
    ClothCustomParams cloth;
    if (cloth.Serialize(in, false)) {
        FILE* out = std::tmpfile();
        if (!out || !cloth.Serialize(out, true))
            std::abort();
        std::rewind(out);
        ClothCustomParams again;
        if (!again.Serialize(out, false))
            std::abort();
        std::fclose(out);
    }
    std::fclose(in);
    return 0;
}

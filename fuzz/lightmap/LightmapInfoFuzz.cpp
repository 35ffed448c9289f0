// Lightmap info payloads from arbitrary bytes: the storage reads what it can, stops where the file
// stops, writes what it kept to bytes that read back to the same bytes, and puts the records into
// models of any shape without leaving their skins and materials.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MeshSystem/LightmapInfo.h"
#include "QuietOutput.h"

using namespace Zint;

namespace {

// A model of skins x materials whose name is the first record's; settings are checked on the way in.
class FuzzModel final : public ILightmapModel {
public:
    FuzzModel(std::string name, int skins, int materials)
        : m_name(std::move(name)), m_settings(size_t(skins), std::vector<MaterialLightmapSettings>(size_t(materials)))
    {
    }
    const char* GetName() const override { return m_name.c_str(); }
    int GetNumSkins() const override { return int(m_settings.size()); }
    int GetNumMaterials(int skin) const override { return int(At(skin).size()); }
    MaterialLightmapSettings GetSettings(int skin, int material) const override
    {
        return At(skin).at(size_t(material));
    }
    void SetSettings(int skin, int material, const MaterialLightmapSettings& s) override
    {
        m_settings.at(size_t(skin)).at(size_t(material)) = s;
    }

private:
    const std::vector<MaterialLightmapSettings>& At(int skin) const { return m_settings.at(size_t(skin)); }
    std::string m_name;
    std::vector<std::vector<MaterialLightmapSettings>> m_settings;
};

std::string Written(const LightmapInfoStorage& storage)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    if (!f || !storage.Write(f))
        __builtin_trap();
    std::fclose(f);
    std::string bytes(buffer, size);
    std::free(buffer);
    return bytes;
}

bool ReadBytes(LightmapInfoStorage& storage, const void* data, size_t size, long* end = nullptr)
{
    FILE* f = fmemopen(const_cast<void*>(data), size, "rb");
    if (!f)
        return false;
    const bool ok = storage.Read(f);
    if (end)
        *end = std::ftell(f);
    std::fclose(f);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    if (size < 2 || size > (1u << 20))
        return 0;
    const int skins = data[0] % 4, materials = data[1] % 4;
    data += 2;
    size -= 2;
    LightmapInfoStorage storage;
    long end = 0;
    if (!ReadBytes(storage, data, size, &end))
        return 0;
    if (end < 0 || size_t(end) > size)
        __builtin_trap();  // the file is left inside what it holds
    // What it wrote reads back to what it kept.
    const std::string first = Written(storage);
    if (!ReadBytes(storage, first.data(), first.size()) || Written(storage) != first)
        __builtin_trap();
    if (!storage.GetRecords().empty()) {
        FuzzModel model(storage.GetRecords()[0].m_Name, skins, materials);
        storage.ApplyToModel(model);
        storage.SyncModel(model);
    }
    return 0;
}

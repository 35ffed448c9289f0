// The console texture conversion's inputs: the first byte picks the texture parameters file (the rest as
// its bytes, then settings looked up by name) or a DDS file whose levels feed the console texture writer
// with a target format, tiling and cut size taken from the next bytes.
#include "FuzzBytes.h"
#include "QuietOutput.h"

#include "GameExport/TextureConverter.h"
#include "GameExport/XboxTextureFile.h"
#include "Platform/consolekit/ConsoleTexture.h"
#include "FuzzDevice.h"
#include "Platform/d3d9/d3dx/D3DX9.h"
#include "Platform/d3d9/device/SoftD3D.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The folder is made once per process, on the first call, and then shared: Params and Texture
// write fixed names into it, so each input overwrites what the last one left. mkdtemp fills in the
// X's in place, which is why the template is a writable array.
const std::string& Folder()
{
    static const std::string folder = [] {
        char tmpl[] = "/tmp/fuzz_console_texture_XXXXXX";
        return std::string(mkdtemp(tmpl));
    }();
    return folder;
}

void Params(const uint8_t* data, size_t size)
{
    const std::string path = Folder() + "/" + Zint::kTextureParamsFile;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    Zint::TextureConvertParams p;
    // The names cover a plain file, an upper-case extension behind a backslash folder, a prefix
    // with a colon, and an empty name.
    for (const char* name : {"a.tga", "Textures\\b.TGA", "game:c.dds", ""})
        Zint::GetTextureConvertParams(Folder().c_str(), name, p);
    // Released here because the next input puts a different file at the same path.
    Zint::ReleaseTextureConvertParams();
}

// Takes at most four choice bytes. The format byte is drawn only when the first is odd: 1, 5, 1,
// 70 gives format 5 modulo the table size, linear, cut 6. After an even first byte the target is 0
// and the later choices move up by one.
void Texture(Zint::Fuzz::Bytes choices, const uint8_t* data, size_t size)
{
    const auto& formats = Zint::ConsoleKit::ConsoleFormats();
    const uint32_t target = choices.Next() % 2 ? formats[choices.Next() % formats.size()].pc : 0;
    const bool linear = choices.Next() & 1;
    const int cut = choices.Next() % 64;
    D3DXIMAGE_INFO info{};
    // Reading the header first turns away cube and volume files, since the code below handles only
    // a 2D texture.
    if (FAILED(D3DXGetImageInfoFromFileInMemory(data, UINT(size), &info)) || info.ResourceType != D3DRTYPE_TEXTURE)
        return;
    IDirect3DTexture9* t = nullptr;
    if (FAILED(D3DXCreateTextureFromFileInMemoryEx(Zint::Fuzz::Device(), data, UINT(size), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2,
                                                   D3DX_FROM_FILE, 0, D3DFMT_FROM_FILE, D3DPOOL_SCRATCH, D3DX_DEFAULT,
                                                   D3DX_DEFAULT, 0, nullptr, nullptr, &t)) ||
        !t)
        return;
    D3DSURFACE_DESC desc{};
    Zint::XboxTextureFile file;
    const UINT levels = t->GetLevelCount();
    if (SUCCEEDED(t->GetLevelDesc(0, &desc)) && file.Init(int(desc.Width), int(desc.Height), 0, int(levels), desc.Format, 0)) {
        UINT locked = 0;
        // Levels stay locked across Write, so the pointers given to SetLevel remain valid while it
        // runs. If level 2 fails to lock, the loop ends with locked at 2, and only levels 0 and 1
        // are unlocked afterwards.
        for (; locked < levels; ++locked) {
            D3DLOCKED_RECT r{};
            if (FAILED(t->LockRect(locked, &r, nullptr, D3DLOCK_READONLY)))
                break;
            file.SetLevel(0, int(locked), r.Pitch, r.pBits);
        }
        file.Write((Folder() + "/out.ztx").c_str(), target, linear, cut);
        for (UINT l = 0; l < locked; ++l)
            t->UnlockRect(l);
    }
    t->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Five bytes are the picker and four choices, so size - 5 below cannot wrap.
    if (size < 5 || size > (1u << 20))
        return 0;
    Zint::Fuzz::KeepQuiet();
    if (data[0] & 1)
        Params(data + 1, size - 1);
    else
        Texture(Zint::Fuzz::Bytes{data + 1, 4}, data + 5, size - 5);
    if (Zint::D3D9::SoftDevice(Zint::Fuzz::Device())->LiveObjects() != 0)
        std::abort(); // a load or the writer kept an object
    return 0;
}

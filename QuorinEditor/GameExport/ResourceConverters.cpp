/*
 * Chooses a converter for a game file and rewrites some kinds of file itself. A trace companion
 * beside the file decides first, then the extension; most converters are thin wrappers that pass
 * the call to a ZmfEndianConverter method or a free function. Names arrive relative to the game
 * folder and become host paths only where a file is opened. Effect lists are converted as a stream
 * and their output is abandoned on failure, while fonts are built in memory and saved in one step.
 */
#include "GameExport/ResourceConverters.h"

#include "GameExport/ConvertPaths.h"
#include "GameExport/ExporterEndian.h"
#include "GameExport/MetaConvert.h"
#include "GameExport/TextureConverter.h"
#include "GameExport/XBoxAudio.h"

#include "Arkive/Arkive.h"
#include "EffectSystem/EffectsManager.h"
#include "Kernel/BufferedExporter.h"
#include "Kernel/ByteSwap.h"
#include "Kernel/Report.h"
#include "Kernel/Script.h"
#include "MeshSystem/ConsoleConvert.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"
#include "RenderSystem/RenderServer.h"

#include <cstring>
#include <vector>

namespace Zint {

namespace {

constexpr uint32_t kEffectListTag = 0x5A454653;   // "ZEFS", top byte first
constexpr uint32_t kEffectEntryTag = 0x5A454658;  // "ZEFX"
constexpr uint32_t kMaxEffectName = 256;
constexpr int kFontGlyphs = 224;
// Six 16-bit and four 32-bit values: 6 * 2 + 4 * 4 = 28. The glyph loop in ConvertFontFile has to
// use up exactly this much, as the size is checked once before it.
constexpr size_t kFontGlyphBytes = 28;
constexpr uint64_t kMaxFontBytes = 16u << 20;

std::string InGame(const char* gameFolder, const char* path) { return HostPath(GameFilePath(gameFolder, path)); }

// The trace file is the source's full name plus the suffix, the same companion
// CreateConverterForFile looks for when it picks this class.
class MetaConverter final : public IConverter {
public:
    bool Convert(const char* game, const char* source, const char* destination) override
    {
        const std::string data = InGame(game, source);
        return ConvertWithMetaFile(data, data + kTraceSuffix, InGame(game, destination));
    }
    bool IsPlainCopy() const override { return false; }
    const char* GetName() const override { return "MetaConverter"; }
};

// Loads the whole script and writes its byte form, so a script that fails to load leaves the
// destination untouched.
class ZintvsConverter final : public IConverter {
public:
    bool Convert(const char* game, const char* source, const char* destination) override
    {
        Script script;
        if (!script.Load(InGame(game, source).c_str())) {
            LogPrint("ERROR: Can't load file %s", source);
            return false;
        }
        const std::string bytes = script.ToBytes(false, true);
        return SafeSaveBytes(InGame(game, destination), bytes.data(), bytes.size());
    }
    bool IsPlainCopy() const override { return false; }
    const char* GetName() const override { return "ZintvsConverter"; }
};

// The model, animation and skeleton copies.
template <bool (ZmfEndianConverter::*Method)(const char*, const char*, bool)>
class ZmfKindConverter final : public IConverter {
public:
    // Only the pointer is kept, so the name has to outlive the converter; the factory passes
    // string literals.
    explicit ZmfKindConverter(const char* name) : m_Name(name) {}
    bool Convert(const char* game, const char* source, const char* destination) override
    {
        // A new converter for each call, so nothing carries over from one file to the next.
        ZmfEndianConverter converter;
        return (converter.*Method)(InGame(game, source).c_str(), InGame(game, destination).c_str(), true);
    }
    bool IsPlainCopy() const override { return false; }
    const char* GetName() const override { return m_Name; }

private:
    const char* m_Name;
};

// Wraps a free function as a converter. The function is a template argument, so each one gives a
// type of its own, and it receives the game folder and both names as they came.
template <bool (*Function)(const char*, const char*, const char*)>
class FunctionConverter final : public IConverter {
public:
    explicit FunctionConverter(const char* name) : m_Name(name) {}
    bool Convert(const char* game, const char* source, const char* destination) override
    {
        return Function(game, source, destination);
    }
    bool IsPlainCopy() const override { return false; }
    const char* GetName() const override { return m_Name; }

private:
    const char* m_Name;
};

bool ConvertTextureFile(const char* game, const char* source, const char* destination)
{
    // The device is looked up at each conversion, not when the converter is made, so one created
    // before the renderer starts can still work later.
    IDirect3DDevice9* device = g_pRenderSg ? g_pRenderSg->GetDevice() : nullptr;
    if (!device) {
        LogPrint("WARNING: No render device to convert texture %s", source);
        return false;
    }
    return TextureConverter(device).Convert(game, source, destination);
}

// Only the name is overridden; Convert and IsPlainCopy are the ones of IConverter.
class TextConverter final : public IConverter {
public:
    const char* GetName() const override { return "TextConverter"; }
};

// "Levels/Wall.TGA" gives "tga". A path without a dot and one ending in a dot both give an empty
// string. Only ASCII letters are lowered, so the locale has no effect.
std::string LowerExtension(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    if (!dot)
        return {};
    std::string ext = dot + 1;
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return ext;
}

bool IsOneOf(const std::string& ext, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (ext == name)
            return true;
    return false;
}

// An open Arkive stream, given back when it goes.
class StreamHolder {
public:
    // Takes over the stream; null is allowed and then nothing is closed.
    explicit StreamHolder(IFileStream* stream) : m_Stream(stream) {}
    ~StreamHolder()
    {
        if (m_Stream)
            VFS_CloseFile(m_Stream);
    }
    // Two holders of one stream would close it twice.
    StreamHolder(const StreamHolder&) = delete;
    StreamHolder& operator=(const StreamHolder&) = delete;
    IFileStream* Get() const { return m_Stream; }

private:
    IFileStream* m_Stream;
};

bool ReadLe32(IFileStream* stream, uint32_t& value)
{
    uint8_t b[4];
    if (stream->Read(b, 4) != 1)
        return false;
    // Built byte by byte, so the host's own order does not matter: 53 46 45 5A in the file gives
    // 0x5A454653, the list tag.
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

} // namespace

// The caller owns the result and has to expect null, which an empty path or an unknown extension
// gives.
std::unique_ptr<IConverter> CreateConverterForFile(const char* gameFolder, const char* path)
{
    if (!path || !*path)
        return nullptr;
    // Comes before the extension test, so a "tga" with a trace companion gets the MetaConverter
    // and not the texture one.
    if (HostFileExists(InGame(gameFolder, (std::string(path) + kTraceSuffix).c_str()).c_str()))
        return std::make_unique<MetaConverter>();
    const std::string ext = LowerExtension(path);
    if (ext.empty() && !std::strrchr(path, '.'))
        return nullptr;
    if (IsOneOf(ext, {"zintvs", "zui"}))
        return std::make_unique<ZintvsConverter>();
    if (ext == "zmf")
        return std::make_unique<ZmfKindConverter<&ZmfEndianConverter::ConvertModel>>("ZmfConverter");
    if (ext == "zaf")
        return std::make_unique<ZmfKindConverter<&ZmfEndianConverter::ConvertAnimation>>("ZafConverter");
    if (ext == "efl")
        return std::make_unique<FunctionConverter<&ConvertEffectList>>("EflConverter");
    if (ext == "skl")
        return std::make_unique<ZmfKindConverter<&ZmfEndianConverter::ConvertSkeleton>>("SklConverter");
    if (ext == "zfn")
        return std::make_unique<FunctionConverter<&ConvertFontFile>>("ZfnConverter");
    if (IsOneOf(ext, {"tga", "bmp", "dds"}))
        return std::make_unique<FunctionConverter<&ConvertTextureFile>>("TextureConverter");
    if (ext == "wav")
        return std::make_unique<FunctionConverter<&EncodeWaveToXma2>>("WaveConverter");
    if (ext == "ogg")
        return std::make_unique<FunctionConverter<&EncodeOggToXwma>>("OggConverter");
    if (ext == "lua")
        return std::make_unique<FunctionConverter<&ConvertScriptFile>>("LuaConverter");
    if (IsOneOf(ext, {"txt", "psh", "vsh", "sha", "zfi", "sfx", "rpass"}))
        return std::make_unique<TextConverter>();
    return nullptr;
}

// One forward pass: the list header, then for each effect its tag, size, name and body. The sizes
// are written with the values read, not worked out again.
bool ConvertEffectList(const char* gameFolder, const char* source, const char* destination)
{
    if (!source || !destination)
        return false;
    StreamHolder stream(VFS_OpenFile(InGame(gameFolder, source).c_str(), VFS_OPEN_EXISTING));
    if (!stream.Get())
        return false;
    ExporterEndian out;
    if (!out.Open(InGame(gameFolder, destination).c_str()))
        return false;
    // Every failure after the output is opened goes through here, so an unfinished file is
    // abandoned and not closed as a good one. A null message logs nothing of its own.
    auto fail = [&](const char* message) {
        if (message)
            LogPrint(message, source);
        out.Abandon();
        return false;
    };
    uint32_t tag = 0, size = 0, count = 0;
    if (!ReadLe32(stream.Get(), tag) || tag != kEffectListTag)
        return fail("WARNING: Unknown efl file <%s>..");
    if (!ReadLe32(stream.Get(), size) || !ReadLe32(stream.Get(), count))
        return fail("WARNING: Truncated efl file <%s>..");
    out.WriteInt(int32_t(tag));
    out.WriteInt(int32_t(size));
    out.WriteInt(int32_t(count));
    // The count comes from the file; one that is too large ends at the first read that fails. A
    // count of 0 gives a file with just the three header values.
    for (uint32_t i = 0; i < count; ++i) {
        if (!ReadLe32(stream.Get(), tag))
            return fail("WARNING: Truncated efl file <%s>..");
        if (tag != kEffectEntryTag)
            return fail("WARNING: Invalid effect id <%s>.. ");
        uint32_t nameLength = 0;
        if (!ReadLe32(stream.Get(), size) || !ReadLe32(stream.Get(), nameLength))
            return fail("WARNING: Truncated efl file <%s>..");
        out.WriteInt(int32_t(tag));
        out.WriteInt(int32_t(size));
        // The name must fit its 256-byte buffer with the terminating NUL.
        if (!ZINT_CHECK_TEXT(nameLength < kMaxEffectName, "nameLength<256"))
            return fail(nullptr);
        char name[kMaxEffectName] = {};
        // An empty name is accepted and skips the read.
        if (nameLength && stream.Get()->Read(name, nameLength) != 1)
            return fail("WARNING: Truncated efl file <%s>..");
        out.WriteInt(int32_t(nameLength));
        out.WriteArray(name, 1, nameLength, "b");
        // ConvertEffect carries on from the byte after the name and has to stop right at the next
        // entry's tag, which the loop reads next.
        if (!ZINT_CHECK(g_sgEffectMgr) || !g_sgEffectMgr->ConvertEffect(stream.Get(), &out))
            return fail(nullptr);
    }
    // The conversion counts as done only when the close succeeds too.
    return out.Close();
}

// The layout is a 4-byte tag, two NUL-terminated strings, two 32-bit values and the glyphs.
// Nothing is written until all of it has been checked and reordered.
bool ConvertFontFile(const char* gameFolder, const char* source, const char* destination)
{
    if (!source || !destination)
        return false;
    std::vector<uint8_t> in;
    if (!HostReadFile(InGame(gameFolder, source).c_str(), in, kMaxFontBytes))
        return false;
    // The tag is stored reversed in the output, so a font that was already converted is refused
    // here.
    if (in.size() < 4 || std::memcmp(in.data(), "SFNT", 4) != 0) {
        LogPrint("WARNING: File %s in not little-endian format..", source);
        return false;
    }
    std::vector<uint8_t> out(in.begin(), in.begin() + 4);
    std::swap(out[0], out[3]);
    std::swap(out[1], out[2]);
    size_t at = 4;
    // The strings are copied as they are, NUL included, because single bytes have no order. With a
    // string of 5 characters starting at 4, the NUL is at 9 and the next field starts at 10.
    for (int s = 0; s < 2; ++s) {
        const void* end = at < in.size() ? std::memchr(in.data() + at, 0, in.size() - at) : nullptr;
        if (!end) {
            LogPrint("WARNING: Truncated font file %s..", source);
            return false;
        }
        const size_t stop = size_t(static_cast<const uint8_t*>(end) - in.data()) + 1;
        out.insert(out.end(), in.begin() + ptrdiff_t(at), in.begin() + ptrdiff_t(stop));
        at = stop;
    }
    // 8 + 224 * 28 = 6280 bytes have to remain. This one test covers every read below, and bytes
    // beyond them are not copied. `at` never passes the end of the input, so the subtraction
    // cannot wrap.
    const size_t rest = 8 + size_t(kFontGlyphs) * kFontGlyphBytes;
    if (in.size() - at < rest) {
        LogPrint("WARNING: Truncated font file %s..", source);
        return false;
    }
    // Appends one value with its bytes turned round, 01 02 03 04 becoming 04 03 02 01, and moves
    // on past it.
    auto reverse = [&](size_t bytes) {
        for (size_t i = bytes; i-- > 0;)
            out.push_back(in[at + i]);
        at += bytes;
    };
    reverse(4);
    reverse(4);
    for (int g = 0; g < kFontGlyphs; ++g) {
        // Each value is reversed alone; turning all 12 bytes round at once would also reverse the
        // order of the six values.
        for (int i = 0; i < 6; ++i)
            reverse(2);
        for (int i = 0; i < 4; ++i)
            reverse(4);
    }
    return SafeSaveBytes(InGame(gameFolder, destination), out.data(), out.size());
}

} // namespace Zint

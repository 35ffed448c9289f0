/*
 * Import loads a model file whole and ReadModelScript takes the script from behind its root chunk.
 * Export loads the file at the target path the same way, so a model must already exist there;
 * WriteModelScript then builds the complete new file in memory before it is saved. Both expect the
 * ZMF1 tag, a size word and the root chunk's content, then ZTVS, another size word, an optional
 * pad and the script archive.
 */
#include "ZintScript/ModelScript.h"

#include "ZintScript/ScriptArchive.h"

#include "Platform/ui/App.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/Prompt.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"
#include "Platform/win32/Unaligned.h"

#include <cstring>

namespace Zint::ZintScript {

namespace {

// Model files and their scripts are read whole; larger files are not models of this tool set.
constexpr uint64_t kMaxModelFile = uint64_t{1} << 31;

void ShowError(const std::string& text) {
    gui::App* app = gui::App::Get();
    gui::MessageBox(text, "Error", MB_OK | MB_ICONERROR, app ? app->GetMainWnd() : nullptr);
}

// The caller must have checked that four bytes exist at this offset, which need not be aligned.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) { return Unaligned::Load<uint32_t>(bytes.data() + at); }

// Low byte first: 0x01020304 is appended as 04 03 02 01.
void PutU32(std::string& out, uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.append(b, 4);
}

} // namespace

// The length is checked against the limit before memory is taken. An empty file succeeds with no
// bytes; after a short read the buffer keeps its full length, so use it only on true.
bool ReadHostFileBytes(const std::string& path, std::vector<uint8_t>& out, uint64_t limit) {
    out.clear();
    const int64_t length = HostFileLength(path.c_str());
    if (length < 0 || static_cast<uint64_t>(length) > limit) return false;
    FILE* f = HostOpen(path.c_str(), "rb");
    if (!f) return false;
    out.resize(static_cast<size_t>(length));
    const size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), f);
    std::fclose(f);
    return got == out.size();
}

bool ReadModelScript(const std::vector<uint8_t>& file, Script& root) {
    if (file.size() < 4 || std::memcmp(file.data(), "ZMF1", 4) != 0) {
        ShowError("Not a ZMF file");
        return false;
    }
    // The root chunk must be followed by something.
    const uint64_t n = file.size() >= 8 ? U32At(file, 4) : 0;
    // The sum is done in 64 bits, so a huge size word cannot wrap it. With n = 20, a file of 28
    // bytes ends at the root chunk and is refused.
    if (file.size() < 8 || file.size() <= n + 8) {
        ShowError("Script not found in model");
        return false;
    }
    const uint32_t version = n >= 4 ? U32At(file, 8) : 0;
    // The root size leaves out its own 8 byte header, so n = 20 puts the ZTVS tag at offset 28.
    size_t pos = static_cast<size_t>(n) + 8;
    if (file.size() - pos < 4 || std::memcmp(file.data() + pos, "ZTVS", 4) != 0) {
        ShowError("Script not found in model");
        return false;
    }
    pos += 4;
    if (file.size() - pos < 4) return false;
    const uint32_t size = U32At(file, pos);
    pos += 4;
    // An empty script counts as success and leaves the root unchanged.
    if (size == 0) return true;
    if (version >= kModelPadVersion) {
        if (file.size() - pos < 4) return false;
        const uint32_t pad = U32At(file, pos);
        pos += 4;
        // Comparing with the bytes that remain keeps pos within the file before it moves.
        if (pad > file.size() - pos) return false;
        pos += pad;
    }
    // Read aside: a script that does not read leaves the root as it was.
    Script script;
    try {
        ScriptArchive ar(file.data() + pos, file.size() - pos);
        if (!script.LoadArchive(ar, false)) return false;
    } catch (const ArchiveError& e) {
        ShowError(e.what());
        return false;
    }
    root.TakeContents(script);
    return true;
}

bool WriteModelScript(const std::vector<uint8_t>& file, const Script& root, std::string& out) {
    if (file.size() < 4 || std::memcmp(file.data(), "ZMF1", 4) != 0) {
        ShowError("Not a ZMF file");
        return false;
    }
    // The root chunk (with its version word) must lie inside the file.
    const uint64_t n = file.size() >= 8 ? U32At(file, 4) : 0;
    if (file.size() < 8 || n < 4 || n + 8 > file.size()) {
        ShowError("Not a ZMF file: its root chunk runs past the end of the file");
        return false;
    }
    const uint32_t version = U32At(file, 8);
    // Only the root chunk is carried over; whatever followed it, such as an earlier script, is
    // dropped.
    out.assign(reinterpret_cast<const char*>(file.data()), static_cast<size_t>(n) + 8);
    out += "ZTVS";
    // The size is known only after the archive is written, so a zero holds its place. An index is
    // kept because the string may move as it grows.
    const size_t sizeAt = out.size();
    PutU32(out, 0);
    if (version >= kModelPadVersion) {
        // The pad word is itself four bytes, so it does not alter the remainder: at 26 bytes the
        // pad is 2, and the script starts at 26 + 4 + 2 = 32.
        const uint32_t pad = static_cast<uint32_t>((4 - out.size() % 4) % 4);
        PutU32(out, pad);
        out.append(pad, '\0');
    }
    try {
        ScriptArchive ar(out);
        root.SaveArchive(ar, false, true);
    } catch (const ArchiveError& e) {
        ShowError(e.what());
        return false;
    }
    // The stored size covers the pad word and padding as well as the script, but not the size word
    // itself.
    const uint32_t size = static_cast<uint32_t>(out.size() - sizeAt - 4);
    Unaligned::Store(out.data() + sizeAt, size);
    return true;
}

bool ImportZMF::Import(const std::string& path, Script* root) {
    if (path.empty() || !root) return false;
    std::vector<uint8_t> file;
    return ReadHostFileBytes(path, file, kMaxModelFile) && ReadModelScript(file, *root);
}

bool ExportZMF::Export(const std::string& path, const Script* root) {
    if (path.empty() || !root) return false;
    std::vector<uint8_t> file;
    std::string out;
    if (!ReadHostFileBytes(path, file, kMaxModelFile) || !WriteModelScript(file, *root, out)) return false;
    // The old model stays until the new file is written whole.
    return SafeSaveBytes(path, out.data(), out.size());
}

// The argument is ignored, as there is one format; the caller owns the returned object.
std::unique_ptr<IImportScript> MakeScriptImporter(std::string_view) { return std::make_unique<ImportZMF>(); }
std::unique_ptr<IExportScript> MakeScriptExporter(std::string_view) { return std::make_unique<ExportZMF>(); }

} // namespace Zint::ZintScript

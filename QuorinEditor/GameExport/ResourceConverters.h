// The converters of the console synchronisation: one per kind of game file, chosen by the file's name.
// Most rewrite a PC file (little-endian) into the console's big-endian order; sounds and textures are
// re-encoded; scripts get their action sections rewritten and are compiled; plain files are sent as
// they are. Paths are relative to the PC game folder, which is passed to every call (or absolute).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Zint {

class IConverter {
public:
    virtual ~IConverter() = default;
    // Writes the console form of `source` into `destination`; false on failure, with the converter's
    // own message where it has one. A failed conversion leaves no partial destination.
    virtual bool Convert(const char* gameFolder, const char* source, const char* destination) { return false; }
    // True: the file is sent unchanged and never converted.
    virtual bool IsPlainCopy() const { return true; }
    // The converter's kind ("ZmfConverter", "TextConverter", ...).
    virtual const char* GetName() const = 0;
};

// The converter of a file: a "MetaConverter" whenever path + ".meta" exists in the game folder, else by
// the extension (compared without regard to case); null for a file that is not for the console.
std::unique_ptr<IConverter> CreateConverterForFile(const char* gameFolder, const char* path);

// Effect lists: "ZEFS", the chunk size, the effect count, then per effect "ZEFX", its size, the name
// length (below 256), the name and an embedded effect file. Replayed through the console writer; the
// effects manager converts the embedded files.
bool ConvertEffectList(const char* gameFolder, const char* source, const char* destination);

// Fonts: the bytes "SFNT", two NUL-terminated strings, two u32, 224 glyph records of six u16 and four
// floats. The copy has every number reversed (its magic reads "TNFS").
bool ConvertFontFile(const char* gameFolder, const char* source, const char* destination);

// Scripts: the action sections rewritten into script calls (source + ".precomp.temp", left in place when
// the rewrite fails), then compiled into the destination.
bool ConvertScriptFile(const char* gameFolder, const char* source, const char* destination);

// The rewrite of the action sections of a script's text: a line whose first word is "__aias__" (any
// case) opens a section, "}" closes it, and the lines inside become self:Act... calls. False when a
// line inside a section does not parse.
bool RewriteActionSections(std::string_view text, std::string& out);

} // namespace Zint

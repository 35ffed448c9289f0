// The script behind the root chunk of a model file: imported into a document and exported into an
// existing model file. A model file is "ZMF1", a u32 payload size n and n payload bytes whose first
// u32 is the model version; then "ZTVS", a u32 size of what follows up to the script's end, for model
// version 203 and above a u32 pad count and that many zeros (so the script starts on a multiple of
// four), and the script as the binary form writes it without its magic, little-endian.
#pragma once

#include "ZintScript/Script.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Zint::ZintScript {

inline constexpr const char* kModelFilter = "Zint Model (.zmf)|*.zmf||";
inline constexpr uint32_t kModelPadVersion = 203;

class IImportScript {
public:
    virtual ~IImportScript() = default;
    virtual bool Import(const std::string& path, Script* root) = 0;
};

class IExportScript {
public:
    virtual ~IExportScript() = default;
    virtual bool Export(const std::string& path, const Script* root) = 0;
};

// Reads the script of a model file into the root. A model without a script ("ZTVS" with a size of
// 0) leaves the root as it was; a script that does not read leaves it too.
class ImportZMF : public IImportScript {
public:
    bool Import(const std::string& path, Script* root) override;
};

// Writes the root as the script of an existing model file, in place of whatever followed its root
// chunk. The new file replaces the old one only once it is written whole.
class ExportZMF : public IExportScript {
public:
    bool Export(const std::string& path, const Script* root) override;
};

// The script of a model file's bytes read into `root` (left as it was when there is none, or it does
// not read): false with the message of what is wrong.
bool ReadModelScript(const std::vector<uint8_t>& model, Script& root);
// The model's bytes up to the end of its root chunk with `root` as its script behind them; false
// with a message when the bytes are no model or the script cannot be written.
bool WriteModelScript(const std::vector<uint8_t>& model, const Script& root, std::string& out);

// The importer and exporter for a file's extension (every extension is taken as a model file).
std::unique_ptr<IImportScript> MakeScriptImporter(std::string_view extension);
std::unique_ptr<IExportScript> MakeScriptExporter(std::string_view extension);

// A whole host file, at most `limit` bytes; false when it does not open, is larger or reads short.
bool ReadHostFileBytes(const std::string& path, std::vector<uint8_t>& out, uint64_t limit);

} // namespace Zint::ZintScript

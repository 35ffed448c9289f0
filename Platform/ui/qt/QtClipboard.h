#pragma once
// The desktop's clipboard behind the UI model's clipboard calls: a registered format travels as its
// MIME type (MimeTypeOf), beside whatever else the clipboard holds.
#include "Platform/ui/Clipboard.h"

namespace Zint::gui::qt {

class QtClipboard : public IClipboardBackend {
public:
    bool Has(const std::string& format) override;
    std::optional<std::vector<uint8_t>> Get(const std::string& format) override;
    bool Set(const std::string& format, const std::vector<uint8_t>& data) override;
    void Clear() override;
};

} // namespace Zint::gui::qt

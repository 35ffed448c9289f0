#pragma once
// The clipboard: formats registered by name, opened by one window at a time, holding one block of
// bytes per format. Headless it is the process's own; a window front end installs the desktop's
// clipboard behind the same calls (a registered format is then the MIME type MimeTypeOf gives).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Zint::gui {

class Window;

// The clipboard behind the calls: bytes by format name.
class IClipboardBackend {
public:
    virtual ~IClipboardBackend() = default;
    virtual bool Has(const std::string& format) = 0;
    virtual std::optional<std::vector<uint8_t>> Get(const std::string& format) = 0;
    // Adds or replaces one format, keeping the others.
    virtual bool Set(const std::string& format, const std::vector<uint8_t>& data) = 0;
    virtual void Clear() = 0;
};

// Installs a backend (null: the process's own store); returns the previous one (null for the store).
IClipboardBackend* SetClipboardBackend(IClipboardBackend* backend);

// The id of a named format (the same id for the same name, letters compared without regard to
// case), from 0xC000 on; 0 for an empty name.
uint32_t RegisterClipboardFormat(std::string_view name);
std::string GetClipboardFormatName(uint32_t format);
// The MIME type a registered format travels under on the desktop.
std::string MimeTypeOf(std::string_view formatName);

// False while another window has it open.
bool OpenClipboard(Window* owner);
bool CloseClipboard();
// Removes every format (the clipboard must be open).
bool EmptyClipboard();
// Places the bytes under the format, keeping the other formats (the clipboard must be open).
bool SetClipboardData(uint32_t format, std::vector<uint8_t> data);
// The bytes of a format (the clipboard must be open), or none.
std::optional<std::vector<uint8_t>> GetClipboardData(uint32_t format);
bool IsClipboardFormatAvailable(uint32_t format);

} // namespace Zint::gui

/*
 * Gives clipboard formats numeric ids by name and keeps their bytes behind an open/close gate. One
 * static State holds the id table, the gate and the chosen backend. Ids are turned back into names
 * before a backend is called, so a backend deals in names alone. Emptying, writing and reading
 * need OpenClipboard first; registering a format and asking whether one is available do not.
 */
#include "Platform/ui/Clipboard.h"

#include "Platform/ui/ItemList.h"
#include "Platform/ui/Window.h"

#include <map>

namespace Zint::gui {

namespace {

// The process's own clipboard.
class LocalClipboard : public IClipboardBackend {
public:
    bool Has(const std::string& format) override { return m_data.count(format) != 0; }
    std::optional<std::vector<uint8_t>> Get(const std::string& format) override {
        auto it = m_data.find(format);
        if (it == m_data.end()) return std::nullopt;
        return it->second;
    }
    bool Set(const std::string& format, const std::vector<uint8_t>& data) override {
        m_data[format] = data;
        return true;
    }
    void Clear() override { m_data.clear(); }

private:
    std::map<std::string, std::vector<uint8_t>> m_data;
};

constexpr uint32_t kFirstFormat = 0xC000;

struct State {
    LocalClipboard local;
    IClipboardBackend* backend = nullptr;
    std::vector<std::string> names;
    bool open = false;
    WindowId owner = 0;
};

State& Clip() {
    static State s;
    return s;
}

// Chosen anew on each call, so a newly installed backend serves the very next call; bytes held by
// the previous one are not carried over.
IClipboardBackend& Backend() { return Clip().backend ? *Clip().backend : Clip().local; }

} // namespace

IClipboardBackend* SetClipboardBackend(IClipboardBackend* backend) {
    IClipboardBackend* prev = Clip().backend;
    // Kept as a bare pointer and not deleted here, so the installer keeps the object alive until
    // it is replaced.
    Clip().backend = backend;
    return prev;
}

uint32_t RegisterClipboardFormat(std::string_view name) {
    if (name.empty()) return 0;
    auto& names = Clip().names;
    for (size_t i = 0; i < names.size(); ++i)
        if (ItemList::CompareNoCase(names[i], name) == 0) return kFirstFormat + static_cast<uint32_t>(i);
    // Ids run from 0xC000 to 0xFFFE: name number 0x3FFF gets 0xC000 + 0x3FFE, and a further new
    // name gets 0.
    if (names.size() >= 0x3FFF) return 0;
    names.emplace_back(name);
    return kFirstFormat + static_cast<uint32_t>(names.size() - 1);
}

std::string GetClipboardFormatName(uint32_t format) {
    const auto& names = Clip().names;
    // The lower bound is tested first because the unsigned subtraction would wrap below 0xC000. An
    // empty result means unregistered, since empty names get no id.
    if (format < kFirstFormat || format - kFirstFormat >= names.size()) return {};
    return names[format - kFirstFormat];
}

std::string MimeTypeOf(std::string_view formatName) {
    // The toolkits' form of a named desktop format, so that the name stays as registered.
    return "application/x-qt-windows-mime;value=\"" + std::string(formatName) + "\"";
}

bool OpenClipboard(Window* owner) {
    State& s = Clip();
    const WindowId id = owner ? owner->GetId() : 0;
    // The same owner may open again, but opens are not counted: one close ends them. A null owner
    // counts as id 0.
    if (s.open && s.owner != id) return false;
    s.open = true;
    s.owner = id;
    return true;
}

bool CloseClipboard() {
    State& s = Clip();
    if (!s.open) return false;
    s.open = false;
    s.owner = 0;
    return true;
}

bool EmptyClipboard() {
    if (!Clip().open) return false;
    Backend().Clear();
    return true;
}

bool SetClipboardData(uint32_t format, std::vector<uint8_t> data) {
    const std::string name = GetClipboardFormatName(format);
    if (!Clip().open || name.empty()) return false;
    return Backend().Set(name, data);
}

std::optional<std::vector<uint8_t>> GetClipboardData(uint32_t format) {
    const std::string name = GetClipboardFormatName(format);
    if (!Clip().open || name.empty()) return std::nullopt;
    return Backend().Get(name);
}

bool IsClipboardFormatAvailable(uint32_t format) {
    const std::string name = GetClipboardFormatName(format);
    return !name.empty() && Backend().Has(name);
}

} // namespace Zint::gui

// Feeds arbitrary bytes to the script editor's readers: the binary form with and without its magic,
// the clipboard record and the script tail of a model file. What reads must write in both byte
// orders, read back to the same tree and write the same bytes again.
#include "ZintScript/ModelScript.h"
#include "ZintScript/ScriptArchive.h"
#include "ZintScript/ScriptClipboard.h"

#include "Platform/ui/Prompt.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace Zint;
using namespace Zint::ZintScript;

// Refusals show message boxes: answered at once, unseen.
class Silent : public gui::IPrompter {
public:
    int MessageBox(const gui::MessageBoxRequest& r) override { return gui::DefaultButton(r.style); }
    bool FileDialog(gui::FileDialogRequest&) override { return false; }
    bool PickFolder(gui::FolderRequest&) override { return false; }
    uint32_t TrackPopupMenu(const gui::PopupRequest&) override { return 0; }
    bool TrackRubberBand(gui::RubberBandRequest&) override { return false; }
    void DialogShown(gui::Dialog&) override {}
};

bool Load(const void* data, size_t size, Script& out, bool withMagic) {
    try {
        ScriptArchive ar(data, size);
        return out.LoadArchive(ar, withMagic);
    } catch (const ArchiveError&) {
        return false;
    }
}

// A tree that read must write in both orders and read back to the same bytes.
void RoundTrip(const Script& tree, bool withMagic) {
    const std::string little = tree.ToBytes(withMagic, true);
    const std::string big = tree.ToBytes(withMagic, false);
    if (little.size() != big.size()) abort();
    Script fromBig;
    if (!Load(big.data(), big.size(), fromBig, withMagic) || fromBig.IsLittleEndian()) abort();
    if (fromBig.ToBytes(withMagic, true) != little) abort();
    tree.ToText();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Silent silent;
    static bool ready = (gui::SetPrompter(&silent), true);
    (void)ready;

    for (bool withMagic : {true, false}) {
        Script tree;
        if (Load(data, size, tree, withMagic)) RoundTrip(tree, withMagic);
    }

    std::vector<ClipboardEntry> entries;
    if (ReadClipboardRecord(data, size, entries)) {
        std::vector<ClipboardSource> sources;
        for (const ClipboardEntry& e : entries) {
            if (e.key) sources.emplace_back(e.key.get());
            else sources.emplace_back(e.block.get());
        }
        const std::vector<uint8_t> record = MakeClipboardRecord(sources);
        std::vector<ClipboardEntry> again;
        if (!ReadClipboardRecord(record.data(), record.size(), again) || again.size() != entries.size()) abort();
    }

    const std::vector<uint8_t> model(data, data + size);
    Script script;
    if (ReadModelScript(model, script)) {
        std::string written;
        if (WriteModelScript(model, script, written)) {
            Script back;
            if (!ReadModelScript(std::vector<uint8_t>(written.begin(), written.end()), back)) abort();
            if (back.ToBytes(false, true) != script.ToBytes(false, true)) abort();
        }
    }
    return 0;
}

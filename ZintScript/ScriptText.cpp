// The text form of a document (".zint"), which the editor writes and never reads.
#include "ZintScript/Script.h"

#include "Platform/win32/SafeSave.h"

namespace Zint::ZintScript {

namespace {

void KeyText(const ScriptKey& key, int indent, std::string& out) {
    out.append(static_cast<size_t>(indent), ' ');
    out += key.GetName();
    out += "   ";
    for (const auto& v : key.Values()) {
        if (v->GetType() == kString) out += '"' + v->ToText() + '"';
        else out += v->ToText();
        out += ' ';
    }
    out += '\n';
}

// The block with its header and braces; its child blocks come before its keys. Nesting is followed
// with a list of its own, so deep trees cannot run out of stack.
void BlockText(const Script& top, int topIndent, std::string& out) {
    struct Frame {
        const Script* block;
        int indent;
        bool closing;
    };
    std::vector<Frame> stack{{&top, topIndent, false}};
    while (!stack.empty()) {
        const Frame f = stack.back();
        stack.pop_back();
        const std::string pad(static_cast<size_t>(f.indent), ' ');
        if (f.closing) {
            for (const auto& k : f.block->Keys()) KeyText(*k, f.indent + 2, out);
            out += pad + "}\n\n";
            continue;
        }
        out += pad + f.block->GetName() + " " + f.block->GetId() + "\n";
        out += pad + "{\n";
        stack.push_back({f.block, f.indent, true});
        const auto& blocks = f.block->Blocks();
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) stack.push_back({it->get(), f.indent + 2, false});
    }
}

} // namespace

std::string Script::ToText() const {
    const std::string dashes = "//" + std::string(76, '-') + "\n";
    std::string out = dashes + "// Exported script\n" + dashes + "\n";
    // The root has no header: its blocks and keys stand at the left edge.
    for (const auto& b : m_blocks) BlockText(*b, 0, out);
    for (const auto& k : m_keys) KeyText(*k, 0, out);
    return out;
}

bool Script::ExportText(const std::string& path) const {
    const std::string text = ToText();
    return SafeSaveBytes(path, text.data(), text.size());
}

} // namespace Zint::ZintScript

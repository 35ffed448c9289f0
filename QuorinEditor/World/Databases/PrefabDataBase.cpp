/*
 * Mirrors a folder tree on disk as nested nodes and turns a node plus a file index back into a
 * path. Rescan empties the tree, fills it by recursion and only then links each node to its
 * parent; GetFilePath climbs those links, so it needs a linked tree. The constructor registers the
 * object as the one that Get returns, and the destructor withdraws it.
 */
#include "World/Databases/PrefabDataBase.h"

#include "World/Databases/FolderScan.h"
#include "World/Objects/EntityTemplateLibrary.h"

#include "Kernel/Report.h"
#include "Platform/win32/AsciiCase.h"

#include <string>

namespace Zint {

namespace {
PrefabDataBase* s_PrefabDB = nullptr;
}

PrefabDataBase::PrefabDataBase()
{
    ZINT_CHECK_TEXT(s_PrefabDB == nullptr, "s_PrefabDB==NULL");
    s_PrefabDB = this;
}

PrefabDataBase::~PrefabDataBase()
{
    ZINT_CHECK_TEXT(s_PrefabDB == this, "s_PrefabDB==this");
    if (s_PrefabDB == this)
        s_PrefabDB = nullptr;
}

PrefabDataBase* PrefabDataBase::Get() { return s_PrefabDB; }

void PrefabDataBase::Clear(PrefabFolder& node)
{
    node.folders.clear();
    node.files.clear();
}

void PrefabDataBase::Rescan()
{
    Clear(*this);
    std::string path = GetEntityModelsFolder().GetText();
    if (path.empty())
        return;
    // ScanFolder puts its own "\\" before names, so the folder is passed without one.
    path.pop_back();   // the trailing separator
    ScanFolder(*this, String(path.c_str()));
    // Linking waits for the whole scan because a growing folders vector moves its nodes, which
    // would leave earlier parent pointers dangling.
    LinkParents(*this, nullptr);
}

bool PrefabDataBase::ScanFolder(PrefabFolder& node, const String& folder)
{
    const std::string base = folder.GetText();
    for (const FolderEntry& entry : ListFolder(base + "\\*.*")) {
        if (entry.directory) {
            // The child is filled in place and dropped again if its whole subtree has no model, so
            // empty branches do not appear.
            node.folders.emplace_back();
            if (ScanFolder(node.folders.back(), String((base + "\\" + entry.name).c_str())))
                node.folders.back().name = entry.name.c_str();
            else
                node.folders.pop_back();
            continue;
        }
        // The last dot counts: "door.old.zmf" is kept as "door.old".
        const size_t dot = entry.name.rfind('.');
        if (dot == std::string::npos)
            continue;
        if (Ascii::EqualsNoCase(std::string_view(entry.name).substr(dot + 1), "zmf"))
            node.files.push_back(String(entry.name.substr(0, dot).c_str()));
    }
    return !node.folders.empty() || !node.files.empty();
}

void PrefabDataBase::LinkParents(PrefabFolder& node, PrefabFolder* parent)
{
    node.parent = parent;
    for (PrefabFolder& child : node.folders)
        LinkParents(child, &node);
}

void PrefabDataBase::GetFilePath(const PrefabFolder& dir, int fl, String& out, bool withModelsFolder)
{
    std::string text;
    // Each step up puts its name in front, so "b" inside "a" gives "a\b\"; the unnamed root adds
    // nothing.
    for (const PrefabFolder* node = &dir; node; node = node->parent)
        if (!node->name.IsEmpty())
            text = std::string(node->name.GetText()) + "\\" + text;
    if (fl >= 0 && ZINT_CHECK_TEXT(fl < int(dir.files.size()), "fl >= 0 && fl < dir.Files.size()"))
        text += std::string(dir.files[size_t(fl)].GetText()) + ".zmf";
    if (withModelsFolder)
        text = std::string(GetEntityModelsFolder().GetText()) + text;
    out = text.c_str();
}

} // namespace Zint

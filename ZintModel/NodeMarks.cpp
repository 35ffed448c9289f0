/*
 * Reads and edits the "Zmf." entries in the user property text of scene nodes. An edit is made on
 * a copy of the node's parsed properties; the resulting full text then goes through
 * ChangeNodeProps, which sets it and records the texts before and after for undo. Queries look at
 * the parsed entries and change nothing.
 */
#include "ZintModel/NodeMarks.h"

#include "Platform/modelhost/Hold.h"
#include "Platform/win32/AsciiCase.h"

#include <memory>

namespace Zint::ZintModel {

namespace {

// A node's property text before and after a change.
class NodePropsRestore : public Host::RestoreObj {
public:
    NodePropsRestore(Host::INode& node, std::string before, std::string after)
        : m_node(node), m_before(std::move(before)), m_after(std::move(after))
    {
    }
    void Restore() override { m_node.SetUserPropBuffer(m_before); }
    void Redo() override { m_node.SetUserPropBuffer(m_after); }

private:
    // Held by reference, so the node must outlive the undo record.
    Host::INode& m_node;
    std::string m_before, m_after;
};

bool IsZmfKey(std::string_view key) { return Ascii::StartsWithNoCase(key, "Zmf."); }

// Applies the new property texts of the nodes as one undo record.
void ChangeNodeProps(const std::vector<std::pair<Host::INode*, std::string>>& changes, const char* name)
{
    if (changes.empty())
        return;
    Host::Hold& hold = Host::TheHold();
    // A hold that is already open belongs to the caller: the changes join that record, `name` goes
    // unused, and accepting it is left to the caller.
    const bool own = !hold.Holding();
    if (own)
        hold.Begin();
    for (const auto& [node, after] : changes) {
        std::string before;
        // The old text has to be read before the new one is set, or undo would restore the change
        // itself.
        node->GetUserPropBuffer(before);
        node->SetUserPropBuffer(after);
        hold.Put(std::make_unique<NodePropsRestore>(*node, std::move(before), after));
    }
    if (own)
        hold.Accept(name);
}

}  // namespace

bool HasZmfProperty(const Host::INode& node)
{
    for (const Host::UserPropBuffer::Entry& e : node.UserProps().Entries())
        if (IsZmfKey(e.key))
            return true;
    return false;
}

bool IsMeshNode(const Host::INode& node, Host::TimeValue t)
{
    const Host::ObjectState os = node.EvalWorldState(t);
    return os.obj && os.obj->SuperClassID() == Host::GEOMOBJECT_CLASS_ID && os.obj->ClassID() != Host::BONE_OBJ_CLASSID &&
           os.obj->CanConvertToType(Host::triObjectClassID);
}

std::vector<std::pair<std::string, std::string>> ZmfProperties(const Host::INode& node)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (Host::UserPropBuffer::Entry& e : node.UserProps().Entries())
        if (IsZmfKey(e.key))
            out.push_back({std::move(e.key), std::move(e.value)});
    return out;
}

bool AnyNodeHasProperty(const Host::INode& root, const char* key)
{
    // Walks the tree with an explicit stack rather than recursion. Children are pushed even when
    // their parent lacks the property, and a property that reads false does not count.
    std::vector<const Host::INode*> open{&root};
    while (!open.empty()) {
        const Host::INode* n = open.back();
        open.pop_back();
        bool on = false;
        if (n != &root && n->GetUserPropBool(key, on) && on)
            return true;
        for (int i = 0; i < n->NumberOfChildren(); ++i)
            open.push_back(n->GetChildNode(i));
    }
    return false;
}

std::string NoObjectsWarning(const Host::INode& root)
{
    std::string text = "WARNING: No objects to export";
    if (!AnyNodeHasProperty(root, "Zmf.Mesh"))
        text += ": no node has Zmf.Mesh; mark nodes in the attribute window or pass --mark-meshes";
    return text;
}

std::string ZmfKeyProblem(const std::string& key)
{
    // The prefix alone is refused too: "Zmf." has 4 characters, while "zmf.x" passes.
    if (!IsZmfKey(key) || key.size() <= 4)
        return "A node property of the exporter begins with \"Zmf.\"";
    // Only the end needs a test for blanks, since a key with a leading blank has already failed
    // the prefix test.
    if (key.find_first_of("=\r\n") != std::string::npos || key.back() == ' ' || key.back() == '\t')
        return "A property key holds no \"=\", line break or blanks at its ends";
    return {};
}

bool SetNodeProperty(Host::INode& node, const std::string& key, const std::string& value)
{
    if (!ZmfKeyProblem(key).empty())
        return false;
    Host::UserPropBuffer props = node.UserProps();
    props.SetString(key, value);
    // Comparing whole texts keeps a change without effect from adding an undo record.
    if (props.Text() == node.UserProps().Text())
        return false;
    ChangeNodeProps({{&node, props.Text()}}, "Set Node Property");
    return true;
}

bool RemoveNodeProperty(Host::INode& node, const std::string& key)
{
    Host::UserPropBuffer props = node.UserProps();
    if (!props.Remove(key))
        return false;
    ChangeNodeProps({{&node, props.Text()}}, "Remove Node Property");
    return true;
}

int MarkMeshNodes(Host::HostScene& scene)
{
    std::vector<std::pair<Host::INode*, std::string>> changes;
    for (Host::INode* node : scene.Nodes()) {
        // Any "Zmf." entry exempts a node, even "Zmf.Mesh = false", so an explicit opt-out
        // survives.
        if (HasZmfProperty(*node) || !IsMeshNode(*node, scene.GetTime()))
            continue;
        Host::UserPropBuffer props = node->UserProps();
        props.SetBool("Zmf.Mesh", true);
        changes.push_back({node, props.Text()});
    }
    // Passed as one batch so that a single undo takes back every mark; an empty batch opens no
    // hold.
    ChangeNodeProps(changes, "Mark Mesh Nodes");
    return int(changes.size());
}

}  // namespace Zint::ZintModel

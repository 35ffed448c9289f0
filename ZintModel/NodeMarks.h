// The exporter's node properties ("Zmf." user properties) as the attribute window and the command
// line change them: one node's property set or removed, every mesh node marked "Zmf.Mesh". Each
// change is one undo record of the host's hold.
#pragma once

#include "Platform/modelhost/Scene.h"

#include <string>
#include <utility>
#include <vector>

namespace Zint::ZintModel {

// True when the node's user properties hold a key that begins with "Zmf." (any case).
bool HasZmfProperty(const Host::INode& node);
// True when the node's object is geometry that converts to a triangle mesh (not a bone).
bool IsMeshNode(const Host::INode& node, Host::TimeValue t);
// The node's properties whose keys begin with "Zmf.", in order.
std::vector<std::pair<std::string, std::string>> ZmfProperties(const Host::INode& node);

// True when a node under the root (the root not counted) has the Boolean property and it reads true.
bool AnyNodeHasProperty(const Host::INode& root, const char* key);
// The warning of an export that found nothing: with the reason when no node is marked "Zmf.Mesh".
std::string NoObjectsWarning(const Host::INode& root);

// Why a key cannot be a node property of the exporter ("" when it can).
std::string ZmfKeyProblem(const std::string& key);
// Sets the property (an empty value stays a key with an empty value) as the undo record
// "Set Node Property"; false when the key cannot be one or nothing changes.
bool SetNodeProperty(Host::INode& node, const std::string& key, const std::string& value);
// Removes every line of the key as "Remove Node Property"; false when the node has none.
bool RemoveNodeProperty(Host::INode& node, const std::string& key);
// Gives "Zmf.Mesh = true" to every mesh node that carries no "Zmf." property of its own, as the
// record "Mark Mesh Nodes"; returns how many were marked.
int MarkMeshNodes(Host::HostScene& scene);

}  // namespace Zint::ZintModel

// Scene enumeration: which nodes become meshes, helpers, collision shapes, occluders, BSP sources or
// shadow volumes, decided from the nodes' "Zmf.*" user properties, and the filter pass that drops
// nodes whose export condition names no exported node.
#pragma once

#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/Node.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Zint::ZintModel {

enum class ExportResult;

// The exporters of one node (cameras, poly shapes): the scene time set to 0, the first node the test
// takes in the scene walk (of the selection only when the options ask); none shows the error box
// (text, caption) and answers 0; else `build` and `write` run, the list of warnings is shown and
// emptied, and the answer is 1. `result` tells what happened.
using NodeTest = bool (*)(Host::INode* node, Host::TimeValue t);
int ExportFirstNode(Host::ExpInterface* ei, Host::Interface* ip, uint32_t options, NodeTest test, const char* none,
                    const char* caption, const std::function<bool(Host::INode*)>& build, const std::function<bool()>& write,
                    ExportResult& result);

enum EnumeratedKind { kKindMesh = 0, kKindHelper = 1, kKindCollisionShape = 4 };

struct EnumeratedNode {
    bool exportSkeleton = false;
    bool exportSkeletonAnim = false;
    bool computeBump = false;
    bool exportAnimation = false;
    int bonesPerVertex = 2;
    int exportFrames = -1;
    std::string exportName;
    Host::INode* node = nullptr;
    Host::INode* target = nullptr;
    Host::Object* object = nullptr;
    std::string altName;
    int kind = kKindMesh;
    bool performSampling = false;
    bool skinned = false;
    std::vector<std::string> exportCondition;
    std::string skeletonName;
};

// Property reads with the enumeration's meaning: a Boolean is set only when it exists and reads
// true, a string only when it exists and is not empty, an integer takes its value when it exists.
bool PropSet(const Host::INode* node, const char* key);
bool PropString(const Host::INode* node, const char* key, std::string& value);
bool PropInt(const Host::INode* node, const char* key, int& value);

class SceneEnumerator : public Host::ITreeEnumProc {
public:
    void Enumerate(Host::IScene* scene, Host::Interface* ip, Host::TimeValue time, bool selectedOnly);
    void Filter();
    int callback(Host::INode* node) override;

    const std::vector<std::unique_ptr<EnumeratedNode>>& Nodes() const { return m_nodes; }
    const std::vector<std::unique_ptr<EnumeratedNode>>& CollisionShapes() const { return m_shapes; }
    const std::vector<Host::INode*>& Occluders() const { return m_occluders; }
    const std::vector<Host::INode*>& BspNodes() const { return m_bsps; }
    const std::vector<Host::INode*>& ShadowVolumes() const { return m_shadowVolumes; }
    Host::Interface* GetInterface() const { return m_ip; }
    Host::TimeValue GetTime() const { return m_time; }

private:
    EnumeratedNode* FindRecord(const Host::INode* node) const;

    Host::IScene* m_scene = nullptr;
    Host::Interface* m_ip = nullptr;
    Host::TimeValue m_time = 0;
    bool m_selectedOnly = false;
    std::vector<std::unique_ptr<EnumeratedNode>> m_nodes;
    std::vector<std::unique_ptr<EnumeratedNode>> m_shapes;
    std::vector<Host::INode*> m_occluders, m_bsps, m_shadowVolumes;
};

}  // namespace Zint::ZintModel

// A level of detail of the model: its export nodes (owned by the export context) in enumeration
// order, their parent links, which meshes are static, the animation collection, the check against
// the base level, the model's box and the level's "BLOD" chunk.
#pragma once

#include "ZintModel/ZmfMesh.h"
#include "ZintModel/ZmfNode.h"

#include <string>
#include <vector>

namespace Zint::ZintModel {

class ModelLod {
public:
    void SetIndex(int index) { m_index = index; }
    int GetIndex() const { return m_index; }
    void Add(ZmfNode* node) { m_nodes.push_back(node); }
    const std::vector<ZmfNode*>& Nodes() const { return m_nodes; }

    ZmfNode* FindNodeByName(const std::string& name) const;
    int FindNodeIndexByMaxName(const std::string& name) const;
    int FindNodeIndexByMaxNode(const Host::INode* node) const;
    int FindFirstChild(int index) const;

    bool BuildHierarchy();
    bool CheckHierarchy() const;
    void BakeStatics(const ExportOptions& options);
    bool Prepare(const ExportOptions& options);
    void CollectAnimation(Host::Interface* ip, const ExportOptions& options);
    bool CheckAgainstBase(const ModelLod& base) const;
    void ComputeBounds(Host::TimeValue t, Host::Box3& box) const;
    void Report() const;
    bool Write(OutFile& f, const std::string& folder, const std::string& baseName, const ExportOptions& options);

    // The skeleton name a skinned mesh's "VSKN" chunk gives, and the skeleton file written beside the
    // model when the node's entry exports its skeleton (else the file stays empty).
    static std::string SkeletonName(const ZmfMesh& mesh, const std::string& folder, const std::string& baseName,
                                    const ExportOptions& options, std::string* file);

private:
    std::vector<ZmfNode*> m_nodes;
    int m_index = 0;
};

}  // namespace Zint::ZintModel

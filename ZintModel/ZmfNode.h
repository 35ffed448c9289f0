// Export nodes: the name, parent link, initial transform and up to three animation tracks of every
// exported scene node; the node header that starts each node payload of the model file, the node
// animation chunks and the separate animation files. Helpers are nodes without geometry.
#pragma once

#include "ZintModel/AnimTrack.h"
#include "ZintModel/ChunkWriter.h"
#include "ZintModel/ExportOptions.h"

#include "Platform/modelhost/Interface.h"

#include <memory>
#include <string>

namespace Zint::ZintModel {

class ZmfNode {
public:
    ZmfNode();
    virtual ~ZmfNode();
    ZmfNode(const ZmfNode&) = delete;
    ZmfNode& operator=(const ZmfNode&) = delete;

    // Samples the animation tracks.
    virtual void Export(const ExportOptions& options, Host::Interface* ip);
    // The node's payload inside its "NODE" chunk.
    virtual bool Write(OutFile& f, bool writeAnimation, const std::string& skeletonName) = 0;

    // LOD properties, name and initial transform. Always true.
    bool Init(const EnumeratedNode& record, Host::Interface* ip, const ExportOptions& options);
    bool WriteHeader(OutFile& f) const;
    // "LANM" and "ANIM" (or the animation file the node names).
    bool WriteAnimFile(OutFile& f);

    bool IsMesh() const { return type == ZmfId("MESH"); }
    bool IsHelper() const { return type == ZmfId("HLPR"); }
    bool HasTracks() const { return positionTrack || rotationTrack || scaleTrack; }

    std::string name;
    int32_t parentIndex = -1;
    std::string linkBone;
    Host::INode* maxNode = nullptr;
    uint32_t type = ZmfId("NODE");
    std::unique_ptr<AnimController> rotationTrack, positionTrack, scaleTrack;
    std::string animFileName;
    Host::Point3 initPosition{0, 0, 0};
    Host::Point3 initScale{1, 1, 1};
    Host::Quat initRotation;
    int lodIndex = 0;
    std::string lodBase;

protected:
    void ReadLodProperties();
    // The first keys of the position, scale and rotation tracks (sampled as the entry says) become
    // the initial transform.
    void SampleInitial(Host::Interface* ip, const NodeExportOptions* entry);
};

class ZmfHelper : public ZmfNode {
public:
    ZmfHelper();
    bool Write(OutFile& f, bool writeAnimation, const std::string& skeletonName) override;
};

// The engine-space matrix of an exported transform (position and scale in engine axes, the host
// rotation as the node header stores it): what the engine builds from the node header.
Host::Matrix3 EngineTransform(const Host::Point3& pos, const Host::Quat& rot, const Host::Point3& scale);
// The first sampled world transform of a node (defaults for what cannot be sampled), and its matrix.
void SampleInitialTransform(Host::INode* node, Host::Interface* ip, Host::Point3& pos, Host::Quat& rot, Host::Point3& scale);
Host::Matrix3 GetInitialTransformMatrix(Host::INode* node, Host::Interface* ip);

// The folder the model is written to (animation and skeleton files go beside it).
const std::string& OutputFolder();
void SetOutputFolder(std::string folder);

}  // namespace Zint::ZintModel

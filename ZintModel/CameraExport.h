// The camera exporter: the host's scene exporter for ".zcm" files. It writes the first camera of the
// scene (or of the selection) with its position, rotation, target, field of view and their key tracks
// into a camera file (chunk "MACZ", version 256).
#pragma once

#include "ZintModel/AnimTrack.h"
#include "ZintModel/ZintModelExport.h"

#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/Node.h"
#include "Platform/modelhost/PlugIn.h"

#include <memory>

namespace Zint::ZintModel {

class CameraExport : public PlugInSceneExport {
public:
    Host::Class_ID ClassID() const override;
    void GetClassName(std::string& name) const override { name = "ZintCameraExport"; }
    const char* Ext(int) override { return "zcm"; }
    const char* LongDesc() override { return "Zint camera file"; }
    const char* ShortDesc() override { return "Zint Camera"; }
    unsigned int Version() override { return 256; }
    // 1 after a written or attempted export, 0 when the scene has no camera ("No camera nodes found").
    int DoExport(const char* name, Host::ExpInterface* ei, Host::Interface* ip, bool suppressPrompts = false,
                 uint32_t options = 0) override;

    // False with a warning for a target camera without its target or a camera state that fails.
    bool BuildCamera(Host::INode* node, Host::Interface* ip);
    // False (nothing reported) when the file cannot be written; an older file then stays.
    bool WriteCamera(const std::string& path) const;

private:
    void FreeTracks();

    Host::INode* m_node = nullptr;
    Host::INode* m_target = nullptr;
    float m_fov = 0;
    enum { kPosition, kRotation, kTarget, kFov, kRoll, kTracks };
    std::unique_ptr<AnimController> m_tracks[kTracks];
    Host::Point3 m_position, m_targetPosition;
    Host::Quat m_rotation;
};

}  // namespace Zint::ZintModel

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

// A scene walk that stops at the first node its test takes, honouring export of the selection only.
class FirstNodeEnumerator : public Host::ITreeEnumProc {
public:
    using Test = bool (*)(Host::INode* node, Host::TimeValue t);
    FirstNodeEnumerator(Host::TimeValue t, bool selectedOnly, Test test) : m_time(t), m_selectedOnly(selectedOnly), m_test(test) {}
    Host::INode* Find(Host::IScene* scene);
    int callback(Host::INode* node) override;

private:
    Host::TimeValue m_time;
    bool m_selectedOnly;
    Test m_test;
    Host::INode* m_found = nullptr;
};

class CameraExport : public Host::SceneExport {
public:
    Host::Class_ID ClassID() const override;
    void GetClassName(std::string& name) const override { name = "ZintCameraExport"; }
    int ExtCount() override { return 1; }
    const char* Ext(int) override { return "zcm"; }
    const char* LongDesc() override { return "Zint camera file"; }
    const char* ShortDesc() override { return "Zint Camera"; }
    const char* AuthorName() override { return "Zint tools"; }
    const char* CopyrightMessage() override { return "Part of the Quorin level tools"; }
    const char* OtherMessage1() override { return ""; }
    const char* OtherMessage2() override { return ""; }
    unsigned int Version() override { return 256; }
    void ShowAbout(Host::HWND_HOST) override {}
    bool SupportsOptions(int, uint32_t) override { return true; }
    // 1 after a written or attempted export, 0 when the scene has no camera ("No camera nodes found").
    int DoExport(const char* name, Host::ExpInterface* ei, Host::Interface* ip, bool suppressPrompts = false,
                 uint32_t options = 0) override;
    ExportResult LastResult() const { return m_result; }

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
    ExportResult m_result = ExportResult::None;
};

}  // namespace Zint::ZintModel

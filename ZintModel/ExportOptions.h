// The model export's settings: the module-wide settings that survive from one export to the next
// (dialog 101 shows them), the option set of one export with an entry per mesh and helper, and the
// remembered node options that carry a node's entry over to later exports.
#pragma once

#include "ZintModel/SceneEnumerator.h"

#include <string>
#include <vector>

namespace Zint::ZintModel {

struct ExportSettings {
    bool showExportInfo = true;
    bool useSmoothGroups = true;
    bool exportAnimationSet = false;
    bool exportScript = true;
    bool exportCollisionShapes = true;
    bool noLeafCollisionTrees = true;
    bool forceExportAnimFile = false;
    bool texturesPathTagOn = true;
    std::string texturesPathTag = "textures:";
    bool modelInformation = false;
    bool copyTextures = false;
    bool texturesDirectoryOn = false;
    std::string texturesDirectory;
    bool optimizeGeometry = true;
    bool computeBumpInfo = false;
    bool animatedBoundingBox = false;
    int boundingBoxStep = 10;
    int maxTextureChannels = 2;
    bool writeLog = false;
    std::string logPath;  // empty at load; the default once the remembered options are first restored
};

inline constexpr const char* kDefaultLogPath = "c:\\zmf_export.log";

// The module-wide settings.
ExportSettings& Settings();

struct NodeExportOptions {
    EnumeratedNode* node = nullptr;
    int frames = 0;
    int samplingStep = 1;
    bool performSampling = false;
    bool noParentTransforms = false;
    bool exportSkeleton = false;
    bool exportSkeletonAnim = false;
    bool relativeTransforms = true;
    int bonesPerVertex = 2;
    std::string skeletonName;
};

class ExportOptions {
public:
    // The frame count from the host's animation range and one entry per node record. Records with
    // "Zmf.ExportAnimation" or "Zmf.ComputeBump" switch the matching setting on.
    ExportOptions(const SceneEnumerator& scene, Host::Interface& ip);

    NodeExportOptions* FindEntry(const Host::INode* node);
    const NodeExportOptions* FindEntry(const Host::INode* node) const;
    int GetFrameCount() const { return m_frameCount; }
    // The largest frames value of all entries, -1 without entries.
    int GetMaxFrames() const;
    std::vector<NodeExportOptions>& Entries() { return m_entries; }
    const std::vector<NodeExportOptions>& Entries() const { return m_entries; }

    bool useSmoothingGroups = true;
    bool showExportInfo = true;
    bool exportAnimationSet = false;
    bool exportScript = true;

private:
    int m_frameCount = 0;
    std::vector<NodeExportOptions> m_entries;
};

struct SavedNodeOptions {
    std::string exportName;
    bool skinned = false;
    int frames = 0;
    int samplingStep = 1;
    bool performSampling = false;
    bool noParentTransforms = false;
    bool exportSkeleton = false;
    bool exportSkeletonAnim = false;
    bool relativeTransforms = true;
    int bonesPerVertex = 2;
    std::string skeletonName;
    int age = 0;
};

// The remembered node options (module-wide, outliving the export).
std::vector<SavedNodeOptions>& SavedOptions();

// Clears the textures directory when no folder was chosen, copies the four option-set switches from
// the settings, then SaveNodeOptions.
void ApplyDialogOptions(ExportOptions& options);
// Each entry takes the remembered record of its export name and skinned flag (frames and bones per
// vertex excepted; the skeleton name only when the entry has none); the first call of a load also
// gives the log path its default.
void RestoreNodeOptions(ExportOptions& options);
// Ages every record, updates or appends one per entry, and forgets those older than 7 exports.
void SaveNodeOptions(const ExportOptions& options);

// Back to the state of a freshly loaded plug-in (tests and one program run per export).
void ResetModuleSettings();

}  // namespace Zint::ZintModel

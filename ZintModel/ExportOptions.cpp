/*
 * Holds the state that lives across exports in one static object and builds each export's option
 * set from it. The constructor takes fresh values from the scene, RestoreNodeOptions lays the
 * remembered ones over them, and ApplyDialogOptions copies the switches and saves the entries.
 * Restoring has to come before saving, or the fresh values replace the remembered ones.
 */
#include "ZintModel/ExportOptions.h"

#include "ZintModel/AttribConfig.h"

#include "Platform/win32/AsciiCase.h"

#include <algorithm>

namespace Zint::ZintModel {

namespace {

struct ModuleSettings {
    ExportSettings settings;
    std::vector<SavedNodeOptions> saved;
    // Makes the default log path a one-time step, so a path set later is not overwritten by the
    // next restore.
    bool logPathDefaulted = false;
};

ModuleSettings& Module()
{
    // Built on first use, so other static objects may ask for it while they are being constructed.
    static ModuleSettings s_module;
    return s_module;
}

// Name and skinned flag together are the key of a record: a skinned and an unskinned node of the
// same name are remembered apart.
bool Matches(const SavedNodeOptions& s, const NodeExportOptions& e)
{
    return s.skinned == e.node->skinned && Ascii::EqualsNoCase(s.exportName, e.node->exportName);
}

}  // namespace

ExportSettings& Settings() { return Module().settings; }
std::vector<SavedNodeOptions>& SavedOptions() { return Module().saved; }
void ResetModuleSettings()
{
    // Assigns into the same object, so references from Settings() and SavedOptions() stay valid,
    // but references to single records do not.
    Module() = ModuleSettings();
    ResetAttribConfig();
}

ExportOptions::ExportOptions(const SceneEnumerator& scene, Host::Interface& ip)
{
    const Host::Interval range = ip.GetAnimRange();
    // Whole frames only: a range of 16000 ticks at 160 ticks per frame gives 100.
    m_frameCount = (range.End() - range.Start()) / Host::GetTicksPerFrame();
    for (const auto& r : scene.Nodes()) {
        NodeExportOptions e;
        // The entry only points at the scene's record, so the scene must outlive these options.
        e.node = r.get();
        // A negative count stands for the whole animation range, while 0 is kept as 0.
        e.frames = r->exportFrames < 0 ? m_frameCount : r->exportFrames;
        e.performSampling = r->performSampling;
        e.exportSkeleton = r->exportSkeleton;
        e.exportSkeletonAnim = r->exportSkeletonAnim;
        e.bonesPerVertex = r->bonesPerVertex;
        e.skeletonName = r->skeletonName;
        m_entries.push_back(std::move(e));
        // Written to the module settings, so the switch stays on for later exports too.
        if (r->exportAnimation)
            Settings().exportAnimationSet = true;
        if (r->computeBump)
            Settings().computeBumpInfo = true;
    }
    // Read after the loop so that an animation switch turned on by a node is seen here.
    const ExportSettings& s = Settings();
    useSmoothingGroups = s.useSmoothGroups;
    showExportInfo = s.showExportInfo;
    exportAnimationSet = s.exportAnimationSet;
    exportScript = s.exportScript;
}

// The pointer goes into the entry list and is no longer valid once that list grows.
NodeExportOptions* ExportOptions::FindEntry(const Host::INode* node)
{
    for (NodeExportOptions& e : m_entries)
        if (e.node->node == node)
            return &e;
    return nullptr;
}

const NodeExportOptions* ExportOptions::FindEntry(const Host::INode* node) const
{
    return const_cast<ExportOptions*>(this)->FindEntry(node);
}

int ExportOptions::GetMaxFrames() const
{
    int best = -1;
    for (const NodeExportOptions& e : m_entries)
        best = std::max(best, e.frames);
    return best;
}

// The option set took its switches when it was built, so later changes to the settings reach it
// only through this call.
void ApplyDialogOptions(ExportOptions& options)
{
    ExportSettings& s = Settings();
    if (s.texturesDirectory.empty())
        s.texturesDirectoryOn = false;
    options.useSmoothingGroups = s.useSmoothGroups;
    options.showExportInfo = s.showExportInfo;
    options.exportAnimationSet = s.exportAnimationSet;
    options.exportScript = s.exportScript;
    SaveNodeOptions(options);
}

void RestoreNodeOptions(ExportOptions& options)
{
    for (NodeExportOptions& e : options.Entries()) {
        for (const SavedNodeOptions& s : SavedOptions()) {
            if (!Matches(s, e))
                continue;
            e.relativeTransforms = s.relativeTransforms;
            e.exportSkeleton = s.exportSkeleton;
            e.exportSkeletonAnim = s.exportSkeletonAnim;
            e.noParentTransforms = s.noParentTransforms;
            e.performSampling = s.performSampling;
            e.samplingStep = s.samplingStep;
            // A skeleton name that came with the node wins over the remembered one.
            if (e.skeletonName.empty())
                e.skeletonName = s.skeletonName;
            break;
        }
    }
    if (!Module().logPathDefaulted) {
        Module().logPathDefaulted = true;
        Settings().logPath = kDefaultLogPath;
    }
}

void SaveNodeOptions(const ExportOptions& options)
{
    std::vector<SavedNodeOptions>& saved = SavedOptions();
    // Every record ages first; those that match an entry go back to 0 below.
    for (SavedNodeOptions& s : saved)
        ++s.age;
    for (const NodeExportOptions& e : options.Entries()) {
        auto it = std::find_if(saved.begin(), saved.end(), [&](const SavedNodeOptions& s) { return Matches(s, e); });
        if (it == saved.end()) {
            saved.emplace_back();
            // Appending can move the vector's storage, so the iterator is taken again.
            it = saved.end() - 1;
        }
        it->exportName = e.node->exportName;
        it->skinned = e.node->skinned;
        it->frames = e.frames;
        it->samplingStep = e.samplingStep;
        it->performSampling = e.performSampling;
        it->noParentTransforms = e.noParentTransforms;
        it->exportSkeleton = e.exportSkeleton;
        it->exportSkeletonAnim = e.exportSkeletonAnim;
        it->relativeTransforms = e.relativeTransforms;
        it->bonesPerVertex = e.bonesPerVertex;
        it->skeletonName = e.skeletonName;
        it->age = 0;
    }
    // A node that stays away is kept for seven saves, reaching age 7, and is dropped at the
    // eighth.
    saved.erase(std::remove_if(saved.begin(), saved.end(), [](const SavedNodeOptions& s) { return s.age > 7; }), saved.end());
}

}  // namespace Zint::ZintModel

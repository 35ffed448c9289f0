/*
 * Walks a host scene and sorts its nodes into export lists by their user properties. Enumerate
 * stores the walk's settings and hands the object itself to the scene, which calls back for the
 * nodes; each call files the node under one or more lists or passes it over. Filter belongs after
 * the walk, because it compares the finished records with each other. Apart from this,
 * ExportFirstNode serves exporters that need a single node: it finds the first match, runs the
 * caller's build and write steps and shows the collected warnings.
 */
#include "ZintModel/SceneEnumerator.h"

#include "ZintModel/ExportLog.h"
#include "ZintModel/ExportOptions.h"
#include "ZintModel/ZintModelExport.h"

#include "Platform/modelhost/Skin.h"
#include "Platform/win32/AsciiCase.h"
#include "Platform/win32/MessageBox.h"

namespace Zint::ZintModel {

bool PropSet(const Host::INode* node, const char* key)
{
    bool v = false;
    return node->GetUserPropBool(key, v) && v;
}

bool PropString(const Host::INode* node, const char* key, std::string& value)
{
    // Reads into a local first, so a missing or empty property leaves the caller's value as it
    // was.
    std::string v;
    if (!node->GetUserPropString(key, v) || v.empty())
        return false;
    value = v;
    return true;
}

bool PropInt(const Host::INode* node, const char* key, int& value) { return node->GetUserPropInt(key, value); }

void SceneEnumerator::Enumerate(Host::IScene* scene, Host::Interface* ip, Host::TimeValue time, bool selectedOnly)
{
    m_scene = scene;
    m_ip = ip;
    m_time = time;
    m_selectedOnly = selectedOnly;
    // The mesh records and collision shapes are not emptied here; the callback looks for an
    // existing entry before it adds one, so a node met again is not listed twice there.
    m_occluders.clear();
    m_bsps.clear();
    if (scene)
        scene->EnumTree(this);
}

EnumeratedNode* SceneEnumerator::FindRecord(const Host::INode* node) const
{
    for (const auto& r : m_nodes)
        if (r->node == node)
            return r.get();
    return nullptr;
}

// The property tests run in a fixed order, and the first of occluder, BSP and shadow volume ends
// the call. A node with both "Zmf.Occluder" and "Zmf.Mesh" set therefore becomes an occluder and
// gets no mesh record.
int SceneEnumerator::callback(Host::INode* node)
{
    if (m_selectedOnly && !node->Selected())
        return Host::TREE_CONTINUE;
    Host::Object* object = node->EvalWorldState(m_time).obj;
    if (node->IsTarget())
        return Host::TREE_CONTINUE;

    // Both names start as the node's own name, so a record is complete even if no naming property
    // is set. The object may be null here, because collision shapes are recorded before the null
    // test further down.
    auto makeRecord = [&](int kind) {
        auto r = std::make_unique<EnumeratedNode>();
        r->node = node;
        r->target = node->GetTarget();
        r->object = object;
        r->exportName = node->GetName();
        r->altName = node->GetName();
        r->kind = kind;
        return r;
    };

    // This branch does not return: a collision shape can also be an occluder, a BSP source, a
    // shadow volume or a mesh.
    if (PropSet(node, "Zmf.CollisionShape")) {
        bool listed = false;
        for (const auto& s : m_shapes)
            listed = listed || s->node == node;
        if (!listed)
            m_shapes.push_back(makeRecord(kKindCollisionShape));
    }
    if (PropSet(node, "Zmf.Occluder")) {
        m_occluders.push_back(node);
        return Host::TREE_CONTINUE;
    }
    if (PropSet(node, "Zmf.Bsp")) {
        m_bsps.push_back(node);
        return Host::TREE_CONTINUE;
    }
    if (PropSet(node, "Zmf.ShadowVolume")) {
        m_shadowVolumes.push_back(node);
        return Host::TREE_CONTINUE;
    }
    if (!PropSet(node, "Zmf.Mesh"))
        return Host::TREE_CONTINUE;

    const bool performSample = PropSet(node, "Zmf.PerformSample");
    std::string condition, setName, exportName;
    const bool hasCondition = PropString(node, "Zmf.IsExport", condition);
    const bool hasSetName = PropString(node, "Zmf.SetName", setName);
    const bool hasExportName = PropString(node, "Zmf.ExportName", exportName);

    if (!object)
        return Host::TREE_CONTINUE;
    int kind = kKindMesh;
    bool skinned = false;
    const Host::SClass_ID sid = object->SuperClassID();
    if (sid == Host::CAMERA_CLASS_ID || sid == Host::LIGHT_CLASS_ID)
        return Host::TREE_CONTINUE;
    // Of the helper objects only dummies and points pass, and only while visible; the hidden test
    // applies to this branch alone.
    if (sid == Host::HELPER_CLASS_ID) {
        const Host::Class_ID cid = object->ClassID();
        if (cid != Host::DUMMY_CLASS_ID && cid != Host::POINTHELP_CLASS_ID)
            return Host::TREE_CONTINUE;
        if (node->IsHidden())
            return Host::TREE_CONTINUE;
        kind = kKindHelper;
    } else {
        auto* base = dynamic_cast<Host::BaseObject*>(object);
        const std::string objectName = base ? base->GetObjectName() : std::string();
        // Bones reach the model through the skin's bone table and not as meshes, so bone objects
        // are passed over whether they are known by name or by class.
        if (Ascii::EqualsNoCase(objectName, "Bone") || object->ClassID() == Host::BONE_OBJ_CLASSID)
            return Host::TREE_CONTINUE;
        // The property turns any remaining object into a helper before the triangle test, so it
        // need not be convertible to a mesh.
        if (PropSet(node, "Zmf.Mesh.Helper")) {
            kind = kKindHelper;
        } else {
            if (objectName == "Biped Object" || !object->CanConvertToType(Host::triObjectClassID))
                return Host::TREE_CONTINUE;
            skinned = Host::FindModifier(node, Host::SKIN_CLASSID) != nullptr;
        }
    }

    // A record left by an earlier walk is used again, and the property values below are then
    // written over it.
    EnumeratedNode* record = FindRecord(node);
    if (!record) {
        m_nodes.push_back(makeRecord(kind));
        record = m_nodes.back().get();
        record->skinned = kind == kKindMesh && skinned;
    }
    record->performSampling = performSample;
    // The two names cross over: "Zmf.ExportName" goes to altName, while "Zmf.SetName" goes to
    // exportName, the name Filter compares.
    if (hasExportName)
        record->altName = exportName;
    if (hasSetName)
        record->exportName = setName;
    if (hasCondition) {
        if (condition.size() > 511)
            condition.resize(511);
        // Splits the condition at each bar. "A|B" finds the bar at 1, stores "A", goes on from 2,
        // finds no bar and stores "B". A trailing bar adds an empty last name, since a substring
        // may start at the very end.
        record->exportCondition.clear();
        size_t start = 0;
        for (;;) {
            const size_t bar = condition.find('|', start);
            record->exportCondition.push_back(condition.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
    }
    record->exportAnimation = PropSet(node, "Zmf.ExportAnimation");
    if (record->skinned) {
        record->exportSkeleton = PropSet(node, "Zmf.ExportSkeleton");
        record->exportSkeletonAnim = PropSet(node, "Zmf.ExportSkeletonAnim");
        PropString(node, "Zmf.Skeleton", record->skeletonName);
    }
    record->computeBump = PropSet(node, "Zmf.ComputeBump");
    // The default is put back before the read, so a reused record does not keep the number of an
    // earlier walk when the property is gone.
    record->bonesPerVertex = 2;
    PropInt(node, "Zmf.Mesh.NumBones", record->bonesPerVertex);
    // This setting is shared by the whole export, not kept in the record: a node without the
    // property leaves it alone, and among several nodes with it the last one visited decides.
    if (node->UserPropExists("Zmf.ForceExportAnimFile"))
        Settings().forceExportAnimFile = PropSet(node, "Zmf.ForceExportAnimFile");
    record->exportFrames = -1;
    PropInt(node, "Zmf.ExportFrames", record->exportFrames);
    return Host::TREE_CONTINUE;
}

void SceneEnumerator::Filter()
{
    // All decisions are taken before any record is moved. Moving while testing would leave null
    // pointers in the list that the inner loop reads. A record without a condition stays; one with
    // a condition needs some other record with a matching name, as its own name does not count.
    std::vector<bool> keep(m_nodes.size());
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        const EnumeratedNode& r = *m_nodes[i];
        keep[i] = r.exportCondition.empty();
        for (const std::string& name : r.exportCondition)
            for (const auto& other : m_nodes)
                keep[i] = keep[i] || (other.get() != &r && Ascii::EqualsNoCase(other->exportName, name));
    }
    std::vector<std::unique_ptr<EnumeratedNode>> kept;
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (keep[i])
            kept.push_back(std::move(m_nodes[i]));
    m_nodes = std::move(kept);
}

namespace {

// A walk that stops at the first node its test takes.
class FirstNode : public Host::ITreeEnumProc {
public:
    FirstNode(Host::TimeValue t, bool selectedOnly, NodeTest test) : m_time(t), m_selectedOnly(selectedOnly), m_test(test) {}
    int callback(Host::INode* node) override
    {
        if ((m_selectedOnly && !node->Selected()) || !m_test(node, m_time))
            return Host::TREE_CONTINUE;
        found = node;
        return Host::TREE_ABORT;
    }
    Host::INode* found = nullptr;

private:
    Host::TimeValue m_time;
    bool m_selectedOnly;
    NodeTest m_test;
};

}  // namespace

int ExportFirstNode(Host::ExpInterface* ei, Host::Interface* ip, uint32_t options, NodeTest test, const char* none,
                    const char* caption, const std::function<bool(Host::INode*)>& build, const std::function<bool()>& write,
                    ExportResult& result)
{
    // Set before the early returns, so the caller reads a defined result on each path.
    result = ExportResult::NothingToExport;
    if (!ip || !ei || !ei->theScene)
        return 0;
    // The time must be set before the walk is made, because the walk takes its test time from the
    // interface.
    ip->SetTime(0, true);
    FirstNode walk(ip->GetTime(), (options & Host::SCENE_EXPORT_SELECTED) != 0, test);
    ei->theScene->EnumTree(&walk);
    if (!walk.found) {
        MessageBoxA(ip->GetMAXHWnd(), none, caption, MB_OK | MB_ICONERROR);
        return 0;
    }
    // The write step is skipped when the build step fails. The function answers 1 in both cases,
    // so only the result tells success from failure.
    result = build(walk.found) && write() ? ExportResult::Exported : ExportResult::Failed;
    // The list is shown before it is emptied; the other order would lose the warnings of this
    // export.
    ShowErrorList();
    ClearMessageList();
    return 1;
}

}  // namespace Zint::ZintModel

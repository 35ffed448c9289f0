/*
 * Serves plug-in requests by walking the scene's nodes, passing progress to a sink, working out
 * folders and making class instances by id. The scene is held by reference and made current on
 * construction, so it must outlive the Interface. A progress run goes ProgressStart,
 * ProgressUpdate, ProgressEnd and shares one title and one cancel flag.
 */
#include "Platform/modelhost/Interface.h"

#include "Platform/modelhost/PlugIn.h"
#include "Platform/modelhost/Skin.h"
#include "Platform/win32/Profile.h"
#include "Platform/win32/ShellFolders.h"

#include <algorithm>
#include <filesystem>

namespace Zint::Host {

Interface::Interface(HostScene& scene) : m_scene(scene) { scene.MakeCurrent(); }
Interface::~Interface() = default;

INode* Interface::GetINodeByName(const char* name) const { return name ? m_scene.FindNode(name) : nullptr; }

int Interface::GetSelNodeCount() const
{
    int n = 0;
    for (INode* node : m_scene.Nodes())
        n += node->Selected() ? 1 : 0;
    return n;
}

INode* Interface::GetSelNode(int i) const
{
    // The index drops only at selected nodes, because && stops early at the others: i = 1 passes
    // the first selected node and returns the second. A negative or too large i ends in null.
    for (INode* node : m_scene.Nodes())
        if (node->Selected() && i-- == 0)
            return node;
    return nullptr;
}

bool Interface::ProgressStart(const char* title, bool)
{
    m_inProgress = true;
    // Cleared here so that a cancel from an earlier run does not stop this one.
    m_cancel = false;
    m_progressTitle = title ? title : "";
    m_progress->Start(m_progressTitle);
    return true;
}

void Interface::ProgressUpdate(int percent, bool, const char* title)
{
    // A null title keeps the one shown before.
    if (title)
        m_progressTitle = title;
    m_progress->Update(std::clamp(percent, 0, 100), m_progressTitle);
    // Cancel is sticky: once set, the sink is not asked again, and the flag holds until
    // ProgressStart or SetCancel clears it.
    m_cancel = m_cancel || m_progress->Cancelled();
}

void Interface::ProgressEnd()
{
    if (!m_inProgress)
        return;
    m_progress->End();
    m_inProgress = false;
}

std::string Interface::GetDir(int which) const
{
    // A folder given through SetDir wins over the defaults below, even when it is an empty string.
    const auto it = m_dirs.find(which);
    if (it != m_dirs.end())
        return it->second;
    namespace fs = std::filesystem;
    switch (which) {
    case APP_MAXROOT_DIR: {
        const std::string exe = GetModuleFileName();
        return exe.empty() ? fs::current_path().string() : fs::path(exe).parent_path().string();
    }
    case APP_PLUGCFG_DIR:
        // Calling replace_extension without an argument strips the extension, which leaves a path
        // that can name a folder.
        return fs::path(ProfilePathFor("Zint\\ModelHost", "plugcfg")).replace_extension().string();
    // Other ids, APP_EXPORT_DIR among them, fall back to the current folder.
    default:
        return fs::current_path().string();
    }
}

void* Interface::GetFPInterface(const Interface_ID& id)
{
    // The cast fixes the address to the IMtlEditInterface base before the type is lost in void*,
    // so the caller must cast back to that same type.
    return id == MTLEDIT_INTERFACE ? static_cast<IMtlEditInterface*>(&m_mtlEdit) : nullptr;
}

std::unique_ptr<Animatable> Interface::CreateInstance(SClass_ID sid, const Class_ID& cid)
{
    if (auto c = KeyController::Create(sid, cid))
        return c;
    // A superclass id of 0 matches on the class id alone.
    auto is = [&](SClass_ID s, const Class_ID& c) { return (sid == s || sid == 0) && cid == c; };
    if (is(CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID))
        return std::make_unique<PRSControl>();
    if (is(CTRL_MATRIX3_CLASS_ID, LOOKAT_CONTROL_CLASS_ID))
        return std::make_unique<LookAtControl>();
    if (is(CTRL_ROTATION_CLASS_ID, EULER_CONTROL_CLASS_ID))
        return std::make_unique<EulerXYZControl>();
    if (is(GEOMOBJECT_CLASS_ID, triObjectClassID))
        return std::make_unique<TriObject>();
    if (is(GEOMOBJECT_CLASS_ID, polyObjectClassID))
        return std::make_unique<PolyObject>();
    if (is(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID) || is(GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID) ||
        is(GEOMOBJECT_CLASS_ID, CYLINDER_CLASS_ID))
        return std::make_unique<PrimitiveObject>(cid);
    if (is(GEOMOBJECT_CLASS_ID, BONE_OBJ_CLASSID))
        return std::make_unique<BoneObject>();
    if (is(HELPER_CLASS_ID, DUMMY_CLASS_ID))
        return std::make_unique<DummyObject>();
    if (is(HELPER_CLASS_ID, POINTHELP_CLASS_ID))
        return std::make_unique<PointHelperObject>();
    if (is(HELPER_CLASS_ID, TARGET_CLASS_ID))
        return std::make_unique<TargetObject>();
    if (is(CAMERA_CLASS_ID, SIMPLE_CAM_CLASS_ID) || is(CAMERA_CLASS_ID, LOOKAT_CAM_CLASS_ID))
        return std::make_unique<GenCamera>(cid == LOOKAT_CAM_CLASS_ID);
    if (is(LIGHT_CLASS_ID, OMNI_LIGHT_CLASS_ID))
        return std::make_unique<GenLight>(LightType::Omni);
    if (is(LIGHT_CLASS_ID, DIR_LIGHT_CLASS_ID))
        return std::make_unique<GenLight>(LightType::Directional);
    if (is(LIGHT_CLASS_ID, SPOT_LIGHT_CLASS_ID))
        return std::make_unique<GenLight>(LightType::Spot);
    if (is(MATERIAL_CLASS_ID, DMTL_CLASS_ID))
        return std::make_unique<StdMat>();
    if (is(MATERIAL_CLASS_ID, MULTI_CLASS_ID))
        return std::make_unique<MultiMtl>();
    if (is(MATERIAL_CLASS_ID, BAKE_SHELL_CLASS_ID))
        return std::make_unique<ShellMtl>();
    if (is(MATERIAL_CLASS_ID, DXMATERIAL_CLASS_ID))
        return std::make_unique<DxMaterial>();
    if (is(TEXMAP_CLASS_ID, BMTEX_CLASS_ID))
        return std::make_unique<BitmapTex>();
    if (is(OSM_CLASS_ID, SKIN_CLASSID))
        return std::make_unique<SkinModifier>();
    // Loaded plug-in classes come last, so a built-in class wins when both have the same ids.
    if (ClassDesc* desc = ClassDirectory::Get().Find(sid, cid))
        return desc->Create();
    return nullptr;
}

INode* Interface::CreateObjectNode(std::unique_ptr<Object> obj, const std::string& name)
{
    INode* node = m_scene.CreateNode(name);
    node->SetObjectRef(m_scene.Adopt(std::move(obj)));
    return node;
}

}  // namespace Zint::Host

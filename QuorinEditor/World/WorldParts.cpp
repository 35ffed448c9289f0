// The plain parts the World holds until the real subsystems are installed: an empty terrain, no
// vegetation or sky, named tools that keep nothing, a side-scroller camera flag and no brush kind.
#include "World/WorldParts.h"

#include "World/ObjectClass.h"

#include <algorithm>

namespace Zint {

namespace {

// Each cast answers false and leaves its out pointers as they came in, so a caller has to test the
// result before it reads a hit. The background colour is the one piece of state, and Clear() does
// not reset it.
class EmptyTerrain : public ITerrain {
public:
    bool IsValid() const override { return false; }
    void Clear() override {}
    void SetBackgroundColor(uint32_t argb) override { m_Background = argb; }
    uint32_t GetBackgroundColor() const override { return m_Background; }
    bool RayCast(const Vector3&, const Vector3&, Vector3*, Vector3*) override { return false; }
    bool SegmentCast(const Vector3&, const Vector3&, Vector3*) override { return false; }
    bool RayCastNearest(const Vector3&, const Vector3&, float*, Vector3*, float*, float*) override { return false; }
    bool RayCastWithTexture(const LightRay&, float, LightRayHit*) override { return false; }

private:
    uint32_t m_Background = 0;
};

// The ray cast leaves the hit record untouched, so a nearest hit the caller already holds in it
// stays valid.
class NoVegetation : public IVegetation {
public:
    void Clear() override {}
    void ResetVisibility() override {}
    void RelightInstances() override {}
    void CreateTree(float, float, float, float, int) override {}
    bool RayCast(const LightRay&, float, bool, LightRayHit*) override { return false; }
};

class NoSkyBox : public ISkyBox {
public:
    void Clear() override {}
    bool HasSky() const override { return false; }
};

// Keeps the pointer and makes no copy, so the name has to outlive the tool; the factory passes
// string literals, which do.
class NamedTool : public IWorldTool {
public:
    explicit NamedTool(const char* name) : m_Name(name) {}
    const char* GetToolName() const override { return m_Name; }
    void Reset() override {}

private:
    const char* m_Name;
};

// The flag only goes from false to true; a new object is the way back to false.
class SideScrollerFlag : public ICinematicCamera {
public:
    void InitSideScroller() override { m_SideScroller = true; }
    bool IsSideScroller() const override { return m_SideScroller; }

private:
    bool m_SideScroller = false;
};

class AIGenerationFlag : public IAIGenerationManager {
public:
    bool IsPrepared() const override { return m_Prepared; }
    void ClearPrepared() override { m_Prepared = false; }

private:
    bool m_Prepared = false;
};

} // namespace

std::unique_ptr<ITerrain> IWorldParts::CreateTerrain() { return std::make_unique<EmptyTerrain>(); }
std::unique_ptr<IVegetation> IWorldParts::CreateVegetation() { return std::make_unique<NoVegetation>(); }
std::unique_ptr<ISkyBox> IWorldParts::CreateSkyBox() { return std::make_unique<NoSkyBox>(); }
std::unique_ptr<IRenderView> IWorldParts::CreateView() { return std::make_unique<BasicRenderView>(); }
std::unique_ptr<ICameraCtrl> IWorldParts::CreateCameraCtrl() { return std::make_unique<BasicCameraCtrl>(); }
std::unique_ptr<ISelectionManager> IWorldParts::CreateSelectionManager()
{
    return std::make_unique<BasicSelectionManager>();
}
std::unique_ptr<IWorldTool> IWorldParts::CreateHideTool() { return std::make_unique<NamedTool>("Hide"); }
std::unique_ptr<IWorldTool> IWorldParts::CreateFreezeTool() { return std::make_unique<NamedTool>("Freeze"); }
std::unique_ptr<ICinematicCamera> IWorldParts::CreateCinematicCamera() { return std::make_unique<SideScrollerFlag>(); }
std::unique_ptr<IAIGenerationManager> IWorldParts::CreateAIGenerationManager()
{
    return std::make_unique<AIGenerationFlag>();
}
std::unique_ptr<ObjectClass> IWorldParts::CreateBrushObject() { return nullptr; }
// None of the plain parts derives from ILevelChunkOwner either, so this default factory supplies
// no chunk owner at all.
std::vector<std::unique_ptr<ILevelChunkOwner>> IWorldParts::CreateChunkOwners(World&) { return {}; }

// The static is built on the first call, so it can be used while other globals are still being
// initialised. Callers share this one instance and must not delete it.
IWorldParts& GetDefaultWorldParts()
{
    static IWorldParts parts;
    return parts;
}

// ---- plain selection ----

ObjectClass* BasicSelectionManager::GetSelected(int index) const
{
    // With three objects, 0 to 2 are valid; -1 and 3 give null.
    return index >= 0 && size_t(index) < m_Objects.size() ? m_Objects[size_t(index)] : nullptr;
}

// Null is ignored and an object is held once, at the index of its first append. The search is
// linear, so appending many objects costs quadratic time.
void BasicSelectionManager::AppendObject(ObjectClass* object)
{
    if (object && std::find(m_Objects.begin(), m_Objects.end(), object) == m_Objects.end())
        m_Objects.push_back(object);
}

// The bits go first, because the list is what tells which objects have them. With clearBits the
// objects must still be alive; without it no pointer is followed.
void BasicSelectionManager::Reset(bool clearBits)
{
    if (clearBits)
        for (ObjectClass* object : m_Objects)
            object->SetFlag(OBJ_FLAG_SELECTED, false);
    m_Objects.clear();
}

// Call this while the object still exists, since its flag is written even when it was not in the
// list. Later entries move down: dropping index 1 of four turns 2 and 3 into 1 and 2, which
// matters to a caller looping by index.
void BasicSelectionManager::DropObject(ObjectClass* object)
{
    if (!object)
        return;
    m_Objects.erase(std::remove(m_Objects.begin(), m_Objects.end(), object), m_Objects.end());
    object->SetFlag(OBJ_FLAG_SELECTED, false);
}

} // namespace Zint

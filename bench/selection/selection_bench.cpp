// Selection over many objects: Select All, Select Invert, a rectangle over everything, a rectangle that
// removes half of the selection and the undo of that removal, for 1k, 10k and 100k objects in a Top
// view. Prints the time per object of each step at each size and its growth from 1k (the best of the
// repeats); a step that walked the selection once per removed object would grow with the count. The
// floor row walks the same object list and touches each object once, so its growth shows what the
// memory alone costs at each size.
#include "QuietOutput.h"
#include "World/RenderView.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include "Kernel/OutputDevice.h"
#include "Undo/UndoInterface.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace Zint;

namespace {

using Quiet = Zint::Bench::QuietOutput;

// An entity with a small box on quadtree channel 0.
class BenchObject : public ObjectClass {
public:
    explicit BenchObject(const Vector3& at) : m_box({at.x - 1, at.y - 1, at.z - 1}, {at.x + 1, at.y + 1, at.z + 1})
    {
        m_entry.m_Key = 1;
        m_entry.m_VisMask = 1;
        m_entry.m_FlagMask = SELKIND_ENTITY;
        m_entry.m_Owner = static_cast<ObjectClass*>(this);
        m_entry.m_WorldAABB = &m_box;
    }
    ~BenchObject() override { RemoveFromQuadTree(); }
    uint32_t GetClassID() const override { return OBJ_CLASSID_ENTITY; }
    std::unique_ptr<ObjectClass> Clone() const override { return std::make_unique<BenchObject>(m_box.GetCenter()); }
    bool AddToQuadTree(QuadTree* tree) override { return tree && tree->AddData(&m_entry, 0); }
    void RemoveFromQuadTree() override
    {
        if (m_entry.m_Tree)
            m_entry.m_Tree->RemoveData(&m_entry);
    }
    void GetAABB(Box3* out) const override { *out = m_box; }
    bool HitTestBox(const Box3& box) override { return m_box.Intersects(box); }
    void Stamp(int32_t frame) { m_entry.m_FrameId = frame; }

private:
    QuadTreeData m_entry;
    Box3 m_box;
};

class BenchParts : public IWorldParts {
public:
    std::unique_ptr<IRenderView> CreateView() override { return std::make_unique<RenderView>(); }
    std::unique_ptr<ISelectionManager> CreateSelectionManager() override { return std::make_unique<SelectionManager>(); }
};

using Clock = std::chrono::steady_clock;

constexpr const char* kSteps[] = {"select all", "select invert", "rectangle, all", "rectangle, remove half",
                                  "undo the removal", "floor: walk the list"};
constexpr int kStepCount = 6;

// Seconds per object of each step, the best of the repeats.
std::vector<double> Measure(int n, int repeats)
{
    BenchParts parts;
    World world(&parts);
    world.RebuildQuadTree(4000.0f, 4000.0f, -100.0f, 100.0f, 50.0f);
    world.SetActiveViewByName("Top");
    auto& view = *static_cast<RenderView*>(world.GetActiveView());
    // The objects fill the middle of the view: x from -1200 to 1200, z from -900 to 900.
    const int side = int(std::ceil(std::sqrt(double(n) * 4.0 / 3.0)));
    for (int i = 0; i < n; ++i) {
        const float x = -1200.0f + 2400.0f * float(i % side) / float(side);
        const float z = -900.0f + 1800.0f * float(i / side) / float(side * 3 / 4 + 1);
        auto object = std::make_unique<BenchObject>(Vector3(x, 0.0f, z));
        object->Stamp(int32_t(world.GetFrameNumber()));
        if (world.AttachObject(object.get()))
            object.release();
    }
    view.SetOrthoValues(1500.0f, 100000.0f, -1.0f);
    view.Dolly(0.0f);
    auto& sel = static_cast<SelectionManager&>(world.GetSelectionManager());
    const ScreenRect all{0, 0, 800, 600}, leftHalf{0, 0, 400, 600};

    std::vector<double> best(kStepCount, 1e30);
    for (int r = 0; r < repeats; ++r) {
        ClearUndoHistory();
        sel.Reset(true);
        const std::function<void()> steps[kStepCount] = {
            [&] { sel.SelectAll(); },
            [&] { sel.SelectInvert(); },
            [&] { sel.SelectInRect(all, SELRECT_REPLACE, 0xFFFFFFFFu); },
            [&] { sel.SelectInRect(leftHalf, SELRECT_REMOVE, 0xFFFFFFFFu); },
            [&] { UndoLast(); },
            // What any Select All must do: walk the list, set each bit and append the object.
            [&] {
                std::vector<ObjectClass*> out;
                out.reserve(32);
                for (ListClass* node = world.GetObjectList(OBJ_CLASSID_ENTITY)->GetHead(); node; node = node->m_next) {
                    ObjectClass* o = World::ToObject(node);
                    o->SetFlag(OBJ_FLAG_HIDDEN, !o->IsHidden());
                    o->SetFlag(OBJ_FLAG_HIDDEN, !o->IsHidden());
                    out.push_back(o);
                }
                if (out.size() != size_t(n))
                    std::exit(1);
            },
        };
        for (int s = 0; s < kStepCount; ++s) {
            const auto t0 = Clock::now();
            steps[s]();
            const double t = std::chrono::duration<double>(Clock::now() - t0).count();
            best[size_t(s)] = std::min(best[size_t(s)], t / double(n));
        }
        if (sel.GetNumSelected() != n) {
            std::fprintf(stderr, "unexpected selection of %d of %d after the undo\n", sel.GetNumSelected(), n);
            std::exit(1);
        }
    }
    ClearUndoHistory();
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    Quiet quiet;
    SetOutputDevice(&quiet);
    SetViewportState({800, 600, false, 0, 0, 800, 600});
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // A second argument measures that one count alone (for a cache profile of one size).
    std::vector<int> sizes = {1000, 10000, 100000};
    if (argc > 2)
        sizes = {std::max(1, std::atoi(argv[2]))};
    std::vector<std::vector<double>> results;
    for (int n : sizes)
        results.push_back(Measure(n, repeats));
    ResetOutputDevice();

    std::printf("%-24s %8s %12s %12s %10s %10s\n", "step", "objects", "ns/object", "growth", "target", "x floor");
    for (int s = 0; s < kStepCount; ++s)
        for (size_t i = 0; i < sizes.size(); ++i) {
            const double perObject = results[i][size_t(s)];
            const double growth = perObject / results[0][size_t(s)];
            std::printf("%-24s %8d %12.1f %12.2f %10s %10.2f\n", kSteps[s], sizes[i], perObject * 1e9, growth,
                        i == 0 ? "" : (growth <= 1.5 ? "<= 1.5 ok" : "> 1.5"),
                        perObject / results[i][size_t(kStepCount - 1)]);
        }
    return 0;
}

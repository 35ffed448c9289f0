// One undoable move of the whole selection, as a gizmo drag makes it (begin, one step, end), and its
// undo, for 1k, 10k and 100k selected objects filed in the World's quadtree. Prints the time per
// object of each at each size and its growth from 1k (the best of the repeats); the target is a growth
// of at most 1.5. The floor row moves the same objects directly (one SetTransform each), so its growth
// shows what the objects and the quadtree alone cost at each size.
#include "QuietOutput.h"
#include "Editing/TransformManager.h"

#include "World/SelectionManager.h"
#include "World/World.h"

#include "Kernel/OutputDevice.h"
#include "Undo/UndoInterface.h"
#include "math/Box3.h"
#include "math/Matrix.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace Zint;

namespace {

using Quiet = Zint::Bench::QuietOutput;

// An entity with a transform and a small box on quadtree channel 0, re-filed on every move.
class BenchObject : public ObjectClass {
public:
    explicit BenchObject(const Vector3& at) : m_position(at)
    {
        m_entry.m_Key = 1;
        m_entry.m_VisMask = 1;
        m_entry.m_FlagMask = SELKIND_ENTITY;
        m_entry.m_Owner = static_cast<ObjectClass*>(this);
        m_entry.m_WorldAABB = &m_box;
        Rebuild();
    }
    ~BenchObject() override { RemoveFromQuadTree(); }
    uint32_t GetClassID() const override { return OBJ_CLASSID_ENTITY; }
    std::unique_ptr<ObjectClass> Clone() const override { return std::make_unique<BenchObject>(m_position); }
    bool AddToQuadTree(QuadTree* tree) override { return tree && tree->AddData(&m_entry, 0); }
    void RemoveFromQuadTree() override
    {
        if (m_entry.m_Tree)
            m_entry.m_Tree->RemoveData(&m_entry);
    }
    void GetPosition(Vector3* out) const override { *out = m_position; }
    void GetScale(Vector3* out) const override { *out = m_scale; }
    void GetRotation(Quaternion* out) const override { *out = m_rotation; }
    void GetAABB(Box3* out) const override { *out = m_box; }
    const Matrix* GetWorldMatrix() const override { return &m_matrix; }
    void SetTransform(const Vector3* p, const Vector3* s, const Quaternion* q) override
    {
        if (p)
            m_position = *p;
        if (s)
            m_scale = *s;
        if (q)
            m_rotation = *q;
        Rebuild();
        if (m_entry.m_Tree)
            m_entry.m_Tree->UpdateData(&m_entry);
    }

private:
    void Rebuild()
    {
        m_matrix.SetTransform(m_position, m_scale, m_rotation);
        m_box = Box3(m_position - m_scale, m_position + m_scale);
    }
    QuadTreeData m_entry;
    Vector3 m_position, m_scale{1, 1, 1};
    Quaternion m_rotation;
    Matrix m_matrix;
    Box3 m_box;
};

class BenchParts : public IWorldParts {
public:
    std::unique_ptr<ISelectionManager> CreateSelectionManager() override { return std::make_unique<SelectionManager>(); }
};

double Seconds(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Result {
    double move = 1e30, undo = 1e30, floor = 1e30;   // seconds per object, best of the repeats
};

Result Measure(int count, int repeats)
{
    BenchParts parts;
    World world(&parts);
    world.RebuildQuadTree(4000.0f, 4000.0f, -100.0f, 100.0f, 50.0f);
    std::vector<ObjectClass*> objects;
    objects.reserve(size_t(count));
    const int side = 1;
    (void)side;
    for (int i = 0; i < count; ++i) {
        auto o = std::make_unique<BenchObject>(Vector3(float(i % 1000) * 3.5f - 1750.0f, 0.0f,
                                                       float(i / 1000) * 3.5f - 1750.0f));
        if (world.AttachObject(o.get()))
            objects.push_back(o.release());
    }
    auto& sel = static_cast<SelectionManager&>(world.GetSelectionManager());
    sel.SetSelection(objects);
    ClearUndoHistory();
    Result r;
    {
        TransformManager tm;
        const Vector3 step(0.75f, 0.0f, 0.5f);
        for (int k = 0; k < repeats; ++k) {
            const double move = Seconds([&] {
                tm.TransformByVector(&Vector3::Zero, TRANSFORM_RELATIVE | TRANSFORM_FIRST, TRANSFORM_POSITION);
                tm.TransformByVector(&step, TRANSFORM_RELATIVE | TRANSFORM_FIRST | TRANSFORM_NOTIFY, TRANSFORM_POSITION);
                tm.TransformByVector(&Vector3::Zero, TRANSFORM_RELATIVE | TRANSFORM_LAST, TRANSFORM_POSITION);
            });
            const double undo = Seconds([] { UndoLast(); });
            const double floor = Seconds([&] {
                for (ObjectClass* o : objects) {
                    Vector3 p;
                    o->GetPosition(&p);
                    p += step;
                    o->SetTransform(&p, nullptr, nullptr);
                }
            });
            r.move = std::min(r.move, move / count);
            r.undo = std::min(r.undo, undo / count);
            r.floor = std::min(r.floor, floor / count);
        }
        ClearUndoHistory();
    }
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    Quiet quiet;
    SetOutputDevice(&quiet);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // A second argument measures that one count alone, in every column (for a cache profile of one size).
    int sizes[3] = {1000, 10000, 100000};
    if (argc > 2)
        sizes[0] = sizes[1] = sizes[2] = std::max(1, std::atoi(argv[2]));
    Result results[3];
    for (int i = 0; i < 3; ++i)
        results[i] = i > 0 && sizes[i] == sizes[0] ? results[0] : Measure(sizes[i], repeats);
    ResetOutputDevice();
    std::printf("transform_move: one undoable move of the selection and its undo (best of %d), ns per object\n",
                repeats);
    std::printf("%-22s %10s %10s %10s %12s %12s\n", "step", "1k", "10k", "100k", "10k/1k", "100k/1k");
    auto row = [&](const char* name, double Result::*field) {
        const double a = results[0].*field, b = results[1].*field, c = results[2].*field;
        std::printf("%-22s %10.1f %10.1f %10.1f %12.2f %12.2f\n", name, a * 1e9, b * 1e9, c * 1e9, b / a, c / a);
    };
    row("move (begin,step,end)", &Result::move);
    row("undo", &Result::undo);
    row("floor: SetTransform", &Result::floor);
    std::printf("target: growth per object at most 1.5\n");
    return 0;
}

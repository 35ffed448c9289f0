// The list, four-float and rotation views: keys, checked indexes and one undo step per write.
#include "script/tests/ScriptFixture.h"

#include "Kernel/String.h"
#include "Undo/UndoInterface.h"
#include "script/PropertyViewsArrays.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zint::testing {
namespace {

// The four defaults differ, so a view that mixes up two components gives a wrong value in the read
// test.
struct Float4 {
    float x = 1, y = 2, z = 3, w = 4;
};

// The number is what tells two items apart from a script, since wrappers of one object don't
// compare equal.
struct Item : ILuaMetaTable {
    explicit Item(int v) : value(v) {}
    int value;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override
    {
        if (key.EqualsString("value"))
            return out = LuaValue::Int(value);
        return ILuaMetaTable::GetValue(out, key);
    }
    void Release() override {} // owned by the test
};

struct Other : ILuaMetaTable {
    void Release() override {}
};

// Supplies the data behind the views. The accessors take indexes from 0 while scripts count from
// 1, so a view has to subtract one. The at calls throw on a bad index, but the views are expected
// to check the range first and report it in script terms.
struct Holder {
    Float4 params;
    Quaternion rotation;
    std::array<float, 4> fixed{10, 20, 30, 40};
    std::array<String, 4> names{String("a"), String("b"), String("c"), String("d")};
    std::vector<float> weights{0.5f, 1.5f};
    std::vector<std::string> labels{"one", "two"};
    std::vector<Item*> items;
    std::vector<Vector3> points{{0, 0, 0}, {1, 2, 3}};
    // Bit i belongs to the point at index i, so 0x2 marks index 1, which scripts call point 2.
    uint32_t selected = 0x2; // point 2

    void SetRotation(const Quaternion* q) { rotation = *q; }
    void GetRotation(Quaternion* q) const { *q = rotation; }
    void SetWeight(uint32_t i, float v) { weights.at(i) = v; }
    float GetWeight(uint32_t i) const { return weights.at(i); }
    uint32_t WeightCount() const { return uint32_t(weights.size()); }
    void SetLabel(uint32_t i, const std::string& v) { labels.at(i) = v; }
    const std::string& GetLabel(uint32_t i) const { return labels.at(i); }
    uint32_t LabelCount() const { return uint32_t(labels.size()); }
    void SetItem(uint32_t i, Item* v) { items.at(i) = v; }
    Item* GetItem(uint32_t i) const { return items.at(i); }
    uint32_t ItemCount() const { return uint32_t(items.size()); }
    void SetPoint(uint32_t i, const Vector3& p) { points.at(i) = p; }
    const Vector3& GetPoint(uint32_t i) const { return points.at(i); }
    uint32_t PointCount() const { return uint32_t(points.size()); }
    bool IsAttached(uint32_t i) const { return (selected >> i) & 1u; }
};

using ParamsView = Vector4MetaTable<Holder, PointerVal_Undo<Float4>>;
using Weights = MetaArrayMetaTable<Holder, float, &Holder::SetWeight, &Holder::GetWeight, &Holder::WeightCount>;
using Labels = MetaArrayMetaTable<Holder, std::string, &Holder::SetLabel, &Holder::GetLabel, &Holder::LabelCount>;
using Items = MetaArrayMetaTablePtr<Holder, Item, &Holder::SetItem, &Holder::GetItem, &Holder::ItemCount>;
using Points = AreaPointsMetaTable<Holder, &Holder::SetPoint, &Holder::GetPoint, &Holder::PointCount, &Holder::IsAttached>;

// Binds one view of each kind to a fresh Holder under a global name, and keeps a run open from
// SetUp to TearDown so that those temporary views stay valid during the test.
class ViewTest : public ScriptTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it creates the manager and the Lua state that the
        // run and the bindings need.
        ScriptTest::SetUp();
        ClearUndoHistory();
        // The handle sits behind a pointer so that TearDown can end the run at a chosen moment,
        // before the manager is destroyed.
        run = std::make_unique<ScriptManagerHandle>(ScriptManager::GetSg());
        holder.items = {&first, &second};
        Bind("p4", new ParamsView(&holder.params, holder.params));
        Bind("rot", new RotationMetaTable<Holder>(&holder));
        Bind("fix", new FixArrayMetaTable<float>(&holder.fixed, holder.fixed));
        Bind("names", new FixArrayMetaTable<String>(&holder.names, holder.names));
        Bind("weights", new Weights(&holder));
        Bind("labels", new Labels(&holder));
        Bind("items", new Items(&holder));
        // The 0 is the index of the point this view stands for. So area.x reads the first point,
        // while area[2] gives a view of the second.
        Bind("area", new Points(&holder, 0));
    }
    void TearDown() override
    {
        // The run ends while the manager and the holder still exist. The history is emptied next,
        // before the members its steps write to go away.
        run.reset();
        ClearUndoHistory();
        ScriptTest::TearDown();
    }
    // Hands the new view to the run, so the caller must not delete it, and stores its wrapper in a
    // global.
    void Bind(const char* name, ILuaMetaTable* view)
    {
        ILuaMetaTable::PushTemp(view, L);
        lua_setglobal(L, name);
    }
    // A float or number result of the expression; NaN for anything else.
    double Number(const std::string& expr)
    {
        const std::string v = Eval(expr);
        // Scripts report two numeric types, so both prefixes are tried: "float:30" gives 30 and so
        // does "number:30".
        for (const char* kind : {"float:", "number:"})
            if (v.rfind(kind, 0) == 0)
                return std::stod(v.substr(std::strlen(kind)));
        // NaN fails any EXPECT_NEAR, so an expression with a non-numeric result can't pass by
        // accident.
        return std::nan("");
    }

    Holder holder;
    Item first{1}, second{2};
    Other other;
    std::unique_ptr<ScriptManagerHandle> run;
};

TEST_F(ViewTest, ReadsByKey)
{
    // The names x to w stand for indexes 1 to 4 of a fixed array, in either letter case, so fix.w
    // and fix[4] are the same element. Indexes outside a list read as nil, and so does a name on
    // the plain value lists.
    const struct {
        const char* expr;
        const char* expected;
    } cases[] = {
        {"p4.W", "float:4"},       {"p4.q", "nil:nil"},          {"p4[1]", "nil:nil"},
        {"tostring(p4)", "string:[1.00, 2.00, 3.00, 4.00]"},     {"rot.q", "nil:nil"},
        {"rot[1]", "nil:nil"},     {"fix.w", "float:40"},        {"fix[4]", "float:40"},
        {"fix[1]", "float:10"},    {"fix[0]", "nil:nil"},        {"fix[5]", "nil:nil"},
        {"fix.v", "nil:nil"},      {"names.Y", "string:b"},      {"names[3]", "string:c"},
        {"weights[2]", "float:1.5"}, {"weights[0]", "nil:nil"},  {"weights[-1]", "nil:nil"},
        {"weights[3]", "nil:nil"}, {"weights.x", "nil:nil"},     {"labels[1]", "string:one"},
        {"labels[3]", "nil:nil"},  {"items[2].value", "number:2"}, {"items[0]", "nil:nil"},
        {"items[3]", "nil:nil"},   {"area.x", "float:0"},        {"area[2].z", "float:3"},
        {"area[2].selected", "boolean:true"}, {"area.selected", "boolean:false"},
        {"area[0]", "nil:nil"},    {"area[3]", "nil:nil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.expr), c.expected) << c.expr;
    // The item list and the point view pass unknown names to the base class, which reports them,
    // unlike the value lists, where a name reads as nil.
    Run("v = items.name");
    EXPECT_TRUE(out.Has("Can't index name at metatable"));
    Run("v = area.name");
    EXPECT_TRUE(out.Has("Can't index name at metatable"));
    // None of the reads above, failed ones included, may add to the undo history.
    EXPECT_EQ(GetUndoCount(), 0);
}

TEST_F(ViewTest, EachWriteIsOneUndoStep)
{
    const Holder before = holder;
    // The rows run in order on the same holder, and later ones build on earlier ones: the last row
    // copies the x = 7 that the row before it stored. In that row y isn't named and becomes 0, so
    // the joined text is 709.
    const struct {
        const char* script;
        const char* check;
        const char* expected;
    } cases[] = {
        {"p4.W = 9", "p4.w", "float:9"},
        {"p4.q = 9", "p4.x", "float:1"}, // an unknown name still pushes an unchanged step
        {"fix.y = 7", "fix[2]", "float:7"},
        {"fix[4] = -1", "fix.w", "float:-1"},
        {"names.x = 'e'", "names[1]", "string:e"},
        {"weights[1] = 8", "weights[1]", "float:8"},
        {"labels[2] = 'deux'", "labels[2]", "string:deux"},
        {"items[1] = items[2]", "items[1].value", "number:2"},
        {"items[2] = nil", "items[2]", "nil:nil"},
        {"area.y = 5", "area.y", "float:5"},
        {"area[2] = {x = 7, z = 9}", "area[2].x .. area[2].y .. area[2].z", "string:709"},
        {"area[1] = area[2]", "area.x", "float:7"}, // a point view reads as a table of its coordinates
    };
    int steps = 0;
    for (const auto& c : cases) {
        Run(c.script);
        EXPECT_FALSE(Errored()) << c.script << ": " << (out.lines.empty() ? "" : out.lines.back());
        // The count goes up by exactly one per row, which also shows that the Eval of the row
        // before added no step.
        EXPECT_EQ(GetUndoCount(), ++steps) << c.script;
        EXPECT_EQ(Eval(c.check), c.expected) << c.check;
    }
    // Undoing runs from the newest step to the oldest, so fields written twice, such as the first
    // point's y, pass through their middle value before the original returns.
    for (int i = 0; i < steps; ++i)
        UndoLast();
    EXPECT_FLOAT_EQ(holder.params.w, before.params.w);
    EXPECT_EQ(holder.fixed, before.fixed);
    EXPECT_STREQ(holder.names[0].c_str(), "a");
    EXPECT_EQ(holder.weights, before.weights);
    EXPECT_EQ(holder.labels, before.labels);
    // Covers both the replaced item and the slot that was set to nil. The undo must bring back the
    // original pointers, not merely items with equal values.
    EXPECT_EQ(holder.items, (std::vector<Item*>{&first, &second}));
    EXPECT_FLOAT_EQ(holder.points[0].y, 0.0f);
    EXPECT_FLOAT_EQ(holder.points[1].x, 1.0f);
}

TEST_F(ViewTest, WritesOutsideOrOfTheWrongKindChangeNothing)
{
    // The views treat a bad key in two ways. The lists and the point view raise an error for an
    // index outside their range, while the fixed array, the four-float view and the rotation view
    // ignore it.
    const struct {
        const char* script;
        const char* message; // null: ignored without an error
    } cases[] = {
        {"weights[0] = 1", "Index 0 is outside 1..2"},
        {"weights[3] = 1", "Index 3 is outside 1..2"},
        {"weights[-5] = 1", "Index -5 is outside 1..2"},
        {"labels[9] = 'x'", "outside"},
        {"items[3] = items[1]", "outside"},
        {"items.name = 1", "Can't index name at metatable"},
        {"items[1] = weights", "Bad user data convert"},
        {"area[0] = {x = 1}", "outside"},
        {"area[3] = {x = 1}", "outside"},
        {"area[1] = 5", "Can't convert to table"},
        {"weights[1] = 'heavy'", "Bad float convert"},
        {"p4.x = {}", "Bad float convert"},
        {"rot.x = 'a'", "Bad float convert"},
        {"fix[1] = true", "Bad float convert"},
        {"weights.x = 1", nullptr},
        {"fix[0] = 1", nullptr},
        {"fix.v = 1", nullptr},
        {"p4[1] = 1", nullptr},
        {"rot[1] = 1", nullptr},
        {"area.name = 1", nullptr},
    };
    for (const auto& c : cases) {
        // Run clears the captured output first, so a message from the row before can't satisfy
        // this one.
        Run(c.script);
        if (c.message)
            EXPECT_TRUE(out.Has(c.message)) << c.script << ": " << (out.lines.empty() ? "" : out.lines.back());
        else
            EXPECT_FALSE(Errored()) << c.script;
    }
    // Neither refused nor ignored writes leave a step. This differs from an unknown name on p4,
    // which does leave one, while a numeric key on p4 doesn't.
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_EQ(holder.weights, (std::vector<float>{0.5f, 1.5f}));
    EXPECT_FLOAT_EQ(holder.params.x, 1.0f);
}

TEST_F(ViewTest, PointViewOfARemovedPoint)
{
    // The global keeps a view that remembers the index, not the coordinates, so it outlasts the
    // point it was taken for.
    Run("last = area[2]");
    holder.points.pop_back();
    // The index is checked against the current count at each access. With one point left, a read
    // gives nil, while the write below raises with the new range 1..1.
    EXPECT_EQ(Eval("last.x"), "nil:nil");
    Run("last.x = 1");
    EXPECT_TRUE(out.Has("Index 2 is outside 1..1"));
    EXPECT_EQ(GetUndoCount(), 0);
}

TEST_F(ViewTest, RotationInDegrees)
{
    Run("rot.y = 30");
    // Setting one angle must keep the others: y is still 30 afterwards. The angles are worked out
    // from the stored quaternion, hence the small tolerance.
    Run("rot.z = 45");
    EXPECT_EQ(GetUndoCount(), 2);
    EXPECT_NEAR(Number("rot.y"), 30.0, 1e-3);
    EXPECT_NEAR(Number("rot.z"), 45.0, 1e-3);
    EXPECT_NEAR(Number("rot.x"), 0.0, 1e-3);
    Run("rot.q = 1"); // unchanged rotation, still a step
    EXPECT_EQ(GetUndoCount(), 3);
    // The two undos take back the unchanged rot.q step and then the z angle, which leaves y at 30
    // and z at 0.
    UndoLast();
    UndoLast();
    EXPECT_NEAR(Number("rot.y"), 30.0, 1e-3);
    EXPECT_NEAR(Number("rot.z"), 0.0, 1e-3);
    UndoLast();
    // With the last step undone the rotation is the starting one again, whose w is 1.
    EXPECT_FLOAT_EQ(holder.rotation.w, 1.0f);
}

} // namespace
} // namespace Zint::testing

// Deleting and cloning through the World's tools: records, selection, notifications, pool reuse; a
// layer's deletion as one step with or without its objects.
#include "World/Tools/ObjectEdit.h"

#include "World/LayerRecord.h"
#include "World/WorldUndo.h"
#include "World/tests/WorldFixture.h"

#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

namespace Zint::Test {
namespace {

// A sound-class object that counts its notifications; Clone fails when told to.
class EditObject : public PlacedObject {
public:
    EditObject() : PlacedObject(OBJ_CLASSID_SOUND, 9, 32, 2) {}
    ~EditObject() override
    {
        if (m_gone)
            *m_gone = true;
    }
    std::unique_ptr<ObjectClass> Clone() const override
    {
        if (m_noClone)
            return nullptr;
        auto copy = std::make_unique<EditObject>();
        copy->SetFlags(GetFlags());
        Vector3 p, s;
        GetPosition(&p);
        GetScale(&s);
        copy->Place(p, s);
        return copy;
    }
    void OnDelete() override { ++m_deletes; PlacedObject::OnDelete(); }
    void OnUndelete() override { ++m_undeletes; PlacedObject::OnUndelete(); }
    void OnCloned() override { ++m_cloned; }
    int m_deletes = 0, m_undeletes = 0, m_cloned = 0;
    bool m_noClone = false;
    bool* m_gone = nullptr;   // set when the object is destroyed
};

class ObjectEditTest : public WorldUndoFixture {
protected:
    EditObject* Make(float x, const char* name)
    {
        EditObject* o = Attach<EditObject>({x, 0, 0}, {1, 1, 1});
        o->SetName(name);
        return o;
    }
    void Select(std::initializer_list<ObjectClass*> objects)
    {
        Selection().Reset(true);
        for (ObjectClass* o : objects) {
            o->SetFlag(OBJ_FLAG_SELECTED, true);
            Selection().AppendObject(o);
        }
    }
    bool In(ObjectClass* o) const { return world->ContainsObject(o, -1); }
};

TEST_F(ObjectEditTest, DeleteSelectionUndoRedoInOrder)
{
    EditObject* a = Make(0, "A");
    EditObject* b = Make(5, "B");
    EditObject* c = Make(9, "C");

    Select({a});
    DeleteSelection(*world);
    EXPECT_FALSE(In(a));
    EXPECT_EQ(a->m_deletes, 1);
    EXPECT_STREQ(GetUndoName(), "Delete");
    EXPECT_EQ(Selection().GetNumSelected(), 0);

    Select({c, b});
    const int notes = Selection().m_Notifications;
    DeleteSelection(*world);
    EXPECT_FALSE(In(b));
    EXPECT_FALSE(In(c));
    EXPECT_EQ(Selection().m_Notifications, notes + 1);
    EXPECT_EQ(GetUndoCount(), 2);

    // Undo the second step: c and b come back selected, in selection order.
    UndoLast();
    EXPECT_TRUE(In(b) && In(c));
    EXPECT_EQ(Selection().m_Objects, (std::vector<ObjectClass*>{c, b}));
    EXPECT_TRUE(b->IsSelected() && c->IsSelected());
    EXPECT_EQ(b->m_undeletes, 1);

    // Undo the first: a selected something else meanwhile gives way, bit and all.
    UndoLast();
    EXPECT_TRUE(In(a));
    EXPECT_EQ(Selection().m_Objects, std::vector<ObjectClass*>{a});
    EXPECT_FALSE(b->IsSelected());
    EXPECT_FALSE(c->IsSelected());

    // Redo both again; the second step's selection-while-deleted is emptied with its bits.
    RedoNext();
    EXPECT_FALSE(In(a));
    Select({b});
    RedoNext();
    EXPECT_FALSE(In(b) || In(c));
    EXPECT_EQ(Selection().GetNumSelected(), 0);
    EXPECT_EQ(a->m_deletes, 2);
    // The history owns the three objects now and deletes them when cleared (TearDown checks).
}

TEST_F(ObjectEditTest, DeleteWithoutUndoDestroysAtOnceAndPushesNothing)
{
    EditObject* a = Make(0, "A");
    EditObject* b = Make(5, "B");
    EditObject* keep = Make(9, "K");
    // An older record that points at the deleted objects must not outlive them.
    Select({b});
    CloneSelection(*world);
    ASSERT_EQ(GetUndoCount(), 1);

    world->SetUndoEnabled(false);
    Select({a, b});
    DeleteSelection(*world);
    world->SetUndoEnabled(true);
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_EQ(Selection().GetNumSelected(), 0);
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_SOUND), 2);   // keep and the clone of b
    EXPECT_TRUE(In(keep));
}

TEST_F(ObjectEditTest, DeleteObjectsTakesOnlyTheDeletedOutOfTheSelection)
{
    EditObject* a = Make(0, "A");
    EditObject* b = Make(5, "B");
    EditObject* c = Make(9, "C");
    Select({b, c});
    DeleteObjects(*world, {});
    EXPECT_EQ(GetUndoCount(), 0);
    DeleteObjects(*world, {a, b});
    EXPECT_FALSE(In(a) || In(b));
    EXPECT_EQ(Selection().m_Objects, std::vector<ObjectClass*>{c});
    EXPECT_FALSE(b->IsSelected());
    UndoLast();
    EXPECT_TRUE(In(a) && In(b));
    // Undo selects again what the delete took out of the selection, and only that.
    EXPECT_EQ(Selection().m_Objects, (std::vector<ObjectClass*>{c, b}));
    EXPECT_FALSE(a->IsSelected());
    EXPECT_TRUE(b->IsSelected());

    // Once the record frees them, nothing left in the selection reaches them.
    bool gone = false;
    b->m_gone = &gone;
    Select({b, c});
    DeleteObjects(*world, {b});
    ClearUndoHistory();
    EXPECT_TRUE(gone);
    ASSERT_EQ(Selection().GetNumSelected(), 1);
    EXPECT_STREQ(Selection().GetSelected(0)->GetName(), "C");
}

TEST_F(ObjectEditTest, CloneSelectionSkipsFailuresSelectsClonesAndUndoesOnlyThem)
{
    EditObject* a = Make(0, "Box");
    EditObject* b = Make(5, "Lamp");
    b->m_noClone = true;
    Select({a, b});
    {
        LogCapture capture;
        CloneSelection(*world);
        EXPECT_TRUE(capture.Has("1 Object(s) cloned..."));
    }
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Clone");
    ASSERT_EQ(Selection().GetNumSelected(), 1);
    auto* clone = static_cast<EditObject*>(Selection().GetSelected(0));
    EXPECT_NE(clone, a);
    EXPECT_TRUE(In(clone));
    EXPECT_TRUE(clone->IsSelected());
    EXPECT_FALSE(a->IsSelected());
    EXPECT_FALSE(b->IsSelected());
    EXPECT_EQ(clone->m_cloned, 1);
    EXPECT_STRNE(clone->GetName(), "Box");
    EXPECT_EQ(std::string(clone->GetName()).rfind("Box", 0), 0u);

    UndoLast();
    EXPECT_FALSE(In(clone));
    EXPECT_TRUE(In(a) && In(b));
    EXPECT_EQ(Selection().m_Objects, (std::vector<ObjectClass*>{a, b}));   // the pair without a clone too
    RedoNext();
    EXPECT_TRUE(In(clone));
    EXPECT_EQ(Selection().m_Objects, std::vector<ObjectClass*>{clone});
    EXPECT_FALSE(a->IsSelected());
}

TEST_F(ObjectEditTest, NothingClonedPushesNothingAndKeepsTheSelection)
{
    EditObject* a = Make(0, "A");
    a->m_noClone = true;
    Select({a});
    CloneSelection(*world);
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_EQ(world->GetClonePool().GetNumUnused(), 64);   // the record went back
    EXPECT_EQ(Selection().m_Objects, std::vector<ObjectClass*>{a});
}

TEST_F(ObjectEditTest, CloneWithoutUndoSelectsOnlyTheClonesWithoutNotification)
{
    EditObject* a = Make(0, "A");
    EditObject* b = Make(5, "B");
    world->SetUndoEnabled(false);
    Select({a, b});
    CloneSelection(*world);
    world->SetUndoEnabled(true);
    EXPECT_EQ(GetUndoCount(), 0);
    ASSERT_EQ(Selection().GetNumSelected(), 2);
    for (int i = 0; i < 2; ++i) {
        auto* c = static_cast<EditObject*>(Selection().GetSelected(i));
        EXPECT_TRUE(c->IsSelected());
        EXPECT_EQ(c->m_cloned, 0);
        EXPECT_TRUE(In(c));
    }
    EXPECT_FALSE(a->IsSelected() || b->IsSelected());
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_SOUND), 4);
}

TEST_F(ObjectEditTest, CloneObjectsReplacesTheListAndNotifiesNothing)
{
    EditObject* a = Make(0, "A");
    EditObject* b = Make(5, "B");
    EditObject* c = Make(9, "C");
    b->m_noClone = true;
    Select({c});
    std::vector<ObjectClass*> list{a, b, c};
    CloneObjects(*world, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NE(list[0], a);
    EXPECT_NE(list[1], c);
    EXPECT_EQ(static_cast<EditObject*>(list[0])->m_cloned, 0);
    EXPECT_EQ(Selection().m_Objects, std::vector<ObjectClass*>{c});
    UndoLast();
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_SOUND), 3);
    EXPECT_EQ(Selection().m_Objects, std::vector<ObjectClass*>{c});

    std::vector<ObjectClass*> none{b};
    CloneObjects(*world, none);
    EXPECT_TRUE(none.empty());
}

TEST_F(ObjectEditTest, UndoneClonesDroppedByTheHistoryGoWithTheirRecord)
{
    EditObject* a = Make(0, "A");
    Select({a});
    CloneSelection(*world);
    EditObject* clone = static_cast<EditObject*>(Selection().GetSelected(0));
    UndoLast();
    EXPECT_FALSE(In(clone));
    bool gone = false;
    clone->m_gone = &gone;
    // A new step drops the redo side: the record goes back to the pool and the detached clone with
    // it, while what it refers to is still there.
    EditObject* other = Make(20, "O");
    Select({other});
    DeleteSelection(*world);
    EXPECT_EQ(world->GetClonePool().GetNumUnused(), 64);
    EXPECT_TRUE(gone);
    Select({a});
    CloneSelection(*world);
    EXPECT_EQ(world->GetClonePool().GetNumUnused(), 63);
}

// ---- deleting a layer ----

class DeleteLayerTest : public ObjectEditTest {
protected:
    void SetUp() override
    {
        ObjectEditTest::SetUp();
        walls = world->AddLayer("Walls");
        props = world->AddLayer("Props");
        lights = world->AddLayer("Lights");
        a = Linked(Make(0, "A"), props);
        b = Linked(Make(5, "B"), props);
        c = Linked(Make(9, "C"), walls);
        loose = Make(12, "Loose");
    }
    static EditObject* Linked(EditObject* o, LayerRecord* layer)
    {
        o->SetLayer(layer);
        o->SetFlag(OBJ_FLAG_HAS_LAYER, true);
        return o;
    }
    std::vector<std::string> Layers() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < world->GetNumLayers(); ++i)
            names.emplace_back(world->GetLayer(i)->GetName());
        return names;
    }
    static bool InLayer(const ObjectClass* o, const LayerRecord* layer)
    {
        return o->GetLayer() == layer && ((o->GetFlags() & OBJ_FLAG_HAS_LAYER) != 0) == (layer != nullptr);
    }
    LayerRecord *walls = nullptr, *props = nullptr, *lights = nullptr;
    EditObject *a = nullptr, *b = nullptr, *c = nullptr, *loose = nullptr;
};

TEST_F(DeleteLayerTest, WithItsObjectsTheLayerComesBackWithMembersAndObjectsInOneStep)
{
    Select({loose});
    ASSERT_TRUE(DeleteLayer(*world, 1, true));
    EXPECT_EQ(Layers(), (std::vector<std::string>{"Walls", "Lights"}));
    EXPECT_FALSE(In(a) || In(b));
    EXPECT_TRUE(In(c) && In(loose));
    EXPECT_EQ(Selection().GetNumSelected(), 0) << "the deletion empties the selection";
    EXPECT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Delete Layer");

    UndoLast();
    EXPECT_EQ(Layers(), (std::vector<std::string>{"Walls", "Props", "Lights"}));
    EXPECT_EQ(world->GetLayer(1), props) << "the same record, at its index";
    EXPECT_TRUE(In(a) && In(b));
    EXPECT_TRUE(InLayer(a, props) && InLayer(b, props) && InLayer(c, walls) && InLayer(loose, nullptr));
    EXPECT_EQ(Selection().m_Objects, (std::vector<ObjectClass*>{a, b})) << "the restored objects are selected";
    EXPECT_EQ(a->m_undeletes, 1);

    RedoNext();
    EXPECT_EQ(world->GetLayerIndex(props), -1);
    EXPECT_FALSE(In(a) || In(b));
    EXPECT_EQ(a->m_deletes, 2);
    UndoLast();
    EXPECT_EQ(world->GetLayer(1), props);
    EXPECT_TRUE(InLayer(a, props) && In(a));

    // Deleted again and dropped by the history: the objects and the layer go with their record.
    bool gone = false;
    a->m_gone = &gone;
    RedoNext();
    ClearUndoHistory();
    EXPECT_TRUE(gone);
    EXPECT_EQ(world->GetNumLayers(), 2);
}

TEST_F(DeleteLayerTest, WithoutItsObjectsTheyStayUnlinkedUntilUndo)
{
    Select({loose});
    ASSERT_TRUE(DeleteLayer(*world, 1, false));
    EXPECT_EQ(Layers(), (std::vector<std::string>{"Walls", "Lights"}));
    EXPECT_TRUE(In(a) && In(b));
    EXPECT_TRUE(InLayer(a, nullptr) && InLayer(b, nullptr) && InLayer(c, walls));
    EXPECT_EQ(Selection().m_Objects, std::vector<ObjectClass*>{loose}) << "the selection is left alone";
    EXPECT_EQ(a->m_deletes, 0);

    UndoLast();
    EXPECT_EQ(world->GetLayer(1), props);
    EXPECT_TRUE(InLayer(a, props) && InLayer(b, props));
    RedoNext();
    EXPECT_TRUE(InLayer(a, nullptr) && In(a));

    // Out of range: nothing recorded.
    EXPECT_FALSE(DeleteLayer(*world, 2, false));
    EXPECT_FALSE(DeleteLayer(*world, -1, true));
    EXPECT_EQ(GetUndoCount(), 1);
}

TEST_F(DeleteLayerTest, ALayerWhoseNameWasTakenComesBackUnderAFreeName)
{
    ASSERT_TRUE(DeleteLayer(*world, 1, true));
    LayerRecord* newProps = world->AddLayer("Props");
    world->AddLayer("Props1");
    UndoLast();
    EXPECT_EQ(Layers(), (std::vector<std::string>{"Walls", "Props2", "Lights", "Props", "Props1"}));
    EXPECT_EQ(world->GetLayer(1), props);
    EXPECT_TRUE(InLayer(a, props) && InLayer(b, props));
    EXPECT_EQ(world->FindLayerByName("Props"), newProps);

    // Redo and undo again once the name is free: the layer keeps the name it had when deleted.
    RedoNext();
    EXPECT_EQ(world->GetLayerIndex(props), -1);
    world->TakeLayer(world->GetLayerIndex(newProps));
    UndoLast();
    EXPECT_STREQ(props->GetName(), "Props2");
}

TEST_F(DeleteLayerTest, WithoutUndoTheLayerAndItsObjectsGoAtOnce)
{
    Select({a});
    CloneSelection(*world);   // an older record pointing at an object of the layer
    ASSERT_EQ(GetUndoCount(), 1);
    bool gone = false;
    b->m_gone = &gone;
    world->SetUndoEnabled(false);
    ASSERT_TRUE(DeleteLayer(*world, 1, true));
    world->SetUndoEnabled(true);
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_TRUE(gone);
    EXPECT_EQ(Layers(), (std::vector<std::string>{"Walls", "Lights"}));
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_SOUND), 3);   // c, the loose one and the clone of a
}

} // namespace
} // namespace Zint::Test

// Keyed controllers: values at and between keys for each interpolation, the key interface, copies
// between interpolations, and the transform controllers of nodes.
#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/Scene.h"

#include <gtest/gtest.h>

using namespace Zint::Host;

namespace {

constexpr float kDeg = kPi / 180;

// q and -q are the same rotation, so only the size of the dot product counts. It is the cosine of
// half the angle between the two, so a tol of 1e-5 allows about half a degree.
void ExpectSameRotation(const Quat& a, const Quat& b, float tol = 1e-5f)
{
    EXPECT_NEAR(std::fabs(QuatDot(a, b)), 1.0f, tol) << a.x << " " << a.y << " " << a.z << " " << a.w;
}

}  // namespace

TEST(Controllers, KeyedValuesPassThroughTheirKeys)
{
    for (KeyInterp interp : {KeyInterp::Linear, KeyInterp::Bezier, KeyInterp::TCB}) {
        SCOPED_TRACE(int(interp));
        KeyController c(ValueKind::Position, interp);
        const Point3 values[3] = {{0, 0, 0}, {10, 0, 5}, {10, 10, 0}};
        // Set before there are keys, so this value is the constant that must come back at any
        // time, such as 12345.
        c.SetValue(0, Point3(1, 2, 3));
        ASSERT_EQ(c.NumKeys(), 0) << "a controller without keys keeps a constant";
        Point3 p;
        c.GetValue(12345, p);
        EXPECT_EQ(p, Point3(1, 2, 3));
        // Keys through the key interface.
        auto* keys = static_cast<IKeyControl*>(c.GetInterface(I_KEYCONTROL));
        // Stops the test here, as the pointer is used right below.
        ASSERT_NE(keys, nullptr);
        for (int i = 0; i < 3; ++i) {
            ITCBPoint3Key tk;
            IBezPoint3Key bk;
            ILinPoint3Key lk;
            // The key passed on has the type that belongs to the interpolation. The value is put
            // into all three objects, the time only into the chosen one.
            IKey* k = interp == KeyInterp::TCB ? static_cast<IKey*>(&tk) : interp == KeyInterp::Bezier ? static_cast<IKey*>(&bk) : &lk;
            k->time = i * 1600;
            tk.val = bk.val = lk.val = values[i];
            keys->AppendKey(k);
        }
        ASSERT_EQ(c.NumKeys(), 3);
        for (int i = 0; i < 3; ++i) {
            c.GetValue(i * 1600, p);
            EXPECT_NEAR((p - values[i]).Length(), 0, 1e-5f);
        }
        // Before the first key and after the last one (at 3200) the end values hold, compared
        // exactly since nothing is blended there.
        c.GetValue(-100, p);
        EXPECT_EQ(p, values[0]);
        c.GetValue(99999, p);
        EXPECT_EQ(p, values[2]);
        // Halfway between the first two keys, linear gives the mean of (0, 0, 0) and (10, 0, 5).
        // The curved kinds depend on their tangents, so x only has to have left 0.
        c.GetValue(800, p);
        if (interp == KeyInterp::Linear)
            EXPECT_NEAR((p - Point3(5, 0, 2.5f)).Length(), 0, 1e-5f);
        else
            EXPECT_GT(p.x, 0);
    }
}

TEST(Controllers, TcbRotationKeysAreRelativeToThePreviousKey)
{
    KeyController c(ValueKind::Rotation, KeyInterp::TCB);
    for (int i = 0; i < 3; ++i) {
        ITCBRotKey k;
        k.time = i * 160;
        // The stored turns are 10, 30 and 30 degrees, each on top of the one before, so the
        // absolute rotations are 10, 40 and 70.
        k.val = AngAxis({0, 0, 1}, i == 0 ? 10 * kDeg : 30 * kDeg);
        c.AppendKey(&k);
    }
    Quat q;
    c.GetValue(2 * 160, q);
    ExpectSameRotation(q, QFromAngAxis(70 * kDeg, {0, 0, 1}));
    c.GetValue(160, q);
    ExpectSameRotation(q, QFromAngAxis(40 * kDeg, {0, 0, 1}));
    // Between keys of a steady turn, about where a steady turn would be.
    c.GetValue(240, q);
    // Time 240 lies midway between the keys at 160 and 320, so a steady turn would be at (40 + 70)
    // / 2 = 55 degrees. The 2 degrees of tolerance leave room for the spline.
    EXPECT_NEAR(AngAxisFromQ(q).angle, 55 * kDeg, 2 * kDeg);

    // A linear copy holds the absolute rotations, and a TCB copy of that the relative ones again.
    KeyController linear(ValueKind::Rotation, KeyInterp::Linear);
    linear.Copy(&c);
    ILinRotKey lk;
    // Key 2 must hold the summed 70 degrees, not the 30 stored in the TCB key.
    linear.GetKey(2, &lk);
    ExpectSameRotation(lk.val, QFromAngAxis(70 * kDeg, {0, 0, 1}));
    KeyController back(ValueKind::Rotation, KeyInterp::TCB);
    back.Copy(&linear);
    ITCBRotKey tk;
    back.GetKey(1, &tk);
    // 40 - 10 = 30 degrees again. Angle and axis are both checked because -30 degrees about -z
    // would be the same rotation.
    EXPECT_NEAR(tk.val.angle, 30 * kDeg, 1e-4f);
    EXPECT_NEAR(tk.val.axis.z, 1, 1e-5f);
}

TEST(Controllers, NodeTransformsComposeWithTheParentAndTheObjectOffset)
{
    HostScene scene;
    INode* parent = scene.CreateNode("parent");
    INode* child = scene.CreateNode("child", parent);
    parent->GetTMController()->GetPositionController()->SetValue(0, Point3(10, 0, 0));
    // The quarter turn makes the order visible: without it the child would end up at (11, 0, 0)
    // instead of (10, -1, 0).
    parent->GetTMController()->GetRotationController()->SetValue(0, QFromAngAxis(kHalfPi, {0, 0, 1}));
    child->GetTMController()->GetPositionController()->SetValue(0, Point3(1, 0, 0));
    // The child's origin: (1, 0, 0) turned by the parent (to (0, -1, 0)), then moved by it.
    const Point3 origin = child->GetNodeTM(0).GetTrans();
    EXPECT_NEAR((origin - Point3(10, -1, 0)).Length(), 0, 1e-5f);
    child->SetObjOffsetPos({0, 0, 2});
    // The offset lies along z, which the parent's turn leaves alone, so it adds 2 to the child's
    // origin.
    EXPECT_NEAR((Point3(0, 0, 0) * child->GetObjectTM(0) - Point3(10, -1, 2)).Length(), 0, 1e-5f);
    // Setting the world transform back through the controllers gives the same world transform.
    Matrix3 world = RotateXMatrix(0.3f) * TransMatrix({4, 5, 6});
    // The child still has its turned and moved parent, so the values stored in its controllers
    // must make up for the parent to reach this world transform.
    child->SetNodeTM(0, world);
    const Matrix3 got = child->GetNodeTM(0);
    // Rows 0 to 2 are the axes, row 3 is the translation.
    for (int r = 0; r < 4; ++r)
        EXPECT_NEAR((got.m[r] - world.m[r]).Length(), 0, 1e-5f);
}

TEST(Controllers, TargetCamerasLookAtTheirTarget)
{
    HostScene scene;
    Interface ip(scene);
    INode* target = scene.CreateNode("target");
    INode* cam = scene.CreateNode("camera");
    cam->SetObjectRef(scene.Make<GenCamera>(true));
    cam->SetTMController(std::make_unique<LookAtControl>());
    cam->SetTarget(target);
    target->GetTMController()->GetPositionController()->SetValue(0, Point3(0, 10, 0));
    cam->GetTMController()->GetPositionController()->SetValue(0, Point3(0, 0, 0));
    EXPECT_TRUE(target->IsTarget());
    EXPECT_EQ(cam->GetTarget(), target);
    // The camera's -z axis points at the target.
    const Point3 view = -cam->GetNodeTM(0).GetRow(2);
    EXPECT_NEAR((view - Point3(0, 1, 0)).Length(), 0, 1e-5f);
    auto made = ip.CreateInstance(CTRL_POSITION_CLASS_ID, TCBINTERP_POSITION_CLASS_ID);
    // A known pair of super class and class gives a keyed controller; an unknown class gives null.
    EXPECT_NE(dynamic_cast<KeyController*>(made.get()), nullptr);
    EXPECT_EQ(ip.CreateInstance(CTRL_POSITION_CLASS_ID, Class_ID(1, 2)), nullptr);
}

/*
 * Keeps a tree of nodes linked by raw pointers and finds their transforms by walking up it: a
 * node's world transform is its controller's local value applied on its parent's world transform,
 * and the root gives the identity. Setting a world transform goes the other way, through the
 * parent's inverse into the controller. Parent and child links, and target and look-at links, are
 * changed in pairs.
 */
#include "Platform/modelhost/Node.h"

#include <algorithm>

namespace Zint::Host {

// ---- nodes -----------------------------------------------------------------------------------------

INode::INode() : m_tm(NewDefaultTMControl()) {}
INode::~INode() = default;

void INode::AttachChild(INode* child, bool keepTM)
{
    if (!child || child == this || child->m_root)
        return;
    for (INode* p = this; p; p = p->m_parent)
        if (p == child)
            return;  // a node never goes under its own child
    // Read before Detach, since the world transform depends on the old parent; SetNodeTM in turn
    // must run after m_parent is set, as it works against the new one.
    const Matrix3 world = child->GetNodeTM(0);
    child->Detach();
    child->m_parent = this;
    m_children.push_back(child);
    if (keepTM)
        child->SetNodeTM(0, world);
}

void INode::Detach()
{
    if (!m_parent)
        return;
    auto& siblings = m_parent->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    m_parent = nullptr;
}

void INode::SetTarget(INode* target)
{
    if (m_target)
        m_target->m_lookat = nullptr;
    m_target = target;
    if (target)
        target->m_lookat = this;
    if (auto* lookat = dynamic_cast<LookAtControl*>(m_tm.get()))
        lookat->SetTarget(target);
}

Matrix3 INode::GetParentTM(TimeValue t) const { return m_parent ? m_parent->GetNodeTM(t) : Matrix3(); }

Matrix3 INode::GetNodeTM(TimeValue t, Interval* valid) const
{
    if (valid)
        *valid = Interval::Forever();
    if (m_root)
        return Matrix3();
    Matrix3 tm = GetParentTM(t);
    if (m_tm)
        m_tm->GetValue(t, tm, CTRL_RELATIVE);
    return tm;
}

Matrix3 INode::GetObjOffsetTM() const
{
    Matrix3 r;
    m_offsetRot.MakeMatrix(r);
    Matrix3 m = ScaleValueMatrix(m_offsetScale) * r;
    m.SetTrans(m_offsetPos);
    return m;
}

Matrix3 INode::GetObjectTM(TimeValue t, Interval* valid) const { return GetObjOffsetTM() * GetNodeTM(t, valid); }

void INode::SetNodeTM(TimeValue t, const Matrix3& tm)
{
    if (!m_tm)
        return;
    // World is local * parent, so the parent's inverse leaves the local part: under a parent moved
    // 10 along x, a world x of 12 stores 2.
    const Matrix3 local = tm * GetParentTM(t).Inverse();
    AffineParts parts;
    decomp_affine(local, &parts);
    if (Control* c = m_tm->GetPositionController())
        c->SetValue(t, parts.t);
    if (Control* c = m_tm->GetRotationController())
        c->SetValue(t, parts.q);
    // f is the sign of the determinant, so a mirrored matrix keeps its mirroring in the scale.
    if (Control* c = m_tm->GetScaleController())
        c->SetValue(t, ScaleValue(parts.k * parts.f, parts.u));
}

void INode::SetTMController(std::unique_ptr<Control> c)
{
    if (!c)
        return;
    m_tm = std::move(c);
    if (auto* lookat = dynamic_cast<LookAtControl*>(m_tm.get()))
        lookat->SetTarget(m_target);
}

ObjectState INode::EvalWorldState(TimeValue t, bool) const
{
    if (!m_object)
        return ObjectState();
    // Eval passes this node to the modifiers it runs, so it has to be set first.
    if (auto* derived = dynamic_cast<IDerivedObject*>(m_object))
        derived->SetNode(const_cast<INode*>(this));
    return m_object->Eval(t);
}

}  // namespace Zint::Host

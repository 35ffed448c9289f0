// The base of everything the modelling host keeps in a scene (nodes, objects, modifiers, controllers,
// materials, maps, custom attributes) and of what plug-ins create through class descriptors: its class
// identity, its sub-animatables, interfaces asked by id, and the custom attributes it carries.
#pragma once

#include "Platform/modelhost/ClassIds.h"

#include <memory>
#include <string>
#include <vector>

namespace Zint::Host {

class ICustAttribContainer;

class Animatable {
public:
    Animatable();
    virtual ~Animatable();
    Animatable(const Animatable&) = delete;
    Animatable& operator=(const Animatable&) = delete;

    virtual Class_ID ClassID() const { return Class_ID(0, 0); }
    virtual SClass_ID SuperClassID() const { return 0; }
    virtual void GetClassName(std::string& name) const { name.clear(); }
    std::string ClassName() const
    {
        std::string n;
        GetClassName(n);
        return n;
    }

    // Sub-animatables (a transform controller's position, rotation and scale; a material's maps).
    virtual int NumSubs() const { return 0; }
    virtual Animatable* SubAnim(int i) const { return nullptr; }
    virtual std::string SubAnimName(int i) const { return {}; }

    // An interface of the object by its id (I_KEYCONTROL, I_SKIN, ...), or null.
    virtual void* GetInterface(uint32_t id) { return nullptr; }
    virtual void* GetInterface(const Interface_ID& id) { return nullptr; }

    // Custom attributes; the container exists once allocated.
    ICustAttribContainer* GetCustAttribContainer() const { return m_custAttribs.get(); }
    ICustAttribContainer* AllocCustAttribContainer();

    // Objects handed out by the host with a "converted copy or same object" rule are given back here.
    virtual void DeleteThis() { delete this; }

private:
    std::unique_ptr<ICustAttribContainer> m_custAttribs;
};

// Plug-in classes derive from these as the host's own classes do.
using ReferenceMaker = Animatable;
using ReferenceTarget = Animatable;

}  // namespace Zint::Host

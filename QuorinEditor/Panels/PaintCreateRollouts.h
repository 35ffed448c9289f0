// The create pages of the Objects tab's "Sounds" and "TagPoints" categories: a kind chosen in the list
// starts painting its editor model into the view; each click places one object of the kind, named
// after its kind ("SoundEmitter01", "PlayerSpawn01", ...), as one "Create" step.
#pragma once

#include "Panels/PlaceCreateRollouts.h"

#include "Kernel/FourCC.h"

#include <memory>

namespace Zint {

class ObjectClass;

// The common page: a table of kinds, each with its editor model and how an object of it is made.
class KindPaintRollout : public PaintCreateRollout {
public:
    struct Kind {
        const char* name;
        uint32_t code;
        const char* model;
        uint32_t objectKind;
    };

    void FillTypeList() override;

protected:
    KindPaintRollout(gui::RolloutContainer* container, const Kind* kinds, size_t count);
    const char* ModelOfKind(uint32_t value) const override;
    // Attaches the kind's object at the position (on the surface's rotation where the page aligns),
    // named after its kind.
    ObjectClass* CreateOfKind(uint32_t value, const Vector3& position) override;
    // The object of the kind, initialised (its editor model loaded); null after the kind's warning.
    virtual std::unique_ptr<ObjectClass> Create(const Kind& kind) = 0;
    virtual void OnPlaced(ObjectClass& object) { (void)object; }

private:
    const Kind* FindKind(uint32_t code) const;
    const Kind* m_Kinds;
    size_t m_Count;
};

class SoundCreateRollout : public KindPaintRollout {
public:
    static constexpr Kind kKinds[] = {{"SoundEmitter", MakeFourCC("SNDE"), "editor:EditorModels\\Sound.zmf", 0}};
    explicit SoundCreateRollout(gui::RolloutContainer* container);

protected:
    std::unique_ptr<ObjectClass> Create(const Kind& kind) override;
};

class TagPointCreateRollout : public KindPaintRollout {
public:
    static constexpr Kind kKinds[] = {
        {"Player Spawn", MakeFourCC("PSPN"), "editor:EditorModels\\TagPoint.zmf", 0},
        {"Helper", MakeFourCC("HLPR"), "editor:EditorModels\\Helper.zmf", 2},
        {"GeomHelper", MakeFourCC("GEOM"), "editor:EditorModels\\Helper.zmf", 3},
    };
    explicit TagPointCreateRollout(gui::RolloutContainer* container);
    // The cover generator's view goes off with the page.
    ~TagPointCreateRollout() override;

protected:
    std::unique_ptr<ObjectClass> Create(const Kind& kind) override;
    bool AlignsToSurface() const override { return true; }
    void OnPlaced(ObjectClass& object) override;
};

// The Objects tab's "Sounds" and "TagPoints" buttons make these pages.
void RegisterPaintCreatePages();

} // namespace Zint

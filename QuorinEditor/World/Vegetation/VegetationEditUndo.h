// The undo records of the vegetation tools: painting, deleting, moving, scaling and rotating
// instances, their brightness, the instance selection, and deleting a plant object or a category.
// Each record keeps the vegetation's generation number (its change counter, which a clear moves on)
// and refuses to act once it no longer matches, with a warning, so it never touches instances that
// were rebuilt. The records made often come from pools of fixed-size blocks; a pool that has handed
// out all the blocks it may make refuses the step with a warning instead of growing past them.
#pragma once

#include "Kernel/ItemArray.h"
#include "Undo/UndoInterface.h"
#include "World/Vegetation/Vegetation.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Zint {

using VegInstance = Vegetation::Instance;
using VegInstanceList = std::vector<VegInstance*>;

// The vegetation panel, told when records change instances or the object tree.
class IVegetationEditor {
public:
    virtual ~IVegetationEditor() = default;
    // Instances came or went: recount.
    virtual void OnVegetationInstancesChanged() = 0;
    // Objects or categories came or went: stop painting and fill the tree again.
    virtual void OnVegetationObjectsChanged() = 0;
};
void SetVegetationEditor(IVegetationEditor* editor);
IVegetationEditor* GetVegetationEditor();

// The instance selection of the vegetation view control, which its select records act on.
class IVegetationSelection {
public:
    virtual ~IVegetationSelection() = default;
    virtual VegInstanceList& GetInstanceSelection() = 0;
    // A number of its own: a record made for an earlier control with the same address is refused.
    virtual uint32_t GetSelectionId() const = 0;
    virtual void OnInstanceSelectionChanged() = 0;
};
// The selection the document's selection commands go to, when it is a vegetation selection; the
// editor installs the query.
using ActiveVegetationSelectionQuery = std::function<IVegetationSelection*()>;
void SetActiveVegetationSelectionQuery(ActiveVegetationSelectionQuery query);
IVegetationSelection* GetActiveVegetationSelection();

// New bounds, tree cells and shadow box after a change of the instance's matrix.
void RepositionVegetationInstance(Vegetation& vegetation, Vegetation::Instance& instance);

// The most blocks each record pool makes; at that many blocks with none free a step is refused.
inline constexpr int kVegetationUndoMaxBlocks = 64;

// The common part: the generation and the vegetation it was made for.
class VegetationRecord : public IUndoInterface {
public:
    // Stamps the current generation.
    void Stamp();

    uint32_t m_Generation = 0;

protected:
    // The World's vegetation when the generation still matches; else null, with a warning when
    // `report` is set.
    Vegetation* Target(bool report);
};

class VegetationPaintUndo final : public VegetationRecord {
public:
    const char* GetName() override { return "Paint Vegetation"; }
    void Undo() override;
    void Redo() override;
    void Release() override;

    VegetationObject* m_Object = nullptr;
    VegInstanceList m_Instances;
    bool m_Removed = false;
};

class VegetationDeleteUndo final : public VegetationRecord {
public:
    const char* GetName() override { return "Delete Vegetation"; }
    void Undo() override;
    void Redo() override;
    void Release() override;

    bool m_Removed = false;
    VegInstanceList m_Instances;            // when more than one was deleted
    VegInstance* m_Instance = nullptr;      // when exactly one was

private:
    template <class F> void ForEach(F&& f);
};

class VegetationBrightnessUndo final : public VegetationRecord {
public:
    struct Entry {
        VegInstance* instance;
        uint16_t oldValue;
        uint16_t newValue;
    };
    const char* GetName() override { return "Change Brightness"; }
    void Undo() override { Apply(false); }
    void Redo() override { Apply(true); }
    void Release() override;

    void CollectSelected(const VegInstanceList& selection);
    void CollectObject(const Vegetation& vegetation, const VegetationObject* object);
    void CollectCategory(const Vegetation& vegetation, const VegetationCategory* category);
    void AddBrightness(float value);
    void SetBrightness(float value);
    void StoreNewValues();

    std::vector<Entry> m_Entries;

private:
    void Apply(bool redo);
};

class VegetationTransformUndo final : public VegetationRecord {
public:
    struct Entry {
        VegInstance* instance = nullptr;
        Matrix oldMatrix, newMatrix;   // a scale record keeps the scale in element [3][3]
    };
    const char* GetName() override;
    void Undo() override { Apply(false); }
    void Redo() override { Apply(true); }
    void Release() override;

    void Capture(const VegInstanceList& selection);
    void CaptureNew();

    std::vector<Entry> m_Entries;
    int m_Type = 0;   // 1 move, 2 scale, 3 rotate

private:
    void Apply(bool redo);
};

class VegetationSelectUndo final : public VegetationRecord {
public:
    enum Type : int { kSet = 0, kAdd = 1, kRemove = 2, kClear = 3 };
    const char* GetName() override { return "Select Vegetation"; }
    bool IsEdit() override { return false; }
    void Undo() override { Apply(false); }
    void Redo() override { Apply(true); }
    void Release() override;
    // The control is still the active selection, with the id the record was made for.
    bool IsForActiveControl() const;

    int m_Type = kSet;
    VegInstanceList m_PrevSelection;
    VegInstanceList m_Instances;           // when more than one is involved
    VegInstance* m_Instance = nullptr;     // when exactly one is
    IVegetationSelection* m_Control = nullptr;
    uint32_t m_ControlId = 0;
    int m_Index = -1;                      // the single removal's index
    std::vector<int> m_Indices;            // the removals' indices

private:
    void Apply(bool redo);
};

// A part of the vegetation (a plant object or a category) taken out with its instances: undo puts
// both back at their places, redo takes them out again. While deleted the record owns them: dropped,
// it destroys the part and gives the instances back to the pool of the vegetation they came from.
class VegetationDeleteGroup : public VegetationRecord {
public:
    ~VegetationDeleteGroup() override;
    void Undo() override;
    void Redo() override;

    VegInstanceList m_Instances;
    int m_Index = -1;
    bool m_Deleted = false;

protected:
    // Takes the instances and the part out (the part's index kept).
    void TakeOut(Vegetation& vegetation, VegInstanceList instances);
    // The part out of its list, or back in at m_Index.
    virtual void Detach(Vegetation& vegetation) = 0;
    virtual void Attach(Vegetation& vegetation) = 0;
};

// Made by the panel, which deletes through it.
class VegetationDeleteObject final : public VegetationDeleteGroup {
public:
    const char* GetName() override { return "Delete Vegetation Object"; }
    void Delete(Vegetation& vegetation, VegetationObject* object);

    std::unique_ptr<VegetationObject> m_Held;   // while deleted
    VegetationObject* m_Object = nullptr;
    VegetationCategory* m_Category = nullptr;

private:
    void Detach(Vegetation& vegetation) override;
    void Attach(Vegetation& vegetation) override;
};

class VegetationDeleteCategory final : public VegetationDeleteGroup {
public:
    const char* GetName() override { return "Delete Vegetation Category"; }
    void Delete(Vegetation& vegetation, VegetationCategory* category);

    std::unique_ptr<VegetationCategory> m_Held;
    VegetationCategory* m_Category = nullptr;

private:
    void Detach(Vegetation& vegetation) override;
    void Attach(Vegetation& vegetation) override;
};

// Records from their pools, stamped with the current generation and emptied; null (with a warning)
// when the pool is full.
VegetationPaintUndo* NewVegetationPaintUndo(VegetationObject* object);
VegetationDeleteUndo* NewVegetationDeleteUndo();
VegetationBrightnessUndo* NewVegetationBrightnessUndo();
VegetationTransformUndo* NewVegetationTransformUndo(int type);
VegetationSelectUndo* NewVegetationSelectUndo(IVegetationSelection* control, int type);

// Free records of each pool and the blocks it made, for checks: paint, delete, brightness,
// transform, select.
struct VegetationUndoPoolState {
    int unused;
    int blocks;
};
VegetationUndoPoolState GetVegetationUndoPoolState(int pool);

} // namespace Zint

// "Copy Transforms": the user picks one object in the view and every selected object takes its
// position, scale and rotation, in one undoable step.
#pragma once

#include "Editing/ViewportControllers.h"

#include "Undo/UndoInterface.h"
#include "World/MessageBus.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <memory>
#include <vector>

namespace Zint {

class ObjectClass;

class CopyTransformsUndo : public IUndoInterface {
public:
    struct Entry {
        Vector3 position, scale;
        Quaternion rotation;
        ObjectClass* object = nullptr;
    };
    // A record from the process-wide pool.
    static CopyTransformsUndo* Take();
    static int GetPoolFree();

    const char* GetName() override { return "Copy Transforms"; }
    void Undo() override;
    void Redo() override;
    void Release() override;

    Vector3 m_NewPosition, m_NewScale;
    Quaternion m_NewRotation;
    Vector3 m_OldPosition, m_OldScale;
    Quaternion m_OldRotation;
    ObjectClass* m_Single = nullptr;
    std::vector<Entry> Objects;
};

class CopyTransformsUtil : public IMessageClient {
public:
    // Starts picking with a pick controller (filter -1).
    CopyTransformsUtil();
    ~CopyTransformsUtil() override;
    CopyTransformsUtil(const CopyTransformsUtil&) = delete;
    CopyTransformsUtil& operator=(const CopyTransformsUtil&) = delete;

    // The command: starts a utility when at least one object is selected. The utility ends itself
    // when picking ends; starting another ends the running one.
    static void Start();
    static CopyTransformsUtil* GetRunning();

    void OnMessage(void* sender, uint32_t message, uint32_t a, uint32_t b) override;
    ViewPickControl* GetPickControl() const { return m_Pick.get(); }

    // Gives every selected object the source's transform (one undo record). Nothing without a
    // selection or a source.
    static void CopyTransforms(ObjectClass* source);

private:
    std::unique_ptr<ViewPickControl> m_Pick;
};

} // namespace Zint

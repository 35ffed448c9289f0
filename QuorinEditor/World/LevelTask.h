// A long task over level objects: the progress it runs under and the objects it works on.
//
// A task's progress calls let the editor run (Kernel/TaskProgress.h), so the user may delete an
// object the task is about to reach, or is working on, or undo the making of one. Every task keeps
// the objects it walks here, each through an ObjectRef: an object deleted meanwhile reads as null
// from then on, and the task passes over it. After each SetStatusText, SetProgress or PumpMessages,
// take the objects from here again; a raw pointer kept across those calls may name an object that
// has left the level.
#pragma once

#include "World/ObjectRef.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace Zint {

class ObjectClass;
class TaskProgress;

class LevelTask {
public:
    // Opens the editor's progress window (OpenTaskProgress) for the task.
    LevelTask();
    // Runs under a progress the caller owns; null: no progress, and nothing runs meanwhile.
    explicit LevelTask(TaskProgress* progress);
    ~LevelTask();
    LevelTask(const LevelTask&) = delete;
    LevelTask& operator=(const LevelTask&) = delete;

    TaskProgress* Progress() const { return m_Progress; }
    bool IsStopped() const;

    // Holds the object (null is held as an empty place); returns its index.
    size_t Hold(ObjectClass* object);
    template <class T> void HoldAll(const std::vector<T*>& objects)
    {
        for (T* object : objects)
            Hold(object);
    }
    size_t GetNumObjects() const { return m_Objects.size(); }
    // The object while it is in the level, else null.
    ObjectClass* GetObject(size_t index) const;
    template <class T> T* Get(size_t index) const { return dynamic_cast<T*>(GetObject(index)); }

private:
    std::unique_ptr<TaskProgress> m_Own;
    TaskProgress* m_Progress = nullptr;
    std::vector<ObjectRef> m_Objects;
};

} // namespace Zint

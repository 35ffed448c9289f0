/*
 * Holds a task's progress, owned or borrowed, and its objects; places are only appended, so an
 * index from Hold stays valid even after its object reads as null.
 */
#include "World/LevelTask.h"

#include "Kernel/TaskProgress.h"

namespace Zint {

// m_Own must stay declared before m_Progress, which is initialized from it.
LevelTask::LevelTask() : m_Own(OpenTaskProgress()), m_Progress(m_Own.get()) {}

LevelTask::LevelTask(TaskProgress* progress) : m_Progress(progress) {}

LevelTask::~LevelTask() = default;

bool LevelTask::IsStopped() const { return m_Progress && m_Progress->IsStopped(); }

size_t LevelTask::Hold(ObjectClass* object)
{
    m_Objects.emplace_back(object);
    return m_Objects.size() - 1;
}

ObjectClass* LevelTask::GetObject(size_t index) const
{
    return index < m_Objects.size() ? m_Objects[index].GetPtr() : nullptr;
}

} // namespace Zint

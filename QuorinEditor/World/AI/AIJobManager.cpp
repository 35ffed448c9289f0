/*
 * Turns the "Job" blocks of a script file into a list of named parameter templates and looks them
 * up by name or index. Load parses the file and hands its root to LoadFromBlock, which rebuilds
 * the list that FindJob and GetJobName read. One instance at a time is reached through the static
 * pointer that the constructor sets and the destructor clears.
 */
#include "World/AI/AIJobManager.h"

#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "Kernel/VScript.h"

namespace Zint {

AIJobManager* AIJobManager::m_Sg = nullptr;

AIJobManager::AIJobManager()
{
    ZINT_ASSERT_TEXT(m_Sg == nullptr, "m_Sg==NULL");
    m_Sg = this;
}

AIJobManager::~AIJobManager()
{
    ZINT_ASSERT_TEXT(m_Sg != nullptr, "m_Sg!=NULL");
    if (m_Sg == this)
        m_Sg = nullptr;
}

bool AIJobManager::Load(const char* path)
{
    VScript document;
    if (!path || !document.Load(path))
        return false;
    return LoadFromBlock(document);
}

bool AIJobManager::LoadFromBlock(const VScriptBlock& root)
{
    m_Jobs.clear();
    m_NumJobs = 0;
    int count = 0;
    // Counted first so that the list is reserved once and a root without jobs ends early, with the
    // old list already gone.
    for (int b = 0; b < root.GetNumBlocks(); ++b)
        if (StringEqualsNoCase(root.GetBlockAt(b)->GetName(), "Job"))
            ++count;
    if (count == 0)
        return false;
    m_Jobs.reserve(size_t(count));
    for (int b = 0; b < root.GetNumBlocks(); ++b) {
        const VScriptBlock* block = root.GetBlockAt(b);
        if (!StringEqualsNoCase(block->GetName(), "Job"))
            continue;
        AIJobTemplate job;
        job.name = block->GetId();
        job.manager = std::make_unique<ITemplateManager>();
        job.manager->Load(*block);
        m_Jobs.push_back(std::move(job));
    }
    m_NumJobs = count;
    return true;
}

ITemplateManager* AIJobManager::FindJob(const char* name) const
{
    for (const AIJobTemplate& job : m_Jobs)
        if (StringEqualsNoCase(job.name.GetText(), name ? name : ""))
            return job.manager.get();
    return nullptr;
}

const char* AIJobManager::GetJobName(int i) const
{
    if (!ZINT_CHECK_TEXT(i >= 0 && i < m_NumJobs, "i >= 0 && i < m_NumJobs"))
        return "";
    return m_Jobs[size_t(i)].name.GetText();
}

} // namespace Zint

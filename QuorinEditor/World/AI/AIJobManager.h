// The AI job templates of the game: named parameter declarations from which actors' job parameters
// are made. The application owns the one manager and loads "Scripts\AIJob.zintvs" at start-up.
#pragma once

#include "Kernel/String.h"
#include "World/Objects/TemplateParams.h"

#include <memory>
#include <vector>

namespace Zint {

class VScriptBlock;

struct AIJobTemplate {
    String name;
    std::unique_ptr<ITemplateManager> manager;
};

class AIJobManager {
public:
    AIJobManager();
    ~AIJobManager();
    AIJobManager(const AIJobManager&) = delete;
    AIJobManager& operator=(const AIJobManager&) = delete;

    static AIJobManager* Get() { return m_Sg; }

    // False when the file does not load (the current templates stay) or holds no "Job" block.
    bool Load(const char* path);
    // Replaces every template by the root's "Job" blocks, in file order; false when there are none.
    bool LoadFromBlock(const VScriptBlock& root);

    // The first job of that name (case ignored); valid until the next load.
    ITemplateManager* FindJob(const char* name) const;
    const char* GetJobName(int i) const;
    int GetNumJobs() const { return m_NumJobs; }

private:
    static AIJobManager* m_Sg;
    std::vector<AIJobTemplate> m_Jobs;
    int m_NumJobs = 0;
};

} // namespace Zint

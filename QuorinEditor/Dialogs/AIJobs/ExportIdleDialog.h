// "Cascade job manager" (dialog 287): one actor's idle jobs, edited as a working copy and written to
// the level's jobs file by "Update database". "Set default" gives the actor the chosen job at once.
#pragma once

#include "Platform/ui/Dialog.h"
#include "World/AI/IdleJobs.h"

#include <functional>
#include <string>

namespace Zint {

class ActorObject;

// Chooses a job template and edits its parameters (the AI job selection dialog); the names and the
// set are the preset on entry and the choice on return.
using AIJobSelector = std::function<void(std::string& jobName, TemplateParams& params)>;
void SetAIJobSelector(AIJobSelector selector);

class CExportIdleDialog : public gui::Dialog {
public:
    enum : uint32_t {
        kJobs = 1021, kJobName = 1018, kEditJob = 1133, kNewJob = 1134, kSetDefault = 1135,
        kChangeId = 1136, kRemoveJob = 1137, kLuaExport = 1138, kUpdate = 1,
    };

    explicit CExportIdleDialog(gui::Window* parent);

    bool OnInitDialog() override;
    // "Update database": stores the jobs; the dialog stays open on an error.
    void OnOK() override;

    const IdleJobList& GetJobs() const { return m_Jobs; }
    ActorObject* GetActor() const { return m_CurrentActor; }
    // The script text of a job's parameters, lines ended by CR LF.
    static std::string LuaExportText(const IdleJob& job);

    void OnEditJob();
    void OnNewJob();
    void OnSetDefault();
    void OnChangeId();
    void OnRemoveJob();
    void OnLuaExport();

private:
    bool StoreJobs(std::string& error);
    // Refills the list and the buttons; -1 selects the first default job.
    void ShowJobs(int select = -1);
    int Selected() const;
    bool IsDefault(int i) const;
    bool UsableId() const;
    void Enable(uint32_t id, bool on);
    void ShowError(const std::string& text);

    ActorObject* m_CurrentActor = nullptr;
    IdleJobList m_Jobs;
};

// Menu command 32944: the dialog over the selected actor, modal.
void RunCascadeJobManager();

} // namespace Zint

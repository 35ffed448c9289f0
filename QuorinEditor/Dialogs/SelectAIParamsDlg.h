// The pickers of an AI anchor type or an AI job with its parameters: "Select Anchor Action:" (dialog
// 270) and "Select AI Job:" (dialog 252), each a sorted list and, for the chosen entry, the job
// parameters page (dialog 253) editing the dialog's own parameter set. After OK the caller reads the
// choice; Cancel leaves the caller's values alone.
#pragma once

#include "Platform/ui/Dialog.h"
#include "Platform/ui/PropertyGrid.h"
#include "World/Objects/TemplateParams.h"

#include <memory>
#include <string>

namespace Zint {

// A borderless child page: a property grid over a parameter set, laid out by its declaration; edits
// change the set in place. The caller owns both.
class JobParamsDlg : public gui::Dialog {
public:
    static constexpr uint32_t kGridId = 10000;

    JobParamsDlg(const ITemplateManager* manager, TemplateParams* params, gui::Window* parent);
    ~JobParamsDlg() override;
    bool OnInitDialog() override;
    CPropertyCtrl& GetPropertyCtrl() { return m_Grid; }

private:
    const ITemplateManager* m_Manager;
    TemplateParams* m_Params;
    CPropertyCtrl m_Grid;
};

// What a picker hands back of its set: the values, the signature and the declaration's name (not the
// page's change callback).
void CopyChosenParams(const TemplateParams& from, TemplateParams& to);

class SelectAIAnchorDlg : public gui::Dialog {
public:
    enum : uint32_t { kList = 1030, kDescription = 1170, kPlaceholder = 1196 };

    explicit SelectAIAnchorDlg(gui::Window* parent);
    ~SelectAIAnchorDlg() override;

    void SetCurrent(uint32_t anchorId, const TemplateParams& params);
    uint32_t GetAnchorId() const { return m_AnchorId; }
    const TemplateParams& GetParams() const { return m_Params; }
    // The parameter page now shown, or null.
    JobParamsDlg* GetPanel() const { return m_Panel.get(); }

    bool OnInitDialog() override;
    void OnSelChangeList();

private:
    void ShowParams(const ITemplateManager* declaration);

    uint32_t m_AnchorId = 0;
    TemplateParams m_Params;
    std::unique_ptr<JobParamsDlg> m_Panel;
};

class SelectAIJobDlg : public gui::Dialog {
public:
    enum : uint32_t { kList = 1030 };

    explicit SelectAIJobDlg(gui::Window* parent);
    ~SelectAIJobDlg() override;

    void SetCurrent(const std::string& jobName, const TemplateParams& params);
    const std::string& GetJobName() const { return m_JobName; }
    const TemplateParams& GetParams() const { return m_Params; }
    JobParamsDlg* GetPanel() const { return m_Panel.get(); }

    bool OnInitDialog() override;
    void OnSelChangeList();

private:
    void ShowParams(const ITemplateManager* declaration);

    std::string m_JobName;
    TemplateParams m_Params;
    std::unique_ptr<JobParamsDlg> m_Panel;
};

// Makes the pickers the "..." buttons of the cascade job manager, of an actor's "Job" row and of an
// anchor's "Action" row.
void InstallAISelectDialogs();

} // namespace Zint

#pragma once
// The prompter of the window front end: message boxes, file and folder dialogs, popup menus and the
// rubber band as the toolkit's own, each returning the model's answer.
#include "Platform/ui/Prompt.h"

#include <QStringList>

class QWidget;

#include <string_view>

namespace Zint::gui::qt {

class Mirror;

// A filter of the model ("Text (*.txt)|*.txt;*.log|All (*.*)|*.*||") as the toolkit's name filters,
// one entry per pair: "Text (*.txt *.log)".
QStringList NameFiltersOf(std::string_view filter);

class QtPrompter : public IPrompter {
public:
    explicit QtPrompter(Mirror& mirror) : m_mirror(mirror) {}
    int MessageBox(const MessageBoxRequest& request) override;
    bool FileDialog(FileDialogRequest& request) override;
    bool PickFolder(FolderRequest& request) override;
    uint32_t TrackPopupMenu(const PopupRequest& request) override;
    bool TrackRubberBand(RubberBandRequest& request) override;
    bool ChooseColor(ColorRequest& request) override;
    void DialogShown(Dialog& dialog) override;
    void Beep(unsigned type) override;

private:
    QWidget* OwnerWidget(Window* owner) const;
    Mirror& m_mirror;
};

} // namespace Zint::gui::qt

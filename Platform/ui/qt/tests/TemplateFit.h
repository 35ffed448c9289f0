#pragma once
// Whether the window shows the texts of a dialog template's controls whole: each template made into
// a dialog over the window front end, and each label's, button's and group box's text measured with
// the font its widget has against the room its box leaves for text.
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Styles.h"
#include "Platform/ui/qt/Mirror.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>

#include <functional>
#include <string>
#include <vector>

namespace Zint::gui::qt::testing {

// "template 205, control 1007 "Cat": 25 px of text in 19" for every text shown cut; `settle` runs
// the toolkit and the model until both are quiet.
inline std::vector<std::string> CutTextsOfTemplate(Mirror& mirror, uint32_t id, const std::function<void()>& settle) {
    std::vector<std::string> cut;
    const DialogTemplate* t = FindDialogTemplate(id);
    if (!t) return {"template " + std::to_string(id) + " is not registered"};
    // A page template is a child: a top-level host holds it.
    Window host;
    Dialog dialog;
    const bool child = (t->style & WS_CHILD) != 0;
    if (child && !host.Create("ZintFitHost", "", WS_POPUP | WS_VISIBLE, Rect::FromSize(0, 0, 900, 900), nullptr, 0))
        return {"template " + std::to_string(id) + ": no host window"};
    if (!dialog.Create(id, child ? &host : nullptr)) return {"template " + std::to_string(id) + " does not make a dialog"};
    dialog.ShowWindow(SW_SHOW);
    mirror.AddRoot(child ? host : static_cast<Window&>(dialog));
    settle();
    for (Window* control : dialog.GetChildren()) {
        QWidget* w = mirror.WidgetOf(*control);
        if (!w || !(control->GetStyle() & WS_VISIBLE)) continue;
        const QString text = ShownText(*w);
        if (text.isEmpty()) continue;
        const QFontMetrics metrics(w->font());
        int need = metrics.horizontalAdvance(text), room = w->width() - TextChrome(*w);
        if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap()) {
            // Wrapped words: the lines must fit the box's height.
            need = metrics.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, text).height();
            room = w->height() + 1;
        }
        if (need > room)
            cut.push_back("template " + std::to_string(id) + ", control " + std::to_string(control->GetDlgCtrlID()) + " \"" +
                          text.toStdString() + "\": " + std::to_string(need) + " px of text in " + std::to_string(room));
    }
    dialog.DestroyWindow();
    if (child) host.DestroyWindow();
    settle();
    return cut;
}

} // namespace Zint::gui::qt::testing

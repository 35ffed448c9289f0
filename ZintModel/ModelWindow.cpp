/*
 * Ties the UI layer's windows to the Qt front end when ZINT_HAVE_QT_WINDOW is defined; otherwise
 * the same class does nothing and no window is offered. The front end stays installed for the life
 * of a ModelWindow, and each waiting method hands it a root window, then runs a modal loop until
 * that window is gone.
 */
#include "ZintModel/ModelWindow.h"

#include "ZintModel/ExportLog.h"

#include "Platform/ui/EventLoop.h"
#include "Platform/ui/Window.h"

#if defined(ZINT_HAVE_QT_WINDOW)
#include "Platform/ui/qt/QtFrontEnd.h"
#endif

namespace Zint::ZintModel {

#if defined(ZINT_HAVE_QT_WINDOW)

bool ModelWantsWindow(std::string* why) { return gui::qt::WindowPossible(why); }

struct ModelWindow::Impl {
    Impl(int& argc, char** argv) : frontEnd(argc, argv) {}
    gui::qt::FrontEnd frontEnd;
};

ModelWindow::ModelWindow(int& argc, char** argv) : m_impl(std::make_unique<Impl>(argc, argv))
{
    m_impl->frontEnd.Install();
}

ModelWindow::~ModelWindow()
{
    m_impl->frontEnd.Sync();
    m_impl->frontEnd.Uninstall();
}

void ModelWindow::WaitForErrorList()
{
    ErrorListDialog* list = GetErrorListDialog();
    if (!list)
        return;
    m_impl->frontEnd.AddRoot(*list);
    // Looks the list up again on each test, so a closed dialog is not touched through the old
    // pointer.
    gui::EventLoop::Get().RunModal([] { return GetErrorListDialog() == nullptr; });
}

void ModelWindow::Run(gui::Window& window)
{
    m_impl->frontEnd.AddRoot(window);
    gui::EventLoop::Get().RunModal([&window] { return !window.IsWindow(); });
}

#else

bool ModelWantsWindow(std::string* why)
{
    if (why)
        why->clear();
    return false;
}

struct ModelWindow::Impl {};
ModelWindow::ModelWindow(int&, char**) {}
ModelWindow::~ModelWindow() = default;
void ModelWindow::WaitForErrorList() {}
void ModelWindow::Run(gui::Window&) {}

#endif

}  // namespace Zint::ZintModel

#pragma once
// The window front end under the toolkit's offscreen platform: one application for the whole test
// program, installed over the headless UI fixture for each test.
#include "Platform/ui/EventLoop.h"
#include "Platform/ui/qt/Mirror.h"
#include "Platform/ui/qt/QtFrontEnd.h"
#include "Platform/ui/testing/UiTest.h"

#include <QApplication>

#include <cstdlib>
#include <memory>

namespace Zint::gui::qt::testing {

inline std::unique_ptr<FrontEnd>& SharedFrontEnd() {
    static std::unique_ptr<FrontEnd> frontEnd;
    return frontEnd;
}

// Closes the application after the last test.
class QtEnvironment : public ::testing::Environment {
public:
    void TearDown() override { SharedFrontEnd().reset(); }
};

class QtUiTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        if (!SharedFrontEnd()) {
            static int argc = 1;
            static char name[] = "platform_ui_qt_tests";
            static char* argv[] = {name, nullptr};
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::testing::AddGlobalTestEnvironment(new QtEnvironment);
            SharedFrontEnd() = std::make_unique<FrontEnd>(argc, argv);
        }
        Front().Install();
    }
    void TearDown() override {
        Front().Sync(); // the test's windows have gone: their widgets go too
        Front().Uninstall();
        UiTest::TearDown();
    }
    FrontEnd& Front() { return *SharedFrontEnd(); }
    Mirror& Widgets() { return Front().GetMirror(); }

    // Runs toolkit events, the user's queued actions and the model's loop until all are quiet.
    void Settle() {
        for (int round = 0; round < 50; ++round) {
            QCoreApplication::processEvents();
            const bool ran = Widgets().RunQueued();
            EventLoop::Get().RunUntilIdle();
            Widgets().Sync();
            QCoreApplication::processEvents();
            if (!ran && !Widgets().HasQueued() && !EventLoop::Get().HasWork()) return;
        }
    }
    template <class T> T* WidgetAs(const Window& w) { return dynamic_cast<T*>(Widgets().WidgetOf(w)); }
};

} // namespace Zint::gui::qt::testing

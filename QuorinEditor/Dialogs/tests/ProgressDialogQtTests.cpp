// The progress window in the toolkit's window (offscreen platform): a modeless window over a main
// window that stays enabled, whose buttons reach the task while it runs.
#include "Dialogs/LightmapRenderProgressDlg.h"

#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/qt/tests/QtTestFixture.h"
#include "Shell/EditorResources.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <thread>

namespace Zint {
namespace {

using Dlg = LightmapRenderProgressDlg;
using QtProgressTest = gui::qt::testing::QtUiTest;

TEST_F(QtProgressTest, ModelessWindowOverAnEnabledMainWindowTakesPauseResumeAndStop)
{
    ASSERT_TRUE(LoadEditorResources());
    gui::FrameWnd frame;
    ASSERT_TRUE(frame.Create("Frame", "Editor", WS_OVERLAPPEDWINDOW | WS_VISIBLE, gui::Rect::FromSize(0, 0, 800, 600), nullptr, 0));
    gui::Dialog::SetDefaultOwner(&frame);
    Front().AddRoot(frame);
    {
        Dlg d;
        Front().Sync();
        auto* window = WidgetAs<QMainWindow>(frame);
        auto* box = WidgetAs<QDialog>(d);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowModality(), Qt::NonModal);
        EXPECT_TRUE(window->isEnabled());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        auto* pause = WidgetAs<QPushButton>(*d.GetDlgItem(Dlg::kPauseId));
        auto* stop = WidgetAs<QPushButton>(*d.GetDlgItem(Dlg::kStopId));
        ASSERT_NE(pause, nullptr);
        ASSERT_NE(stop, nullptr);

        // The user pauses through the window; while held, the window shows Resume and the main
        // window stays enabled; Resume lets the task go on; Stop asks and ends it.
        int steps = 0, stepsWhenResumed = -1;
        bool sawResume = false, mainEnabled = false;
        // The check is timed from the pause, and reads the widgets once they show the model, so a slow
        // machine that runs both timers in one pump still sees the held state.
        QTimer::singleShot(0, [&] {
            pause->click();
            QTimer::singleShot(200, [&] {
                Front().Sync();
                sawResume = pause->text() == "Resume";
                mainEnabled = window->isEnabled();
                stepsWhenResumed = steps;
                pause->click();
            });
        });
        while (!d.m_Stopped && steps < 400) {
            ++steps;
            d.SetProgress(float(steps) / 4.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (steps == 150) {
                QTimer::singleShot(0, [&] {
                    QTimer::singleShot(0, [] {
                        if (auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                            question->button(QMessageBox::Yes)->click();
                    });
                    stop->click();
                });
            }
        }
        EXPECT_TRUE(sawResume);
        EXPECT_TRUE(mainEnabled);
        EXPECT_GT(stepsWhenResumed, 0);
        EXPECT_LT(stepsWhenResumed, 150);
        EXPECT_TRUE(d.m_Stopped);
        EXPECT_LT(steps, 400);
        Front().Sync();
        EXPECT_FALSE(stop->isEnabled());
        EXPECT_EQ(WidgetAs<QWidget>(*d.GetDlgItem(Dlg::kStatusId))->property("text").toString().toStdString(), "Stopping...");
    }
    frame.DestroyWindow();
}

} // namespace
} // namespace Zint

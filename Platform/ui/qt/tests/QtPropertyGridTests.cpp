// The property grid as a two-column table: rows follow the model, and the user's edits and clicks
// reach it.
#include "Platform/ui/PropertyGrid.h"
#include "Platform/ui/Styles.h"
#include "Platform/ui/qt/tests/QtTestFixture.h"

#include <QTableWidget>

namespace Zint::gui::qt::testing {
namespace {

using QtPropertyGridTest = QtUiTest;

TEST_F(QtPropertyGridTest, RowsMirrorTheModelAndEditsComeBack)
{
    Window top;
    ASSERT_TRUE(top.Create("Host", "Grid", WS_VISIBLE | WS_OVERLAPPEDWINDOW, Rect::FromSize(0, 0, 300, 300), nullptr, 0));
    CPropertyCtrl ctrl;
    int changes = 0;
    ctrl.SetChangeCallback([&](CPropertyCtrl&, DeclProperty&) { ++changes; });
    ctrl.AddCategory(nullptr);
    ctrl.AddBool("Path", false, 1);
    ctrl.AddCategory("WP Gen");
    ctrl.AddFloat("WpRadius", 1.0f, 4, 0, 100, 0.001f);
    ctrl.AddCategory("Closed", false);
    ctrl.AddInt("Hidden", 3, 5, 0, 10);
    ASSERT_TRUE(ctrl.Create(Rect::FromSize(0, 0, 250, 200), &top, 10000, WS_VISIBLE));
    ASSERT_TRUE(ctrl.Populate());
    Front().AddRoot(top);
    Front().Sync();

    auto* table = WidgetAs<QTableWidget>(ctrl.GetGridCtrl());
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 5);
    EXPECT_EQ(table->item(2, 0)->text().trimmed().toStdString(), "WpRadius");
    EXPECT_EQ(table->item(2, 1)->text().toStdString(), "1");
    EXPECT_TRUE(table->isRowHidden(4));
    EXPECT_FALSE(table->item(0, 1)->flags() & Qt::ItemIsEditable);   // a check box toggles by click

    table->item(2, 1)->setText("250");   // above the maximum: the model writes the bound back
    Settle();
    EXPECT_EQ(ctrl.FindProperty(4, 1)->floatValue[0], 100.0f);
    EXPECT_EQ(table->item(2, 1)->text().toStdString(), "100");

    emit table->cellClicked(0, 1);
    Settle();
    EXPECT_EQ(ctrl.FindProperty(1)->intValue, 1);
    EXPECT_EQ(table->item(0, 1)->text().toStdString(), "True");
    EXPECT_EQ(changes, 2);

    emit table->cellClicked(3, 0);   // the collapsed category's header opens
    Settle();
    EXPECT_FALSE(table->isRowHidden(4));
}

} // namespace
} // namespace Zint::gui::qt::testing

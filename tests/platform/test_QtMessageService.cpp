/*
 * Checks that QtMessageService::showNotice keeps at most one visible box per text. A text already
 * on screen is not shown again until its box is closed, while a different text gets a box of its
 * own. openBoxes counts visible top-level QMessageBox widgets, which stay open after showNotice
 * returns.
 */
#include "platform/ui/QtMessageService.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QList<QMessageBox*> openBoxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes << box;
    return boxes;
}

TEST(QtMessageService, ANoticeAlreadyOnTheScreenIsNotShownTwice) {
    QtMessageService messages;
    messages.showNotice(QStringLiteral("Unable to write to /x/kelvor.ini"));
    messages.showNotice(QStringLiteral("Unable to write to /x/kelvor.ini"));
    ASSERT_EQ(openBoxes().size(), 1);
    messages.showNotice(QStringLiteral("data error"));
    ASSERT_EQ(openBoxes().size(), 2) << "another text is another box";

    // Once the user has closed it, the same fault is said again.
    for (QMessageBox* box : openBoxes())
        if (box->text() == QStringLiteral("data error"))
            box->close();
    QTest::qWait(0); // the closed box deletes itself
    ASSERT_EQ(openBoxes().size(), 1);
    messages.showNotice(QStringLiteral("data error"));
    EXPECT_EQ(openBoxes().size(), 2);

    // The remaining boxes are closed so they do not count in later tests.
    for (QMessageBox* box : openBoxes())
        box->close();
}

} // namespace

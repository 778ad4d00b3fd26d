// The entry and exit password dialogs.
#include "settings/TGlobal.h"
#include "shell/TFormlogin.h"
#include "shell/TFormlogout.h"
#include "support/FakeMessageService.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Runs `steps` one after the other inside the dialog's own modal loop, then
// makes sure the dialog is closed so that a failing test cannot hang.
bool askWith(PasswordDialog& d, std::vector<std::function<void(PasswordDialog&)>> steps) {
    // The steps sit in one shared vector, so every copy of the callback that a timer takes works
    // through the same queue and each step runs once.
    auto queue =
        std::make_shared<std::vector<std::function<void(PasswordDialog&)>>>(std::move(steps));
    // The step refers to itself weakly: a strong reference would keep it,
    // and the steps it holds, alive for ever. A timer that fires after the
    // dialog has returned finds it gone and does nothing.
    auto next = std::make_shared<std::function<void()>>();
    *next = [&d, queue, self = std::weak_ptr(next)] {
        // Holding the strong reference for the length of this call keeps the callback alive while
        // it schedules itself again.
        const auto again = self.lock();
        if (!again)
            return;
        // The first tick can arrive before ask() has shown the dialog, so the callback checks
        // again every 10 ms until the dialog is visible.
        if (!d.isVisible()) {
            QTimer::singleShot(10, *again);
            return;
        }
        // When every step has run and the dialog is still open, rejecting it ends the modal loop,
        // so ask() returns false and the test can go on to its checks.
        if (queue->empty()) {
            d.done(QDialog::Rejected);
            return;
        }
        // The step is taken off the queue before it runs, so a step that closes the dialog leaves
        // no step behind to run twice.
        auto step = queue->front();
        queue->erase(queue->begin());
        step(d);
        // A step that closed the dialog ends the chain. Otherwise the next step runs on a later
        // turn of the event loop, after the effects of this one have been handled.
        if (d.isVisible())
            QTimer::singleShot(0, *again);
    };
    // The first tick is scheduled before ask(), because ask() does not return until the dialog is
    // done and the tick must fire inside its loop.
    QTimer::singleShot(0, *next);
    return d.ask();
}

// Types the text key by key into the password field, the way a user would.
auto type(const QString& text) {
    return [text](PasswordDialog& d) {
        QTest::keyClicks(d.edit(), text);
    };
}
auto clickOk = [](PasswordDialog& d) {
    QTest::mouseClick(d.okButton(), Qt::LeftButton);
};
auto clickBack = [](PasswordDialog& d) {
    QTest::mouseClick(d.backButton(), Qt::LeftButton);
};
// The key goes to the dialog itself rather than to the field, so this tests how the dialog handles
// Enter and Escape.
auto press(Qt::Key key) {
    return [key](PasswordDialog& d) {
        QTest::keyClick(&d, key);
    };
}
// Placed after a step to check that the step left the dialog open.
auto expectOpen = [](PasswordDialog& d) {
    EXPECT_TRUE(d.isVisible());
};

// The parameter true builds the entry dialog TFormlogin and false builds the exit dialog
// TFormlogout, so every TEST_P runs against both.
struct Dialogs : ::testing::TestWithParam<bool> {
    TempDir dir;
    TGlobal global{dir.file(QStringLiteral("kelvor"))};
    FakeMessageService messages;
    std::unique_ptr<PasswordDialog> dialog;

    Dialogs() {
        // The stored password is set before the dialog is built. The tests type exactly this text,
        // and "secret1" must fail, so the comparison takes case into account.
        global.strjrmm = QStringLiteral("Secret1");
        if (GetParam())
            dialog = std::make_unique<TFormlogin>(global, messages);
        else
            dialog = std::make_unique<TFormlogout>(global, messages);
    }
};

TEST_P(Dialogs, CaptionSizeAndButtons) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Kelvor视频监控录像软件"));
    // The two dialogs differ in size by a pixel or two and in the caption of the back button.
    EXPECT_EQ(dialog->size(), GetParam() ? QSize(317, 178) : QSize(319, 177));
    EXPECT_EQ(dialog->backButton()->text(),
              GetParam() ? QStringLiteral("退出") : QStringLiteral("返回"));
    EXPECT_EQ(dialog->edit()->echoMode(), QLineEdit::Password);
    // Because OK is not the default button, Return does not submit the password;
    // TheOtherButtonClosesNotPassed... depends on this.
    EXPECT_FALSE(dialog->okButton()->isDefault());
    EXPECT_FALSE(dialog->okButton()->autoDefault());
}

TEST_P(Dialogs, TheExactPasswordPasses) {
    EXPECT_TRUE(askWith(*dialog, {type(QStringLiteral("Secret1")), clickOk}));
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_P(Dialogs, WrongCaseOrEmptyIsRefusedAndTheDialogStaysForAnotherTry) {
    const bool passed = askWith(*dialog, {type(QStringLiteral("secret1")), clickOk, expectOpen,
                                          [](PasswordDialog& d) { d.edit()->clear(); }, clickOk,
                                          expectOpen, type(QStringLiteral("Secret1")), clickOk});
    EXPECT_TRUE(passed);
    // One refusal message for each click on OK: the first after the wrong case, the second after
    // the field was emptied.
    EXPECT_EQ(messages.shown,
              (QStringList{QStringLiteral("登录密码不对！"), QStringLiteral("登录密码不对！")}));
}

TEST_P(Dialogs, TheOtherButtonClosesNotPassedAndEnterOrEscapeDoNothing) {
    const bool passed =
        askWith(*dialog, {type(QStringLiteral("Secret1")), press(Qt::Key_Return), expectOpen,
                          press(Qt::Key_Escape), expectOpen, clickBack});
    EXPECT_FALSE(passed);
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_P(Dialogs, TheFieldIsClearedEachTimeTheDialogShows) {
    // The first run leaves "abc" in the field. The second run reads the field before it types
    // anything, so the test only passes if showing the dialog clears the field.
    askWith(*dialog, {type(QStringLiteral("abc")), clickBack});
    bool wasEmpty = false;
    askWith(*dialog,
            {[&](PasswordDialog& d) { wasEmpty = d.edit()->text().isEmpty(); }, clickBack});
    EXPECT_TRUE(wasEmpty);
}

// The name generator labels the two instances TFormlogin and TFormlogout in the test output
// instead of with bare indices.
INSTANTIATE_TEST_SUITE_P(LoginAndLogout, Dialogs, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "TFormlogin" : "TFormlogout");
                         });

} // namespace

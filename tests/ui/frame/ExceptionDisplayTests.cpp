// The program's application object: what an event handler throws is shown in a message box and
// the program goes on. Runs in its own executable, since it needs the program's own QApplication.
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

#include "ModalHelper.h"
#include "ui/frame/Application.h"

namespace vesk::test {
namespace {

// An object whose event handler throws what it is told to.
class Thrower : public QObject {
public:
    std::function<void()> toThrow;
    int handled = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) return QObject::event(event);
        ++handled;
        toThrow();
        return true;
    }
};

struct Seen {
    QString title;
    QString text;
    bool messageBox = false;
};

std::function<void(QWidget*)> Note(Seen& seen) {
    return [&seen](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            seen = {box->windowTitle(), box->text(), true};
        AcceptDialog(modal);
    };
}

struct Case {
    const char* name;
    std::function<void()> thrower;
    QString message;
};

std::vector<Case> Cases() {
    return {
        {"StandardException", [] { throw std::runtime_error("the handler failed"); },
         QStringLiteral("the handler failed")},
        {"OutOfMemory", [] { throw std::bad_alloc(); }, QStringLiteral("Out of memory.")},
        {"NotAStandardOne", [] { throw 42; }, QString()},
    };
}

// Through the event loop, as a handler runs in the program.
TEST(ExceptionDisplay, ShowsWhatAHandlerThrowsAndTheLoopGoesOn) {
    Thrower thrower;
    int handled = 0;
    for (const Case& c : Cases()) {
        thrower.toThrow = c.thrower;
        Seen seen;
        ModalAnswer answer(Note(seen));
        QTimer::singleShot(0, &thrower, [&thrower] {
            QEvent event(QEvent::User);
            QCoreApplication::sendEvent(&thrower, &event);
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.messageBox; }, 3000)) << c.name;
        EXPECT_EQ(seen.text, c.message) << c.name;
        EXPECT_EQ(seen.title, QStringLiteral("VESK")) << c.name;
        EXPECT_EQ(thrower.handled, ++handled) << "the program goes on after " << c.name;
    }
}

TEST(ExceptionDisplay, GuardedCommandShowsWhatItThrows) {
    for (const Case& c : Cases()) {
        Seen seen;
        ModalAnswer answer(Note(seen));
        vesk::ui::RunGuarded(c.thrower);
        EXPECT_TRUE(seen.messageBox) << c.name;
        EXPECT_EQ(seen.text, c.message) << c.name;
    }
    bool ran = false;
    vesk::ui::RunGuarded([&ran] { ran = true; });
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace vesk::test

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    vesk::ui::VeskApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VESK"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

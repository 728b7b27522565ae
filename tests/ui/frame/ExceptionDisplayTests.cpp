// The program's application object: what an event handler throws is shown in a message box and
// the program goes on. Runs in its own executable, since it needs the program's own QApplication.
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

#include "ModalHelper.h"
#include "main/Application.h"

namespace vesk::test {
namespace {

// A button whose click handler throws what it is told to.
class ThrowingButton : public QPushButton {
public:
    std::function<void()> toThrow;

protected:
    void mousePressEvent(QMouseEvent*) override {
        ++presses;
        toThrow();
    }

public:
    int presses = 0;
};

struct Seen {
    QString title;
    QString text;
    bool messageBox = false;
};

Seen ClickAndWatch(ThrowingButton& button) {
    Seen seen;
    ModalAnswer answer([&seen](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen = {box->windowTitle(), box->text(), true};
        }
        AcceptDialog(modal);
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    return seen;
}

TEST(ExceptionDisplay, ShowsWhatAHandlerThrowsAndGoesOn) {
    ThrowingButton button;
    button.show();
    struct Case {
        const char* name;
        std::function<void()> thrower;
        QString message;
    };
    const Case cases[] = {
        {"StandardException", [] { throw std::runtime_error("the handler failed"); }, QStringLiteral("the handler failed")},
        {"OutOfMemory", [] { throw std::bad_alloc(); }, QStringLiteral("Out of memory.")},
        {"NotAStandardOne", [] { throw 42; }, QString()},
    };
    int presses = 0;
    for (const Case& c : cases) {
        button.toThrow = c.thrower;
        const Seen seen = ClickAndWatch(button);
        EXPECT_TRUE(seen.messageBox) << c.name;
        EXPECT_EQ(seen.text, c.message) << c.name;
        EXPECT_EQ(seen.title, QStringLiteral("VESK")) << c.name;
        EXPECT_EQ(button.presses, ++presses) << "the program goes on after " << c.name;
    }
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

// The answerers of modal windows themselves: each keeps answering a window until it has closed,
// answers a window that comes up late, leaves alone the window it was made from, and gives up
// with a test failure after its deadline, closing the window, so that no test can hang in a
// dialog's event loop.
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "FrameFixture.h"
#include "ModalHelper.h"
#include "TreatmentUiSupport.h"

namespace vesk::test {
namespace {

// Short, so that the cases that wait for it run quickly.
constexpr int kDeadlineMs = 2000;
// What the closing by force may take beyond the deadline, on a busy machine.
constexpr qint64 kSlackMs = 10000;

// One helper, made to answer the next window with `action`; alive as long as the result.
struct HelperCase {
    const char* name;
    std::function<std::shared_ptr<void>(ModalAction action, int deadlineMs)> make;
};
void PrintTo(const HelperCase& c, std::ostream* os) { *os << c.name; }

const HelperCase kHelpers[] = {
    {"ModalAnswer",
     [](ModalAction action, int deadline) {
         return std::make_shared<ModalAnswer>(std::move(action), deadline);
     }},
    {"ModalSequence",
     [](ModalAction action, int deadline) {
         return std::make_shared<ModalSequence>(std::vector<ModalAction>{std::move(action)},
                                                deadline);
     }},
    {"ShowingScript",
     [](ModalAction action, int deadline) {
         return std::make_shared<ShowingScript>(std::vector<ModalAction>{std::move(action)},
                                                deadline);
     }},
    {"ModalRecorder",
     [](ModalAction action, int deadline) {
         return std::make_shared<ModalRecorder>(std::move(action), deadline);
     }},
    {"EveryModalAnswer",
     [](ModalAction action, int deadline) {
         return std::make_shared<EveryModalAnswer>(std::move(action), deadline);
     }},
};

class Answerer : public ::testing::TestWithParam<HelperCase> {
protected:
    QDialog dialog;
};

TEST_P(Answerer, AnswersAgainUntilTheWindowHasClosed) {
    int answers = 0;
    // The first answer does not take (as when a click lands before the window is ready).
    const auto helper = GetParam().make(
        [&answers](QWidget* modal) {
            if (++answers >= 3) static_cast<QDialog*>(modal)->accept();
        },
        kAnswerDeadlineMs);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(answers, 3);
}

TEST_P(Answerer, WindowThatComesUpLateIsStillAnswered) {
    bool answered = false;
    const auto helper = GetParam().make(
        [&answered](QWidget* modal) {
            answered = true;
            static_cast<QDialog*>(modal)->accept();
        },
        kDeadlineMs);
    // Longer than the deadline: the deadline counts from the window's showing, not the helper's
    // making.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kDeadlineMs + 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(answered);
}

TEST_P(Answerer, WindowThatNeverClosesFailsTheTestAndIsClosedAtTheDeadline) {
    int answers = 0;
    const auto helper = GetParam().make([&answers](QWidget*) { ++answers; }, kDeadlineMs);
    QElapsedTimer clock;
    clock.start();
    int result = -1;
    EXPECT_NONFATAL_FAILURE(result = dialog.exec(), "closed by force");
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_GE(clock.elapsed(), kDeadlineMs);
    EXPECT_LT(clock.elapsed(), kDeadlineMs + kSlackMs);
    EXPECT_GE(answers, 2) << "answered again while it stayed open";
}

INSTANTIATE_TEST_SUITE_P(Helpers, Answerer, ::testing::ValuesIn(kHelpers),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(ModalSequence, WindowBeyondTheActionsFailsTheTestAndIsClosed) {
    QDialog first;
    QMessageBox second;
    second.setText(QStringLiteral("nobody expects this"));
    ModalSequence sequence({AcceptDialog}, kDeadlineMs);
    EXPECT_EQ(first.exec(), QDialog::Accepted);
    EXPECT_NONFATAL_FAILURE((void)second.exec(), "nobody expects this");
    EXPECT_FALSE(second.isVisible());
    EXPECT_EQ(sequence.answered(), 1);
}

TEST(ModalAnswer, WindowItWasMadeFromIsLeftToItsOwnAnswer) {
    QDialog outer;
    QDialog inner;
    bool innerAnswered = false;
    bool outerTouched = false;
    ModalAnswer outerAnswer([&](QWidget* modal) {
        EXPECT_EQ(modal, &outer);
        {
            // Made while the outer window is the active modal one: it must wait for the inner.
            ModalAnswer innerAnswer([&](QWidget* window) {
                if (window == &outer) outerTouched = true;
                innerAnswered = window == &inner;
                AcceptDialog(window);
            });
            QTimer::singleShot(100, &inner, [&inner] { inner.exec(); });
            QElapsedTimer clock;
            clock.start();
            while (!innerAnswered && clock.elapsed() < kAnswerDeadlineMs) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
        }
        AcceptDialog(modal);
    });
    EXPECT_EQ(outer.exec(), QDialog::Accepted);
    EXPECT_TRUE(innerAnswered);
    EXPECT_FALSE(outerTouched);
}

}  // namespace
}  // namespace vesk::test

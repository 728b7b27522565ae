#pragma once
// Answers modal dialogs in window tests. A modal dialog runs its own event loop, so the test
// arranges beforehand what to do with it: the action runs as soon as a modal widget is active.
//
// No answer may leave a test waiting in a dialog's event loop: a window that is still open after
// its answer is answered again, and one that stays open past a deadline (answered or not) fails
// the test and is closed by force, which ends its event loop.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <vector>

namespace vesk::test {

using ModalAction = std::function<void(QWidget*)>;

// How long a window may stay open under a helper's watch, from the moment the helper first saw
// it. Far beyond what any answer takes, even on a machine whose every core is busy.
inline constexpr int kAnswerDeadlineMs = 20000;
// How long an answered window is left to close before it is answered again.
inline constexpr int kAnswerAgainMs = 1000;

// How many times `widget` has been shown since the first helper was made: one dialog object
// shown again is a new showing, even with no turn of the event loop between.
[[nodiscard]] quint64 ShowingsOf(const QWidget* widget);

// Closes a modal window whatever it is, ending its event loop.
void CloseByForce(QWidget* modal);

// One showing of a window, watched until it closes: answered by `action` (none: left to others),
// answered again while it stays open and is the active modal window, and past the deadline
// reported as a test failure and closed by force.
class ShowingWatch {
public:
    ShowingWatch(QWidget* window, ModalAction action, int deadlineMs);
    // Runs the action for the first time.
    void Answer();
    // To be called while the window may be open; false once this showing has closed (or was
    // closed by force).
    bool Check();
    [[nodiscard]] bool Watches(const QWidget* window) const;

private:
    QPointer<QWidget> window_;
    quint64 showing_ = 0;
    ModalAction action_;
    int deadlineMs_ = 0;
    QElapsedTimer since_;
    qint64 lastAnswer_ = 0;
};

// Watches a set of showings; the helpers below poll it.
class ShowingWatches {
public:
    void Add(QWidget* window, ModalAction action, int deadlineMs);
    // Checks every watched showing, dropping those that closed.
    void Check();
    [[nodiscard]] bool Watches(const QWidget* window) const;
    [[nodiscard]] bool Empty() const { return watches_.empty(); }

private:
    std::vector<std::shared_ptr<ShowingWatch>> watches_;
};

// Runs `action` on the next active modal widget, polling every 10 ms from the event loop, and
// keeps answering it until it has closed. The window that was the active modal one when the
// helper was made (the dialog whose answer makes this helper) is left alone. A later window that
// nothing answers fails the test at the deadline. `found()` tells afterwards whether it ran.
class ModalAnswer {
public:
    explicit ModalAnswer(ModalAction action, int deadlineMs = kAnswerDeadlineMs);
    ~ModalAnswer();
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;
    [[nodiscard]] bool found() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Answers a chain of modal widgets in order: the n-th action acts on the n-th modal widget that
// appears (a message box, then the dialog shown again, ...), each kept answered until it has
// closed. A window beyond the actions fails the test at the deadline and is closed.
class ModalSequence {
public:
    explicit ModalSequence(std::vector<ModalAction> actions, int deadlineMs = kAnswerDeadlineMs);
    ~ModalSequence();
    ModalSequence(const ModalSequence&) = delete;
    ModalSequence& operator=(const ModalSequence&) = delete;
    [[nodiscard]] int answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Runs `action` on every window that is shown modally from now on while this lives, from the
// event loop of its showing (so after the window is up and before anything else happens in it).
// No polling while every answer closes its window: for the benchmarks, whose figures must not
// hold a polling delay. A window that its answer left open is watched as the other helpers watch
// theirs: answered again, and closed by force, with a test failure, past the deadline.
class EveryModalAnswer : public QObject {
public:
    explicit EveryModalAnswer(std::function<void(QWidget*)> action,
                              int deadlineMs = kAnswerDeadlineMs);
    ~EveryModalAnswer() override;
    EveryModalAnswer(const EveryModalAnswer&) = delete;
    EveryModalAnswer& operator=(const EveryModalAnswer&) = delete;
    void setAction(std::function<void(QWidget*)> action);
    [[nodiscard]] int answered() const { return answered_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(QWidget*)> action_;
    int answered_ = 0;
    int deadlineMs_;
    ShowingWatches watches_;
    QTimer checks_;  // runs only while a window is watched
};

// Common answers.
void AcceptDialog(QWidget* modal);  // QDialog::accept(), or OK of a message box
void RejectDialog(QWidget* modal);  // QDialog::reject()

}  // namespace vesk::test

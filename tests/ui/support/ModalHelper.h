#pragma once
// Answers modal dialogs in window tests. A modal dialog runs its own event loop, so the test
// arranges beforehand what to do with it: the action runs as soon as a modal widget is active.

#include <QObject>
#include <QWidget>
#include <functional>
#include <memory>

namespace vesk::test {

// Runs `action` on the next active modal widget that is not `ignore`, polling every 10 ms from
// the event loop. `found()` tells afterwards whether it ran.
class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(QWidget*)> action, int timeoutMs = 10000);
    ~ModalAnswer();
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;
    [[nodiscard]] bool found() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Answers a chain of modal widgets in order: the n-th action acts on the n-th modal widget that
// appears (a message box, then the dialog shown again, ...).
class ModalSequence {
public:
    explicit ModalSequence(std::vector<std::function<void(QWidget*)>> actions, int timeoutMs = 10000);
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
// No polling and no time-out: for the benchmarks, whose figures must not hold a polling delay.
class EveryModalAnswer : public QObject {
public:
    explicit EveryModalAnswer(std::function<void(QWidget*)> action);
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
};

// Common answers.
void AcceptDialog(QWidget* modal);  // QDialog::accept(), or OK of a message box
void RejectDialog(QWidget* modal);  // QDialog::reject()

}  // namespace vesk::test

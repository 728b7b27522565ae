#pragma once
// Answers modal dialogs in window tests. A modal dialog runs its own event loop, so the test
// arranges beforehand what to do with it: the action runs as soon as a modal widget is active.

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

// Common answers.
void AcceptDialog(QWidget* modal);  // QDialog::accept(), or OK of a message box
void RejectDialog(QWidget* modal);  // QDialog::reject()

}  // namespace vesk::test

#include "ModalHelper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <vector>

namespace vesk::test {

struct ModalAnswer::State {
    std::function<void(QWidget*)> action;
    QTimer timer;
    QElapsedTimer clock;
    int timeoutMs = 0;
    bool found = false;
};

ModalAnswer::ModalAnswer(std::function<void(QWidget*)> action, int timeoutMs)
    : state_(std::make_shared<State>()) {
    state_->action = std::move(action);
    state_->timeoutMs = timeoutMs;
    state_->clock.start();
    state_->timer.setInterval(10);
    std::weak_ptr<State> weak = state_;
    QObject::connect(&state_->timer, &QTimer::timeout, [weak] {
        auto state = weak.lock();
        if (!state) return;
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
            state->timer.stop();
            state->found = true;
            state->action(modal);
        } else if (state->clock.elapsed() > state->timeoutMs) {
            state->timer.stop();
        }
    });
    state_->timer.start();
}

ModalAnswer::~ModalAnswer() = default;

bool ModalAnswer::found() const { return state_->found; }

struct ModalSequence::State {
    std::vector<std::function<void(QWidget*)>> actions;
    std::size_t next = 0;
    QPointer<QWidget> last;
    QTimer timer;
    QElapsedTimer clock;
    int timeoutMs = 0;
};

ModalSequence::ModalSequence(std::vector<std::function<void(QWidget*)>> actions, int timeoutMs)
    : state_(std::make_shared<State>()) {
    state_->actions = std::move(actions);
    state_->timeoutMs = timeoutMs;
    state_->clock.start();
    state_->timer.setInterval(10);
    std::weak_ptr<State> weak = state_;
    QObject::connect(&state_->timer, &QTimer::timeout, [weak] {
        auto state = weak.lock();
        if (!state) return;
        if (state->next >= state->actions.size() || state->clock.elapsed() > state->timeoutMs) {
            state->timer.stop();
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        // A widget that was answered may still be on its way out; wait for the next one. The same
        // dialog object shown again is a new showing once it has been hidden in between.
        if (!modal || !modal->isVisible()) {
            state->last = nullptr;
            return;
        }
        if (modal == state->last) return;
        state->last = modal;
        state->actions[state->next++](modal);
        state->clock.restart();
    });
    state_->timer.start();
}

ModalSequence::~ModalSequence() = default;

int ModalSequence::answered() const { return static_cast<int>(state_->next); }

void AcceptDialog(QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
            ok->click();
            return;
        }
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->accept();
}

void RejectDialog(QWidget* modal) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
}

}  // namespace vesk::test

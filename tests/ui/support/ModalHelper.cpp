#include "ModalHelper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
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

namespace {

// Counts the showings of every widget, so that one dialog object shown twice in a row, with no
// turn of the event loop between, still counts as two showings.
class ShowingCounter : public QObject {
public:
    static ShowingCounter& instance() {
        static ShowingCounter* counter = [] {
            auto* made = new ShowingCounter(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(made);
            return made;
        }();
        return *counter;
    }
    [[nodiscard]] quint64 showings(const QWidget* widget) const { return counts_.value(widget, 0); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) ++counts_[watched];
        return false;
    }

private:
    using QObject::QObject;
    QHash<const QObject*, quint64> counts_;
};

}  // namespace

struct ModalSequence::State {
    std::vector<std::function<void(QWidget*)>> actions;
    std::size_t next = 0;
    QPointer<QWidget> last;
    quint64 lastShowing = 0;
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
    ShowingCounter::instance();
    std::weak_ptr<State> weak = state_;
    QObject::connect(&state_->timer, &QTimer::timeout, [weak] {
        auto state = weak.lock();
        if (!state) return;
        if (state->next >= state->actions.size() || state->clock.elapsed() > state->timeoutMs) {
            state->timer.stop();
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        // A widget already answered may still be on its way out; the same object shown again is
        // a new showing once its count of showings has moved on.
        const quint64 showing = ShowingCounter::instance().showings(modal);
        if (modal == state->last && showing == state->lastShowing) return;
        state->last = modal;
        state->lastShowing = showing;
        state->actions[state->next++](modal);
        state->clock.restart();
    });
    state_->timer.start();
}

ModalSequence::~ModalSequence() = default;

int ModalSequence::answered() const { return static_cast<int>(state_->next); }

EveryModalAnswer::EveryModalAnswer(std::function<void(QWidget*)> action) : action_(std::move(action)) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

EveryModalAnswer::~EveryModalAnswer() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void EveryModalAnswer::setAction(std::function<void(QWidget*)> action) { action_ = std::move(action); }

bool EveryModalAnswer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && widget->isModal()) {
            // Queued, so that it runs in the showing's own event loop once the window is up.
            QPointer<QWidget> shown = widget;
            QMetaObject::invokeMethod(
                widget,
                [this, shown] {
                    if (!shown || !shown->isVisible()) return;
                    ++answered_;
                    if (action_) action_(shown);
                },
                Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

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

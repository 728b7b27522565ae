#include "ModalHelper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHash>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

#include <gtest/gtest.h>

namespace vesk::test {

namespace {

constexpr int kPollMs = 10;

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

std::string Describe(const QWidget* window) {
    std::string text = window->metaObject()->className();
    text += " \"" + window->windowTitle().toStdString() + "\"";
    if (const auto* box = qobject_cast<const QMessageBox*>(window)) {
        text += " saying \"" + box->text().toStdString() + "\"";
    }
    return text;
}

// The active modal window, if one is shown.
QWidget* ShownModal() {
    QWidget* modal = QApplication::activeModalWidget();
    return modal != nullptr && modal->isVisible() ? modal : nullptr;
}

// A showing: one window object at one count of its showings.
struct Showing {
    QPointer<QWidget> window;
    quint64 count = 0;
    [[nodiscard]] bool Is(const QWidget* other) const {
        return window != nullptr && window == other && ShowingsOf(other) == count;
    }
};

Showing ShowingOf(QWidget* window) {
    if (window == nullptr) return {};
    return {window, ShowingsOf(window)};
}

// Polls `tick` every few milliseconds from the event loop while `state` lives.
template <typename State, typename Tick>
void StartPolling(QTimer& timer, const std::shared_ptr<State>& state, Tick tick) {
    timer.setInterval(kPollMs);
    std::weak_ptr<State> weak = state;
    QObject::connect(&timer, &QTimer::timeout, [weak, tick] {
        if (auto alive = weak.lock()) tick(*alive);
    });
    timer.start();
}

}  // namespace

quint64 ShowingsOf(const QWidget* widget) { return ShowingCounter::instance().showings(widget); }

void CloseByForce(QWidget* modal) {
    if (modal == nullptr) return;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->done(QDialog::Rejected);
    } else {
        modal->close();
    }
    if (modal->isVisible()) modal->hide();
}

ShowingWatch::ShowingWatch(QWidget* window, ModalAction action, int deadlineMs)
    : window_(window),
      showing_(ShowingsOf(window)),
      action_(std::move(action)),
      deadlineMs_(deadlineMs) {
    since_.start();
}

void ShowingWatch::Answer() {
    lastAnswer_ = since_.elapsed();
    if (action_ && window_) action_(window_);
}

bool ShowingWatch::Check() {
    if (!window_ || !window_->isVisible() || ShowingsOf(window_) != showing_) return false;
    const qint64 elapsed = since_.elapsed();
    if (elapsed > deadlineMs_) {
        ADD_FAILURE() << "the window " << Describe(window_) << " was still open " << elapsed
                      << " ms after it came up"
                      << (action_ ? ", answered" : " with no answer for it") << ": closed by force";
        CloseByForce(window_);
        return false;
    }
    // A window that an answer has not closed is answered again, once nothing stands above it.
    if (action_ && elapsed - lastAnswer_ >= kAnswerAgainMs && ShownModal() == window_) Answer();
    return true;
}

bool ShowingWatch::Watches(const QWidget* window) const {
    return window_ != nullptr && window_ == window && ShowingsOf(window) == showing_;
}

void ShowingWatches::Add(QWidget* window, ModalAction action, int deadlineMs) {
    // Held here as well: the answer may run the event loop, and a check from there drop it.
    const auto watch = std::make_shared<ShowingWatch>(window, std::move(action), deadlineMs);
    watches_.push_back(watch);
    watch->Answer();
}

void ShowingWatches::Check() {
    // A check may answer, and an answer may run the event loop and change the set: go by a copy.
    const auto watches = watches_;
    for (const auto& watch : watches) {
        if (watch->Check()) continue;
        std::erase(watches_, watch);
    }
}

bool ShowingWatches::Watches(const QWidget* window) const {
    return std::any_of(watches_.begin(), watches_.end(),
                       [window](const auto& watch) { return watch->Watches(window); });
}

struct ModalAnswer::State {
    ModalAction action;
    int deadlineMs = 0;
    Showing outer;  // the active modal window when the helper was made
    ShowingWatches watches;
    bool found = false;
    bool busy = false;
    QTimer timer;
};

ModalAnswer::ModalAnswer(ModalAction action, int deadlineMs) : state_(std::make_shared<State>()) {
    state_->action = std::move(action);
    state_->deadlineMs = deadlineMs;
    state_->outer = ShowingOf(ShownModal());
    StartPolling(state_->timer, state_, [](State& state) {
        if (state.busy) return;
        state.busy = true;
        state.watches.Check();
        QWidget* modal = ShownModal();
        if (modal != nullptr && !state.outer.Is(modal) && !state.watches.Watches(modal)) {
            // The first window is answered; any later one is watched with no answer of its own.
            ModalAction answer = state.found ? ModalAction{} : state.action;
            state.found = true;
            state.watches.Add(modal, std::move(answer), state.deadlineMs);
        }
        state.busy = false;
    });
}

ModalAnswer::~ModalAnswer() = default;

bool ModalAnswer::found() const { return state_->found; }

struct ModalSequence::State {
    std::vector<ModalAction> actions;
    std::size_t next = 0;
    int deadlineMs = 0;
    Showing outer;
    ShowingWatches watches;
    bool busy = false;
    QTimer timer;
};

ModalSequence::ModalSequence(std::vector<ModalAction> actions, int deadlineMs)
    : state_(std::make_shared<State>()) {
    state_->actions = std::move(actions);
    state_->deadlineMs = deadlineMs;
    state_->outer = ShowingOf(ShownModal());
    StartPolling(state_->timer, state_, [](State& state) {
        if (state.busy) return;
        state.busy = true;
        state.watches.Check();
        QWidget* modal = ShownModal();
        // A window already answered may still be on its way out; the same object shown again is
        // a new showing once its count of showings has moved on.
        if (modal != nullptr && !state.outer.Is(modal) && !state.watches.Watches(modal)) {
            ModalAction action;
            if (state.next < state.actions.size()) action = state.actions[state.next++];
            state.watches.Add(modal, std::move(action), state.deadlineMs);
        }
        state.busy = false;
    });
}

ModalSequence::~ModalSequence() = default;

int ModalSequence::answered() const { return static_cast<int>(state_->next); }

EveryModalAnswer::EveryModalAnswer(std::function<void(QWidget*)> action, int deadlineMs)
    : action_(std::move(action)), deadlineMs_(deadlineMs) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    checks_.setInterval(kPollMs);
    connect(&checks_, &QTimer::timeout, this, [this] {
        watches_.Check();
        if (watches_.Empty()) checks_.stop();
    });
}

EveryModalAnswer::~EveryModalAnswer() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void EveryModalAnswer::setAction(std::function<void(QWidget*)> action) {
    action_ = std::move(action);
}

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
                    watches_.Add(shown, action_, deadlineMs_);
                    watches_.Check();  // a window the answer closed is dropped at once
                    if (!watches_.Empty() && !checks_.isActive()) checks_.start();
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

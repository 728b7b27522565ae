#pragma once
// The application object, with the exception display: what an event handler throws is caught
// before it can unwind through Qt's event loop, shown in a message box, and the program goes on.

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

namespace vesk::ui {

class VeskApplication final : public QApplication {
    Q_OBJECT
public:
    VeskApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The message of an exception; empty for one that is not a standard exception.
[[nodiscard]] QString ExceptionMessage(const std::exception_ptr& error);

// A parentless message box with the exception's message, titled with the application's name.
void ShowException(const std::exception_ptr& error);

// Runs a command and shows what it throws, before the exception can reach Qt's own frames (which
// are not built to be unwound through); the notify override is the net for everything else.
void RunGuarded(const std::function<void()>& command);

}  // namespace vesk::ui

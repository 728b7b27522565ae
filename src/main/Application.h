#pragma once
// The application object, with the exception display: what an event handler throws is caught
// before it can unwind through Qt's event loop, shown in a message box, and the program goes on.

#include <QApplication>
#include <QString>
#include <exception>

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

}  // namespace vesk::ui

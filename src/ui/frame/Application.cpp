/*
 * Turns exceptions into message boxes: notify and RunGuarded catch whatever is thrown and hand it
 * as an exception_ptr to ShowException, which asks ExceptionMessage for the text.
 */
#include "ui/frame/Application.h"

#include <new>

#include "ui/platform/MessageBox.h"

namespace vesk::ui {

VeskApplication::VeskApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool VeskApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowException(std::current_exception());
        // Reports the event as not handled, since its handler was cut short.
        return false;
    }
}

QString ExceptionMessage(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        // Stands before the std::exception handler, which would otherwise catch bad_alloc too and
        // show the library's own wording.
        return QStringLiteral("Out of memory.");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

void ShowException(const std::exception_ptr& error) {
    ShowMessage(QApplication::applicationName(), ExceptionMessage(error));
}

void RunGuarded(const std::function<void()>& command) {
    try {
        command();
    } catch (...) {
        ShowException(std::current_exception());
    }
}

}  // namespace vesk::ui

// VESK: a desktop tool for 8-bit grey-tone images and the Vesk stretching.
#include <QApplication>

#include "core/files/InterruptCleanup.h"
#include "ui/frame/Application.h"
#include "ui/frame/ProgramWindows.h"

int main(int argc, char** argv) {
    // A save interrupted by Ctrl+C, a closed terminal or a shutdown leaves no temporary; a save
    // beyond `ulimit -f` fails with its message instead of ending the program.
    vesk::InstallInterruptCleanup();
    vesk::ui::VeskApplication app(argc, argv);
    // The name, not the display name: X11 would append the display name to every window title.
    QApplication::setApplicationName(QStringLiteral("VESK"));
    try {
        vesk::ui::ProgramWindows windows;
        windows.MainForm.show();
        return QApplication::exec();
    } catch (...) {
        vesk::ui::ShowException(std::current_exception());
    }
    return 0;
}

// Entry point of the window tests: one QApplication for the whole run, on the offscreen platform
// unless the caller chose another.
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName("VESK");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

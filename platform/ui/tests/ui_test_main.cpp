// The window layer's test program: an offscreen Qt application exists for the whole run (text
// is drawn with Qt's fonts, which need one), and its event loop runs only where a test asks.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}

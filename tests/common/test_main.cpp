/*
 * Prepares the process the tests share (platform, application object, temporary home), runs them
 * and removes the folders.
 */
#include "app/ui/CAppUi.h"
#include "common/TestHome.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>

#if defined(__SANITIZE_THREAD__)
// Read by ThreadSanitizer at start-up, whoever runs the test program.
extern "C" const char* __tsan_default_options()
{
    return "suppressions=" QLX_TEST_DATA_DIR "/tsan.supp";
}
#endif

namespace {
std::unique_ptr<QTemporaryDir> g_home;
std::unique_ptr<QTemporaryDir> g_fresh;
}

QString TestHome() { return g_home->path() + QLatin1Char('/'); }

QString FreshTestHome()
{
    // Replacing the pointer deletes the folder of an earlier call, so paths from that call go
    // stale.
    g_fresh = std::make_unique<QTemporaryDir>();
    qputenv("QLX_HOME", g_fresh->path().toLocal8Bit());
    return g_fresh->path() + QLatin1Char('/');
}

int main(int argc, char** argv)
{
    // Must precede the QApplication, which loads its platform plugin when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication qapp(argc, argv);
    ConfigureQtApplication(qapp);
    g_home = std::make_unique<QTemporaryDir>();
    qputenv("QLX_HOME", g_home->path().toLocal8Bit());
    int rc = RUN_ALL_TESTS();
    // Reset here so the folders go while qapp still exists.
    g_fresh.reset();
    g_home.reset();
    return rc;
}

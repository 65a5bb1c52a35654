// Resident memory over many recordings started and stopped during live video
// (the simulated NET camera, the real main frame offscreen, the record and
// stop commands as the operator gives them), beside the same time of live
// video without recordings. Reports the growth per recording of the resident
// set and of the heap in use (mallinfo2), each as a median of the steps.
//
// QLX_RECORDINGS (default 20) recordings of QLX_RECORDING_MS (default 1000),
// each file chosen in the real file dialog as the operator does
// (QLX_RECORDING_DIALOG=0: answered without one).
#include "BenchProcess.h"
#include "acquire/CCameraFactory.h"
#include "acquire/CVideoRecorder.h"
#include "acquire/CCameraService.h"
#include "app/ui/CAppRoot.h"
#include "app/ui/CAppUi.h"
#include "app/ui/CMainFrame.h"
#include "image/ui/CImageView.h"
#include "platform/CPrompter.h"
#include "platform/CommandIds.h"
#include "platform/ui/CQtPrompter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace {
// Chooses the next file and agrees to every question.
class CAgreeingPrompter : public CPrompter {
public:
    // Rewritten before each record command; a dialog answered with an older value would send the
    // clip to the previous file.
    QString next;
    int MessageBox(const QString&, int, int) override { return PA_OK; }
    FileDialogResult FileDialog(const FileDialogRequest&) override { return {{next}, 0}; }
    bool ChooseColor(uint32_t&, uint32_t*) override { return false; }
    bool ChooseFont(QFont&) override { return false; }
};

// The real file dialog, given the file as soon as it is up.
class CDialogPrompter : public CQtPrompter {
public:
    QString next;
    int MessageBox(const QString&, int, int) override { return PA_OK; }
    FileDialogResult FileDialog(const FileDialogRequest& request) override
    {
        auto* poll = new QTimer;
        // The base call below returns only once the dialog is finished, so the answer has to come
        // from a timer that fires in the meantime. Passing the timer as context ends the
        // connection with it.
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
                    // Deferred deletion, because this code runs inside the timer's own signal.
                    poll->deleteLater();
                    // As the operator types it: the name into the name field, then Enter.
                    if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                        edit->setText(next);
                    // accept is protected in QFileDialog, so it is called by name through the
                    // meta-object.
                    QMetaObject::invokeMethod(d, "accept");
                    return;
                }
        });
        poll->start(20);
        return CQtPrompter::FileDialog(request);
    }
};

// The second field of statm counts resident pages: 25600 pages of 4096 bytes give 100 MB. An
// unreadable file leaves the zero and yields 0.
double ResidentMb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// uordblks leaves out blocks that malloc maps separately, as it does for large buffers, so hblkhd
// is added. Freed memory the allocator keeps can still show in the resident set but not here.
double HeapInUseMb()
{
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// Waits in a local event loop instead of sleeping, so that timers and queued events of this thread
// go on being handled.
void RunEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Tests the condition before waiting, so one that already holds costs no time. Returns false once
// the limit has passed, checked between slices of 5 ms.
template <typename F>
bool RunUntil(F done, int limitMs = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        RunEvents(5);
    }
    return true;
}

QString CamsimLibrary()
{
    const QString path = QStringLiteral(QLX_CAMSIM_DIR "/libICubeSDK.so");
    return QFile::exists(path) ? path : QStringLiteral("libICubeSDK.so");
}

// Medians of the differences between neighbouring steps, in MB, not totals over the run.
struct Growth {
    double rss, heap;
};
}

int main(int argc, char** argv)
{
    // Has to precede QApplication, whose constructor loads the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    QTemporaryDir home, out;
    qputenv("QLX_HOME", QFile::encodeName(home.path() + "/"));
    {
        // The enclosing block closes the file, and so flushes it, before the application is
        // created.
        QFile ini(home.path() + "/QLXMeasure.ini");
        if (!ini.open(QIODevice::WriteOnly))
            return 1;
        ini.write("[SYSTEM]\nGrabMode=1001\n");
    }
    // Unset, non-numeric, zero and negative values all fall back to the default.
    const int recordings = qEnvironmentVariableIntValue("QLX_RECORDINGS") > 0
                               ? qEnvironmentVariableIntValue("QLX_RECORDINGS")
                               : 20;
    const int recordingMs = qEnvironmentVariableIntValue("QLX_RECORDING_MS") > 0
                                ? qEnvironmentVariableIntValue("QLX_RECORDING_MS")
                                : 1000;
    CAgreeingPrompter agreeing;
    CDialogPrompter dialog;
    const bool realDialog = qgetenv("QLX_RECORDING_DIALOG") != "0";
    // The cast gives both branches a common type; pointers to the two sibling classes would not
    // convert to each other.
    SetPrompter(realDialog ? static_cast<CPrompter*>(&dialog) : &agreeing);
    int rc = 0;
    {
        CAppRoot app;
        app.cameras.cameraOptions.netLibrary = CamsimLibrary().toStdString();
        InstallUi(app);
        if (!app.InitInstance() || !app.imageView) {
            std::fprintf(stderr, "the program did not start\n");
            return 1;
        }
        auto* frame = qobject_cast<CMainFrame*>(app.mainWindow);
        CVideoRecorder& rec = app.cameras.videoRecorder;
        frame->ExecuteCommand(ID_CAMERA_LIVE);
        RunEvents(1000);

        // Names alternate between clip0.avi and clip1.avi, so a long run keeps at most two files.
        // The result tells whether recording ended within the time limit of RunUntil.
        auto record = [&](int i) {
            agreeing.next = dialog.next = out.filePath(QStringLiteral("clip%1.avi").arg(i % 2));
            frame->ExecuteCommand(ID_VIDEO_RECORD);
            RunUntil([&] { return rec.recording == 1; });
            RunEvents(recordingMs);
            frame->ExecuteCommand(ID_VIDEO_STOP);
            return RunUntil([&] { return rec.recording == 0; });
        };
        for (int i = 0; i < 3; ++i)  // warm-up: buffers, caches, the first files
            record(i);

        // Each reading is compared with the one before it. Readings of 100, 108, 108.1 and 108.2
        // MB give 8, 0.1 and 0.1, median 0.1, so a single jump does not pass for steady growth.
        auto measure = [&](const auto& step) {
            std::vector<double> rss, heap;
            double r0 = ResidentMb(), h0 = HeapInUseMb();
            const double rStart = r0, hStart = h0;
            for (int i = 0; i < recordings; ++i) {
                step(i);
                // Lets pending events, deferred deletions among them, run before memory is read.
                RunEvents(100);
                const double r = ResidentMb(), h = HeapInUseMb();
                rss.push_back(r - r0);
                heap.push_back(h - h0);
                r0 = r;
                h0 = h;
            }
            std::printf("  resident %.2f -> %.2f MB, heap in use %.2f -> %.2f MB\n", rStart, r0, hStart, h0);
            return Growth{BenchMedian(rss), BenchMedian(heap)};
        };
        std::printf("live with %d recordings of %d ms%s (load %s)\n", recordings, recordingMs,
                    realDialog ? ", files chosen in the file dialog" : "", BenchLoadAverage().c_str());
        const Growth with = measure([&](int i) {
            if (!record(i))
                rc = 1;
        });
        std::printf("live alone, as long (load %s)\n", BenchLoadAverage().c_str());
        // The extra 50 ms allow for starting and stopping; with the default this step lasts 1050
        // ms.
        const Growth without = measure([&](int) { RunEvents(recordingMs + 50); });
        frame->ExecuteCommand(ID_CAMERA_STOP);
        std::printf("per step (median): with a recording resident %+.3f MB, heap %+.3f MB; "
                    "live alone resident %+.3f MB, heap %+.3f MB\n",
                    with.rss, with.heap, without.rss, without.heap);
        delete app.mainWindow;
        // Cleared so that ExitInstance finds no dangling pointer.
        app.mainWindow = nullptr;
        app.ExitInstance();
    }
    // Withdrawn while both prompters, locals of main, still exist, and after the application that
    // used them is gone.
    SetPrompter(nullptr);
    return rc;
}

// A long random session of the real main frame with the simulated NET camera:
// menu commands, zoom, scrolling, resizing, opening and saving (also into
// places that cannot be written), measuring clicks and drags, context menus,
// keys, live video, capture, recording, the image history and every dialog,
// answered at random. Nothing may crash or hang, no file may be left
// half-written, and what the session leaves behind must read back.
//
//   QLX_ROBUST_SECONDS  how long the session runs (default 20)
//   QLX_ROBUST_SEED     the seed of the sequence (default fixed; printed)
//   QLX_ROBUST_TRACE=1  print every action as it runs
#include "acquire/CVideoRecorder.h"
#include "acquire/CCameraService.h"
#include "app/ui/CAppRoot.h"
#include "platform/CommandIds.h"
#include "app/ui/CAppUi.h"
#include "app/ui/CFullScreenWnd.h"
#include "app/ui/CMainFrame.h"
#include "common/CRecordingShell.h"
#include "common/CScopedEnv.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"
#include "history/CImageHistory.h"
#include "history/ui/CThumbnailView.h"
#include "image/ui/CImageView.h"
#include "measure/CImageMeasure.h"
#include "platform/ui/CModalRunner.h"
#include "platform/ui/CPopupMenu.h"
#include "settings/CSystemProperty.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolBar>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace {

constexpr unsigned DEFAULT_SEED = 20261218;
constexpr int HANG_LIMIT_S = 120;  // one action this long is a hang

// Gives the fallback when the variable is not set or is not a whole number, so
// QLX_ROBUST_SECONDS=abc means 20. Zero is taken as it is: with 0 seconds the session starts and
// closes without a single action.
int EnvInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

// The random source every choice of the session comes from.
struct Dice {
    // One generator serves the whole session, so each draw moves the ones after it. Adding,
    // removing or reordering a draw anywhere gives a known seed a different session.
    std::mt19937 gen;
    explicit Dice(unsigned seed) : gen(seed) {}
    // Both ends are included, and lo must not be above hi, which the distribution does not allow.
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(gen) < p; }
    // The list must not be empty, or Int would be asked for 0 to -1. The result refers into the
    // list, so an element picked from a temporary has to be copied within the same expression.
    template <typename T>
    const T& Pick(const std::vector<T>& v) { return v[static_cast<size_t>(Int(0, static_cast<int>(v.size()) - 1))]; }
};

// What a file was before a save was asked for.
struct FileState {
    bool exists = false;
    // Stays empty for a missing path, a folder or a file that cannot be opened. A file of zero
    // bytes still has a hash, so it differs from all of these.
    QByteArray hash;
};

// A folder such as taken.bmp gives exists = true with an empty hash. CheckSaves therefore asks
// isFile as well before it compares hashes.
FileState StateOf(const QString& path)
{
    FileState s;
    QFileInfo info(path);
    s.exists = info.exists();
    if (s.exists && info.isFile()) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            s.hash = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
    }
    return s;
}

// Whether a file is whole: it reads back as what its content says it is
// (a recording may have been asked for under any name). Empty when whole,
// else why not.
std::string Incomplete(const QString& path)
{
    // The first bytes choose the test, not the suffix, because SavePath often gives a save the
    // suffix of another kind.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "cannot open";
    const QByteArray all = f.readAll();
    if (all.isEmpty())
        return "empty";
    if (all.startsWith("RIFF")) {
        if (all.size() < 12 || all.mid(8, 4) != "AVI ")
            return "RIFF but no AVI header";
        // The length is little-endian and leaves out the first 8 bytes: 10 27 00 00 is 10000, so
        // the file needs at least 10008 bytes. The casts to quint8 keep bytes from 0x80 up from
        // turning negative, and the one to quint32 keeps the top byte out of the sign bit.
        const quint32 riff = static_cast<quint8>(all[4]) | static_cast<quint8>(all[5]) << 8 |
                             static_cast<quint8>(all[6]) << 16 | static_cast<quint32>(static_cast<quint8>(all[7])) << 24;
        return riff + 8 <= static_cast<quint64>(all.size()) ? "" : "RIFF size beyond the file";
    }
    // That record is 22 bytes long when the archive has no comment, hence the fixed tail. An
    // archive with a comment would be reported as not whole.
    if (all.startsWith("PK")) {
        // A zip (the workbook) ends with its end-of-central-directory record.
        return all.right(22).startsWith("PK\x05\x06") ? "" : "not a whole zip";
    }
    const bool image = all.startsWith("BM") || all.startsWith("\xFF\xD8") || all.startsWith("II*") ||
                       all.startsWith("MM\0*") || all.startsWith("\x89PNG");
    if (image) {
        // IMREAD_UNCHANGED keeps depth and channels as stored, so 16-bit and grey pictures are
        // decoded as they are. imread reports a failure by an empty matrix, not by an exception.
        const cv::Mat m = cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_UNCHANGED);
        return m.empty() ? "image does not decode" : "";
    }
    // The suffix alone does not prove measuring data, so text that starts with "No," or holds a
    // double quote is not parsed as such. The suffix is put in lower case because SavePath also
    // hands out QLX.
    if (QFileInfo(path).suffix().toLower() == "qlx" && !all.startsWith("No,") && !all.contains("\"")) {
        CImageMeasure m;
        MeasureReadError e;
        const int rc = m.ReadMeasureFile(path, &e);
        return rc == CImageMeasure::READ_OK ? "" : "data file: " + e.detail.toStdString();
    }
    // What is left, such as a CSV, has only been shown to open and to hold at least one byte.
    return "";
}

// Answers every question and file dialog at random from a pool of paths.
class CRandomPrompter : public CScriptedPrompter {
public:
    // The dice are the session's own and are held by reference, so they must outlive the prompter.
    // The folder has to end with a slash, because SavePath appends names to it directly.
    CRandomPrompter(Dice& dice, QString folder) : dice(dice), folder(std::move(folder)) {}

    int MessageBox(const QString& text, int buttons, int icon) override
    {
        messages.append({text, buttons, icon});
        // A failure is recognised by this wording alone. A failure message without it would not be
        // counted, and CheckSaves would then not test that the old file was kept.
        if (text.contains(QString::fromUtf8("できませんでした")))
            ++failuresTold;
        switch (buttons) {
        case PB_OKCANCEL: return dice.Chance(0.6) ? PA_OK : PA_CANCEL;
        case PB_YESNOCANCEL: return dice.Pick(std::vector<int>{PA_YES, PA_NO, PA_CANCEL});
        case PB_YESNO: return dice.Chance(0.5) ? PA_YES : PA_NO;
        default: return PA_OK;
        }
    }

    FileDialogResult FileDialog(const FileDialogRequest& request) override
    {
        fileRequests.append(request);
        // One dialog in ten is cancelled, which is a result without paths. It happens before any
        // path is recorded, so CheckSaves has nothing to look at for it.
        if (dice.Chance(0.1))
            return {};
        FileDialogResult r;
        if (request.save) {
            const QString path = SavePath(request);
            savedPaths << path;
            if (request.defaultExt == "avi")
                recordingPaths << path;  // written by the video thread, whenever it runs
            // The state is taken while the dialog is still being answered. The caller does not
            // have the path yet, so this is the content from before the save.
            before.append({path, StateOf(path)});
            // A save as out3.qlx may also write the picture out3.bmp, so the state of that file is
            // kept too. The test is case-sensitive: out3.QLX brings no second entry.
            if (path.endsWith(".qlx")) {
                const QString pair = path.left(path.size() - 4) + ".bmp";
                before.append({pair, StateOf(pair)});
            }
            r.paths << path;
        } else {
            // The files are drawn independently, so a multiple selection can name the same file
            // twice.
            const int n = request.multiSelect ? dice.Int(1, 4) : 1;
            for (int i = 0; i < n; ++i)
                r.paths << dice.Pick(openable);
        }
        return r;
    }

    bool ChooseColor(uint32_t& colour, uint32_t*) override
    {
        // The request is counted before the draw, so cancelled ones count too. A cancel returns
        // false and leaves the caller's colour untouched.
        ++colourRequests;
        if (dice.Chance(0.3))
            return false;
        colour = static_cast<uint32_t>(dice.Int(0, 0xFFFFFF));
        return true;
    }

    bool ChooseFont(QFont& font) override
    {
        ++fontRequests;
        if (dice.Chance(0.3))
            return false;
        font.setPixelSize(dice.Int(6, 40));
        return true;
    }

    QString SavePath(const FileDialogRequest& request)
    {
        static const std::vector<QString> kinds = {"bmp", "jpg", "tif", "qlx", "png", "csv", "xlsx", "avi", "JPG", "QLX"};
        // The dialog's own extension is used in about 60 % of the saves. The others, and those
        // whose default is empty or "All", get any of the kinds, so names and formats often
        // disagree.
        QString ext = dice.Chance(0.6) && !request.defaultExt.isEmpty() && request.defaultExt != "All"
                          ? request.defaultExt
                          : dice.Pick(kinds);
        // Values 0 to 4 are one special place each, and 5 to 9 all fall to the default. Half of
        // the saves thus share the stems out0 to out7 and often land on a file saved earlier.
        switch (dice.Int(0, 9)) {
        case 0: return folder + "blocker/out." + ext;            // below a plain file
        case 1: return folder + "taken." + ext;                  // a folder of that name
        case 2: return "/proc/qlx-robust/none." + ext;           // nowhere to write
        case 3: return folder + QString::fromUtf8("保存 %1.").arg(dice.Int(0, 3)) + ext;
        case 4: return dice.Pick(openable);                      // over an existing file
        default: return folder + QStringLiteral("out%1.").arg(dice.Int(0, 7)) + ext;
        }
    }

    Dice& dice;
    QString folder;
    // Filled by MakeFiles, and it must hold something before the first dialog, since Pick needs a
    // list that is not empty. It also names things that are no readable picture, such as
    // missing.jpg and the folder taken.bmp.
    std::vector<QString> openable;
    QStringList savedPaths;
    // Entries stay for the whole session. A path once given to a recording is from then on left to
    // the final checks, even when a later save of another kind uses it.
    QSet<QString> recordingPaths;
    QList<QPair<QString, FileState>> before;  // of the saves asked for during one action
    // Only ever rises. The test notes the value before an action and CheckSaves looks for an
    // increase.
    int failuresTold = 0;
};

// Runs the real application in a folder of its own. SetUp prepares files, environment and settings
// and starts the program; Step then performs one random action at a time, and CheckSaves judges
// the saves asked for during it. AnswerDialog serves the modal dialogs that open inside an action.
// Shutdown is separate from TearDown so that the test can close the program and still examine what
// it left on disk.
class RandomSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value is read as an int, so a seed above 2147483647 does not parse and the default
        // is used instead.
        seed = static_cast<unsigned>(EnvInt("QLX_ROBUST_SEED", static_cast<int>(DEFAULT_SEED)));
        seconds = EnvInt("QLX_ROBUST_SECONDS", 20);
        trace = EnvInt("QLX_ROBUST_TRACE", 0) != 0;
        std::fprintf(stderr, "random session: seed %u, %d s (QLX_ROBUST_SEED, QLX_ROBUST_SECONDS)\n", seed, seconds);
        dice = std::make_unique<Dice>(seed);
        home = FreshTestHome();
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + "/";
        // Workbooks are written to the system's temporary folder: one of this
        // test's own, never the one that parallel tests and users share.
        ASSERT_TRUE(systemTemp.isValid());
        SetEnv("TMPDIR", QFile::encodeName(systemTemp.path()));
        prompter = std::make_unique<CRandomPrompter>(*dice, folder);
        // Installed before the application starts, so that questions asked during the start are
        // answered too. The previous prompter is put back by TearDown.
        previousPrompter = SetPrompter(prompter.get());
        MakeFiles();

        // A camera of its own kind for each seed: broken frames now and then,
        // a model without colour.
        if (dice->Chance(0.5))
            SetEnv("QLX_CAMSIM_BAD_EVERY", QByteArray::number(dice->Int(5, 60)));
        if (dice->Chance(0.25))
            SetEnv("QLX_CAMSIM_MONO", "1");
        // The report goes by the environment and not by the dice, so a variable set from outside
        // the test is shown as well.
        std::fprintf(stderr, "random session: camera%s%s\n",
                     qEnvironmentVariableIsSet("QLX_CAMSIM_BAD_EVERY")
                         ? (" with a broken frame every " + qgetenv("QLX_CAMSIM_BAD_EVERY").toStdString()).c_str()
                         : "",
                     qEnvironmentVariableIsSet("QLX_CAMSIM_MONO") ? ", without colour" : "");

        // The settings file has to be there before InitInstance. The test reads the same GrabMode
        // back after the session.
        QFile ini(home + "QLXMeasure.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[SYSTEM]\nGrabMode=1001\n");
        ini.close();
        app = std::make_unique<CAppRoot>();
        InstallUi(*app);
        ASSERT_TRUE(app->InitInstance());
        frame = qobject_cast<CMainFrame*>(app->mainWindow);
        ASSERT_NE(frame, nullptr);
        view = app->imageView;
        ASSERT_NE(view, nullptr);
        // May be null. Step and the count of stored images both allow for that.
        strip = frame->findChild<CThumbnailView*>();
        QApplication::processEvents();
    }

    void TearDown() override
    {
        // Does nothing when the test has already closed the program. The prompter is put back
        // last, so questions asked while closing still go to the random one.
        Shutdown();
        app.reset();
        SetPrompter(previousPrompter);
    }

    void SetEnv(const char* name, const QByteArray& value) { env.Set(name, value.constData()); }
    CScopedEnv env;

    void Shutdown()
    {
        if (!app || shutDown)
            return;
        // Set before the work starts, so a second call returns at once. TearDown makes that second
        // call after a complete test.
        shutDown = true;
        // Full screen windows go first, then the main frame, then the application's own exit. The
        // pointer is cleared after the delete so that ExitInstance does not find a dead window.
        // The fixture's frame and strip keep their old values and must not be used from here on.
        CFullScreenWnd::CloseAll();
        delete app->mainWindow;
        app->mainWindow = nullptr;
        view = nullptr;
        app->ExitInstance();
    }

    void MakeFiles()
    {
        QDir d(folder);
        // A picture becomes openable only after it was written; a failed write fails the test and
        // leaves the name out.
        auto write = [&](const QString& name, const cv::Mat& m) {
            ASSERT_TRUE(cv::imwrite(QFile::encodeName(folder + name).toStdString(), m));
            prompter->openable.push_back(folder + name);
        };
        cv::Mat colour(480, 640, CV_8UC3);
        // The noise comes from OpenCV's own generator and not from the dice, so changing this
        // picture does not shift the session's choices.
        cv::randu(colour, cv::Scalar::all(0), cv::Scalar::all(255));
        write("big.bmp", colour);
        write("pair.bmp", colour(cv::Rect(0, 0, 320, 200)).clone());
        write("grey.bmp", cv::Mat(48, 64, CV_8UC1, cv::Scalar(90)));
        write("wide.jpg", cv::Mat(50, 1000, CV_8UC3, cv::Scalar(10, 200, 30)));
        // One channel of 16 bits, filled with 40000, which neither 8 bits nor a signed 16-bit
        // number can hold.
        write("deep.tif", cv::Mat(100, 80, CV_16UC1, cv::Scalar(40000)));
        write(QString::fromUtf8("顕微鏡.bmp"), cv::Mat(30, 40, CV_8UC3, cv::Scalar(1, 2, 3)));
        CImageMeasure m;
        // The shapes lie inside the 320 x 200 pixels of pair.bmp. The circle has its centre at
        // (150, 100) and passes through (170, 100), so its radius is 20.
        m.Add(ComputeLine, {5, 5}, {100, 80});
        m.Add(ComputeRect, {10, 10}, {60, 40});
        m.Add(ComputeCircleAroundCenter, {150, 100}, {170, 100});
        ASSERT_EQ(m.WriteMeasureFile(folder + "pair.qlx"), 0);
        // No picture has the stem "lonely", so opening this file exercises measuring data without
        // its partner.
        ASSERT_EQ(m.WriteMeasureFile(folder + "lonely.qlx"), 0);
        QFile damaged(folder + "damaged.qlx");
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        // Two short rows of different length. The picture damaged.bmp written below is sound, so
        // only the data half of this pair is bad.
        damaged.write("0,1,5\n1,9\n");
        damaged.close();
        write("damaged.bmp", cv::Mat(20, 20, CV_8UC3, cv::Scalar(5, 5, 5)));
        QFile text(folder + "text.bmp");
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
        text.close();
        QFile blocker(folder + "blocker");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.write("a file, not a folder");
        blocker.close();
        // The same extensions as the kinds in SavePath. An extension added there needs its folder
        // here, or "taken." with that extension would be an ordinary new file.
        for (const char* ext : {"bmp", "jpg", "tif", "qlx", "png", "csv", "xlsx", "avi", "JPG", "QLX"})
            ASSERT_TRUE(d.mkpath(QStringLiteral("taken.%1").arg(ext)));
        // These were not written by the helper above, so they are added by hand. missing.jpg is
        // never created, and taken.bmp is one of the folders just made.
        for (const char* name : {"pair.qlx", "lonely.qlx", "damaged.qlx", "text.bmp", "missing.jpg", "taken.bmp"})
            prompter->openable.push_back(folder + name);
    }

    // --- Actions ---

    QPoint ViewPoint()
    {
        // Reaches a few pixels past each edge: in a viewport 400 wide, x runs from -5 to 405.
        // Points outside the view are thus tried as well.
        const QSize s = view->viewport()->size();
        return QPoint(dice->Int(-5, std::max(1, s.width() + 5)), dice->Int(-5, std::max(1, s.height() + 5)));
    }

    void Mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at)
    {
        // sendEvent delivers at once, so the handler has finished when this returns. The argument
        // held is the state after the event: it includes the button on a press and no longer does
        // on a release.
        QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }

    void Click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        Mouse(w, QEvent::MouseButtonPress, button, button, at);
        Mouse(w, QEvent::MouseButtonRelease, button, Qt::NoButton, at);
    }

    void DoubleClick(QWidget* w, QPoint at)
    {
        // Qt reports a double click as press, release, double click, release; the second press
        // does not arrive as a press of its own.
        Click(w, at);
        Mouse(w, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, at);
        Mouse(w, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);
    }

    void Drag(QWidget* w, QPoint from, QPoint to)
    {
        Mouse(w, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
        const int steps = dice->Int(1, 6);
        // The last step has i equal to steps and so lands exactly on the end point. From (0, 0) to
        // (90, 30) in 3 steps the moves go to (30, 10), (60, 20) and (90, 30).
        for (int i = 1; i <= steps; ++i)
            Mouse(w, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, from + (to - from) * i / steps);
        Mouse(w, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
    }

    std::vector<QAction*> CommandActions() const
    {
        std::vector<QAction*> out;
        // A std::function, because the lambda has to call itself for submenus. An entry that opens
        // a submenu is not listed, only what lies below it.
        std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& list) {
            for (QAction* a : list) {
                if (a->menu())
                    walk(a->menu()->actions());
                else if (!a->isSeparator())
                    out.push_back(a);
            }
        };
        walk(frame->menuBar()->actions());
        // An action found both in a menu and on a toolbar is listed twice and is therefore drawn
        // more often.
        for (QToolBar* bar : frame->findChildren<QToolBar*>())
            walk(bar->actions());
        return out;
    }

    bool Excluded(const QAction* a) const
    {
        // Leaving the program would end the session early. Both tests are needed, because an exit
        // action may not carry its id as data; toInt then gives 0.
        const int id = a->data().toInt();
        return id == ID_APP_EXIT || a == frame->CommandAction(ID_APP_EXIT);
    }

    void RunCommand(int id, const char* what)
    {
        // Noted before it runs, so a command that hangs is already in the log that the watchdog
        // prints. Unlike the menu branch of Step, this does not ask whether the command is
        // enabled.
        Note(std::string("command ") + what + " " + std::to_string(id));
        frame->ExecuteCommand(id);
    }

    // Changes a few controls of a dialog at random, as a user would.
    void Fiddle(QWidget& w)
    {
        const auto edits = w.findChildren<QLineEdit*>();
        const auto spins = w.findChildren<QSpinBox*>();
        const auto combos = w.findChildren<QComboBox*>();
        const auto checks = w.findChildren<QCheckBox*>();
        const auto sliders = w.findChildren<QSlider*>();
        // Makes up to four changes. A draw that names a kind of control the window lacks is simply
        // lost, so a dialog with only check boxes is often left as it was.
        for (int n = dice->Int(0, 4); n > 0; --n) {
            switch (dice->Int(0, 4)) {
            case 0:
                if (!edits.isEmpty()) {
                    static const std::vector<QString> texts = {"", "0", "1.5", "-3", "abc", "999999", "0,5", "12"};
                    QLineEdit* e = edits[dice->Int(0, static_cast<int>(edits.size()) - 1)];
                    // Disabled and read-only fields are passed over, as a user could not type
                    // there.
                    if (e->isEnabled() && !e->isReadOnly())
                        e->setText(dice->Pick(texts));
                }
                break;
            case 1:
                if (!spins.isEmpty()) {
                    QSpinBox* s = spins[dice->Int(0, static_cast<int>(spins.size()) - 1)];
                    if (s->isEnabled())
                        s->setValue(dice->Int(s->minimum(), s->maximum()));
                }
                break;
            case 2:
                if (!combos.isEmpty()) {
                    QComboBox* c = combos[dice->Int(0, static_cast<int>(combos.size()) - 1)];
                    if (c->isEnabled() && c->count() > 0)
                        c->setCurrentIndex(dice->Int(0, c->count() - 1));
                }
                break;
            case 3:
                if (!checks.isEmpty()) {
                    // Uses click and not setChecked, so the clicked signal is sent as for a real
                    // user.
                    QCheckBox* c = checks[dice->Int(0, static_cast<int>(checks.size()) - 1)];
                    if (c->isEnabled())
                        c->click();
                }
                break;
            case 4:
                if (!sliders.isEmpty()) {
                    QSlider* s = sliders[dice->Int(0, static_cast<int>(sliders.size()) - 1)];
                    if (s->isEnabled())
                        s->setValue(dice->Int(s->minimum(), s->maximum()));
                }
                break;
            }
        }
    }

    // A modal dialog: a few changes, a few button clicks, then it is closed.
    int AnswerDialog(QDialog& dlg)
    {
        Note(std::string("  dialog ") + dlg.metaObject()->className() + std::string(" ") + dlg.windowTitle().toStdString());
        ++dialogs;
        // Set by the finished signal, which is the one way this loop learns that a button has
        // closed the dialog.
        bool done = false;
        int result = QDialog::Rejected;
        QObject::connect(&dlg, &QDialog::finished, &dlg, [&](int r) {
            done = true;
            result = r;
        });
        // The dialog is shown without an event loop of its own. The session goes on driving it
        // from here, with processEvents between the steps.
        dlg.show();
        QApplication::processEvents();
        for (int round = 0; round < 4 && !done; ++round) {
            Fiddle(dlg);
            QApplication::processEvents();
            QList<QAbstractButton*> buttons;
            // Collected anew in each round, since the changes and clicks before may have enabled
            // or hidden buttons. Check boxes are left out because Fiddle handles them.
            for (QAbstractButton* b : dlg.findChildren<QAbstractButton*>())
                if (b->isEnabled() && b->isVisible() && !qobject_cast<QCheckBox*>(b))
                    buttons << b;
            if (!buttons.isEmpty() && dice->Chance(0.7)) {
                QAbstractButton* b = buttons[dice->Int(0, static_cast<int>(buttons.size()) - 1)];
                Note("  button " + b->text().toStdString());
                b->click();
                QApplication::processEvents();
            }
        }
        // Both calls normally send finished, which sets the result. A dialog that does not finish
        // even then is taken off the screen by hide and counts as Rejected.
        if (!done) {
            if (dice->Chance(0.5))
                dlg.accept();
            else
                dlg.reject();
        }
        dlg.hide();
        return result;
    }

    // A window of its own that is open now (cell dialog, camera settings,
    // threshold popup, full screen): used, or closed.
    void PokeWindow()
    {
        std::vector<QWidget*> open;
        // Menus also appear among the top-level widgets, and the main frame must stay open, so
        // both are passed over.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != frame && !qobject_cast<QMenu*>(w))
                open.push_back(w);
        if (open.empty())
            return;
        QWidget* w = dice->Pick(open);
        Note(std::string("window ") + w->metaObject()->className());
        // A full screen window gets a click or Escape and nothing more. The changes and buttons
        // below are meant for windows with controls.
        if (qobject_cast<CFullScreenWnd*>(w)) {
            if (dice->Chance(0.5))
                Click(w, QPoint(10, 10));
            else
                QTest::keyClick(w, Qt::Key_Escape);
            return;
        }
        Fiddle(*w);
        // Looked up after Fiddle, whose changes can alter which buttons may be pressed.
        QList<QAbstractButton*> buttons;
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if (b->isEnabled() && b->isVisible() && !qobject_cast<QCheckBox*>(b))
                buttons << b;
        if (!buttons.isEmpty() && dice->Chance(0.6)) {
            QAbstractButton* b = buttons[dice->Int(0, static_cast<int>(buttons.size()) - 1)];
            Note("  button " + b->text().toStdString());
            b->click();
        }
        // Most windows are left open, so they stay on screen while later actions change the
        // program beneath them.
        if (dice->Chance(0.3))
            w->close();
    }

    void Step()
    {
        // Brings the actions' enabled flags up to date, since the menu branch picks only from the
        // enabled ones.
        frame->RefreshCommandStates();
        // The limits below are running totals in percent: under 22 is a menu action, 22 to 27 a
        // zoom, 28 to 33 a scroll, and so on to the last 8, which only let events run. Changing
        // one limit changes the share of two neighbouring branches.
        const int kind = dice->Int(0, 99);
        if (kind < 22) {
            std::vector<QAction*> enabled;
            for (QAction* a : CommandActions())
                if (a->isEnabled() && !Excluded(a))
                    enabled.push_back(a);
            if (enabled.empty())
                return;
            QAction* a = dice->Pick(enabled);
            Note("menu " + a->text().toStdString() + " " + a->data().toString().toStdString());
            a->trigger();
        } else if (kind < 28) {
            // Zooming in is listed twice, so it comes up in half of the draws and the picture
            // tends to outgrow the window.
            static const std::vector<int> ids = {ID_VIEW_ZOOM_IN, ID_VIEW_ZOOM_IN, ID_VIEW_ZOOM_OUT, ID_VIEW_ZOOM_FIT};
            RunCommand(dice->Pick(ids), "zoom");
        } else if (kind < 34) {
            QScrollBar* bar = dice->Chance(0.5) ? view->horizontalScrollBar() : view->verticalScrollBar();
            // Goes straight to the end in about three of ten cases, as a random value would seldom
            // hit it. The inner max keeps the range valid for a bar whose maximum lies below its
            // minimum.
            const int v = dice->Chance(0.3) ? bar->maximum() : dice->Int(bar->minimum(), std::max(bar->minimum(), bar->maximum()));
            Note("scroll to " + std::to_string(v));
            bar->setValue(v);
        } else if (kind < 36) {
            const QPoint at = ViewPoint();
            Note("wheel");
            // 120 is one notch of an ordinary wheel, in eighths of a degree.
            QWheelEvent e(QPointF(at), view->viewport()->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, dice->Chance(0.5) ? 120 : -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view->viewport(), &e);
        } else if (kind < 40) {
            const QSize s(dice->Int(200, 1600), dice->Int(150, 1000));
            Note("resize " + std::to_string(s.width()) + "x" + std::to_string(s.height()));
            frame->resize(s);
        } else if (kind < 46) {
            static const std::vector<int> ids = {ID_FILE_OPEN_IMAGE, ID_FILE_OPEN_IMAGE, ID_FILE_OPEN};
            RunCommand(dice->Pick(ids), "open");
        } else if (kind < 48) {
            // Hands the path to the view directly, without a file dialog, so missing files,
            // folders and text also reach it by this way.
            const QString path = dice->Pick(prompter->openable);
            Note("drop " + path.toStdString());
            view->OpenImageFile(path);
        } else if (kind < 54) {
            RunCommand(dice->Chance(0.5) ? ID_FILE_SAVE_IMAGE : ID_FILE_SAVE_WITH_MEASURE, "save");
        } else if (kind < 58) {
            static const std::vector<int> tools = {ID_MEASURE_LENGTH,        ID_MEASURE_ANGLE,       ID_MEASURE_INTERVAL,
                                                   ID_MEASURE_RECT,          ID_MEASURE_CIRCLE_CENTER, ID_MEASURE_CIRCLE_2PT,
                                                   ID_MEASURE_CIRCLE_3PT,    ID_MEASURE_ELLIPSE,     ID_MEASURE_POLYGON,
                                                   ID_MEASURE_PERPENDICULAR, ID_MEASURE_EDIT,       ID_TOOL_COUNT,
                                                   ID_TOOL_PROFILE,          ID_TOOL_DISTANCE};
            RunCommand(dice->Pick(tools), "tool");
        } else if (kind < 70) {
            QWidget* vp = view->viewport();
            const QPoint at = ViewPoint();
            switch (dice->Int(0, 4)) {
            case 0: Note("click"); Click(vp, at); break;
            case 1: Note("double click"); DoubleClick(vp, at); break;
            case 2: Note("drag"); Drag(vp, at, ViewPoint()); break;
            case 3: Note("move"); Mouse(vp, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, at); break;
            case 4: Note("right click"); Click(vp, at, Qt::RightButton); break;
            }
        } else if (kind < 73) {
            static const std::vector<int> keys = {Qt::Key_Escape, Qt::Key_Delete, Qt::Key_Return, Qt::Key_5, Qt::Key_Backspace};
            const int key = dice->Pick(keys);
            // No widget has the focus when, for example, no window is active; the key then goes to
            // the picture.
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : view->viewport();
            Note("key " + std::to_string(key) + " to " + target->metaObject()->className());
            QTest::keyClick(target, static_cast<Qt::Key>(key));
        } else if (kind < 78) {
            static const std::vector<int> ids = {ID_CAMERA_LIVE, ID_CAMERA_LIVE, ID_CAMERA_CAPTURE, ID_CAMERA_STOP,
                                                 ID_RES_VGA, ID_RES_SVGA, ID_RES_XGA, ID_VIDEO_RECORD, ID_VIDEO_STOP};
            // With no strip, the draws 78 to 83 skip the next branch and fall into the one below
            // it, which pokes a window.
            RunCommand(dice->Pick(ids), "camera");
        } else if (kind < 84 && strip) {
            // The index is drawn whether or not a picture is stored there, so restoring and
            // deleting are also tried on empty places.
            const int i = dice->Int(0, 4);
            switch (dice->Int(0, 3)) {
            case 0: RunCommand(ID_IMAGE_STORE, "store"); break;
            case 1: Note("restore " + std::to_string(i)); strip->Restore(i); break;
            // DeleteAt takes a point, not an index, so it is given the middle of the thumbnail.
            case 2: Note("delete " + std::to_string(i)); strip->DeleteAt(strip->ThumbnailRect(i).center()); break;
            case 3: RunCommand(ID_IMAGE_UNDO, "undo"); break;
            }
        } else if (kind < 88) {
            PokeWindow();
        } else if (kind < 92) {
            RunCommand(dice->Chance(0.5) ? ID_IMAGE_UNDO : ID_IMAGE_REDO, "undo/redo");
        } else {
            const int ms = dice->Int(0, 60);
            Note("events " + std::to_string(ms) + " ms");
            QElapsedTimer t;
            t.start();
            // Runs at least once, even for 0 ms. This gives timers and queued signals time to
            // arrive between the actions.
            do {
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            } while (t.elapsed() < ms);
        }
    }

    // After each action: what a save asked for is either whole, or (when the
    // user was told it failed) as it was before.
    void CheckSaves(int told)
    {
        // Counts any failure told during this action, whichever file it was about.
        const bool failed = prompter->failuresTold > told;
        for (const auto& entry : prompter->before) {
            const QString& path = entry.first;
            const FileState now = StateOf(path);
            if (prompter->recordingPaths.contains(path)) {
                // The video thread may still be writing it, so its content means nothing yet.
                finalChecks << path;  // a recording's, looked at when the session ends
                continue;
            }
            // Only a file that was there before can be compared. A new file left behind by a
            // failed save is caught by the next test, as its hash differs from the empty one.
            if (failed && entry.second.exists && QFileInfo(path).isFile()) {
                EXPECT_EQ(now.hash, entry.second.hash) << "a failed save changed " << path.toStdString() << Recent();
            }
            // A file with the same content as before is not judged. If a save over text.bmp is
            // refused, the old text is still there; it is no picture, but the save did not cause
            // that.
            if (now.exists && QFileInfo(path).isFile() && now.hash != entry.second.hash) {
                const std::string why = Incomplete(path);
                EXPECT_EQ(why, "") << path.toStdString() << Recent();
                if (why.empty())
                    written << path;
            }
        }
        // Emptied so that the next action is judged by its own saves alone.
        prompter->before.clear();
    }

    void Note(const std::string& what)
    {
        // The watchdog reads the same list from its own thread through Recent.
        std::lock_guard<std::mutex> lock(logMutex);
        recent.push_back(std::to_string(actions) + ": " + what);
        // Keeps the last 40 lines, which can be fewer than 40 actions, since a dialog adds lines
        // of its own.
        if (recent.size() > 40)
            recent.pop_front();
        if (trace)
            std::fprintf(stderr, "%d: %s\n", actions, what.c_str());
    }

    std::string Recent()
    {
        // Takes the lock itself, so it must not be called while logMutex is held; a std::mutex
        // cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(logMutex);
        std::string out = "\nseed " + std::to_string(seed) + ", last actions:\n";
        for (const std::string& s : recent)
            out += "  " + s + "\n";
        return out;
    }

    unsigned seed = DEFAULT_SEED;
    int seconds = 20;
    bool trace = false;
    // Declared before the prompter, which refers to it. Members are destroyed in reverse order, so
    // the dice go last.
    std::unique_ptr<Dice> dice;
    QString home;
    QTemporaryDir dir;
    QTemporaryDir systemTemp;
    QString folder;
    std::unique_ptr<CRandomPrompter> prompter;
    CPrompter* previousPrompter = nullptr;
    CRecordingShell shell;
    std::unique_ptr<CAppRoot> app;
    CMainFrame* frame = nullptr;
    CImageView* view = nullptr;
    CThumbnailView* strip = nullptr;
    bool shutDown = false;
    int actions = 0;
    int dialogs = 0;
    // A path is added for each save that was found whole, so the number printed at the end counts
    // saves and not different files.
    QStringList written;
    QSet<QString> finalChecks;
    std::mutex logMutex;
    std::deque<std::string> recent;
};

}  // namespace

// Each action is checked as soon as it has run, while the log still shows what led to it. After
// the program has closed, new objects load the settings and the history from disk and are compared
// with values noted just before closing.
TEST_F(RandomSession, NoCrashNoHangNoHalfWrittenFileAndEverythingReadsBack)
{
    // Both hooks stay in place until the test body ends, so a dialog that opens while the program
    // closes is answered too.
    CScopedModalHook modal([this](QDialog& dlg) { return AnswerDialog(dlg); });
    // Returns the id of the chosen entry, or 0 when nothing is chosen. An empty list is caught
    // first because Pick needs at least one entry.
    CScopedPopupHook popup([this](const std::vector<PopupEntry>& entries, QPoint) {
        if (entries.empty() || dice->Chance(0.3))
            return 0;
        const PopupEntry& e = dice->Pick(entries);
        Note("  popup " + e.text.toStdString());
        return e.id;
    });

    // A watchdog: one action that does not end is a hang.
    std::atomic<int> progress{0};
    std::atomic<bool> finished{false};
    std::mutex m;
    std::condition_variable cv;
    // Looks once a second whether the action count has moved, and ends the process if it has stood
    // still for longer than the limit. The thread uses locals of this test and must be joined
    // before they go. An ASSERT between here and the join would leave with it still running, and
    // the destructor of std::thread would then end the program.
    std::thread watchdog([&] {
        int seen = -1;
        auto last = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(m);
        while (!finished) {
            // Gives up the lock while waiting, which is what lets the test set finished.
            cv.wait_for(lock, std::chrono::seconds(1));
            const int now = progress.load();
            if (now != seen) {
                seen = now;
                last = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - last > std::chrono::seconds(HANG_LIMIT_S)) {
                // Recent takes logMutex and not m, so holding m here cannot block it. The process
                // is aborted because a stuck main thread cannot be made to return.
                std::fprintf(stderr, "random session hangs%s", Recent().c_str());
                std::abort();
            }
        }
    });

    QElapsedTimer clock;
    clock.start();
    // The time is looked at only between actions, so the last one may run past the end. A failed
    // ASSERT stops the session, while a failed EXPECT lets it go on.
    while (clock.elapsed() < seconds * 1000LL && !HasFatalFailure()) {
        // Read before the action, so that CheckSaves sees only the failures told during it.
        const int told = prompter->failuresTold;
        Step();
        // Lets work that the action has posted run before its saves are judged.
        QApplication::processEvents();
        CheckSaves(told);
        ++actions;
        progress = actions;
        // Recordings are big: only the last few are kept.
        if (app->cameras.videoRecorder.recording.load() == 0) {
            // Goes by size: a recording above 50 MiB, that is 52428800 bytes, is removed once no
            // recording is running. Waiting for that keeps the file in use from being deleted. The
            // final checks skip a path that no longer exists.
            for (const QString& path : prompter->recordingPaths)
                if (QFileInfo(path).isFile() && QFileInfo(path).size() > 50 * 1024 * 1024)
                    QFile::remove(path);
        }
    }

    // The end of the session: the camera and the recorder stop, the program closes.
    frame->ExecuteCommand(ID_VIDEO_STOP);
    frame->ExecuteCommand(ID_CAMERA_STOP);
    QElapsedTimer stop;
    stop.start();
    // The recorder does not stop within the command, so events are served for up to 20 seconds
    // until it reports the end.
    while (app->cameras.videoRecorder.recording.load() != 0 && stop.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(app->cameras.videoRecorder.recording.load(), 0) << Recent();
    // Counted before Shutdown, because the strip belongs to the main frame and goes with it.
    const int storedEntries = strip ? static_cast<int>(std::count_if(strip->history.entries.begin(), strip->history.entries.end(),
                                                                     [](const HistoryEntry& e) { return e.enabled != 0; }))
                                    : 0;
    // A copy of the settings in use just before closing, taken so that nothing the shutdown does
    // to them can alter what the file is compared with.
    struct Kept {
        int ScaleCnt, ScaleActive, MeasureLinewidth, DataAccuracy;
        COLORREF_T MeasureColor, CounterColor;
        ScaleRecord scales[CSystemProperty::MAX_SCALES];
    } kept{app->systemProperty.ScaleCnt,     app->systemProperty.ScaleActive,  app->systemProperty.MeasureLinewidth,
           app->systemProperty.DataAccuracy, app->systemProperty.MeasureColor, app->systemProperty.CounterColor, {}};
    std::copy(std::begin(app->systemProperty.scales), std::end(app->systemProperty.scales), std::begin(kept.scales));
    // The watchdog is still running here. The action count no longer moves, so waiting for the
    // recorder and closing the program share one time limit.
    Shutdown();
    {
        // Set under the mutex so that the change cannot fall between the watchdog's test of the
        // flag and its wait, where the wake-up would be missed.
        std::lock_guard<std::mutex> lock(m);
        finished = true;
    }
    cv.notify_all();
    watchdog.join();
    std::fprintf(stderr, "random session: seed %u, %d actions in %.1f s, %d dialogs, %d messages, %d files written\n", seed,
                 actions, clock.elapsed() / 1000.0, dialogs, static_cast<int>(prompter->messages.size()),
                 static_cast<int>(written.size()));

    // What the session left behind reads back: every file written whole, the
    // settings, the image history.
    for (const QString& path : written) {
        // Checked a second time, because a later action or the closing of the program may have
        // touched the file since. Files that are gone by now are passed over.
        if (QFileInfo::exists(path)) {
            EXPECT_EQ(Incomplete(path), "") << path.toStdString();
        }
    }
    for (const QString& path : finalChecks) {
        // The first look at the recordings, now that the recorder has stopped and the program is
        // closed.
        if (QFileInfo(path).isFile()) {
            EXPECT_EQ(Incomplete(path), "") << path.toStdString();
        }
    }

    CSystemProperty settings;
    settings.Load(QStringLiteral("QLXMeasure.ini"));
    // The value SetUp wrote has to survive the saving of the settings.
    EXPECT_EQ(settings.GrabMode, 1001);
    EXPECT_EQ(settings.ScaleCnt, kept.ScaleCnt);
    // An active index naming a record without a name is repaired to 0 on load.
    const bool activeNamed = kept.ScaleActive >= 0 && kept.ScaleActive < CSystemProperty::MAX_SCALES &&
                             !kept.scales[kept.ScaleActive].name.isEmpty();
    // If the session ended with record 3 active and that record has no name, 0 is expected here
    // and not 3.
    EXPECT_EQ(settings.ScaleActive, activeNamed ? kept.ScaleActive : 0);
    EXPECT_EQ(settings.MeasureColor, kept.MeasureColor);
    EXPECT_EQ(settings.MeasureLinewidth, kept.MeasureLinewidth);
    EXPECT_EQ(settings.DataAccuracy, kept.DataAccuracy);
    EXPECT_EQ(settings.CounterColor, kept.CounterColor);
    // Goes up to the smaller count, so a difference already reported above does not lead to
    // comparing records that one side lacks.
    for (int i = 0; i < std::min(settings.ScaleCnt, kept.ScaleCnt); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(settings.scales[i].name, kept.scales[i].name);
        EXPECT_EQ(settings.scales[i].unit, kept.scales[i].unit);
        // The tolerance is relative for factors above 1 and fixed below that: 2500 may be off by
        // 0.0025, and 0.01 by 0.000001.
        EXPECT_NEAR(settings.scales[i].factor, kept.scales[i].factor, 1e-6 * std::max(1.0, std::abs(kept.scales[i].factor)));
        EXPECT_EQ(settings.scales[i].interval, kept.scales[i].interval);
    }

    // A new object that knows only what is on disk. Each enabled entry needs both a loaded picture
    // and a whole bitmap file in its slot.
    CImageHistory history;
    history.Load();
    int enabled = 0;
    for (int i = 0; i < MAX_HISTORY_IMAGES; ++i) {
        if (!history.entries[i].enabled)
            continue;
        ++enabled;
        EXPECT_TRUE(history.entries[i].image.HasImage()) << "history entry " << i;
        EXPECT_EQ(Incomplete(CImageHistory::BitmapPath(history.entries[i].slot)), "") << i;
    }
    // Catches entries lost or gained on the way to disk, which the checks of the single entries
    // would not notice.
    EXPECT_EQ(enabled, storedEntries);
}

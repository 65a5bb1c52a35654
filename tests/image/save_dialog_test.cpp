// The program's own file dialog, driven as a user would: in a save dialog
// the chosen type gives a bare name its extension.
#include "image/CImageFileRules.h"
#include "platform/ui/CQtPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

// Each case opens the real dialog, picks a type, enters the bare name "coins" and accepts. With no
// type picked the result is coins.bmp, in line with the default extension in the request.
TEST(SaveDialog, TheChosenTypeGivesABareNameItsExtension)
{
    const struct {
        const char* filter;  // chosen by the user; empty: none chosen
        const char* saved;
    } cases[] = {
        {"", "coins.bmp"},
        {"PNG File (*.png)", "coins.png"},
        {"TIFF File (*.tif)", "coins.tif"},
        {"JPEG File (*.jpg)", "coins.jpg"},
        {"Bitmap File (*.bmp)", "coins.bmp"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        // FileDialog blocks until the dialog closes, so the driving code must be queued first; the
        // timer then fires inside the dialog's own event loop. Capturing by reference works
        // because c and dir outlive that call.
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dlg) {
                ADD_FAILURE() << "no file dialog";
                QApplication::closeAllWindows();
                return;
            }
            if (*c.filter) {
                dlg->selectNameFilter(QString::fromLatin1(c.filter));
                emit dlg->filterSelected(QString::fromLatin1(c.filter));  // as a click on the type does
            }
            dlg->selectFile(dir.filePath("coins"));
            // accept is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog*>(dlg)->accept();
        });
        FileDialogRequest req;
        req.save = true;
        req.filter = QString::fromUtf8(ImageFiles::SAVE_FILTER);
        req.defaultExt = QStringLiteral("bmp");
        req.initialName = QStringLiteral("*.bmp");
        req.initialDir = dir.path();
        CQtPrompter prompter;
        const FileDialogResult res = prompter.FileDialog(req);
        // Stops here on an empty result, since the next line reads the first path.
        ASSERT_EQ(res.paths.size(), 1);
        EXPECT_EQ(res.paths[0], dir.filePath(c.saved));
    }
}

// The first pattern decides, so "*.jpg *.jpeg" gives jpg. Wildcards that name no type, and text
// without patterns, give an empty suffix.
TEST(SaveDialog, FilterSuffix)
{
    const struct {
        const char* filter;
        const char* suffix;
    } cases[] = {{"PNG File (*.png)", "png"}, {"JPEG File (*.jpg *.jpeg)", "jpg"}, {"All File (*.*)", ""},
                 {"Anything (*)", ""},         {"No patterns", ""},                  {"AVI File (*.avi)", "avi"}};
    for (const auto& c : cases)
        EXPECT_EQ(CQtPrompter::FilterSuffix(QString::fromLatin1(c.filter)).toStdString(), c.suffix) << c.filter;
}

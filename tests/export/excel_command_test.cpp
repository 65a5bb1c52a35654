/*
 * Drives the measurement export through a view's own command handling, from Update() for the
 * enabled state to Dispatch() for the export. The recording shell notes what would be opened and
 * the scripted prompter any message, so no other program starts and nothing waits for an answer.
 * The workbook is then read back by the separate Python reader.
 */
#include "app/ui/CAppRoot.h"
#include "app/ui/CAppUi.h"
#include "platform/CommandIds.h"
#include "common/WorkbookReader.h"
#include "common/CRecordingShell.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"
#include "export/ui/CExcelExportCommand.h"
#include "image/ui/CImageView.h"
#include "common/ViewModes.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {
// The exports write under the system's temporary folder: point it at ours.
class ScopedTempDir {
public:
    // Members are initialised in the order dir, old, so the folder is made under the previous
    // temporary folder before TMPDIR changes. The destructor sets TMPDIR back before dir is
    // removed.
    ScopedTempDir() : old(qgetenv("TMPDIR")) { qputenv("TMPDIR", dir.path().toLocal8Bit()); }
    ~ScopedTempDir() { qputenv("TMPDIR", old); }
    QTemporaryDir dir;

private:
    QByteArray old;
};

TEST(ExcelExportCommand, ExportsTheStoreAndIsOffWhileMeasurementsAreHidden)
{
    FreshTestHome();
    CAppRoot app;
    ScopedTempDir temp;
    CRecordingShell shell;
    CScopedPrompter prompter;
    auto view = std::make_unique<CImageView>(ViewServicesOf(app));

    CCmdUI ui;
    ui.id = ID_MEASURE_EXPORT_EXCEL;
    ASSERT_TRUE(view->Update(ui));
    EXPECT_TRUE(ui.enabled);
    Tools(*view).toolMode = TOOL_HIDDEN;
    // Set to true again so that the false below can only come from this Update().
    ui.enabled = true;
    view->Update(ui);
    EXPECT_FALSE(ui.enabled);
    Tools(*view).toolMode = 0;

    // Empty store: nothing written, nothing opened.
    ASSERT_TRUE(view->Dispatch(ID_MEASURE_EXPORT_EXCEL));
    EXPECT_TRUE(shell.opened.isEmpty());

    // A 3-4-5 triangle times ten: the line is 50 pixels long, and B4 is the length in the first
    // row below the three heading rows.
    app.document.measure.Add(ComputeLine, {0, 0}, {30, 40});
    ASSERT_TRUE(view->Dispatch(ID_MEASURE_EXPORT_EXCEL));
    ASSERT_EQ(shell.opened.size(), 1);
    const QString path = shell.opened[0].toLocalFile();
    // The temporary folder may be reached through a symbolic link, so both spellings of its path
    // are accepted.
    EXPECT_TRUE(path.startsWith(QDir(temp.dir.path()).canonicalPath()) || path.startsWith(temp.dir.path()))
        << path.toStdString();
    const QJsonObject book = ReadWorkbook(path);
    const QJsonObject b4 = book.value("cells").toObject().value("B4").toObject();
    EXPECT_EQ(b4.value("value").toDouble(), 50.0);
    EXPECT_TRUE(prompter->messages.isEmpty());
    // The view was built on the application's services, so it goes before ExitInstance().
    view.reset();
    app.ExitInstance();
}
}

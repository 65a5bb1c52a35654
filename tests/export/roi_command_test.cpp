// The 測定 menu's ImageJ ROI commands on a real view: the export writes the
// measurements and marks, asks before replacing a file and reports a failed
// write; the import adds what it can to the picture on screen and names the
// rest in one message.
#include "image/ViewFixture.h"

#include "common/CStatusRecorder.h"
#include "common/CScriptedPrompter.h"
#include "export/CRoiSet.h"
#include "measure/ToolModes.h"
#include "platform/CStatusServices.h"
#include "platform/CommandIds.h"
#include "common/ViewModes.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {
// Drives the export and import commands through Dispatch on a view, with a scripted prompter in
// place of the file dialog and message boxes. A test queues its answers first, dispatches, then
// reads what was asked and said from the prompter and checks the file or the document. Both tests
// work on the fixture's single document, so measurements and marks pile up from block to block and
// later counts depend on earlier steps. Each block has its own prompter, so its record starts
// empty.
MeasurePoint P(int x, int y) { return {x, y}; }

class RoiCommands : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        // Set after the base class has done its set-up, so that the commands report into the
        // recorder.
        app->status = &status;
        SetImage(Gradient(200, 150, 1));
    }
    void TearDown() override
    {
        // The recorder is a member of the fixture and the application object only points to it, so
        // the pointer is cleared before the base class tears down.
        app->status = nullptr;
        ViewFixture::TearDown();
    }
    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QByteArray Bytes(const QString& path) const
    {
        // A file that cannot be opened gives the same empty result as an empty file.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        // A failed ASSERT leaves only this helper; the calling test runs on, already marked as
        // failed.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    CStatusRecorder status;
    QTemporaryDir dir;
};
}

TEST_F(RoiCommands, ExportWritesTheSetAndAsksBeforeReplacingAFile)
{
    CImageView& v = MakeView(200, 150);
    CCmdUI ui;
    ui.id = ID_MEASURE_EXPORT_ROI;
    ASSERT_TRUE(v.Update(ui));
    EXPECT_TRUE(ui.enabled);
    // A hidden tool mode must disable the command. The mode is put back below, because the exports
    // that follow need the command enabled.
    Tools(v).toolMode = TOOL_HIDDEN;
    v.Update(ui);
    EXPECT_FALSE(ui.enabled);
    Tools(v).toolMode = TOOL_NONE;

    {
        // Nothing measured, nothing counted: nothing asked, nothing written.
        CScopedPrompter p;
        ASSERT_TRUE(v.Dispatch(ID_MEASURE_EXPORT_ROI));
        EXPECT_TRUE(p->fileRequests.isEmpty());
    }
    // An active scale of 0.5 per pixel. The line added below runs 3 across and 4 down, so it is 5
    // pixels long and its exported length is 2.5.
    app->systemProperty.scales[0] = ScaleRecord{0, 0.5, QStringLiteral("20x"), 10};
    app->systemProperty.ScaleCnt = 1;
    app->systemProperty.ScaleActive = 0;
    app->document.measure.Add(ComputeLine, P(10, 10), P(13, 14));
    app->document.measure.Add(ComputeRect, P(20, 30), P(60, 50));
    app->document.countMarks.points[0] = {5, 5};
    app->document.countMarks.number = 1;
    const QString set = Path("RoiSet.zip");
    {
        CScopedPrompter p;
        p->AnswerFile(set);
        ASSERT_TRUE(v.Dispatch(ID_MEASURE_EXPORT_ROI));
        ASSERT_EQ(p->fileRequests.size(), 1);
        EXPECT_TRUE(p->fileRequests[0].save);
        EXPECT_TRUE(p->fileRequests[0].filter.contains("*.zip"));
        EXPECT_TRUE(p->messages.isEmpty());
    }
    std::vector<RoiImportEntry> back;
    QString why;
    ASSERT_TRUE(CRoiSet::ReadFile(set, 0, 1, back, &why)) << why.toStdString();
    // Two measurements and one entry for the count marks, which come last however many there are.
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].name.toStdString(), "001 直線");
    // The rectangle is 40 by 20 pixels, so 800 is its area in pixels: the scale of 0.5 does not
    // reach the item's own area.
    EXPECT_EQ(back[1].item.area, 800.0);
    EXPECT_EQ(back[2].kind, ROI_POINTS);
    // With no marks passed, the list holds the measurements alone and index 0 is the line.
    const std::vector<ImageJRoi> rois = CRoiSet::Selections(app->document.measure, nullptr, 0, 0.5, QString::fromUtf8("μm"));
    EXPECT_EQ(CImageJRoi::Property(rois[0].properties, "qlx_length").toStdString(), "2.5");

    // An existing file: the question, and Cancel keeps it as it was.
    const QByteArray first = Bytes(set);
    // One more line makes the document differ from the file. Without it a wrongly replaced file
    // could hold the same measurements and the comparison after Cancel would prove little.
    app->document.measure.Add(ComputeLine, P(1, 1), P(50, 50));
    {
        CScopedPrompter p;
        p->AnswerFile(set);
        p->answers.enqueue(PA_CANCEL);
        ASSERT_TRUE(v.Dispatch(ID_MEASURE_EXPORT_ROI));
        ASSERT_EQ(p->messages.size(), 1);
        EXPECT_EQ(p->messages[0].text, QString::fromUtf8(OVERWRITE_QUESTION));
        EXPECT_EQ(p->messages[0].buttons, int(PB_OKCANCEL));
    }
    EXPECT_EQ(Bytes(set), first);
    {
        CScopedPrompter p;
        p->AnswerFile(set);
        p->answers.enqueue(PA_OK);
        ASSERT_TRUE(v.Dispatch(ID_MEASURE_EXPORT_ROI));
    }
    // The vector still holds the three entries read earlier. Four now means three measurements and
    // the marks, so reading replaces its content and the export replaced the file instead of
    // adding to it.
    ASSERT_TRUE(CRoiSet::ReadFile(set, 0, 1, back, &why));
    EXPECT_EQ(back.size(), 4u);

    // A folder that does not exist: said, and nothing left behind.
    {
        CScopedPrompter p;
        p->AnswerFile(Path("missing/RoiSet.zip"));
        ASSERT_TRUE(v.Dispatch(ID_MEASURE_EXPORT_ROI));
        ASSERT_EQ(p->messages.size(), 1);
        EXPECT_TRUE(p->messages[0].text.startsWith(QString::fromUtf8("ROIファイルに出力できませんでした。")))
            << p->messages[0].text.toStdString();
        EXPECT_EQ(p->messages[0].icon, int(PI_WARNING));
    }
}

TEST_F(RoiCommands, ImportAddsToThePictureOnScreenAndNamesWhatItLeavesOut)
{
    CImageView& v = MakeView(200, 150);
    app->document.measure.Add(ComputeLine, P(1, 1), P(9, 9));
    // Cleared so that the unsaved state checked after the import can come only from the import.
    app->document.measure.modified = false;
    // Starts with the length tool on, so that its being switched off can be seen.
    Tools(v).toolMode = TOOL_LENGTH;
    ImageJRoi rect, points, text, trace;
    rect.type = ImageJRoi::RECT;
    rect.x = 20, rect.y = 30, rect.width = 40, rect.height = 20;
    rect.name = "cell";
    points.type = ImageJRoi::POINT;
    points.points = {{3, 4}, {50, 60}};
    points.name = "nuclei";
    text.type = ImageJRoi::RECT;
    // A text selection has the type of a rectangle and differs only in its subtype. An import that
    // looked at the type alone would add it as a measurement.
    text.subtype = ImageJRoi::TEXT;
    text.name = "scale label";
    trace.type = ImageJRoi::FREELINE;
    trace.points = {{1, 1}, {2, 3}, {4, 4}};
    trace.name = "axon";
    const QString set = Path("fiji.zip");
    // The text stands between two selections that can be imported, so skipping it must not end the
    // import.
    WriteFile(set, CRoiSet::Zip({rect, text, points, trace}, QDateTime::currentDateTime()));

    // Connected before the command runs, since a spy records only what is emitted after it exists.
    QSignalSpy rebuilt(&v, &CImageView::resultsChanged);
    {
        CScopedPrompter p;
        p->AnswerFile(set);
        ASSERT_TRUE(v.Dispatch(ID_MEASURE_IMPORT_ROI));
        ASSERT_EQ(p->fileRequests.size(), 1);
        EXPECT_TRUE(p->fileRequests[0].mustExist);
        // Both kinds of file show in the dialog.
        EXPECT_TRUE(WindowsFilterToQt(p->fileRequests[0].filter).startsWith("ImageJ ROI (*.zip *.roi);;"))
            << WindowsFilterToQt(p->fileRequests[0].filter).toStdString();
        ASSERT_EQ(p->messages.size(), 1);
        const QString m = p->messages[0].text;
        EXPECT_TRUE(m.contains(QString::fromUtf8("scale label (テキスト)"))) << m.toStdString();
        EXPECT_TRUE(m.contains(QString::fromUtf8("axon (フリーハンドの線)"))) << m.toStdString();
        EXPECT_FALSE(m.contains("cell")) << m.toStdString();
    }
    ASSERT_EQ(app->document.measure.count, 2);
    EXPECT_EQ(app->document.measure.items[1].type, MT_RECT);
    // The opposite corner is the origin plus the size: 20 + 40 = 60 and 30 + 20 = 50.
    EXPECT_EQ(app->document.measure.items[1].corner2, P(60, 50));
    // The selection was given no colour, so the item takes the one from the settings.
    EXPECT_EQ(app->document.measure.items[1].color, app->systemProperty.MeasureColor);
    EXPECT_TRUE(app->document.measure.HasUnsavedChanges());
    ASSERT_EQ(app->document.countMarks.number, 2);
    EXPECT_EQ(app->document.countMarks.points[1].x, 50);
    // The marks show: counting is on, the length tool off.
    EXPECT_TRUE(Count(v).counting);
    EXPECT_EQ(Tools(v).toolMode, TOOL_NONE);
    EXPECT_GE(rebuilt.count(), 1);
    ASSERT_FALSE(status.messages.isEmpty());
    EXPECT_TRUE(status.messages.join('\n').contains(QString::fromUtf8("測定 1 個、カウント 2 点")))
        << status.messages.join('\n').toStdString();

    // A damaged file, a file with no selections, and a cancel change nothing.
    WriteFile(Path("bad.zip"), "PK\x03\x04 broken");
    WriteFile(Path("empty.zip"), CRoiSet::Zip({}, QDateTime::currentDateTime()));
    const struct {
        const char* file;
        const char* says;
    } cases[] = {
        {"bad.zip", "ROIファイルを読み込めませんでした。"},  // with the reason in Japanese
        {"empty.zip", "このファイルにはROIがありません。"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CScopedPrompter p;
        // With no file queued the request goes unanswered, which stands for the cancelled dialog.
        if (*c.file)
            p->AnswerFile(Path(c.file));
        ASSERT_TRUE(v.Dispatch(ID_MEASURE_IMPORT_ROI));
        if (*c.says) {
            ASSERT_EQ(p->messages.size(), 1);
            EXPECT_TRUE(p->messages[0].text.startsWith(QString::fromUtf8(c.says))) << p->messages[0].text.toStdString();
            // The English reason must not show through in the message to the operator.
            EXPECT_FALSE(p->messages[0].text.contains("zip archive")) << p->messages[0].text.toStdString();
        } else {
            EXPECT_TRUE(p->messages.isEmpty());
        }
        // Still the totals after the first import: the line and the rectangle, and the two marks.
        EXPECT_EQ(app->document.measure.count, 2);
        EXPECT_EQ(app->document.countMarks.number, 2);
    }
}

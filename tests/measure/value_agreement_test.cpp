// One item, one number: every place a measured value is shown or written
// (the label on the image, the tool's read-out, the results pane, the CSV
// file, the workbook) must give the same digits for the same item.
#include "ToolsFixture.h"

#include "platform/CommandIds.h"
#include "common/WorkbookReader.h"
#include "export/CCsvExport.h"
#include "export/CExcelExport.h"
#include "export/CWorkbookSheet.h"
#include "measure/MeasureValues.h"
#include "measure/ToolModes.h"
#include "measure/ui/CMeasureOverlay.h"
#include "measure/ui/COutputListCtrl.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <climits>
#include <map>
#include <vector>

namespace {
// Pane columns 2...8 in order: 長さ 幅 高さ 周囲長 半径 面積 角度.
const char* const kColumnNames[MV_COLUMNS] = {"長さ", "幅", "高さ", "周囲長", "半径", "面積", "角度"};

// A read-out value: the pattern's first group, the pane column it shows, and
// its fixed decimals (-1: the decimals setting).
struct ReadoutField {
    const char* pattern;
    int column;
    int decimals;
};

// An item made with a tool on the view, the way a user makes it.
struct ToolCase {
    const char* name;
    int command;
    std::vector<QPoint> points;
    std::vector<ReadoutField> readout;  // compared at factor 1 only: read-outs are in pixels
};

const ToolCase kToolCases[] = {
    {"line 5", ID_MEASURE_LENGTH, {{10, 10}, {15, 10}}, {}},
    {"right angle", ID_MEASURE_ANGLE, {{50, 50}, {60, 50}, {60, 40}}, {{"θ = (\\S+)", MV_ANGLE, 4}}},
    {"odd angle", ID_MEASURE_ANGLE, {{100, 100}, {110, 100}, {119, 93}}, {{"θ = (\\S+)", MV_ANGLE, 4}}},
    {"interval 5", ID_MEASURE_INTERVAL, {{20, 30}, {40, 30}, {30, 35}}, {{"距離 = (\\S+)", MV_LENGTH, 4}}},
    {"rect 5x3", ID_MEASURE_RECT, {{10, 20}, {15, 23}},
     {{"周囲長 = (\\S+),", MV_PERIMETER, -1}, {"面積 = (\\S+)", MV_AREA, -1}}},
    // Drawn up and to the left: the read-out's perimeter is signed, the pane's is not.
    {"rect backwards", ID_MEASURE_RECT, {{40, 40}, {35, 37}}, {{"面積 = (\\S+)", MV_AREA, -1}}},
    {"circle by centre", ID_MEASURE_CIRCLE_CENTER, {{100, 150}, {103, 154}}, {{"dR = (\\S+)", MV_RADIUS, -1}}},
    {"circle r 2.5", ID_MEASURE_CIRCLE_2PT, {{10, 60}, {15, 60}}, {{"dR = (\\S+)", MV_RADIUS, -1}}},
    {"circle 3 points", ID_MEASURE_CIRCLE_3PT, {{10, 100}, {20, 100}, {15, 105}}, {}},
    {"ellipse level", ID_MEASURE_ELLIPSE, {{100, 50}, {120, 50}, {110, 55}},
     {{"周囲長 = (\\S+),", MV_PERIMETER, -1}, {"面積 = (\\S+)", MV_AREA, -1}}},
    {"ellipse tilted", ID_MEASURE_ELLIPSE, {{150, 50}, {170, 60}, {160, 50}},
     {{"周囲長 = (\\S+),", MV_PERIMETER, -1}, {"面積 = (\\S+)", MV_AREA, -1}}},
    {"triangle area 4.5", ID_MEASURE_POLYGON, {{10, 150}, {13, 150}, {10, 153}}, {{"周囲長:(\\S+)", MV_PERIMETER, -1}}},
    {"perpendicular 5", ID_MEASURE_PERPENDICULAR, {{200, 20}, {260, 20}, {230, 25}}, {{"距離 = (\\S+)", MV_LENGTH, 4}}},
};

// Items only a data file can hold: far outside any image, or a file-only type code.
void AddFileItems(CImageMeasure& s)
{
    ASSERT_EQ(s.Add(ComputeRect, {INT32_MIN, -7}, {INT32_MAX, 8}), 1);
    ASSERT_EQ(s.Add(ComputeLine, {-2000000000, -2000000000}, {-1999999995, -2000000000}), 1);
    ASSERT_EQ(s.Add(ComputeCircleAroundCenter, {2147483000, -2147483000}, {2147483003, -2147483004}), 1);
    const MeasurePoint triangle[3] = {{-3, -3}, {0, -3}, {-3, 0}};
    ASSERT_EQ(s.Add(ComputePolygon, triangle, 3), 1);
    ASSERT_EQ(s.Add(ComputeCircle2Pt, {-20, -20}, {-15, -20}), 1);
    s.items[s.count - 1].type = MT_CIRCLE_ALT;
}

// Halves, which the C library's rounding takes to even and a person (and
// a spreadsheet) away from zero, and a width beyond 32 bits.
struct Anchor {
    const char* item;
    double factor;
    int decimals;
    int column;
    const char* text;
};
const Anchor kAnchors[] = {
    {"line 5", 0.5, 0, MV_LENGTH, "3"},
    {"circle r 2.5", 0.5, 1, MV_RADIUS, "1.3"},
    {"triangle area 4.5", 1.0, 0, MV_AREA, "5"},
    {"triangle area 4.5", 0.5, 2, MV_AREA, "1.13"},
    {"rect backwards", 0.5, 0, MV_WIDTH, "-3"},
    {"rect 5x3", 0.5, 1, MV_AREA, "3.8"},
    {"file rect", 1.0, 1, MV_WIDTH, "4294967295.0"},
    {"file rect", 0.5, 0, MV_WIDTH, "2147483648"},
    // 0.1 per pixel: 15 square pixels are 0.15000000000000002 square units,
    // shown as the 0.15 they are (and as a workbook holds them).
    {"rect 5x3", 0.1, 1, MV_AREA, "0.2"},
};

QString Tr(const char* s) { return QString::fromUtf8(s); }

// The label's column for one of its lines ("幅    :2.5" -> 幅).
int LabelColumn(int type, const QString& prefix)
{
    if (prefix == Tr("距離") || prefix == Tr("長さ"))
        return MV_LENGTH;
    if (prefix == Tr("角度"))
        return MV_ANGLE;
    for (int c = 0; c < MV_COLUMNS; ++c)
        if (prefix == Tr(kColumnNames[c]))
            return c;
    ADD_FAILURE() << "label line of unknown prefix " << prefix.toStdString() << " for type " << type;
    return -1;
}

class ValueAgreement : public ToolsFixture {
protected:
    void SetUp() override
    {
        ToolsFixture::SetUp();
        // The pane's rows are compared item by item: no summary lines below them.
        app->systemProperty.ResultSummary = 0;
    }
    void SetScale(double factor)
    {
        CSystemProperty& sp = app->systemProperty;
        sp.ScaleCnt = 1;
        sp.ScaleActive = 0;
        sp.scales[0] = {0, factor, QStringLiteral("obj"), 10};
    }

    // Makes every tool item through the view and records each read-out.
    std::vector<QString> MakeToolItems()
    {
        std::vector<QString> readouts;
        for (const ToolCase& c : kToolCases) {
            Tools(*view).toolMode = TOOL_NONE;
            EXPECT_TRUE(Run(c.command)) << c.name;
            const size_t last = c.points.size() - 1;
            for (size_t i = 0; i < last; ++i)
                Click(c.points[i].x(), c.points[i].y());
            Move(c.points[last].x(), c.points[last].y());
            readouts.push_back(status.message);
            const int before = app->document.measure.count;
            DoubleClick(c.points[last].x(), c.points[last].y());
            EXPECT_EQ(app->document.measure.count, before + 1) << c.name;
        }
        return readouts;
    }

    // The CSV rows of the store, split into fields, as the file holds them.
    std::vector<QList<QByteArray>> CsvRows()
    {
        const QString path = QDir(home).filePath(QStringLiteral("agree.csv"));
        EXPECT_EQ(CCsvExport::Export(app->document.measure, path, app->systemProperty), 1);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        std::vector<QList<QByteArray>> rows;
        for (int i = 3; i < lines.size(); ++i)
            if (!lines[i].trimmed().isEmpty())
                rows.push_back(lines[i].trimmed().split(','));  // no CP932 byte is a comma
        return rows;
    }

    QJsonObject Workbook(double factor)
    {
        CWorkbookSheet sheet;
        CExcelExport::FillMeasureSheet(sheet, app->document.measure, factor, QDateTime::currentDateTime());
        const QString path = QDir(home).filePath(QStringLiteral("agree.xlsx"));
        QFile::remove(path);
        QString error;
        EXPECT_TRUE(sheet.Write(path, &error)) << error.toStdString();
        return ReadWorkbook(path).value(QStringLiteral("cells")).toObject();
    }

    QString home = TestHome();
};
}

TEST_F(ValueAgreement, EveryShownAndWrittenNumberOfAnItemAgrees)
{
    Tools(*view).labelMode = LABEL_RESULTS;
    std::vector<QString> names;
    for (const ToolCase& c : kToolCases)
        names.push_back(Tr(c.name));
    for (const char* n : {"file rect", "file line", "file circle", "file triangle", "file circle type 6"})
        names.push_back(Tr(n));

    std::map<double, QJsonObject> workbooks;
    std::map<QString, QString> anchorsSeen;
    for (int decimals = 0; decimals <= 4; ++decimals) {
        app->document.measure = CImageMeasure();
        app->systemProperty.ScaleCnt = 0;  // the read-outs are in pixels anyway
        app->systemProperty.DataAccuracy = decimals;
        const std::vector<QString> readouts = MakeToolItems();
        AddFileItems(app->document.measure);
        ASSERT_EQ(app->document.measure.count, static_cast<int>(names.size()));

        for (double factor : {1.0, 0.5, 0.1}) {
            SetScale(factor);
            COutputListCtrl pane;
            pane.Rebuild(app->document.measure, app->systemProperty);
            ASSERT_EQ(pane.rowCount(), app->document.measure.count);
            const MeasureDrawContext ctx = MeasureDrawContext::ForView(*view, 1.0);
            const std::vector<QList<QByteArray>> csv = CsvRows();
            ASSERT_EQ(csv.size(), names.size());
            if (!workbooks.count(factor))
                workbooks[factor] = Workbook(factor);
            const QJsonObject& book = workbooks[factor];

            for (int i = 0; i < app->document.measure.count; ++i) {
                const MeasureItem& it = app->document.measure.items[i];
                const std::string where = names[i].toStdString() + " factor " + std::to_string(factor) +
                                          " decimals " + std::to_string(decimals);
                // Column -> every text shown or written for it.
                std::map<int, std::vector<std::pair<const char*, QString>>> seen;
                for (int c = 0; c < MV_COLUMNS; ++c) {
                    const QString cell = pane.item(i, 2 + c)->text();
                    if (cell == QStringLiteral(" -- ")) {
                        EXPECT_TRUE(csv[i].value(2 + c).isEmpty()) << where << " column " << c;
                        continue;
                    }
                    seen[c].push_back({"pane", cell});
                    const QJsonObject wb =
                        book.value(QString::fromLatin1("BCDEFGH").mid(c, 1) + QString::number(i + 4)).toObject();
                    seen[c].push_back({"workbook", FormatValue(wb.value(QStringLiteral("value")).toDouble(), decimals)});
                    if (decimals == 1)  // the CSV always has one decimal
                        seen[c].push_back({"csv", QString::fromLatin1(csv[i].value(2 + c))});
                }
                for (const QString& line : MeasureDraw::LabelLines(it, i + 1, ctx)) {
                    const int colon = line.indexOf(QLatin1Char(':'));
                    ASSERT_GT(colon, 0) << where;
                    const int c = LabelColumn(it.type, line.left(colon).trimmed());
                    ASSERT_TRUE(seen.count(c)) << where << " label " << line.toStdString();
                    seen[c].push_back({"label", line.mid(colon + 1)});
                }
                if (i < static_cast<int>(std::size(kToolCases)) && factor == 1.0) {
                    for (const ReadoutField& r : kToolCases[i].readout) {
                        if (r.decimals >= 0 && r.decimals != decimals)
                            continue;
                        const QRegularExpressionMatch m =
                            QRegularExpression(QString::fromUtf8(r.pattern)).match(readouts[static_cast<size_t>(i)]);
                        ASSERT_TRUE(m.hasMatch()) << where << " read-out " << readouts[size_t(i)].toStdString();
                        seen[r.column].push_back({"read-out", m.captured(1)});
                    }
                }
                for (const auto& [c, texts] : seen) {
                    for (const auto& [place, text] : texts)
                        EXPECT_EQ(text, texts.front().second)
                            << where << " " << kColumnNames[c] << ": " << place << " against " << texts.front().first;
                    anchorsSeen[names[i] + QString::asprintf("|%g|%d|%d", factor, decimals, c)] = texts.front().second;
                }
            }
        }
    }
    for (const Anchor& a : kAnchors) {
        const QString key = Tr(a.item) + QString::asprintf("|%g|%d|%d", a.factor, a.decimals, a.column);
        ASSERT_TRUE(anchorsSeen.count(key)) << key.toStdString();
        EXPECT_EQ(anchorsSeen[key], Tr(a.text)) << key.toStdString();
    }
}

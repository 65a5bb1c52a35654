// The summary lines below the results: n, mean, sample standard deviation,
// minimum and maximum of every value column, against figures worked out here
// from the items' known values.
#include "app/ui/CAppRoot.h"
#include "common/TestHome.h"
#include "measure/CResultsTable.h"
#include "measure/CSummary.h"
#include "measure/MeasureValues.h"
#include "measure/ui/COutputListCtrl.h"
#include "measure/ui/COutputWnd.h"

#include <QTableWidget>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <numeric>

namespace {
// Column index in the list of each value column.
enum { LENGTH = 2, WIDTH = 3, HEIGHT = 4, PERIMETER = 5, RADIUS = 6, AREA = 7, ANGLE = 8 };

// What the store's items measure in pixels (areas in square pixels), per list column.
using Expected = std::map<int, std::vector<double>>;

// One filling of the store together with the figures expected from it. A column left out of values
// has no measurement in that store and must show " -- " in all five lines.
struct StoreCase {
    const char* name;
    std::function<void(CImageMeasure&)> fill;
    Expected values;
};

std::vector<StoreCase> Stores()
{
    const double pi = 3.14159265358979323846;
    return {
        {"lines, rectangles, a circle and an angle",
         [](CImageMeasure& m) {
             // The lines are chosen for whole lengths: 3-4-5, 6-8-10 and 5-12-13.
             m.Add(ComputeLine, {0, 0}, {3, 4});
             m.Add(ComputeRect, {0, 0}, {4, 3});
             m.Add(ComputeLine, {10, 10}, {16, 18});
             m.Add(ComputeCircleAroundCenter, {50, 50}, {60, 50});
             // Width 4 - 10 = -6 and height 7 - 10 = -3 enter the mean and the minimum with their
             // sign, while perimeter and area are both a positive 18.
             m.Add(ComputeRect, {10, 10}, {4, 7});  // drawn backwards: negative sides
             m.Add(ComputeLine, {0, 0}, {5, 12});
             m.Add(ComputeAngle, {10, 0}, {0, 0}, {0, 10});
         },
         {{LENGTH, {5, 10, 13}},
          {WIDTH, {4, -6}},
          {HEIGHT, {3, -3}},
          {PERIMETER, {14, 2 * pi * 10, 18}},
          {RADIUS, {10}},
          {AREA, {12, pi * 100, 18}},
          {ANGLE, {90}}}},
        {"one line", [](CImageMeasure& m) { m.Add(ComputeLine, {1, 1}, {4, 5}); }, {{LENGTH, {5}}}},
        {"empty", [](CImageMeasure&) {}, {}},
    };
}

// n, mean, SD (n - 1), min and max worked out directly.
std::vector<QString> Reference(const std::vector<double>& pixels, double scale, int decimals)
{
    // Values are scaled before anything is worked out, so the figures are those of the displayed
    // unit.
    std::vector<double> v;
    for (double p : pixels)
        v.push_back(p * scale);
    // The list must not be empty: the mean would divide by zero and the minimum would be read from
    // the end of the vector. The caller asks only for columns that have values.
    const double n = double(v.size());
    const double mean = std::accumulate(v.begin(), v.end(), 0.0) / n;
    double ss = 0;
    for (double x : v)
        ss += (x - mean) * (x - mean);
    // One value has no sample deviation, as n - 1 would be 0. For 5, 10 and 13 the mean is 9.33,
    // the squares add up to 32.67, and the root of 32.67 / 2 is 4.04.
    const QString sd = v.size() > 1 ? FormatValue(std::sqrt(ss / (n - 1)), decimals) : QStringLiteral(" -- ");
    // The order is that of the lines in the list, because the caller picks a figure by line
    // number. The count is written without decimals.
    return {QString::number(v.size()), FormatValue(mean, decimals), sd,
            FormatValue(*std::min_element(v.begin(), v.end()), decimals),
            FormatValue(*std::max_element(v.begin(), v.end()), decimals)};
}

struct SummaryFixture : ::testing::Test {
    // Built before the application root, so the root starts in a fresh home.
    QString home = FreshTestHome();
    CAppRoot app;
    COutputWnd pane{app.document.measure, app.systemProperty};

    QString Cell(int row, int col) const
    {
        QTableWidgetItem* it = pane.List()->item(row, col);
        return it ? it->text() : QStringLiteral("<none>");
    }
};
}

TEST_F(SummaryFixture, LinesFollowTheItemsInTheActiveUnitAndDecimals)
{
    app.systemProperty.ResultSummary = 1;
    struct Scale {
        double factor;
        int decimals;
    } scales[] = {{1.0, 2}, {0.5, 0}, {0.37, 3}};
    const QStringList titles = {"n", "平均", "標準偏差", "最小", "最大"};
    for (const StoreCase& store : Stores())
        for (const Scale& s : scales) {
            SCOPED_TRACE(testing::Message() << store.name << ", factor " << s.factor << ", " << s.decimals
                                            << " decimals");
            // Setting the count to 0 is enough to empty the store, since new items are written
            // from that index on. All cases share one application, so every setting they depend on
            // is set again here.
            app.document.measure.count = 0;
            store.fill(app.document.measure);
            CSystemProperty& sp = app.systemProperty;
            // Factor 1.0 is run with no scale at all, which covers plain pixels; the entry written
            // to slot 0 is then not counted.
            sp.ScaleCnt = s.factor == 1.0 ? 0 : 1;
            sp.scales[0] = {0, s.factor, QStringLiteral("obj"), 10};
            sp.ScaleActive = 0;
            sp.DataAccuracy = s.decimals;
            pane.Rebuild();

            const int items = app.document.measure.count;
            EXPECT_EQ(pane.List()->ItemRows(), items);
            // An empty store gets no summary lines, not five lines of zeros or dashes.
            if (items == 0) {
                EXPECT_EQ(pane.List()->rowCount(), 0) << "nothing to sum up";
                continue;
            }
            ASSERT_EQ(pane.List()->rowCount(), items + 5);
            for (int line = 0; line < 5; ++line) {
                // The number and unit cells are there but empty; the title stands in the type
                // column.
                EXPECT_EQ(Cell(items + line, 0), QString());
                EXPECT_EQ(Cell(items + line, 1), titles[line]);
                EXPECT_EQ(Cell(items + line, 9), QString());
            }
            for (int col = LENGTH; col <= ANGLE; ++col) {
                auto it = store.values.find(col);
                // Angles do not depend on the scale, and areas take the factor twice: at 0.5 an
                // area of 12 becomes 3, a length of 5 becomes 2.5.
                const double scale = col == ANGLE ? 1.0 : col == AREA ? s.factor * s.factor : s.factor;
                for (int line = 0; line < 5; ++line) {
                    // A column without values shows the dashes in the n line as well, not a 0.
                    const QString want =
                        it == store.values.end() ? QStringLiteral(" -- ") : Reference(it->second, scale, s.decimals)[size_t(line)];
                    EXPECT_EQ(Cell(items + line, col), want) << "column " << col << ", line " << line;
                }
            }
        }
}

TEST_F(SummaryFixture, LinesAreNeverSelectedAndFollowDeletes)
{
    app.systemProperty.ResultSummary = 1;
    app.document.measure.Add(ComputeLine, {0, 0}, {3, 4});
    app.document.measure.Add(ComputeLine, {0, 0}, {6, 8});
    app.document.measure.Add(ComputeLine, {0, 0}, {0, 30});
    pane.Rebuild();
    COutputListCtrl* list = pane.List();
    // Selecting everything must still give the item rows alone, because DeleteSelected works on
    // the selection and a summary row has no item behind it.
    list->selectAll();
    EXPECT_EQ(list->SelectedRows(), (std::vector<int>{0, 1, 2}));
    list->clearSelection();
    // With three items the summary takes rows 3 to 7, so row 4 is the mean.
    list->selectRow(4);  // a summary line
    EXPECT_TRUE(list->SelectedRows().empty());
    list->DeleteSelected();
    EXPECT_EQ(app.document.measure.count, 3);

    // Removes the length of 30 and leaves 5 and 10. The summary moves up to row 2 and is worked
    // out anew: n is 2, the mean 7.5, and the deviation the root of (2.5² + 2.5²) / 1 = 12.5.
    list->selectRow(2);
    list->DeleteSelected();
    ASSERT_EQ(list->rowCount(), 2 + 5);
    EXPECT_EQ(Cell(2, LENGTH), QStringLiteral("2"));
    EXPECT_EQ(Cell(3, LENGTH), FormatValue(7.5, 1));
    EXPECT_EQ(Cell(4, LENGTH), FormatValue(std::sqrt(12.5), 1));

    app.systemProperty.ResultSummary = 0;
    pane.Rebuild();
    EXPECT_EQ(list->rowCount(), 2) << "turned off: the items only";
}

TEST(Summary, SampleDeviationOfSpreadOnLargeValues)
{
    // Large values with a small spread keep their digits.
    const CSummary s = CSummary::Of({1e9 + 1, 1e9 + 2, 1e9 + 3});
    // The deviations are -1, 0 and 1, so the result is the root of 2 / 2. Subtracting sums of
    // squares would fail here: near 1e18 neighbouring doubles are 128 apart, far more than the 2
    // being looked for.
    EXPECT_EQ(s.n, 3);
    EXPECT_DOUBLE_EQ(s.mean, 1e9 + 2);
    EXPECT_DOUBLE_EQ(s.sd, 1.0);
    EXPECT_EQ(s.min, 1e9 + 1);
    EXPECT_EQ(s.max, 1e9 + 3);
    // A single value has a mean but no deviation, and an empty list is allowed and gives a count
    // of 0.
    EXPECT_FALSE(CSummary::Of({4}).HasSd());
    EXPECT_EQ(CSummary::Of({}).n, 0);
}

#include "app/WiredFrameFixture.h"
#include "platform/CommandIds.h"

#include <QDockWidget>

TEST_F(WiredFrameTest, TheSummaryCommandTurnsTheLinesOnAndOffAndIsKept)
{
    CreateFrame();
    auto* pane = frame->OutputPane()->findChild<COutputListCtrl*>();
    ASSERT_NE(pane, nullptr);
    app->document.measure.Add(ComputeLine, {0, 0}, {3, 4});
    app->document.measure.Add(ComputeLine, {0, 0}, {6, 8});
    // The items went straight into the store, so the list has to be told to read it again.
    View()->RebuildResults();
    // Shown from the first start.
    EXPECT_TRUE(frame->QueryCommand(ID_MEASURE_SUMMARY).checked);
    ASSERT_EQ(pane->rowCount(), 2 + 5);
    // Row 3 is the second summary line after two items, the mean of 5 and 10.
    EXPECT_EQ(pane->item(3, LENGTH)->text(), FormatValue(7.5, app->systemProperty.DataAccuracy));

    // The command refills the list itself; the row count changes with no further call.
    EXPECT_TRUE(frame->ExecuteCommand(ID_MEASURE_SUMMARY));
    EXPECT_FALSE(frame->QueryCommand(ID_MEASURE_SUMMARY).checked);
    EXPECT_EQ(pane->rowCount(), 2);

    // Kept in the settings file.
    app->systemProperty.Save(QStringLiteral("QLXMeasure.ini"));
    // A second settings object, so the 0 has to come from the file and not from the application's
    // memory.
    CSystemProperty read;
    read.Load(QStringLiteral("QLXMeasure.ini"));
    EXPECT_EQ(read.ResultSummary, 0);

    // Switched back on to show that the command works in both directions and that the five lines
    // return.
    EXPECT_TRUE(frame->ExecuteCommand(ID_MEASURE_SUMMARY));
    EXPECT_TRUE(frame->QueryCommand(ID_MEASURE_SUMMARY).checked);
    EXPECT_EQ(pane->rowCount(), 2 + 5);
}

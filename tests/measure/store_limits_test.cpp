// The 100-item store never loses an item without a word: a commit that finds
// no room says so in the status bar, and a data file with more items than the
// store holds is read as far as it fits and reported.
#include "ToolsFixture.h"

#include "platform/CommandIds.h"
#include "common/CScriptedPrompter.h"
#include "measure/ui/CMeasureTools.h"

#include <QFile>
#include <QTemporaryDir>
#include <opencv2/imgcodecs.hpp>

class StoreLimitsTest : public ToolsFixture {
protected:
    void Fill(int n)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(app->document.measure.Add(ComputeLine, {1, 1}, {2 + i, 1}), 1);
    }
    CScopedPrompter prompter;
    QTemporaryDir dir;
};

TEST_F(StoreLimitsTest, ACommitIntoAFullStoreIsReportedInTheStatusBar)
{
    ASSERT_TRUE(Run(ID_MEASURE_LENGTH));
    // Room left: no word about it.
    Fill(97);
    Click(10, 10);
    DoubleClick(50, 40);
    ASSERT_EQ(app->document.measure.count, 98);
    EXPECT_FALSE(status.message.contains(StoreFullMessage()));
    Fill(1);

    // No counted slot left: the measurement is not kept, and the user hears so.
    Click(20, 20);
    DoubleClick(80, 70);
    EXPECT_EQ(app->document.measure.count, 99);
    EXPECT_TRUE(status.message.contains(StoreFullMessage())) << status.message.toStdString();
    // The read-out of the next measurement keeps saying it.
    status.message.clear();
    Click(30, 30);
    Move(60, 60);
    EXPECT_TRUE(status.message.contains(StoreFullMessage())) << status.message.toStdString();
    EXPECT_TRUE(prompter->messages.isEmpty());
}

TEST_F(StoreLimitsTest, ADataFileWithMoreItemsThanTheStoreKeepsWhatFitsAndSaysSo)
{
    const struct {
        const char* name;
        int items;        // item numbers 0 ... items - 1 in the file
        bool reported;
    } cases[] = {{"100 items fit", 100, false}, {"150 items", 150, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString base = dir.filePath(QString::fromLatin1(c.name).replace(' ', '_'));
        ASSERT_TRUE(cv::imwrite((base + ".bmp").toStdString(), cv::Mat(50, 80, CV_8UC3, cv::Scalar(1, 2, 3))));
        QFile f(base + ".qlx");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Date,2026/01/01\r\nTime,10:00:00\r\nNo,Type,SubNo\r\n");
        for (int i = 0; i < c.items; ++i) {
            f.write(QStringLiteral("%1,1,-3,255,1,0,0,0,0\r\n%1,1,-2,0,0,9,9\r\n%1,1,0,0,0,9,9,12.727922\r\n")
                        .arg(i)
                        .toLatin1());
        }
        f.close();
        prompter->messages.clear();
        app->document.measure.Clear();

        view->OpenImageFile(base + ".qlx");
        EXPECT_EQ(app->document.measure.count, 100);
        EXPECT_DOUBLE_EQ(app->document.measure.items[99].length, 12.727922);
        EXPECT_EQ(app->document.currentImage.width, 80);
        if (!c.reported) {
            EXPECT_TRUE(prompter->messages.isEmpty());
            continue;
        }
        ASSERT_EQ(prompter->messages.size(), 1);
        const QString text = prompter->messages[0].text;
        EXPECT_TRUE(text.contains(QStringLiteral("100"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("(100 件を読み込みました)"))) << text.toStdString();
        EXPECT_EQ(prompter->messages[0].icon, PI_WARNING);
    }
}

/*
 * Drives a sources dialog as a user would and reads back what it shows. Test images become real
 * files in a temporary folder, reach the dialog through its add button with a scripted file
 * answer, and are then compared with the dialog's rows, button states and picture. The prompter
 * must be installed before the button is clicked, which the fixture's members ensure.
 */
#pragma once
// Compose and join dialogs constructed offscreen, sources written as real
// image files, file choices answered by a scripted prompter.
#include "common/CScriptedPrompter.h"
#include "compose/ui/CImageSourcesDlg.h"
#include "compose/ui/CPictureFrame.h"

#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

// Enabled state of 追加, 除外, 画像合成, 画像再表示, 画像保存.
struct ButtonStates {
    // States fills these by position, so both must keep the same order.
    bool add, remove, run, showResult, save;
    bool operator==(const ButtonStates&) const = default;
};

// Google Test finds this by argument type and uses it to print a failed comparison by button name.
inline void PrintTo(const ButtonStates& s, std::ostream* os)
{
    *os << "{add " << s.add << ", remove " << s.remove << ", run " << s.run << ", showResult " << s.showResult
        << ", save " << s.save << "}";
}

class ComposeDlgTest : public ::testing::Test {
protected:
    QString WriteImage(const QString& name, const cv::Mat& m)
    {
        const QString path = dir.filePath(name);
        // A failed write is reported as a test failure, but the path is still returned.
        EXPECT_TRUE(cv::imwrite(QFile::encodeName(path).toStdString(), m)) << path.toStdString();
        return path;
    }
    static cv::Mat Uniform(int width, int height, cv::Scalar bgr, int channels = 3)
    {
        // With one channel, just the first component of bgr is used.
        return cv::Mat(height, width, CV_MAKETYPE(CV_8U, channels), bgr);
    }
    static CImageMem FromMat(const cv::Mat& m)
    {
        CImageMem image;
        EXPECT_TRUE(image.FromMat(m));
        return image;
    }
    static bool Same(const CImageMem& image, const cv::Mat& m)
    {
        // Size and channels come first because cv::norm throws on Mats that do not match.
        return image.HasImage() && image.width == m.cols && image.height == m.rows &&
               image.channels == m.channels() && cv::norm(*image.image, m, cv::NORM_INF) == 0;
    }
    // b is checked before it is dereferenced; the other overload checks a.
    static bool Same(const CImageMem& a, const CImageMem& b) { return b.HasImage() && Same(a, *b.image); }

    void Add(CImageSourcesDlg& dlg, const QString& path)
    {
        // Queued before the click, since click() runs the connected slots before it returns.
        prompter->AnswerFile(path);
        dlg.AddButton()->click();
    }
    static QStringList Rows(const CImageSourcesDlg& dlg)
    {
        QStringList rows;
        for (int r = 0; r < dlg.SourceList()->rowCount(); ++r)
            rows << dlg.SourceList()->item(r, 0)->text();
        return rows;
    }
    static void SelectRow(CImageSourcesDlg& dlg, int row)
    {
        // Qt keeps the current cell apart from the selection; setting both serves code that reads
        // either.
        dlg.SourceList()->setCurrentCell(row, 0);
        dlg.SourceList()->selectRow(row);
    }
    static ButtonStates States(const CImageSourcesDlg& dlg)
    {
        return {dlg.AddButton()->isEnabled(), dlg.RemoveButton()->isEnabled(), dlg.RunButton()->isEnabled(),
                dlg.ShowResultButton()->isEnabled(), dlg.SaveButton()->isEnabled()};
    }
    // Colour of the frame's picture at its centre.
    static QRgb CentrePixel(const CImageSourcesDlg& dlg)
    {
        // Needs a loaded picture, as a null image has no pixel (0, 0). A width of 101 gives column
        // 50.
        const QImage& p = dlg.PictureFrame()->Picture();
        return p.pixel(p.width() / 2, p.height() / 2);
    }

    // Google Test builds a new fixture for each test, so the folder and the answer queues start
    // empty.
    QTemporaryDir dir;
    CScopedPrompter prompter;
};


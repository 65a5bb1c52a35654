/*
 * Drives the view's open, save and drop handling with real files in a temporary folder, then
 * checks the document's image and measurements, the messages and the bytes on disk. A scripted
 * prompter answers in place of the dialogs, so the file name and any button answer have to be
 * queued before the command is dispatched. Many tests tell files apart by image width alone, and
 * reset the shared document before each case so that nothing left by the previous one can pass for
 * a result.
 */
#include "ViewFixture.h"

#include "platform/CommandIds.h"
#include "common/CScriptedPrompter.h"
#include "image/CImageFileRules.h"
#include "image/ui/CImageFileCommands.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <opencv2/imgproc.hpp>
#include <unistd.h>

namespace {
// Gives an empty array both for an empty file and for one that cannot be opened, so callers
// compare against content that is not empty.
QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening for writing cuts an existing file to nothing first. A write that takes only part of the
// data counts as failure.
bool WriteBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A uniform image whose width tells which file was read.
cv::Mat Marked(int width, int channels = 3) { return cv::Mat(10, width, CV_8UC(channels), cv::Scalar::all(width)); }

// Looks for part of a text in any of the messages shown, so a test names only the words that
// matter and not their order among other messages.
bool HasMessage(const CScriptedPrompter& p, const QString& part)
{
    for (const auto& m : p.messages)
        if (m.text.contains(part))
            return true;
    return false;
}
}

class ImageFileCommandsTest : public ViewFixture {
protected:
    void SetUp() override
    {
        // Must come first: it makes the root that AddItem and the tests reach through app.
        ViewFixture::SetUp();
        // A fatal failure in SetUp keeps the test body from running. Otherwise folder would stay
        // empty and Path would give names relative to the working directory.
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + QLatin1Char('/');
    }
    QString Path(const QString& name) const { return folder + name; }
    // Puts one line into the document, and expects Add to return 1 on each call, even when an item
    // is already there. A failed ASSERT leaves only this helper, not the test that called it.
    void AddItem()
    {
        ASSERT_EQ(app->document.measure.Add(ComputeLine, {1, 2}, {30, 40}), 1);
    }

    // Deletes the folder and what is in it when the fixture is destroyed.
    QTemporaryDir dir;
    QString folder;
};

TEST(ImageFileRules, ExtensionsAreClassifiedAsWritten)
{
    using namespace ImageFiles;
    // Only the all-lower and all-upper spellings count as direct or pair. Mixed case such as Jpg
    // falls to EXT_OTHER, together with bmp and no extension; the open test below shows that such
    // names read the bitmap of the same base name.
    const struct {
        const char* ext;
        ExtensionKind kind;
    } cases[] = {{"jpg", EXT_DIRECT},  {"JPG", EXT_DIRECT},  {"tif", EXT_DIRECT},  {"TIF", EXT_DIRECT},
                 {"jpeg", EXT_DIRECT}, {"JPEG", EXT_DIRECT}, {"tiff", EXT_DIRECT}, {"TIFF", EXT_DIRECT},
                 {"png", EXT_DIRECT},  {"PNG", EXT_DIRECT},  {"qlx", EXT_PAIR},    {"QLX", EXT_PAIR},
                 {"Jpg", EXT_OTHER},   {"Png", EXT_OTHER},   {"Tiff", EXT_OTHER},  {"Qlx", EXT_OTHER},
                 {"bmp", EXT_OTHER},   {"BMP", EXT_OTHER},   {"", EXT_OTHER}};
    for (const auto& c : cases)
        EXPECT_EQ(Classify(QString::fromLatin1(c.ext)), c.kind) << c.ext;

    // The dialog rule takes what follows the last dot of the file name; a dot in a folder name
    // does not count, so /d.x/name has none.
    EXPECT_EQ(DialogExtension("/d/a.b.jpeg"), "jpeg");
    EXPECT_EQ(DialogExtension("/d.x/name"), "");
    // The drop rule takes the last three characters, dot or not: noqlx gives qlx and a.xtiff gives
    // iff. The four-letter forms jpeg and TIFF come back whole, but the mixed-case Jpeg is cut to
    // peg.
    const struct {
        const char* path;
        const char* ext;
    } drops[] = {{"/d/a.jpeg", "jpeg"}, {"/d/a.TIFF", "TIFF"}, {"/d/a.png", "png"}, {"/d/a.QLX", "QLX"},
                 {"/d/noqlx", "qlx"},   {"/d/a.xtiff", "iff"},  {"/d/a.Jpeg", "peg"}};
    for (const auto& d : drops)
        EXPECT_EQ(DropExtension(QString::fromLatin1(d.path)), QString::fromLatin1(d.ext)) << d.path;
    // Only the last extension is replaced, and a name without one gets it appended.
    EXPECT_EQ(PairImage("/d/a.b.qlx"), "/d/a.b.bmp");
    EXPECT_EQ(PairMeasure("/d/画像.JPG"), QString::fromUtf8("/d/画像.qlx"));
    EXPECT_EQ(PairImage("/d/noext"), "/d/noext.bmp");
}

TEST_F(ImageFileCommandsTest, OpenFollowsTheExtensionRules)
{
    // Several names differ only in case, such as a.png, a.PNG and a.Png, so the temporary folder
    // has to be on a case-sensitive file system.
    ASSERT_TRUE(Write(Path("a.bmp"), Marked(11)));
    ASSERT_TRUE(Write(Path("a.JPG"), Marked(22)));
    ASSERT_TRUE(Write(Path("a.jpeg"), Marked(33)));
    ASSERT_TRUE(Write(Path("a.png"), Marked(44)));
    ASSERT_TRUE(Write(Path("a.tif"), Marked(55)));
    ASSERT_TRUE(Write(Path("a.Jpg"), Marked(66)));
    ASSERT_TRUE(Write(Path("a.TIFF"), Marked(77)));
    ASSERT_TRUE(Write(Path("a.PNG"), Marked(88)));
    ASSERT_TRUE(Write(Path("a.Png"), Marked(99)));
    CImageView& v = MakeView(100, 100);

    // A bitmap of the same name never stands in for a JPEG, TIFF or PNG.
    const struct {
        const char* name;
        int width;  // of the image that gets read
    } cases[] = {{"a.bmp", 11}, {"a.JPG", 22}, {"a.jpeg", 33}, {"a.png", 44}, {"a.tif", 55},
                 {"a.Jpg", 11}, {"a.TIFF", 77}, {"a.PNG", 88}, {"a.Png", 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh 5 x 5 image and one measurement before each case: the expected width and a count
        // of 0 can then come only from this open.
        app->document.currentImage.Create(5, 5, 8, 1);
        AddItem();
        app->document.measure.modified = false;  // saved: opening asks nothing
        CScopedPrompter p;
        p->AnswerFile(Path(c.name));
        v.Dispatch(ID_FILE_OPEN_IMAGE);
        ASSERT_EQ(p->fileRequests.size(), 1);
        EXPECT_EQ(p->fileRequests[0].filter, QString::fromUtf8(ImageFiles::OPEN_FILTER));
        EXPECT_TRUE(p->fileRequests[0].mustExist);
        EXPECT_EQ(app->document.currentImage.width, c.width);
        EXPECT_EQ(app->document.measure.count, 0);
        EXPECT_TRUE(p->messages.isEmpty());
    }
}

TEST_F(ImageFileCommandsTest, OpeningAQlxBringsInThePair)
{
    ASSERT_TRUE(Write(Path("a.bmp"), Marked(17)));
    AddItem();
    AddItem();
    ASSERT_EQ(app->document.measure.WriteMeasureFile(Path("a.qlx")), 0);
    // Emptied after writing, so the two items found later must have been read from the file.
    app->document.measure.Clear();
    CImageView& v = MakeView(100, 100);
    // Picture and measurements arrive together, and the view is to report new results once for the
    // pair, not once per file.
    QSignalSpy results(&v, &CImageView::resultsChanged);
    CScopedPrompter p;
    p->AnswerFile(Path("a.qlx"));
    v.Dispatch(ID_FILE_OPEN_IMAGE);
    EXPECT_EQ(app->document.currentImage.width, 17);
    EXPECT_EQ(app->document.measure.count, 2);
    EXPECT_EQ(app->document.measure.items[1].type, MT_LINE);
    EXPECT_EQ(results.count(), 1);
}

TEST_F(ImageFileCommandsTest, PairNamesAreFoundWhateverTheirCase)
{
    ASSERT_TRUE(Write(Path("UPPER.BMP"), Marked(19)));
    AddItem();
    ASSERT_EQ(app->document.measure.WriteMeasureFile(Path("UPPER.QLX")), 0);
    app->document.measure.Clear();
    // A path is answered with the spelling found on disk, and comes back unchanged when no such
    // file exists in any case.
    EXPECT_EQ(ImageFiles::ResolveCase(Path("upper.bmp")), Path("UPPER.BMP"));
    EXPECT_EQ(ImageFiles::ResolveCase(Path("none.bmp")), Path("none.bmp"));
    CImageView& v = MakeView(50, 50);
    {
        CScopedPrompter p;
        p->AnswerFile(Path("UPPER.BMP"));
        v.Dispatch(ID_FILE_OPEN_IMAGE);
        EXPECT_EQ(app->document.currentImage.width, 19);
        EXPECT_TRUE(p->messages.isEmpty());
    }
    {
        CScopedPrompter p;
        p->AnswerFile(Path("UPPER.QLX"));
        v.Dispatch(ID_FILE_OPEN_IMAGE);
        EXPECT_EQ(app->document.measure.count, 1);
    }
    // Saving as upper.qlx meets the existing pair: the question comes, and OK
    // replaces those files rather than adding look-alikes beside them.
    CScopedPrompter p;
    p->AnswerFile(Path("upper.qlx"));
    p->answers.enqueue(PA_OK);
    v.Dispatch(ID_FILE_SAVE_IMAGE);
    ASSERT_EQ(p->messages.size(), 1);
    // UPPER.BMP and UPPER.QLX are the two files. Had the save used the spelling typed in the
    // dialog, there would be four.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
}

TEST_F(ImageFileCommandsTest, CancelledOpenChangesNothing)
{
    AddItem();
    app->document.currentImage.Create(5, 6, 8, 1);
    CImageView& v = MakeView(50, 50);
    CScopedPrompter p;  // no file: the dialog is cancelled
    v.Dispatch(ID_FILE_OPEN_IMAGE);
    EXPECT_EQ(app->document.currentImage.width, 5);
    EXPECT_EQ(app->document.measure.count, 1);
}

// ID_FILE_OPEN replaces only the picture: the measurement added before stays, whereas
// ID_FILE_OPEN_IMAGE leaves none when it reads a plain picture.
TEST_F(ImageFileCommandsTest, QuickOpenKeepsTheMeasurements)
{
    ASSERT_TRUE(Write(Path("q.tif"), Marked(23, 1)));
    AddItem();
    CImageView& v = MakeView(50, 50);
    CScopedPrompter p;
    p->AnswerFile(Path("q.tif"));
    v.Dispatch(ID_FILE_OPEN);
    ASSERT_EQ(p->fileRequests.size(), 1);
    EXPECT_EQ(p->fileRequests[0].filter, QString::fromUtf8(ImageFiles::QUICK_OPEN_FILTER));
    EXPECT_EQ(p->fileRequests[0].defaultExt, "bmp");
    EXPECT_EQ(app->document.currentImage.width, 23);
    EXPECT_EQ(app->document.currentImage.channels, 1);
    EXPECT_EQ(app->document.measure.count, 1);
}

TEST_F(ImageFileCommandsTest, BadFilesLeaveTheImageAsItWas)
{
    ASSERT_TRUE(Write(Path("good.bmp"), Marked(40)));
    const QByteArray bmp = Bytes(Path("good.bmp"));
    ASSERT_TRUE(Write(Path("good.jpg"), Marked(40)));
    const QByteArray jpg = Bytes(Path("good.jpg"));
    ASSERT_TRUE(WriteBytes(Path("text.bmp"), "this is not an image\n"));
    // The two bitmap headers take 14 and 40 bytes, so 60 bytes leave a valid start and only 6
    // bytes of pixels.
    ASSERT_TRUE(WriteBytes(Path("short.bmp"), bmp.left(60)));
    ASSERT_TRUE(WriteBytes(Path("short.jpg"), jpg.left(jpg.size() / 3)));
    ASSERT_TRUE(WriteBytes(Path("empty.jpg"), QByteArray()));
    ASSERT_TRUE(QDir(folder).mkdir("folder.jpg"));
    // Opening a FIFO for reading normally waits until something writes to it. No writer exists
    // here, so the command has to recognise the kind of file instead of waiting on it.
    ASSERT_EQ(mkfifo(QFile::encodeName(Path("pipe.jpg")).constData(), 0600), 0);
    // A small JPEG whose header claims 30000 x 30000 pixels.
    QByteArray huge = jpg;
    const int sof = static_cast<int>(huge.indexOf(QByteArray("\xFF\xC0", 2)));
    ASSERT_GT(sof, 0);
    // After the two marker bytes come a two-byte length and one byte of precision, so the height
    // is at offsets 5 and 6 and the width at 7 and 8, high byte first. 30000 is 0x7530, stored as
    // 0x75 and 0x30. The product, 900000000 pixels, is above the limit of 268435456 named in the
    // expected message.
    huge[sof + 5] = char(30000 >> 8), huge[sof + 6] = char(30000 & 255);
    huge[sof + 7] = char(30000 >> 8), huge[sof + 8] = char(30000 & 255);
    ASSERT_TRUE(WriteBytes(Path("huge.jpg"), huge));

    CImageView& v = MakeView(80, 60);
    QSignalSpy painted(&v, &CImageView::painted);
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"text.bmp", "画像ファイル（BMP、PNG、JPEG、TIFF）ではありません"},
        {"short.bmp", "BMP ファイルが途中で切れています"},
        {"empty.jpg", "ファイルが空です"},
        {"folder.jpg", "フォルダです"},
        {"missing.jpg", "ファイルがありません"},
        {"short.jpg", "JPEG ファイルが途中で切れています"},
        {"huge.jpg", "上限の 268435456 画素"},
        {"pipe.jpg", "FIFO であり、通常のファイルではありません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat before = Gradient(9, 7, 3);
        SetImage(before);
        CScopedPrompter p;
        // Counted before the command, since a failed open must still bring at least one new paint
        // of the view.
        const int paintsBefore = painted.count();
        p->AnswerFile(Path(c.name));
        v.Dispatch(ID_FILE_OPEN_IMAGE);
        EXPECT_EQ(app->document.currentImage.width, 9);
        // The width alone would miss a picture that was partly overwritten, so the pixels are
        // compared too.
        EXPECT_EQ(cv::norm(*app->document.currentImage.image, before, cv::NORM_INF), 0);
        EXPECT_TRUE(HasMessage(p.prompter, QString::fromUtf8("読み込めませんでした")));
        EXPECT_TRUE(HasMessage(p.prompter, QString::fromUtf8(c.reason)));
        EXPECT_GT(painted.count(), paintsBefore);
    }
}

TEST_F(ImageFileCommandsTest, AnOpenThatCannotReadEveryFileChangesNothing)
{
    // Measurements of another image, to be laid over the picture by mistake.
    ASSERT_TRUE(Write(Path("other.bmp"), Marked(12)));
    AddItem();
    AddItem();
    // lonely.qlx has no bitmap beside it, while damaged.qlx gets one of width 14 below. In either
    // pair the half that could be read must not reach the document.
    ASSERT_EQ(app->document.measure.WriteMeasureFile(Path("lonely.qlx")), 0);
    ASSERT_EQ(app->document.measure.WriteMeasureFile(Path("damaged.qlx")), 0);
    // The old content is read in full before WriteBytes opens the file and empties it. The added
    // line is what makes the format wrong.
    ASSERT_TRUE(WriteBytes(Path("damaged.qlx"), Bytes(Path("damaged.qlx")) + "7,1\n"));
    ASSERT_TRUE(Write(Path("damaged.bmp"), Marked(14)));
    ASSERT_TRUE(WriteBytes(Path("broken.jpg"), "not a picture"));
    CImageView& v = MakeView(80, 60);

    const struct {
        const char* name;
        bool drop;
        const char* told;  // part of the message
    } cases[] = {{"lonely.qlx", false, "読み込めませんでした"}, {"lonely.qlx", true, "読み込めませんでした"},
                 {"damaged.qlx", false, "形式が正しくありません"}, {"broken.jpg", false, "読み込めませんでした"},
                 {"missing.bmp", true, "読み込めませんでした"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.drop ? " dropped" : " opened"));
        SetImage(Marked(30));
        app->document.measure.Clear();
        // This line ends at x 9, the ones in the written files at x 30, and they hold two items.
        // Count 1 with 9 therefore shows that the document kept its own measurement.
        ASSERT_EQ(app->document.measure.Add(ComputeLine, {3, 3}, {9, 9}), 1);
        app->document.measure.modified = false;  // as if saved: the open asks nothing first
        CScopedPrompter p;
        // The dropped cases go straight to OpenImageFile, without a file dialog, so no file answer
        // is queued for them.
        if (c.drop) {
            v.OpenImageFile(Path(c.name));
        } else {
            p->AnswerFile(Path(c.name));
            v.Dispatch(ID_FILE_OPEN_IMAGE);
        }
        EXPECT_EQ(app->document.currentImage.width, 30);
        ASSERT_EQ(app->document.measure.count, 1);
        EXPECT_EQ(app->document.measure.items[0].p2.x, 9);
        EXPECT_TRUE(HasMessage(p.prompter, QString::fromUtf8(c.told)));
    }
}

TEST_F(ImageFileCommandsTest, JapaneseNamesOpenAndSave)
{
    const QString name = Path(QString::fromUtf8("顕微鏡画像.bmp"));
    {
        // The file is made by the application's own SaveChecked and not by the fixture's Write, so
        // its writing meets a name outside ASCII as well as its reading.
        CImageMem m;
        m.FromMat(Marked(31));
        ASSERT_TRUE(m.SaveChecked(name));
    }
    CImageView& v = MakeView(80, 60);
    v.OpenImageFile(name);
    EXPECT_EQ(app->document.currentImage.width, 31);

    const QString out = Path(QString::fromUtf8("保存.jpg"));
    CScopedPrompter p;
    p->AnswerFile(out);
    v.Dispatch(ID_FILE_SAVE_IMAGE);
    EXPECT_EQ(Read(out).cols, 31);
}

TEST_F(ImageFileCommandsTest, OverwriteQuestionCancelLeavesTheFile)
{
    SetImage(Gradient(20, 10, 3));
    CImageView& v = MakeView(80, 60);
    // Seven bytes that are no image: any write by the save, even a partial one, would change them.
    ASSERT_TRUE(WriteBytes(Path("old.bmp"), "keep me"));
    for (int command : {int(ID_FILE_SAVE_IMAGE), int(ID_FILE_SAVE_WITH_MEASURE)}) {
        CScopedPrompter p;
        p->AnswerFile(Path("old.bmp"));
        // With cancel the old bytes must remain, for both commands. The save after the loop
        // answers OK for the same file and finds the new picture, 20 wide.
        p->answers.enqueue(PA_CANCEL);
        v.Dispatch(command);
        ASSERT_EQ(p->messages.size(), 1);
        EXPECT_EQ(p->messages[0].text, QString::fromUtf8("このファイルは既に存在します。上書きしますか？"));
        EXPECT_EQ(p->messages[0].buttons, PB_OKCANCEL);
        EXPECT_EQ(p->messages[0].icon, PI_QUESTION);
        EXPECT_EQ(Bytes(Path("old.bmp")), QByteArray("keep me"));
    }
    CScopedPrompter p;
    p->AnswerFile(Path("old.bmp"));
    p->answers.enqueue(PA_OK);
    v.Dispatch(ID_FILE_SAVE_IMAGE);
    EXPECT_EQ(Read(Path("old.bmp")).cols, 20);
}

TEST_F(ImageFileCommandsTest, SaveDialogAndANewFileAsksNothing)
{
    SetImage(Gradient(20, 10, 3));
    CImageView& v = MakeView(80, 60);
    CScopedPrompter p;
    p->AnswerFile(Path("new.tif"));
    v.Dispatch(ID_FILE_SAVE_IMAGE);
    ASSERT_EQ(p->fileRequests.size(), 1);
    EXPECT_TRUE(p->fileRequests[0].save);
    EXPECT_EQ(p->fileRequests[0].filter, QString::fromUtf8(ImageFiles::SAVE_IMAGE_FILTER));
    EXPECT_EQ(p->fileRequests[0].defaultExt, "bmp");
    EXPECT_EQ(p->fileRequests[0].initialName, "*.bmp");
    EXPECT_TRUE(p->messages.isEmpty());
    const cv::Mat back = Read(Path("new.tif"));
    ASSERT_EQ(back.cols, 20);
    // Read keeps the file's own depth and channels, so a difference of zero asks for a lossless
    // TIFF with the channels in the right order.
    EXPECT_EQ(cv::norm(back, *app->document.currentImage.image, cv::NORM_INF), 0);
}

TEST_F(ImageFileCommandsTest, SaveWritesWhatIsShown)
{
    // The halves differ by one step, 129 and 128. The test leaves the view's threshold as it
    // starts, and the black and white case expects 255 on the left and 0 on the right, so the
    // dividing value has to lie exactly between the two greys.
    cv::Mat m(8, 8, CV_8UC3, cv::Scalar(128, 128, 128));
    m(cv::Rect(0, 0, 4, 8)).setTo(cv::Scalar(129, 129, 129));
    SetImage(m);
    CImageView& v = MakeView(80, 60);

    const struct {
        int mode;
        const char* name;
        int channels;
        int left, right;
    } cases[] = {{COLOR_MODE_GRAY, "grey.bmp", 1, 129, 128},
                 {COLOR_MODE_BINARY, "bw.bmp", 1, 255, 0},
                 {COLOR_MODE_COLOR, "colour.bmp", 3, 129, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        v.colorMode = c.mode;
        CScopedPrompter p;
        p->AnswerFile(Path(c.name));
        v.Dispatch(ID_FILE_SAVE_IMAGE);
        const cv::Mat back = Read(Path(c.name));
        ASSERT_EQ(back.channels(), c.channels);
        EXPECT_EQ(back.ptr<uchar>(3)[0], c.left);
        // The last pixel of the row is at byte 7 in a grey file and at byte 21 in a colour one.
        EXPECT_EQ(back.ptr<uchar>(3)[7 * c.channels], c.right);
    }
}

// The format follows the extension, long and upper-case forms included, for
// both save commands; the dialogs offer PNG.
TEST_F(ImageFileCommandsTest, SaveAsPngJpegOrTiffWritesThatFormat)
{
    EXPECT_TRUE(QString::fromUtf8(ImageFiles::SAVE_FILTER).contains("PNG File (*.png)|*.png|"));
    EXPECT_TRUE(QString::fromUtf8(ImageFiles::OPEN_FILTER).contains("PNG File (*.png)|*.png|"));
    SetImage(Gradient(24, 16, 3));
    CImageView& v = MakeView(80, 60);
    // The first bytes show the real format, whatever the name says. The TIFF mark is compared over
    // three characters because the fourth byte is zero, which would end the string literal.
    const struct {
        const char* name;
        QByteArray magic;
    } cases[] = {{"a.png", "\x89PNG\r\n"}, {"b.PNG", "\x89PNG\r\n"}, {"c.jpeg", "\xFF\xD8\xFF"},
                 {"d.tiff", "II*"},         {"e.TIF", "II*"}};
    for (int command : {int(ID_FILE_SAVE_IMAGE), int(ID_FILE_SAVE_WITH_MEASURE)}) {
        for (const auto& c : cases) {
            // The command number in front gives each command its own new files; an existing name
            // would bring the overwrite question, and no message is expected.
            const QString name = QString::number(command) + c.name;
            SCOPED_TRACE(name.toStdString());
            CScopedPrompter p;
            p->AnswerFile(Path(name));
            v.Dispatch(command);
            EXPECT_TRUE(p->messages.isEmpty());
            EXPECT_TRUE(Bytes(Path(name)).startsWith(c.magic));
            const cv::Mat back = Read(Path(name));
            EXPECT_EQ(back.cols, 24);
            EXPECT_EQ(back.rows, 16);
        }
    }
}

TEST_F(ImageFileCommandsTest, SaveAsQlxWritesThePair)
{
    SetImage(Gradient(21, 13, 3));
    AddItem();
    CImageView& v = MakeView(80, 60);
    // Paints a red corner over the view. If the overlay got into the pair's bitmap, the pixel
    // comparison below would fail there.
    v.AddOverlay(OVERLAY_MEASUREMENTS, "paint", [](QPainter& p, const CViewTransform&) {
        p.fillRect(QRect(0, 0, 3, 3), Qt::red);
    });
    for (int command : {int(ID_FILE_SAVE_IMAGE), int(ID_FILE_SAVE_WITH_MEASURE)}) {
        const QString base = command == ID_FILE_SAVE_IMAGE ? "b" : "c";
        CScopedPrompter p;
        p->AnswerFile(Path(base + ".qlx"));
        v.Dispatch(command);
        EXPECT_TRUE(QFileInfo::exists(Path(base + ".qlx")));
        const cv::Mat back = Read(Path(base + ".bmp"));
        ASSERT_EQ(back.cols, 21);
        // The pair's image is the plain image, never the overlay.
        EXPECT_EQ(cv::norm(back, *app->document.currentImage.image, cv::NORM_INF), 0);
        // Read into a separate object, so the item still held by the document cannot make the
        // count right.
        CImageMeasure read;
        EXPECT_EQ(read.ReadMeasureFile(Path(base + ".qlx"), nullptr), CImageMeasure::READ_OK);
        EXPECT_EQ(read.count, 1);
    }
}

TEST_F(ImageFileCommandsTest, SaveWithOverlayInFitModeWritesTheImageAtItsOwnSize)
{
    SetImage(Gradient(300, 200, 3));
    CImageView& v = MakeView(100, 100);
    // The paint settles the fit zoom: 300 x 200 in a 100 x 100 view needs less than 1. The save
    // then has to work at a size other than the one on screen.
    v.Repaint();
    ASSERT_LT(v.zoom, 1.0);
    // The mark is placed through the transform handed to the painter, so it lands on image pixel
    // 120, 80 of the file only if the overlay is drawn for the image's own size. A mark placed at
    // the screen's zoom would be nearer the corner.
    v.AddOverlay(OVERLAY_MEASUREMENTS, "mark", [](QPainter& p, const CViewTransform& t) {
        p.fillRect(QRect(t.PictureFromImage(QPoint(120, 80)), QSize(2, 2)), QColor(0, 255, 0));
    });
    for (const char* name : {"with.bmp", "with.png"}) {
        SCOPED_TRACE(name);
        CScopedPrompter p;
        p->AnswerFile(Path(name));
        v.Dispatch(ID_FILE_SAVE_WITH_MEASURE);
        EXPECT_TRUE(p->messages.isEmpty());
        const cv::Mat back = Read(Path(name));
        ASSERT_EQ(back.cols, 300);
        ASSERT_EQ(back.rows, 200);
        EXPECT_EQ(back.at<cv::Vec3b>(80, 120), cv::Vec3b(0, 255, 0));
        EXPECT_EQ(back.at<cv::Vec3b>(10, 10), app->document.currentImage.image->at<cv::Vec3b>(10, 10));
        // Saving must leave no trace of one-to-one drawing in the view: fit mode is still on and
        // the flag is off.
        EXPECT_TRUE(v.fitMode);
        EXPECT_FALSE(v.renderOneToOne);
    }
    // A JPEG keeps the size too (its pixels are lossy).
    CScopedPrompter p;
    p->AnswerFile(Path("with.jpg"));
    v.Dispatch(ID_FILE_SAVE_WITH_MEASURE);
    EXPECT_EQ(Read(Path("with.jpg")).cols, 300);
    v.Repaint();
    EXPECT_LT(v.zoom, 1.0);
}

TEST_F(ImageFileCommandsTest, SaveWithOverlayWhileZoomedAndScrolledKeepsTheView)
{
    SetImage(Gradient(640, 480, 3));
    CImageView& v = MakeView(400, 300);
    v.Dispatch(ID_VIEW_ZOOM_FIT);
    // Three steps take the fitted view to zoom 8, where the picture is 5120 x 3840 and far larger
    // than the window.
    for (int i = 0; i < 3; ++i)
        v.Dispatch(ID_VIEW_ZOOM_IN);
    v.horizontalScrollBar()->setValue(v.horizontalScrollBar()->maximum());
    v.verticalScrollBar()->setValue(v.verticalScrollBar()->maximum());
    QApplication::processEvents();
    const QPoint scrolled(v.horizontalScrollBar()->value(), v.verticalScrollBar()->value());
    // The scroll range is the zoomed picture less the window: 5120 - 400 = 4720 and 3840 - 300 =
    // 3540.
    ASSERT_EQ(scrolled, QPoint(640 * 8 - 400, 480 * 8 - 300));

    CScopedPrompter p;
    p->AnswerFile(Path("zoomed.png"));
    v.Dispatch(ID_FILE_SAVE_WITH_MEASURE);
    // Handles events the save may have left behind, so a late scroll or repaint would show up in
    // the checks below.
    QApplication::processEvents();
    EXPECT_TRUE(p->messages.isEmpty());
    const cv::Mat back = Read(Path("zoomed.png"));
    ASSERT_EQ(back.cols, 640);
    ASSERT_EQ(back.rows, 480);
    // The bottom right pixel shows that the file reaches the far corner of the image at its own
    // size, matching the 640 x 480 checked above.
    EXPECT_EQ(back.at<cv::Vec3b>(479, 639), app->document.currentImage.image->at<cv::Vec3b>(479, 639));
    // The window is where the user left it.
    EXPECT_EQ(v.zoom, 8.0);
    EXPECT_FALSE(v.fitMode);
    EXPECT_EQ(QPoint(v.horizontalScrollBar()->value(), v.verticalScrollBar()->value()), scrolled);
    EXPECT_EQ(v.Transform().scroll, scrolled);
    EXPECT_EQ(v.Transform().zoom, 8.0);
}

TEST_F(ImageFileCommandsTest, FailedSavesAreReportedAndKeepTheExistingFile)
{
    SetImage(Gradient(20, 10, 3));
    CImageView& v = MakeView(80, 60);
    ASSERT_TRUE(WriteBytes(Path("blocker"), "a file, not a folder"));
    ASSERT_TRUE(QDir(folder).mkdir("taken.bmp"));
    ASSERT_TRUE(WriteBytes(Path("old.xyz"), "keep me"));

    // Each name fails for its own reason: blocker is a file and cannot hold out.bmp or out.qlx,
    // taken.bmp is a folder, and xyz is no image format.
    const struct {
        const char* name;
        bool exists;
    } cases[] = {{"blocker/out.bmp", false}, {"taken.bmp", true}, {"old.xyz", true}, {"blocker/out.qlx", false}};
    for (int command : {int(ID_FILE_SAVE_IMAGE), int(ID_FILE_SAVE_WITH_MEASURE)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            CScopedPrompter p;
            p->AnswerFile(Path(c.name));
            // An existing name brings the overwrite question first, and the failure can only be
            // reached once that is answered with OK.
            if (c.exists)
                p->answers.enqueue(PA_OK);
            v.Dispatch(command);
            EXPECT_TRUE(HasMessage(p.prompter, QString::fromUtf8("保存できませんでした")));
        }
    }
    EXPECT_EQ(Bytes(Path("old.xyz")), QByteArray("keep me"));
    EXPECT_TRUE(QFileInfo(Path("taken.bmp")).isDir());
    // Hidden files are counted too, so a temporary file left behind under a name that starts with
    // a dot would be noticed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);  // blocker, old.xyz
}

TEST_F(ImageFileCommandsTest, UnwritableFolderIsReported)
{
    // Permission bits do not hold back root, so the save would succeed and the test would fail for
    // the wrong reason.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    SetImage(Gradient(20, 10, 3));
    CImageView& v = MakeView(80, 60);
    ASSERT_TRUE(QDir(folder).mkdir("ro"));
    ASSERT_TRUE(WriteBytes(Path("ro/old.bmp"), "keep me"));
    // A file the user may write is written in place; this one may not be.
    ASSERT_TRUE(QFile::setPermissions(Path("ro/old.bmp"), QFileDevice::ReadOwner));
    // Read and execute let the folder be listed and entered, but no file in it can be created,
    // renamed or removed.
    ASSERT_TRUE(QFile::setPermissions(Path("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    CScopedPrompter p;
    p->AnswerFile(Path("ro/old.bmp"));
    p->answers.enqueue(PA_OK);
    v.Dispatch(ID_FILE_SAVE_IMAGE);
    // Given back before the checks, so that the temporary folder can be removed whatever they
    // find.
    QFile::setPermissions(Path("ro"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(HasMessage(p.prompter, QString::fromUtf8("保存できませんでした")));
    EXPECT_EQ(Bytes(Path("ro/old.bmp")), QByteArray("keep me"));
}

namespace {
// Imitates a file manager's drag: the enter event has to be accepted, then the drop carries the
// same data. Both go to the viewport, the part of a scroll area that receives such events.
void Drop(CImageView& v, const QStringList& paths)
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v.viewport(), &drop);
    // sendEvent returns only after the event has been handled, and the events do not own the data,
    // so it is released here.
    delete mime;
}
}

TEST_F(ImageFileCommandsTest, DroppingFilesOpensOnlyTheFirst)
{
    ASSERT_TRUE(Write(Path("one.JPG"), Marked(12)));
    ASSERT_TRUE(Write(Path("two.bmp"), Marked(24)));
    ASSERT_TRUE(Write(Path("three.bmp"), Marked(36)));
    ASSERT_TRUE(Write(Path("p.bmp"), Marked(48)));
    AddItem();
    ASSERT_EQ(app->document.measure.WriteMeasureFile(Path("p.QLX")), 0);
    app->document.measure.Clear();
    CImageView& v = MakeView(80, 60);

    Drop(v, {Path("one.JPG"), Path("two.bmp"), Path("three.bmp")});
    EXPECT_EQ(app->document.currentImage.width, 12);
    // The same two files the other way round: the position in the list decides, not the extension.
    Drop(v, {Path("two.bmp"), Path("one.JPG")});
    EXPECT_EQ(app->document.currentImage.width, 24);
    // The last three characters decide: "QLX" brings in the pair.
    Drop(v, {Path("p.QLX")});
    EXPECT_EQ(app->document.currentImage.width, 48);
    EXPECT_EQ(app->document.measure.count, 1);
    // A plain picture after a pair: the measurement that came with p.QLX must go, leaving a count
    // of 0.
    Drop(v, {Path("three.bmp")});
    EXPECT_EQ(app->document.currentImage.width, 36);
    EXPECT_EQ(app->document.measure.count, 0);
}

TEST_F(ImageFileCommandsTest, DroppedPngJpegAndTiffOpenThemselves)
{
    ASSERT_TRUE(Write(Path("twin.bmp"), Marked(10)));
    ASSERT_TRUE(Write(Path("twin.png"), Marked(20)));
    ASSERT_TRUE(Write(Path("twin.jpeg"), Marked(30)));
    ASSERT_TRUE(Write(Path("twin.TIFF"), Marked(40)));
    CImageView& v = MakeView(80, 60);
    for (const auto& [name, width] : {std::pair{"twin.png", 20}, std::pair{"twin.jpeg", 30},
                                      std::pair{"twin.TIFF", 40}, std::pair{"twin.bmp", 10}}) {
        // One measurement is added for each file and marked as saved, so a count of 0 shows that
        // the drop cleared it.
        AddItem();
        app->document.measure.modified = false;
        Drop(v, {Path(name)});
        EXPECT_EQ(app->document.currentImage.width, width) << name;
        EXPECT_EQ(app->document.measure.count, 0) << name;
    }
}

#include "common/ProgressProbe.h"

#include <QLabel>

TEST_F(ImageFileCommandsTest, LongReadsAndWritesShowTheirProgressWithoutCancel)
{
    SetImage(Gradient(40, 30, 3));
    CImageView& v = MakeView(80, 60);
    // The order of the cases matters: the open case needs the pair.bmp that the case before it
    // writes.
    struct Case {
        const char* what;
        const char* stage;
        const char* file;
        std::function<void(CScriptedPrompter&)> run;
    } cases[] = {
        {"save", "画像を保存しています", "long.tif",
         [&](CScriptedPrompter& p) {
             p.AnswerFile(Path("long.tif"));
             v.Dispatch(ID_FILE_SAVE_IMAGE);
         }},
        {"save a pair", "画像を保存しています", "pair.qlx",
         [&](CScriptedPrompter& p) {
             p.AnswerFile(Path("pair.qlx"));
             v.Dispatch(ID_FILE_SAVE_IMAGE);
         }},
        {"open", "画像を読み込んでいます", "long.tif", [&](CScriptedPrompter&) { v.OpenImageFile(Path("long.tif")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CScopedPrompter p;
        {
            // Quick: the work reports its stage, but no window shows.
            CProgressProbe quick;
            c.run(p.prompter);
            EXPECT_EQ(quick.shows, 0);
            ASSERT_FALSE(quick.Reports().empty());
            EXPECT_EQ(quick.Reports().front().stage, QString::fromUtf8(c.stage));
        }
        // Removed so that the existence check at the end proves the second run wrote it, and so
        // that this name brings no overwrite question.
        QFile::remove(Path(c.file));
        // The file to open is put back, as a copy of the pair's bitmap. long.tif then holds bitmap
        // data, so reading it depends on the content and not on the extension.
        if (QString::fromUtf8(c.what) == "open") {
            ASSERT_TRUE(QFile::copy(Path("pair.bmp"), Path(c.file)));
        }
        CProgressProbe probe;
        QString label;
        // Starts as true, and the label as empty, so both checks fail if the window never comes up
        // and the callback is not run.
        bool cancel = true;
        probe.StopAt(0, [&](CProgressDlg& w) {
            label = w.StageLabel()->text();
            cancel = w.CancelButton() != nullptr;
            // Tries to close the window in the middle of the work. With no cancel button this must
            // not stop anything: the file is still expected, and no message.
            w.reject();
        }, QString::fromUtf8(c.stage));
        c.run(p.prompter);
        EXPECT_TRUE(probe.stopped);
        EXPECT_EQ(label, QString::fromUtf8(c.stage));
        EXPECT_FALSE(cancel);
        EXPECT_TRUE(QFileInfo::exists(Path(c.file)));
        EXPECT_TRUE(p->messages.isEmpty());
    }
    EXPECT_EQ(app->document.currentImage.width, 40) << "what was opened is on screen";
}

/*
 * Checks the image filters on their own, then the commands that run them on the document's picture
 * with an undo history. Pictures come from Noise or Uniform, go through Filtered, and are compared
 * bit by bit with SamePixels or against values worked out by hand. The command tests copy the
 * picture before a command, run it, and compare both the document and the history entries with
 * those copies. The results in use are 1 for a filter that ran, 0 for nothing to filter and -1 for
 * a failure, while undo and redo return 0 on success and -1 when there is no step.
 */
#include "app/ui/CAppRoot.h"
#include "common/TestHome.h"
#include "image/CImageFilter.h"
#include "image/CUndoHistory.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {
// The same size and seed give the same picture again, which lets a test start over from a known
// state.
CImageMem Noise(int w, int h, int channels, unsigned seed)
{
    CImageMem img;
    img.Create(w, h, IMAGE_DEPTH_8U, channels);
    cv::RNG rng(seed);
    rng.fill(*img.image, cv::RNG::UNIFORM, 0, 256);
    return img;
}

CImageMem Uniform(int w, int h, int channels, int value)
{
    CImageMem img;
    img.Create(w, h, IMAGE_DEPTH_8U, channels);
    // Scalar::all sets every channel; a plain number would fill only the first one and leave the
    // others at 0.
    img.image->setTo(cv::Scalar::all(value));
    return img;
}

bool SamePixels(const CImageMem& a, const CImageMem& b)
{
    // Size and format are compared first because cv::norm throws when they differ.
    if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.depth != b.depth)
        return false;
    // Two pictures without pixels count as equal, one with and one without do not. The check also
    // keeps the line below from following a null pointer.
    if (!a.image || !b.image)
        return !a.image && !b.image;
    return cv::norm(*a.image, *b.image, cv::NORM_INF) == 0;
}

CImageMem Filtered(ImageFilter f, const CImageMem& src)
{
    // The target starts as a copy of the source because ApplyImageFilter wants both to match in
    // size and format. A filter that fails is reported here, and the caller still gets a picture
    // to compare.
    CImageMem out(src);
    EXPECT_EQ(ApplyImageFilter(f, src, out), 1);
    return out;
}

struct Shape {
    int w, h, channels;
};
// Odd widths give padded rows in both grey and colour.
const Shape kShapes[] = {{8, 6, 1}, {7, 5, 1}, {7, 5, 3}, {33, 17, 3}};
}

TEST(ImageFilters, MirrorAndInvertTwiceGiveTheStartImage)
{
    for (const Shape& s : kShapes) {
        for (ImageFilter f : {FILTER_MIRROR, FILTER_INVERT}) {
            SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << "x" << s.channels << " filter " << f);
            const CImageMem start = Noise(s.w, s.h, s.channels, 7);
            const CImageMem once = Filtered(f, start);
            // Without this check a filter that does nothing would pass, since it also gives the
            // start image after two runs.
            EXPECT_FALSE(SamePixels(once, start));
            EXPECT_TRUE(SamePixels(Filtered(f, once), start));
        }
    }
}

TEST(ImageFilters, MirrorSwapsLeftAndRightAndInvertComplements)
{
    const CImageMem start = Noise(7, 5, 3, 3);
    const CImageMem mirrored = Filtered(FILTER_MIRROR, start);
    const CImageMem inverted = Filtered(FILTER_INVERT, start);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const auto p = start.image->at<cv::Vec3b>(y, x);
            // In a row of 7 the column x goes to 6 - x: 0 and 6 change places and 3 stays where it
            // is.
            EXPECT_EQ(mirrored.image->at<cv::Vec3b>(y, 6 - x), p);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(inverted.image->at<cv::Vec3b>(y, x)[c], 255 - p[c]);
        }
}

TEST(ImageFilters, SmoothingKernelsLeaveAUniformImageUnchanged)
{
    for (int value : {0, 77, 255})
        for (int channels : {1, 3})
            for (ImageFilter f : {FILTER_BLUR, FILTER_SHARPEN, FILTER_EMBOSS}) {
                SCOPED_TRACE(testing::Message() << "value " << value << " channels " << channels << " filter " << f);
                const CImageMem flat = Uniform(21, 13, channels, value);
                // The whole picture is compared, rim included, so the border must be filled from
                // the picture's own values. A border of zeros would darken the rim at 77 and 255.
                // The values 0 and 255 also show that rounding does not push a result off the end
                // of the range.
                EXPECT_TRUE(SamePixels(Filtered(f, flat), flat));
            }
}

TEST(ImageFilters, SharpenKernelSumsToOne)
{
    const cv::Mat k = SharpenKernel();
    // at<double> reads raw memory as doubles, so the type has to be right before the entries are
    // looked at.
    ASSERT_EQ(k.type(), CV_64F);
    EXPECT_NEAR(k.at<double>(0, 0), -1.0 / 9.0, 1e-12);
    EXPECT_NEAR(k.at<double>(2, 1), -1.0 / 9.0, 1e-12);
    // The centre makes up for the eight neighbours: 1 + 8/9 - 8 * 1/9 = 1, which is why flat areas
    // keep their brightness.
    EXPECT_NEAR(k.at<double>(1, 1), 1.0 + 8.0 / 9.0, 1e-12);
    EXPECT_NEAR(cv::sum(k)[0], 1.0, 1e-12);
    EXPECT_NEAR(cv::sum(EmbossKernel())[0], 1.0, 1e-12);
}

TEST(ImageFilters, EmbossAndSharpenWeighTheNeighboursAsGiven)
{
    // A horizontal ramp v(x) = 10 x: emboss gives v(x) + 2 (v(x+1) - v(x-1))
    // = 10 x + 40 inside; a kernel applied upside down or mirrored would give
    // 10 x - 40.
    CImageMem ramp;
    ramp.Create(12, 5, IMAGE_DEPTH_8U, 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 12; ++x)
            ramp.image->at<uchar>(y, x) = static_cast<uchar>(10 * x);
    const CImageMem embossed = Filtered(FILTER_EMBOSS, ramp);
    // Columns 0 and 11 are left out because one of their neighbours lies outside the picture. At x
    // = 3 the result is 30 + 2 * (40 - 20) = 70.
    for (int x = 1; x < 11; ++x)
        EXPECT_EQ(embossed.image->at<uchar>(2, x), std::min(255, 10 * x + 40)) << x;

    // A single bright pixel: sharpen raises it by 8/9 of the step and lowers
    // its eight neighbours by 1/9.
    CImageMem dot = Uniform(5, 5, 1, 90);
    dot.image->at<uchar>(2, 2) = 150;
    const CImageMem sharp = Filtered(FILTER_SHARPEN, dot);
    EXPECT_EQ(sharp.image->at<uchar>(2, 2), 203);  // 150 + 8/9 * 60
    EXPECT_EQ(sharp.image->at<uchar>(1, 1), 83);   // 90 - 1/9 * 60
    // The corner is two pixels away from the dot, beyond the reach of a 3 x 3 kernel, so it keeps
    // its 90.
    EXPECT_EQ(sharp.image->at<uchar>(0, 0), 90);
}

TEST(ImageFilters, BlurIsTheNineByNineGaussian)
{
    CImageMem dot = Uniform(21, 21, 1, 0);
    // A single point spreads out into the kernel itself. At the centre of 21 x 21 the aperture
    // covers rows and columns 6 to 14, so the border plays no part.
    dot.image->at<uchar>(10, 10) = 255;
    const CImageMem blurred = Filtered(FILTER_BLUR, dot);
    // A sigma of 0 makes OpenCV derive it from the size: 0.3 * ((9 - 1) * 0.5 - 1) + 0.8 = 1.7.
    const cv::Mat g = cv::getGaussianKernel(9, 0, CV_64F);
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            // The Gaussian is separable, so the weight at (dx, dy) is the product of two
            // one-dimensional weights. The tolerance of 1 leaves room for rounding to whole grey
            // values.
            const double expected = 255.0 * g.at<double>(dy + 4) * g.at<double>(dx + 4);
            EXPECT_NEAR(blurred.image->at<uchar>(10 + dy, 10 + dx), expected, 1.0) << dx << "," << dy;
        }
    // Nothing reaches beyond the 9 x 9 aperture.
    EXPECT_EQ(blurred.image->at<uchar>(10, 15), 0);
    EXPECT_EQ(blurred.image->at<uchar>(5, 10), 0);
}

TEST(ImageFilters, EdgeNeedsAGreyImageAndMarksEdges)
{
    CImageMem colour = Noise(16, 16, 3, 1);
    CImageMem target(colour);
    // The target already equals the source here, so the next check shows that the refused filter
    // wrote nothing into it.
    EXPECT_EQ(ApplyImageFilter(FILTER_EDGE, colour, target), -1);
    EXPECT_TRUE(SamePixels(target, colour));

    CImageMem step = Uniform(16, 16, 1, 0);
    (*step.image)(cv::Rect(8, 0, 8, 16)).setTo(255);
    const CImageMem edges = Filtered(FILTER_EDGE, step);
    EXPECT_GT(cv::countNonZero(*edges.image), 0);
    // The step lies between columns 7 and 8, so column 2 is flat ground and must stay black.
    EXPECT_EQ(edges.image->at<uchar>(8, 2), 0);
    // The result is a pure mask: no value other than 0 and 255 may occur.
    EXPECT_EQ(cv::countNonZero((*edges.image != 0) & (*edges.image != 255)), 0);
}

TEST(ImageFilters, MismatchedOrMissingImagesChangeNothing)
{
    const CImageMem src = Noise(8, 6, 1, 2);
    CImageMem other = Uniform(9, 6, 1, 5);
    const CImageMem otherBefore(other);
    // The widths 8 and 9 do not match. That gives 0, not the -1 of a filter that refuses the
    // picture, and the target keeps its pixels.
    EXPECT_EQ(ApplyImageFilter(FILTER_INVERT, src, other), 0);
    EXPECT_TRUE(SamePixels(other, otherBefore));
    CImageMem empty;
    empty.Release();
    CImageMem target(src);
    EXPECT_EQ(ApplyImageFilter(FILTER_BLUR, empty, target), 0);
    EXPECT_TRUE(SamePixels(target, src));
}

TEST(ImageFilters, SixteenBitImagesAreFilteredToo)
{
    CImageMem deep;
    deep.Create(10, 4, IMAGE_DEPTH_16U, 1);
    deep.image->setTo(1000);
    const CImageMem inverted = Filtered(FILTER_INVERT, deep);
    // The complement is taken against the 16-bit maximum: 65535 - 1000 = 64535.
    EXPECT_EQ(inverted.image->at<uint16_t>(0, 0), 65535 - 1000);
    EXPECT_TRUE(SamePixels(Filtered(FILTER_BLUR, deep), deep));
}

TEST(ImageFilters, InvertComplementsWithinTheRangeOfEveryDepth)
{
    // 8 and 16 bits count up to their largest value, floating point up to 1.
    const struct {
        int depth;
        double value, inverted;
    } cases[] = {{IMAGE_DEPTH_8U, 55, 200}, {IMAGE_DEPTH_16U, 1000, 64535}, {IMAGE_DEPTH_32F, 0.25, 0.75},
                 {IMAGE_DEPTH_32F, 0.0, 1.0}, {IMAGE_DEPTH_32F, 1.0, 0.0}};
    for (const auto& c : cases) {
        for (int channels : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "depth " << c.depth << " value " << c.value << " channels " << channels);
            CImageMem img;
            img.Create(7, 3, c.depth, channels);
            img.image->setTo(cv::Scalar::all(c.value));
            const CImageMem inverted = Filtered(FILTER_INVERT, img);
            cv::Mat expected(img.image->size(), img.image->type(), cv::Scalar::all(c.inverted));
            EXPECT_TRUE(cv::checkRange(*inverted.image));  // no NaN, which every comparison passes
            EXPECT_EQ(cv::norm(*inverted.image, expected, cv::NORM_INF), 0.0);
            EXPECT_TRUE(SamePixels(Filtered(FILTER_INVERT, inverted), img));
        }
    }
}

// The commands on the image on screen.
class FilterCommand : public testing::Test {
protected:
    void SetUp() override
    {
        FreshTestHome();
        app = std::make_unique<CAppRoot>();
        app->document.imageLock = std::make_unique<std::recursive_mutex>();
        // The picture has three channels, which is what makes the edge filter refuse it in a test
        // further down.
        app->document.currentImage = Noise(31, 9, 3, 11);
    }
    std::unique_ptr<CAppRoot> app;
    CUndoHistory history;
};

TEST_F(FilterCommand, RecordsTheImageOfBeforeAndFiltersTheImageOnScreen)
{
    for (ImageFilter f : {FILTER_BLUR, FILTER_EMBOSS, FILTER_MIRROR, FILTER_INVERT}) {
        SCOPED_TRACE(f);
        const CImageMem before(app->document.currentImage);
        // The expected picture is computed from the copy first, because the command replaces the
        // one in the document.
        const CImageMem expected = Filtered(f, before);
        const int size = history.size();
        EXPECT_EQ(RunImageFilter(app->document, history, f), 1);
        EXPECT_TRUE(SamePixels(app->document.currentImage, expected));
        ASSERT_EQ(history.size(), size + 1);
        // What gets recorded is the picture before the filter, as the newest and so last entry.
        // The filtered picture is found only in the document.
        EXPECT_TRUE(SamePixels(history.entry(history.size() - 1), before));
        // After a new filter the position is -1, however many entries there are.
        EXPECT_EQ(history.position(), -1);
    }
}

TEST_F(FilterCommand, SharpenIsRecordedAndMatchesTheFilterOutOfPlace)
{
    const CImageMem before(app->document.currentImage);
    // Filtered writes into a separate picture. If the command convolved in place, it would read
    // neighbours that were already changed and the two results would differ.
    const CImageMem expected = Filtered(FILTER_SHARPEN, app->document.currentImage);
    EXPECT_EQ(RunImageFilter(app->document, history, FILTER_SHARPEN), 1);
    EXPECT_TRUE(SamePixels(app->document.currentImage, expected));
    ASSERT_EQ(history.size(), 1);
    EXPECT_TRUE(SamePixels(history.entry(0), before));
}

TEST_F(FilterCommand, BlurSharpenUndoStepsBackThroughBoth)
{
    const CImageMem start(app->document.currentImage);
    RunImageFilter(app->document, history, FILTER_BLUR);
    const CImageMem blurred(app->document.currentImage);
    RunImageFilter(app->document, history, FILTER_SHARPEN);
    const CImageMem sharpened(app->document.currentImage);
    ASSERT_EQ(RunImageUndo(app->document, history), 0);
    EXPECT_TRUE(SamePixels(app->document.currentImage, blurred));
    ASSERT_EQ(RunImageUndo(app->document, history), 0);
    EXPECT_TRUE(SamePixels(app->document.currentImage, start));
    EXPECT_FALSE(history.CanUndo());
    ASSERT_EQ(RunImageRedo(app->document, history), 0);
    ASSERT_EQ(RunImageRedo(app->document, history), 0);
    // The sharpened picture was never the starting point of a filter, yet the two redos have to
    // bring it back as well.
    EXPECT_TRUE(SamePixels(app->document.currentImage, sharpened));
}

TEST_F(FilterCommand, AFilterThatFailsLeavesTheImageAndTheHistoryAsTheyWere)
{
    // A failure after writing part of the target, as an exception half-way would.
    const FilterOperation failing = [](const CImageMem&, CImageMem& target) {
        target.image->setTo(cv::Scalar::all(7));
        return -1;
    };
    // Recording has side effects that are hard to take back: it drops the redo steps, and in a
    // full history also the oldest entry. The cases cover an empty history, each effect alone, and
    // both together.
    const struct {
        const char* state;
        int changes;  // recorded before the failure
        int undos;    // then undone
    } cases[] = {{"empty", 0, 0}, {"with redo steps", 3, 2}, {"full", CUndoHistory::MAX_UNDO, 0},
                 {"full with a redo step", CUndoHistory::MAX_UNDO, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        // Each case gets its own history and the same start picture, so nothing carries over from
        // the one before.
        CUndoHistory h;
        app->document.currentImage = Noise(31, 9, 3, 11);
        // Mirror and invert take turns, so neighbouring entries differ and a history shifted by
        // one would be noticed.
        for (int i = 0; i < c.changes; ++i)
            ASSERT_EQ(RunImageFilter(app->document, h, i % 2 ? FILTER_INVERT : FILTER_MIRROR), 1);
        for (int i = 0; i < c.undos; ++i)
            ASSERT_EQ(RunImageUndo(app->document, h), 0);
        // The entries are copied before the failing command and compared one by one afterwards,
        // since an equal size alone would not show that the oldest entry had been pushed out.
        std::vector<CImageMem> entries;
        for (int i = 0; i < h.size(); ++i)
            entries.push_back(h.entry(i));
        const CImageMem shown(app->document.currentImage);
        const int position = h.position();

        EXPECT_EQ(RunImageFilterWith(app->document, h, failing), -1);
        EXPECT_TRUE(SamePixels(app->document.currentImage, shown));
        ASSERT_EQ(h.size(), static_cast<int>(entries.size()));
        EXPECT_EQ(h.position(), position);
        for (int i = 0; i < h.size(); ++i)
            ASSERT_TRUE(SamePixels(h.entry(i), entries[static_cast<size_t>(i)])) << i;
        // Redo must be possible exactly in the cases that undid something, just as before the
        // failure.
        EXPECT_EQ(h.CanRedo(), c.undos > 0);
        // The redo steps are still there and lead back to the last change.
        for (int i = 0; i < c.undos; ++i)
            EXPECT_EQ(RunImageRedo(app->document, h), 0);
    }
}

TEST_F(FilterCommand, AnImageWithoutPixelsIsStillRecorded)
{
    app->document.currentImage.Release();
    EXPECT_EQ(RunImageFilter(app->document, history, FILTER_BLUR), 0);
    // The result 0 still leaves an entry behind, one without pixels. Only a failing filter, with
    // -1, records nothing.
    EXPECT_EQ(history.size(), 1);
    EXPECT_FALSE(history.entry(0).HasImage());
    EXPECT_FALSE(app->document.currentImage.HasImage());
}

TEST_F(FilterCommand, EdgeOnAColourImageChangesAndRecordsNothing)
{
    const CImageMem start(app->document.currentImage);
    // The filter refuses three channels, and the command passes its -1 on.
    EXPECT_EQ(RunImageFilter(app->document, history, FILTER_EDGE), -1);
    EXPECT_TRUE(SamePixels(app->document.currentImage, start));
    EXPECT_EQ(history.size(), 0);
}

TEST_F(FilterCommand, AFullHistoryDropsItsOldestAndStaysExact)
{
    // Mirror and invert alternate; after 150 commands the history holds the
    // 100 images before the last 100 commands, oldest first.
    std::vector<CImageMem> shown;
    for (int i = 0; i < 150; ++i) {
        // The copy is taken before the command runs, so shown[i] is the picture that command i
        // records.
        shown.push_back(app->document.currentImage);
        RunImageFilter(app->document, history, i % 2 ? FILTER_INVERT : FILTER_MIRROR);
    }
    ASSERT_EQ(history.size(), CUndoHistory::MAX_UNDO);
    for (int i = 0; i < CUndoHistory::MAX_UNDO; ++i)
        ASSERT_TRUE(SamePixels(history.entry(i), shown[50 + i])) << i;
    // A different size recorded into the full history.
    app->document.currentImage = Noise(5, 4, 1, 4);
    const CImageMem small(app->document.currentImage);
    RunImageFilter(app->document, history, FILTER_INVERT);
    // The newest entry is 5 x 4 grey next to entries of 31 x 9 in colour, so each entry has to
    // keep its own size and format.
    EXPECT_TRUE(SamePixels(history.entry(CUndoHistory::MAX_UNDO - 1), small));
    // One more record pushes out shown[50], which moves shown[51] to the front.
    EXPECT_TRUE(SamePixels(history.entry(0), shown[51]));
}

TEST_F(FilterCommand, UndoAndRedoMoveTheImageOnScreen)
{
    const CImageMem start(app->document.currentImage);
    RunImageFilter(app->document, history, FILTER_INVERT);
    const CImageMem after(app->document.currentImage);
    // Nothing has been undone yet, so there is nothing to redo.
    EXPECT_EQ(RunImageRedo(app->document, history), -1);
    EXPECT_EQ(RunImageUndo(app->document, history), 0);
    EXPECT_TRUE(SamePixels(app->document.currentImage, start));
    // The only step is already undone. Asking again gives -1 and must leave the start picture on
    // screen.
    EXPECT_EQ(RunImageUndo(app->document, history), -1);
    EXPECT_TRUE(SamePixels(app->document.currentImage, start));
    EXPECT_EQ(RunImageRedo(app->document, history), 0);
    EXPECT_TRUE(SamePixels(app->document.currentImage, after));
}

TEST(ImageFilters, SwapExchangesBuffersThatStayValid)
{
    CImageMem a = Noise(7, 5, 3, 21);
    CImageMem b = Uniform(4, 2, 1, 9);
    // The copies are taken before the swap and own their pixels, so they serve as the reference
    // for both sides.
    const CImageMem aCopy(a), bCopy(b);
    a.Swap(b);
    EXPECT_TRUE(SamePixels(a, bCopy));
    EXPECT_TRUE(SamePixels(b, aCopy));
    // After the swap b holds the buffer that was a's, and releasing it must not touch the one a
    // has taken over.
    b.Release();
    // a's pixels live on after b let go of its own.
    EXPECT_TRUE(SamePixels(a, bCopy));
    // The point (3, 1) is the last pixel of the 4 x 2 picture. The QImage has to show the pixels a
    // holds now, so it reads the grey value 9 and not the old noise.
    EXPECT_EQ(a.WrapQImage().pixelColor(3, 1).red(), 9);
}

TEST_F(FilterCommand, AFilterAfterAnUndoDropsTheRedoAndRecordsTheImageShown)
{
    const CImageMem start(app->document.currentImage);
    RunImageFilter(app->document, history, FILTER_MIRROR);
    RunImageFilter(app->document, history, FILTER_BLUR);
    ASSERT_EQ(RunImageUndo(app->document, history), 0);  // shows the mirrored image
    const CImageMem mirrored(app->document.currentImage);
    RunImageFilter(app->document, history, FILTER_INVERT);
    // Invert starts from the mirrored picture, so the redo step that led to the blurred one no
    // longer fits and is dropped.
    EXPECT_FALSE(history.CanRedo());
    ASSERT_EQ(history.size(), 2);
    // Entry 0 is the start picture and entry 1 the mirrored one, which was on screen when invert
    // ran. The size stays 2, and two undos are enough to get back to the start.
    EXPECT_TRUE(SamePixels(history.entry(1), mirrored));
    EXPECT_TRUE(SamePixels(app->document.currentImage, Filtered(FILTER_INVERT, mirrored)));
    ASSERT_EQ(RunImageUndo(app->document, history), 0);
    ASSERT_EQ(RunImageUndo(app->document, history), 0);
    EXPECT_TRUE(SamePixels(app->document.currentImage, start));
}

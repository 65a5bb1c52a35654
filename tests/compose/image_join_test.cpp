// Panorama join through the image library's stitcher.
#include "compose/CImageJoin.h"
#include "ComposeTestImages.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {
// Checks the panorama join on generated scenes, both through CImageJoinJob::Run and through
// CImageJoin::Join. Pairs either overlap by construction or cannot be joined, and the tests look
// at the result code, the error text and the output image. Failing cases fill the output with
// noise first and keep a copy, so that even a partial write shows. The comparison checks the sizes
// before cv::norm, which raises an error when they differ, and treats a missing image as unequal.
bool SameImage(const CImageMem& a, const CImageMem& b)
{
    return a.width == b.width && a.height == b.height && a.channels == b.channels && a.image && b.image &&
           cv::norm(*a.image, *b.image, cv::NORM_INF) == 0;
}

CImageMem FromMat(const cv::Mat& m)
{
    CImageMem image;
    EXPECT_TRUE(image.FromMat(m));
    return image;
}
}

TEST(ImageJoin, OverlappingHalvesJoinToTheOriginalSize)
{
    const cv::Mat scene = composetest::Scene(640, 420, 7);
    cv::Mat grey;
    cv::cvtColor(scene, grey, cv::COLOR_BGR2GRAY);
    // The cast gives both list entries the same pointer type, as scene is const and grey is not.
    for (const cv::Mat* whole : {&scene, static_cast<const cv::Mat*>(&grey)}) {
        CImageJoinJob job;
        job.sources[0] = FromMat((*whole)(cv::Rect(0, 0, 400, 420)));
        // The halves cover columns 0 to 399 and 240 to 639, so they share 160 columns.
        job.sources[1] = FromMat((*whole)(cv::Rect(240, 0, 400, 420)));
        job.count = 2;
        QString error;
        ASSERT_EQ(job.Run(&error), JOIN_OK) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        // The panorama spans both halves: about the original, never just one half.
        EXPECT_NEAR(job.output.width, 640, 640 * 0.1);
        // Ten percent allows 576 to 704 across and 378 to 462 down; a lone half of 400 columns
        // falls outside.
        EXPECT_NEAR(job.output.height, 420, 420 * 0.1);
        EXPECT_EQ(job.output.channels, 3) << "grey sources take part as colour images";
        EXPECT_EQ(job.output.depth, IMAGE_DEPTH_8U);
    }
}

TEST(ImageJoin, FailedJoinLeavesTheOutputAlone)
{
    struct Case {
        const char* what;
        cv::Mat a, b;
        int result;
    } cases[] = {
        {"unrelated scenes", composetest::Scene(400, 420, 11), composetest::Scene(400, 420, 12), JOIN_NO_OVERLAP},
        {"featureless images", cv::Mat(300, 300, CV_8UC3, cv::Scalar(10, 20, 30)),
         cv::Mat(300, 300, CV_8UC3, cv::Scalar(40, 50, 60)), JOIN_NO_OVERLAP},
    };
    for (const Case& c : cases) {
        CImageJoinJob job;
        job.sources[0] = FromMat(c.a);
        job.sources[1] = FromMat(c.b);
        job.count = 2;
        job.output = FromMat(composetest::Noise(50, 40, 3, 3));
        const CImageMem before = job.output;
        QString error;
        EXPECT_EQ(job.Run(&error), c.result) << c.what;
        EXPECT_EQ(error, CImageJoin::Describe(c.result)) << c.what;
        EXPECT_TRUE(SameImage(job.output, before)) << c.what;
    }
}

TEST(ImageJoin, LibraryErrorNeverEscapes)
{
    // Images one pixel high make the stitcher's own resizing raise an error.
    CImageMem a = FromMat(cv::Mat(1, 8, CV_8UC3, cv::Scalar(1, 2, 3)));
    CImageMem b = FromMat(cv::Mat(1, 8, CV_8UC3, cv::Scalar(4, 5, 6)));
    CImageMem out = FromMat(composetest::Noise(20, 10, 3, 4));
    const CImageMem before = out;
    QString error;
    // Starts as JOIN_OK so that the next check fails as well if an exception skips the assignment.
    int result = JOIN_OK;
    EXPECT_NO_THROW(result = CImageJoin::Join({&a, &b}, out, &error));
    EXPECT_EQ(result, JOIN_LIBRARY_ERROR);
    // Only the beginning is compared, which leaves room for further text after the fixed
    // description.
    EXPECT_TRUE(error.startsWith(CImageJoin::Describe(JOIN_LIBRARY_ERROR))) << error.toStdString();
    EXPECT_TRUE(SameImage(out, before));
}

TEST(ImageJoin, TooFewOrEmptySourcesDoNoWork)
{
    CImageJoinJob job;
    // No source is set either, yet the expected code is JOIN_TOO_FEW: the count decides before the
    // sources do.
    job.count = 1;
    job.output = FromMat(composetest::Noise(20, 10, 3, 4));
    const CImageMem before = job.output;
    EXPECT_EQ(job.Run(), JOIN_TOO_FEW);
    EXPECT_TRUE(SameImage(job.output, before));

    CImageMem a = FromMat(composetest::Scene(200, 200, 1)), empty;
    empty.Release();
    QString error;
    EXPECT_EQ(CImageJoin::Join({&a, &empty}, job.output, &error), JOIN_BAD_SOURCE);
    // A null pointer among the sources gives the same code as a released image.
    EXPECT_EQ(CImageJoin::Join({&a, nullptr}, job.output, &error), JOIN_BAD_SOURCE);
    EXPECT_TRUE(SameImage(job.output, before));
}

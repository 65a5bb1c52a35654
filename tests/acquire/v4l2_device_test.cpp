// The V4L2 device layer against the FUSE capture-device double through the
// real libv4l2: listing, every format in both I/O modes byte for byte as
// libv4lconvert converts it, unplugging, busy devices, short frames, frame
// sizes and controls.
#include "acquire/V4l2DoubleFixture.h"

#include "acquire/CKepAcquisition.h"
#include "acquire/CV4l2Device.h"

#include <linux/videodev2.h>

#include <cerrno>
#include <string>
#include <vector>

// Drives CV4l2Device against scripted capture nodes: a test starts the double with one option
// string per node, opens a node by path, pulls frames into its own buffer and compares them with
// what the double reports having served. OpenAt has to succeed before any read, because the format
// it fills in gives the size of the buffer ReadFrame writes to. Commands sent to the double
// between reads change a device that is already open, so failure and recovery are seen on one
// object. The parameterised suites repeat their checks for streaming and for read I/O, and the
// flattening of stepwise sizes is checked without a device.
void PrintTo(const CaptureSize& s, std::ostream* os) { *os << s.width << "x" << s.height; }

namespace {
// Fills in nothing but the path, so the tests that use it also show that OpenAt can work without
// the names Enumerate would supply.
CaptureDeviceInfo Node(const V4l2Double& dbl, int node)
{
    CaptureDeviceInfo info;
    info.path = QString::fromStdString(dbl.NodePath(node));
    return info;
}

// Reads until a frame comes or the device fails; the double makes 30 a second.
int ReadOne(CV4l2Device& device, std::vector<uint8_t>& frame, int attempts = 20)
{
    // Starting from "none yet" lets the loop run. The caller must have sized the buffer to
    // format.frameBytes beforehand, since ReadFrame receives a bare pointer.
    int r = CAPTURE_READ_NONE;
    // Only "none yet" is tried again. A failure ends the loop at once and reaches the caller, so a
    // broken device is not hidden behind further attempts.
    for (int i = 0; i < attempts && r == CAPTURE_READ_NONE; ++i)
        r = device.ReadFrame(frame.data(), 1000);
    return r;
}

using V4l2DeviceTest = V4l2DoubleFixture;

TEST_F(V4l2DeviceTest, ListsCaptureNodesByCardNameAndSkipsTheOthers)
{
    // The position of an option string is the node number the tests use later. The second string
    // makes node 1 a metadata node that shares its card name with node 0, so the name alone cannot
    // tell the two apart.
    QLX_START_V4L2_DOUBLE(device, {"card=Scope A", "kind=meta;card=Scope A", "card=Scope B", "card=Scope C",
                                   "card=Scope D", "card=Scope E"});
    CV4l2Device v4l2;
    const std::vector<CaptureDeviceInfo> list = v4l2.Enumerate();
    ASSERT_EQ(list.size(), 5u);
    const char* names[] = {"Scope A", "Scope B", "Scope C", "Scope D", "Scope E"};
    // Skipping node 1 does not renumber the rest: the second entry of the list is node 2, not node
    // 1.
    const int nodes[] = {0, 2, 3, 4, 5};
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, QString::fromUtf8(names[i]));
        EXPECT_EQ(list[i].path, QString::fromStdString(device.NodePath(nodes[i])));
        EXPECT_TRUE(list[i].readable);
    }

    // The camera offers the first four of them.
    CKepAcquisition acquisition;
    ASSERT_TRUE(acquisition.EnumerateCameras());
    // The device layer lists five nodes but the acquisition stops at four, so "Scope E" is left
    // out here.
    ASSERT_EQ(acquisition.cameraCount, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(acquisition.cameraName[i], QString::fromUtf8(names[i]));

    CaptureFormat format;
    // A path given directly does not pass through the filtering in Enumerate, so OpenAt has to
    // recognise a metadata node for itself.
    EXPECT_EQ(v4l2.OpenAt(Node(device, 1), {}, format), CAPTURE_OPEN_NOT_CAPTURE);
}

struct FormatCase {
    const char* format;
    const char* io;
};

class V4l2FormatTest : public V4l2DoubleFixture, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(V4l2FormatTest, FramesEqualLibv4lconvertsConversionOfWhatWasServed)
{
    const FormatCase c = GetParam();
    // Two sizes are offered and OpenAt is given no wish, so the 640x480 expected below is the
    // larger one.
    QLX_START_V4L2_DOUBLE(device, {std::string("formats=") + c.format + ";io=" + c.io + ";sizes=640x480,320x240;fps=60"});
    CV4l2Device v4l2;
    CaptureFormat format;
    ASSERT_EQ(v4l2.OpenAt(Node(device, 0), {}, format), CAPTURE_OPEN_OK);
    EXPECT_EQ(format.width, 640);
    EXPECT_EQ(format.height, 480);
    // The buffer must hold whole rows: with a stride of 640 * 3 = 1920 bytes and 480 rows that
    // makes 921600 bytes.
    ASSERT_EQ(format.frameBytes, size_t(format.stride) * 480);
    std::vector<uint8_t> frame(format.frameBytes);
    uint32_t last = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ReadOne(v4l2, frame), CAPTURE_READ_FRAME);
        // Nothing is read ahead: what the device served last is this frame.
        const V4l2ServedFrame served = device.Served(0);
        EXPECT_EQ(served.format, c.format);
        // With last starting at 0, the first frame needs a sequence of at least 1, and later ones
        // must be newer than the one before. A buffer handed out twice would fail here even if its
        // picture were right.
        EXPECT_GT(served.sequence, last);
        last = served.sequence;
        const std::vector<uint8_t> expected = device.ToBgr(0, served);
        // The sizes are settled before the contents are compared, so a conversion that came out
        // empty or a padded stride is reported as such and not as a picture difference.
        ASSERT_EQ(expected.size(), size_t(640 * 480 * 3));
        ASSERT_EQ(format.stride, 640 * 3);
        EXPECT_TRUE(frame == expected) << "frame " << i << " differs from libv4lconvert's conversion";
    }
    v4l2.Close();
    // The double's own state is asked, which shows that Close really ended the capture on the
    // device and did not merely reset the object.
    EXPECT_EQ(device.Stat(0, "streaming"), 0);
}

// Four formats in two I/O modes give eight cases. The generator joins both parts, as in
// "YUYV_stream", because test names have to be unique and may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(EveryFormat, V4l2FormatTest,
                         ::testing::Values(FormatCase{"YUYV", "stream"}, FormatCase{"MJPG", "stream"},
                                           FormatCase{"RGB3", "stream"}, FormatCase{"GREY", "stream"},
                                           FormatCase{"YUYV", "read"}, FormatCase{"MJPG", "read"},
                                           FormatCase{"RGB3", "read"}, FormatCase{"GREY", "read"}),
                         [](const auto& info) { return std::string(info.param.format) + "_" + info.param.io; });

// The parameter is the I/O mode, pasted into the double's option string, so each test body runs
// once for "stream" and once for "read".
class V4l2IoTest : public V4l2DoubleFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(V4l2IoTest, UnpluggedInMidStreamIsAFailureAndTheDeviceCanBeOpenedOnceBack)
{
    QLX_START_V4L2_DOUBLE(device, {std::string("formats=YUYV,MJPG;io=") + GetParam()});
    CV4l2Device v4l2;
    CaptureFormat format;
    ASSERT_EQ(v4l2.OpenAt(Node(device, 0), {}, format), CAPTURE_OPEN_OK);
    std::vector<uint8_t> frame(format.frameBytes);
    // One good frame first proves that capture was running, so the failure that follows comes from
    // the unplugging and not from a bad start.
    ASSERT_EQ(ReadOne(v4l2, frame), CAPTURE_READ_FRAME);

    ASSERT_TRUE(device.Command(0, "unplug"));
    // At once a failure, never "no frame yet" while the picture freezes.
    EXPECT_EQ(v4l2.ReadFrame(frame.data(), 1000), CAPTURE_READ_FAILED);
    // The errno is kept after the failed read, which lets a caller tell a device that has gone
    // (ENODEV) from a transfer error (EIO).
    EXPECT_EQ(v4l2.LastError(), ENODEV);
    // The failure lasts: a second read must not fall back to "none yet", or a polling caller would
    // go on waiting for a device that is gone.
    EXPECT_EQ(v4l2.ReadFrame(frame.data(), 1000), CAPTURE_READ_FAILED);
    v4l2.Close();
    EXPECT_TRUE(v4l2.Enumerate().empty());
    // With the node gone, opening reports it as missing, which is a different answer from busy or
    // from having no usable format.
    EXPECT_EQ(v4l2.OpenAt(Node(device, 0), {}, format), CAPTURE_OPEN_MISSING);

    ASSERT_TRUE(device.Command(0, "plug"));
    ASSERT_EQ(v4l2.Enumerate().size(), 1u);
    // The same object is opened again after a failed stream and a failed open, so neither may
    // leave state behind that blocks a later success.
    ASSERT_EQ(v4l2.OpenAt(Node(device, 0), {}, format), CAPTURE_OPEN_OK);
    // The buffer sized for the first opening is used again, which relies on the device coming back
    // with the same frame size.
    ASSERT_EQ(ReadOne(v4l2, frame), CAPTURE_READ_FRAME);
    EXPECT_TRUE(frame == device.ToBgr(0, device.Served(0)));
}

TEST_P(V4l2IoTest, AnInputOutputErrorIsAFailure)
{
    QLX_START_V4L2_DOUBLE(device, {std::string("io=") + GetParam()});
    CV4l2Device v4l2;
    CaptureFormat format;
    ASSERT_EQ(v4l2.OpenAt(Node(device, 0), {}, format), CAPTURE_OPEN_OK);
    std::vector<uint8_t> frame(format.frameBytes);
    ASSERT_EQ(ReadOne(v4l2, frame), CAPTURE_READ_FRAME);
    // Unlike unplugging, this leaves the node in place and makes its transfers fail, so the error
    // expected is EIO.
    ASSERT_TRUE(device.Command(0, "eio on"));
    EXPECT_EQ(v4l2.ReadFrame(frame.data(), 1000), CAPTURE_READ_FAILED);
    EXPECT_EQ(v4l2.LastError(), EIO);
}

TEST_P(V4l2IoTest, ShortFramesAreDroppedAndTheBufferKeepsTheLastWholeFrame)
{
    for (const char* fmt : {"YUYV", "MJPG"}) {
        SCOPED_TRACE(fmt);
        // Each format gets a double of its own, started inside the loop, so the short-frame switch
        // and the served count of one pass do not reach the next.
        QLX_START_V4L2_DOUBLE(device, {std::string("fps=60;formats=") + fmt + ";io=" + GetParam()});
        CV4l2Device v4l2;
        CaptureFormat format;
        ASSERT_EQ(v4l2.OpenAt(Node(device, 0), {}, format), CAPTURE_OPEN_OK);
        std::vector<uint8_t> frame(format.frameBytes);
        ASSERT_EQ(ReadOne(v4l2, frame), CAPTURE_READ_FRAME);
        // This copy is the reference for "unchanged", since ReadFrame keeps writing to the other
        // buffer.
        const std::vector<uint8_t> whole = frame;

        ASSERT_TRUE(device.Command(0, "short on"));
        // Taken after the switch to short frames, so the growth measured below counts frames
        // served from here on.
        const long servedBefore = device.Stat(0, "served");
        // Frames keep arriving, every one of them short: none is handed out.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(v4l2.ReadFrame(frame.data(), 200), CAPTURE_READ_NONE);
        // At least three more frames must have been served; from a count of 10 that means 13 or
        // more. Without this, four reads that merely timed out would look the same as four dropped
        // frames.
        EXPECT_GT(device.Stat(0, "served"), servedBefore + 2);
        // A dropped frame must not leave a partly converted picture behind, because the caller may
        // still be showing this buffer.
        EXPECT_TRUE(frame == whole);

        // Whole frames again: the next one is shown, equal to its conversion.
        ASSERT_TRUE(device.Command(0, "short off"));
        ASSERT_EQ(ReadOne(v4l2, frame), CAPTURE_READ_FRAME);
        const V4l2ServedFrame served = device.Served(0);
        EXPECT_TRUE(frame == device.ToBgr(0, served));
        // The new picture has to differ from the old one. Otherwise a reader that reported a frame
        // without writing the buffer could go unnoticed.
        EXPECT_FALSE(frame == whole);
        // The device lets go of its node before the double behind that node is stopped.
        v4l2.Close();
        device.Stop();
    }
}

TEST_P(V4l2IoTest, NoFramesIsNoneYetUntilTheyCome)
{
    QLX_START_V4L2_DOUBLE(device, {std::string("noframes;io=") + GetParam()});
    CV4l2Device v4l2;
    CaptureFormat format;
    ASSERT_EQ(v4l2.OpenAt(Node(device, 0), {}, format), CAPTURE_OPEN_OK);
    // The fill pattern makes stray writes visible: a read that returns "none yet" has to leave
    // each byte at 0xA5.
    std::vector<uint8_t> frame(format.frameBytes, 0xA5);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(v4l2.ReadFrame(frame.data(), 100), CAPTURE_READ_NONE);
    EXPECT_EQ(frame, std::vector<uint8_t>(format.frameBytes, 0xA5));
    // Frames begin on a stream that is already open, so the earlier time-outs must not have ended
    // or damaged it.
    ASSERT_TRUE(device.Command(0, "frames on"));
    EXPECT_EQ(ReadOne(v4l2, frame), CAPTURE_READ_FRAME);
}

INSTANTIATE_TEST_SUITE_P(BothModes, V4l2IoTest, ::testing::Values("stream", "read"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(V4l2DeviceTest, ABusyDeviceIsReportedAsBusy)
{
    QLX_START_V4L2_DOUBLE(device, {"busy", "card=Second"});
    CV4l2Device v4l2;
    // Still offered, so that opening it can say why it cannot be used.
    const std::vector<CaptureDeviceInfo> list = v4l2.Enumerate();
    ASSERT_EQ(list.size(), 2u);
    // Being busy does not make a node unreadable: the listing and the streaming are judged
    // separately.
    EXPECT_TRUE(list[0].readable);
    EXPECT_EQ(list[0].altName, QStringLiteral("video0"));
    CaptureFormat format;
    EXPECT_EQ(v4l2.OpenAt(Node(device, 0), {}, format), CAPTURE_OPEN_BUSY);
    EXPECT_EQ(v4l2.LastError(), EBUSY);
    ASSERT_TRUE(device.Command(0, "busy off"));
    // The refused attempt must leave nothing open, since the same object succeeds as soon as the
    // device is free.
    EXPECT_EQ(v4l2.OpenAt(Node(device, 0), {}, format), CAPTURE_OPEN_OK);

    // Another program streaming from the device makes it busy too.
    std::vector<uint8_t> frame(format.frameBytes);
    // A frame is read first so that streaming is certainly under way, and v4l2 stays open while
    // the second object tries the same node.
    ASSERT_EQ(ReadOne(v4l2, frame), CAPTURE_READ_FRAME);
    CV4l2Device other;
    CaptureFormat otherFormat;
    EXPECT_EQ(other.OpenAt(Node(device, 0), {320, 240}, otherFormat), CAPTURE_OPEN_BUSY);
}

TEST_F(V4l2DeviceTest, ADeviceWithNoConvertibleFormatIsNamedAsSuch)
{
    QLX_START_V4L2_DOUBLE(device, {"formats=H264;card=Encoder"});
    CV4l2Device v4l2;
    const std::vector<CaptureDeviceInfo> list = v4l2.Enumerate();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, QStringLiteral("Encoder"));
    CaptureFormat format;
    // The node can capture, but H264 is not among the formats this layer accepts, so it appears in
    // the list and fails only when opened.
    EXPECT_EQ(v4l2.OpenAt(list[0], {}, format), CAPTURE_OPEN_NO_FORMAT);
    // Open gives a plain yes or no for the same attempt; the reason is available from OpenAt
    // alone.
    EXPECT_FALSE(v4l2.Open(list[0], format));
}

TEST_F(V4l2DeviceTest, FrameSizesAreListedLargestFirstAndOpenedAsChosen)
{
    // The sizes are given out of order and two formats are offered, so the list expected below
    // must be sorted and hold each size once.
    QLX_START_V4L2_DOUBLE(device, {"formats=YUYV,MJPG;sizes=640x480,1280x720,320x240;fps=60",
                                   "stepwise=160x120-1280x960/16x8"});
    CV4l2Device v4l2;
    // The sizes belong to an opened device, so before the first OpenAt the list is empty and not
    // an error.
    EXPECT_TRUE(v4l2.FrameSizes().empty());
    CaptureFormat format;
    ASSERT_EQ(v4l2.OpenAt(Node(device, 0), {}, format), CAPTURE_OPEN_OK);
    EXPECT_EQ(v4l2.FrameSizes(), (std::vector<CaptureSize>{{1280, 720}, {640, 480}, {320, 240}}));
    EXPECT_EQ(format.width, 1280);
    EXPECT_EQ(format.height, 720);

    struct Case {
        CaptureSize asked, got;
    };
    // The first three wishes are met exactly. 700x500 is not offered and yields 640x480, which is
    // off by 60 and 20, while 1280x720 would be off by 580 and 220.
    for (const Case& c : {Case{{320, 240}, {320, 240}}, Case{{640, 480}, {640, 480}}, Case{{1280, 720}, {1280, 720}},
                          Case{{700, 500}, {640, 480}}}) {
        SCOPED_TRACE(std::to_string(c.asked.width) + "x" + std::to_string(c.asked.height));
        // There is no Close between the passes, so OpenAt on an open object has to give up the old
        // stream and start one with the new size.
        ASSERT_EQ(v4l2.OpenAt(Node(device, 0), c.asked, format), CAPTURE_OPEN_OK);
        EXPECT_EQ(format.width, c.got.width);
        EXPECT_EQ(format.height, c.got.height);
        std::vector<uint8_t> frame(format.frameBytes);
        ASSERT_EQ(ReadOne(v4l2, frame), CAPTURE_READ_FRAME);
        const V4l2ServedFrame served = device.Served(0);
        EXPECT_EQ(served.width, c.got.width);
        EXPECT_TRUE(frame == device.ToBgr(0, served));
    }

    // A stepwise enumeration becomes a list of the sizes it allows.
    ASSERT_EQ(v4l2.OpenAt(Node(device, 1), {}, format), CAPTURE_OPEN_OK);
    const std::vector<CaptureSize> sizes = v4l2.FrameSizes();
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.front(), (CaptureSize{1280, 960}));
    EXPECT_EQ(sizes.back(), (CaptureSize{160, 120}));
    // These common sizes lie on the grid: for 640x480, (640 - 160) / 16 = 30 and (480 - 120) / 8 =
    // 45, both whole.
    for (CaptureSize s : {CaptureSize{640, 480}, CaptureSize{320, 240}, CaptureSize{1280, 720}})
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), s), sizes.end()) << s.width << "x" << s.height;
    // A size off the grid must not be listed. 424x240 is an example: it lies within the limits,
    // but 424 - 160 = 264 is not a multiple of 16.
    for (const CaptureSize& s : sizes)
        EXPECT_TRUE((s.width - 160) % 16 == 0 && (s.height - 120) % 8 == 0) << s.width << "x" << s.height;
    ASSERT_EQ(v4l2.OpenAt(Node(device, 1), {640, 480}, format), CAPTURE_OPEN_OK);
    EXPECT_EQ(format.width, 640);
    EXPECT_EQ(format.height, 480);
}

TEST(V4l2Sizes, StepwiseEnumerationsFlattenToTheSizesTheyAllow)
{
    struct Case {
        int minW, maxW, stepW, minH, maxH, stepH;
        std::vector<CaptureSize> expected;
    };
    // A single size that is both smallest and largest appears once. The 8-step range allows 121 *
    // 61 = 7381 sizes, yet just nine are listed, largest first. A minimum of zero or a range that
    // runs backwards gives an empty list.
    const Case cases[] = {
        {640, 640, 1, 480, 480, 1, {{640, 480}}},
        // The largest size is the last one the steps reach.
        {100, 650, 100, 100, 500, 100, {{600, 500}, {100, 100}}},
        {320, 1280, 8, 240, 720, 8, {{1280, 720}, {1024, 576}, {800, 600}, {800, 448}, {640, 480}, {640, 360}, {424, 240},
                                     {352, 288}, {320, 240}}},
        {0, 100, 1, 0, 100, 1, {}},
        {200, 100, 1, 200, 100, 1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CV4l2Device::FlattenStepwise(c.minW, c.maxW, c.stepW, c.minH, c.maxH, c.stepH), c.expected)
            << c.minW << "-" << c.maxW << " x " << c.minH << "-" << c.maxH;
}

TEST_F(V4l2DeviceTest, ControlsAreListedWithTheirRangesAndMenusAndSet)
{
    // The first node has the double's default controls, the second only the two named, which the
    // end of the test uses.
    QLX_START_V4L2_DOUBLE(device, {"", "controls=brightness,gain"});
    CV4l2Device v4l2;
    EXPECT_TRUE(v4l2.Controls().empty());
    CaptureFormat format;
    ASSERT_EQ(v4l2.OpenAt(Node(device, 0), {}, format), CAPTURE_OPEN_OK);
    const std::vector<CaptureControl> controls = v4l2.Controls();
    // The pointer returned points into controls, so that vector must stay unchanged while the
    // results are in use. A null result means the control is not listed.
    auto find = [&](uint32_t id) -> const CaptureControl* {
        for (const CaptureControl& c : controls)
            if (c.id == id)
                return &c;
        return nullptr;
    };
    // A disabled control is not offered.
    EXPECT_EQ(find(V4L2_CID_SATURATION), nullptr);
    const CaptureControl* brightness = find(V4L2_CID_BRIGHTNESS);
    ASSERT_NE(brightness, nullptr);
    EXPECT_EQ(brightness->name, QStringLiteral("Brightness"));
    EXPECT_EQ(brightness->type, CAPTURE_CONTROL_INT);
    EXPECT_EQ(brightness->minimum, -64);
    EXPECT_EQ(brightness->maximum, 64);
    EXPECT_EQ(brightness->defaultValue, 0);
    const CaptureControl* exposureAuto = find(V4L2_CID_EXPOSURE_AUTO);
    ASSERT_NE(exposureAuto, nullptr);
    EXPECT_EQ(exposureAuto->type, CAPTURE_CONTROL_MENU);
    ASSERT_EQ(exposureAuto->menu.size(), 2u);  // the menu has gaps
    // An entry carries the device's own value, which is not its position in the list: position 1
    // holds value 3.
    EXPECT_EQ(exposureAuto->menu[0].value, 1);
    EXPECT_EQ(exposureAuto->menu[0].name, QStringLiteral("Manual Mode"));
    EXPECT_EQ(exposureAuto->menu[1].value, 3);
    EXPECT_EQ(exposureAuto->value, 3);
    const CaptureControl* awb = find(V4L2_CID_AUTO_WHITE_BALANCE);
    ASSERT_NE(awb, nullptr);
    EXPECT_EQ(awb->type, CAPTURE_CONTROL_BOOL);
    const CaptureControl* temperature = find(V4L2_CID_WHITE_BALANCE_TEMPERATURE);
    ASSERT_NE(temperature, nullptr);
    EXPECT_TRUE(temperature->inactive);  // automatic white balance is on
    EXPECT_EQ(temperature->step, 10);
    const CaptureControl* reset = find(V4L2_CID_PAN_RESET);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->type, CAPTURE_CONTROL_BUTTON);

    struct Case {
        uint32_t id;
        int value;
        int result;
        int held;  // what the device holds afterwards
        const char* key;
    };
    // The rows run in order on one device and build on each other. The temperature is blocked at
    // 4600 until the row that turns automatic white balance off, after which 5000 is taken. 5005
    // then falls between two steps of 10 and ends as 5010, reported as refused because it is not
    // the value asked for.
    const Case cases[] = {
        {V4L2_CID_BRIGHTNESS, 10, CAPTURE_CONTROL_OK, 10, "brightness"},
        {V4L2_CID_BRIGHTNESS, 1000, CAPTURE_CONTROL_REFUSED, 64, "brightness"},  // clamped by the device
        {V4L2_CID_EXPOSURE_AUTO, 2, CAPTURE_CONTROL_REFUSED, 3, "exposureauto"}, // not an entry
        {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5000, CAPTURE_CONTROL_BLOCKED, 4600, "wbt"},
        {V4L2_CID_AUTO_WHITE_BALANCE, 0, CAPTURE_CONTROL_OK, 0, "awb"},
        {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5000, CAPTURE_CONTROL_OK, 5000, "wbt"},
        {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5005, CAPTURE_CONTROL_REFUSED, 5010, "wbt"},  // rounded to the step
        {V4L2_CID_EXPOSURE_AUTO, 1, CAPTURE_CONTROL_OK, 1, "exposureauto"},
        {V4L2_CID_SATURATION, 10, CAPTURE_CONTROL_UNKNOWN, 50, "saturation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
        // An unlikely start value, so a SetControl that forgets to report the applied value cannot
        // match by chance.
        int applied = -12345;
        EXPECT_EQ(v4l2.SetControl(c.id, c.value, &applied), c.result);
        // For an unknown control neither the applied value nor a read is checked; only the
        // device's own value is, which must still be 50.
        if (c.result != CAPTURE_CONTROL_UNKNOWN) {
            EXPECT_EQ(applied, c.held);
            int value = 0;
            EXPECT_EQ(v4l2.GetControl(c.id, value), CAPTURE_CONTROL_OK);
            EXPECT_EQ(value, c.held);
        }
        // The value is also read from the double itself, so a layer that merely remembered what
        // was asked for would not pass.
        EXPECT_EQ(device.Stat(0, std::string("control ") + c.key), c.held);
    }
    int value = 0;
    EXPECT_EQ(v4l2.GetControl(0x00981fff, value), CAPTURE_CONTROL_UNKNOWN);
    // The pointer for the applied value may be left out.
    EXPECT_EQ(v4l2.SetControl(0x00981fff, 1), CAPTURE_CONTROL_UNKNOWN);
    EXPECT_EQ(v4l2.SetControl(V4L2_CID_PAN_RESET, 1), CAPTURE_CONTROL_OK);

    // Exposure became manual: its value is no longer ruled by the automatic mode.
    for (const CaptureControl& c : v4l2.Controls()) {
        // The table above left the exposure mode at 1, manual. Controls is called afresh here
        // because the list taken earlier still holds the old flags.
        if (c.id == V4L2_CID_EXPOSURE_ABSOLUTE) {
            EXPECT_FALSE(c.inactive);
        }
    }

    // A device with fewer controls lists only those.
    ASSERT_EQ(v4l2.OpenAt(Node(device, 1), {}, format), CAPTURE_OPEN_OK);
    std::vector<uint32_t> ids;
    for (const CaptureControl& c : v4l2.Controls())
        ids.push_back(c.id);
    // The exact comparison also shows that nothing from the first node's list survives opening
    // another node.
    EXPECT_EQ(ids, (std::vector<uint32_t>{V4L2_CID_BRIGHTNESS, V4L2_CID_GAIN}));

    // Unplugged: the controls fail, they are not "unknown".
    ASSERT_TRUE(device.Command(1, "unplug"));
    // The control exists but the device has gone. Reporting it as unknown would tell the caller
    // that the camera lacks this control.
    EXPECT_EQ(v4l2.SetControl(V4L2_CID_BRIGHTNESS, 3), CAPTURE_CONTROL_FAILED);
    EXPECT_EQ(v4l2.GetControl(V4L2_CID_BRIGHTNESS, value), CAPTURE_CONTROL_FAILED);
}
}  // namespace

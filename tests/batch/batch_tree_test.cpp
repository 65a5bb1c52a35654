// qlxbatch over folder trees: fuse --stacks and cells --images, run as the
// program they are, also stopped with SIGKILL, in shares through GNU
// parallel, and under a terminal.
#include "common/BatchTreeSupport.h"
#include "common/WaitFor.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {
using namespace batchtree;

// Fixture for runs of the program over a folder tree in a temporary directory. The tree lies under
// root, and outputs can go to further paths in dir, so one test can hold several results side by
// side. GoogleTest builds a new fixture for each test, and QTemporaryDir deletes its directory
// when the fixture goes.
class BatchTree : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    QString root = dir.filePath(QStringLiteral("stacks"));

    QString Path(const QString& rel) const { return dir.filePath(rel); }

    // Stacks with names that need care: spaces, a comma, Japanese.
    QStringList MakeTree(int count, int slices = 4, int width = 96, int height = 72)
    {
        // The index picks the name pattern, the parent folder and the format. For 0 to 3 the names
        // are "day 0/stack,0", "標本1", "day 0/well 2/pos" and "day 1/stack,3", so stacks lie one,
        // two and three folders deep.
        QStringList names;
        for (int i = 0; i < count; ++i) {
            const QString name = i % 3 == 0   ? QStringLiteral("day %1/stack,%2").arg(i % 2).arg(i)
                                 : i % 3 == 1 ? QStringLiteral("標本%1").arg(i)
                                              : QStringLiteral("day %1/well %2/pos").arg(i % 2).arg(i);
            // Even stacks are TIFF and odd ones PNG, so a tree of two or more covers both formats.
            // The number 100 + i is different for each stack.
            WriteStack(root + QLatin1Char('/') + name, slices, width, height, 100 + i, i % 2 ? ".png" : ".tif");
            names << name;
        }
        // Sorted because callers compare by position: the summary rows and the cells CSV are
        // expected in this order. After sorting, an index into names is no longer the number in
        // the stack's name.
        names.sort();
        return names;
    }

    QStringList FuseArgs(const QString& out) const
    {
        // The bare command without further options. Tests append --jobs, --shard or --memory to
        // the list, and call it again with the same folder to resume a run.
        return {QStringLiteral("fuse"), QStringLiteral("--stacks"), root, QStringLiteral("--output-dir"), out};
    }
};

TEST_F(BatchTree, EveryStackBecomesTheFileFuseMakesOfItAndTheSummarySaysSo)
{
    // Five stacks use the three name patterns, two of them twice. The count must stay 5 in the
    // messages below, although a text file and a hidden folder with two images are added to the
    // tree.
    const QStringList names = MakeTree(5);
    // Neither images nor what lies in hidden folders or beside the stacks count.
    Put(root + QStringLiteral("/day 0/notes.txt"), "not an image");
    WriteStack(root + QStringLiteral("/.thumbnails"), 2, 16, 16, 1);
    const QString out = Path(QStringLiteral("fused"));
    const BatchRun r = Batch(FuseArgs(out) + QStringList{"--jobs", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());

    // The expected bytes come from the program itself: every stack is fused once more by naming
    // its slices one by one. single.tif is reused, so its contents are read before the next stack
    // overwrites it.
    std::map<QString, QByteArray> expected;
    for (const QString& name : names) {
        // Slices are passed in name order. The tree run has to take them in the same order to give
        // the same bytes.
        QStringList inputs = QDir(root + '/' + name).entryList(QDir::Files, QDir::Name);
        for (QString& input : inputs)
            input = root + '/' + name + '/' + input;
        const QString single = Path(QStringLiteral("single.tif"));
        const BatchRun one = Batch(QStringList{"fuse", "--output", single} + inputs);
        ASSERT_EQ(one.exitCode, 0) << one.err.toStdString();
        expected[name + QStringLiteral(".tif")] = Contents(single);
    }
    // Comparing whole maps checks names and bytes together, so a missing or surplus output fails
    // as well as a wrong one.
    EXPECT_EQ(Outputs(out), expected);

    const std::vector<QStringList> summary = CsvLines(out + QStringLiteral("/summary.csv"));
    // One header line and one row per stack. This must be an assertion, because the loop below
    // indexes the rows by stack number.
    ASSERT_EQ(summary.size(), names.size() + 1);
    EXPECT_EQ(summary[0], (QStringList{"Stack", "Output", "Slices", "Seconds", "Result"}));
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        const QStringList& row = summary[static_cast<size_t>(i) + 1];
        ASSERT_EQ(row.size(), 5);
        EXPECT_EQ(row[0], names[i]);
        EXPECT_EQ(row[1], out + '/' + names[i] + QStringLiteral(".tif"));
        EXPECT_EQ(row[2], QStringLiteral("4"));
        EXPECT_GT(row[3].toDouble(), 0.0);
        EXPECT_EQ(row[4], QStringLiteral("ok"));
    }
    // Not a terminal: one line per stack finished.
    for (const QString& name : names)
        EXPECT_TRUE(r.err.contains(QStringLiteral("] %1: ok, 4 slices").arg(name))) << r.err.toStdString();

    // Everything complete: a second run makes nothing and touches nothing.
    const QDateTime before = QFileInfo(out + '/' + names[0] + QStringLiteral(".tif")).lastModified();
    const BatchRun again = Batch(FuseArgs(out));
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.err.contains(QStringLiteral("5 complete, 0 to do"))) << again.err.toStdString();
    EXPECT_EQ(QFileInfo(out + '/' + names[0] + QStringLiteral(".tif")).lastModified(), before);
}

TEST_F(BatchTree, FailedStacksAreNamedWithTheirReasonAndTheRestGoOn)
{
    // Two good stacks stand beside three bad ones, each bad for another reason. Their outputs show
    // that a failure does not end the run, while the exit code 1 still reports it.
    const QStringList good = MakeTree(2);
    Put(root + QStringLiteral("/damaged/a.tif"), "II*\0 cut short");
    // A readable slice beside the broken file gives the folder two images, so the failure comes
    // from reading a.tif and not from having too few inputs.
    WriteStack(root + QStringLiteral("/damaged"), 1, 40, 30, 7, ".png");
    WriteStack(root + QStringLiteral("/lonely"), 1, 40, 30, 8);
    WriteStack(root + QStringLiteral("/sizes"), 2, 40, 30, 9);
    // cv::Mat takes rows first, so this third slice is 40 wide and 20 high beside two slices of 40
    // x 30.
    ASSERT_TRUE(cv::imwrite(QFile::encodeName(root + QStringLiteral("/sizes/slice02.tif")).toStdString(),
                            cv::Mat(20, 40, CV_8UC3, cv::Scalar(1, 2, 3))));
    const QString out = Path(QStringLiteral("out"));
    const BatchRun r = Batch(FuseArgs(out));
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();

    struct Failure {
        const char* stack;
        const char* reason;
    };
    const Failure failures[] = {
        {"damaged", "cannot read '"},
        {"lonely", "at least two input images"},
        {"sizes", "sizes differ"},
    };
    const std::vector<QStringList> summary = CsvLines(out + QStringLiteral("/summary.csv"));
    // The header, two good stacks and three failed ones: failures get a row of their own.
    ASSERT_EQ(summary.size(), 6u);
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.stack);
        EXPECT_TRUE(r.err.contains(QStringLiteral("%1: failed: ").arg(f.stack))) << r.err.toStdString();
        // Rows are found by name, so this check does not depend on where the failed stacks sort
        // among the good ones.
        const auto row = std::find_if(summary.begin(), summary.end(), [&](const QStringList& l) { return l[0] == f.stack; });
        ASSERT_NE(row, summary.end());
        EXPECT_TRUE((*row)[4].startsWith(QStringLiteral("failed: ")) && (*row)[4].contains(f.reason))
            << (*row)[4].toStdString();
        // A failed stack must leave no file under its output name, since a later reader could take
        // it for a result.
        EXPECT_FALSE(QFile::exists(out + '/' + f.stack + QStringLiteral(".tif")));
    }
    for (const QString& name : good)
        EXPECT_TRUE(QFile::exists(out + '/' + name + QStringLiteral(".tif"))) << name.toStdString();

    // Failures are tried again; once mended, the run succeeds.
    QFile::remove(root + QStringLiteral("/damaged/a.tif"));
    // This stack is taken out of the tree rather than mended. That leaves four: the two good ones
    // are complete, and "damaged" and "sizes" are done again, hence "2 complete, 2 to do".
    QDir(root + QStringLiteral("/lonely")).removeRecursively();
    QFile::remove(root + QStringLiteral("/sizes/slice02.tif"));
    WriteStack(root + QStringLiteral("/damaged"), 2, 40, 30, 7, ".png");
    const BatchRun mended = Batch(FuseArgs(out));
    EXPECT_EQ(mended.exitCode, 0) << mended.err.toStdString();
    EXPECT_TRUE(mended.err.contains(QStringLiteral("2 complete, 2 to do"))) << mended.err.toStdString();
}

TEST_F(BatchTree, AFolderThatCannotBeReadFailsByName)
{
    const QStringList good = MakeTree(2);
    const QString locked = root + QStringLiteral("/locked");
    WriteStack(locked + QStringLiteral("/inner"), 2, 40, 30, 5);
    const QString out = Path(QStringLiteral("out"));
    // Made beforehand so that its permissions can be opened below when the program runs as another
    // user.
    QDir().mkpath(out);
    QStringList command = FuseArgs(out);
    QString program = kBatch;
    // Permission bits do not keep root out of a folder, so under root the unreadable folder would
    // be read and the test would prove nothing. Then setpriv becomes the program to start, and the
    // batch program and its arguments follow as setpriv's own arguments.
    if (::geteuid() == 0) {
        // Root reads every folder: the tool runs as nobody, in folders nobody may use.
        program = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (program.isEmpty())
            GTEST_SKIP() << "setpriv (util-linux) is not installed: root cannot be kept out of a folder";
        command = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", kBatch} + command;
        // QTemporaryDir makes its directory for the owner alone. Without read, write and enter
        // rights for others, user 65534 could neither reach the tree nor write results.
        for (const QString& d : {dir.path(), out})
            QFile::setPermissions(d, QFileDevice::Permissions(0x7777));
    }
    // Empty permissions take away read, write and enter rights. This comes after the inner stack
    // is written, since afterwards an ordinary user could not create it.
    QFile::setPermissions(locked, QFileDevice::Permissions());
    const BatchRun r = RunProgram(program, command);
    // Given back before the checks, whatever the run returned: without these rights an ordinary
    // user's QTemporaryDir could not delete the folder and what is in it.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("locked: failed: cannot read the folder"))) << r.err.toStdString();
    for (const QString& name : good)
        EXPECT_TRUE(QFile::exists(out + '/' + name + QStringLiteral(".tif"))) << r.err.toStdString();
}

TEST_F(BatchTree, AnOutputIsCompleteOnlyWhileItIsTheFileMadeFromTheseInputs)
{
    // Sorted, the four are "day 0/stack,0", "day 0/well 2/pos", "day 1/stack,3" and "標本1". The
    // first three are spoiled in different ways and the last is left alone, so exactly one must
    // count as complete.
    const QStringList names = MakeTree(4);
    const QString out = Path(QStringLiteral("out"));
    ASSERT_EQ(Batch(FuseArgs(out)).exitCode, 0);
    const std::map<QString, QByteArray> made = Outputs(out);

    const QString torn = out + '/' + names[0] + QStringLiteral(".tif");
    const QString gone = out + '/' + names[1] + QStringLiteral(".tif");
    const QString changedStack = root + '/' + names[2];
    // The inputs are unchanged and an output of the right name exists, so finding that it is
    // incomplete takes a look at the output itself.
    Put(torn, made.at(names[0] + QStringLiteral(".tif")).left(500));  // cut, as by a write that died
    QFile::remove(gone);
    // A leftover of a save killed between its link and its rename.
    Put(gone + QStringLiteral(".Ab12Cd"), "leftover");
    // New content in one slice: that stack is made again.
    QDir(changedStack).removeRecursively();
    // The old slices of "day 1/stack,3" were PNG and the new ones are TIFF by default, so file
    // names change along with the content.
    WriteStack(changedStack, 4, 96, 72, 555);

    const BatchRun r = Batch(FuseArgs(out));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("1 complete, 3 to do"))) << r.err.toStdString();
    std::map<QString, QByteArray> now = Outputs(out);
    // The torn and the missing output come back byte for byte, since their inputs are as before.
    // The changed stack must give other bytes, or the old result was kept.
    EXPECT_EQ(now.at(names[0] + QStringLiteral(".tif")), made.at(names[0] + QStringLiteral(".tif")));
    EXPECT_EQ(now.at(names[1] + QStringLiteral(".tif")), made.at(names[1] + QStringLiteral(".tif")));
    EXPECT_NE(now.at(names[2] + QStringLiteral(".tif")), made.at(names[2] + QStringLiteral(".tif")));
    // The leftover beside a remade output must be gone, and the equal size shows that no other
    // stray file took its place.
    EXPECT_EQ(now.count(names[1] + QStringLiteral(".tif.Ab12Cd")), 0u);
    EXPECT_EQ(now.size(), made.size());
}

TEST_F(BatchTree, AStoppedRunGoesOnWhereItStoppedAndEndsAsOneRunWould)
{
    // Enough work that the kill lands mid-way: one job, 24 stacks.
    MakeTree(24, 6, 480, 360);
    const QString whole = Path(QStringLiteral("whole"));
    // An undisturbed run gives the result to compare with. It goes to its own folder, so the run
    // to be stopped starts with nothing done.
    ASSERT_EQ(Batch(FuseArgs(whole)).exitCode, 0);
    const QString out = Path(QStringLiteral("stopped"));

    QProcess p;
    // QProcess is used directly because the test needs the program while it is still running. One
    // job keeps progress slow enough to stop in the middle.
    p.start(kBatch, FuseArgs(out) + QStringList{"--jobs", "1"});
    ASSERT_TRUE(p.waitForStarted());
    // Counts the .rec files in the output folder's .qlxbatch folder, which serve here as the
    // measure of progress. A folder that does not exist yet gives an empty list and so 0.
    auto records = [&] { return QDir(out + QStringLiteral("/.qlxbatch")).entryList({"*.rec"}, QDir::Files).size(); };
    // The second condition ends the wait when the program stops by itself. The exit status check
    // below then tells that case from the kill.
    ASSERT_TRUE(WaitFor([&] { return records() >= 3 || p.state() == QProcess::NotRunning; }));
    p.kill();
    p.waitForFinished();
    // On Unix kill() sends SIGKILL, which the program cannot catch to tidy up, and QProcess
    // reports it as CrashExit. A run that had already ended would report NormalExit.
    ASSERT_EQ(p.exitStatus(), QProcess::CrashExit) << "the run ended before it could be stopped";
    // Whatever is there is whole.
    const std::map<QString, QByteArray> partial = Outputs(out);
    ASSERT_LT(partial.size(), 24u);
    const std::map<QString, QByteArray> all = Outputs(whole);
    for (const auto& [name, bytes] : partial) {
        if (!name.endsWith(QLatin1String(".tif")))
            continue;  // a leftover of the save that was stopped
        EXPECT_EQ(bytes, all.at(name)) << name.toStdString();
    }

    // Four jobs now instead of one: how many jobs share the work must not change the bytes.
    const BatchRun resumed = Batch(FuseArgs(out) + QStringList{"--jobs", "4"});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    static const QRegularExpression head(QStringLiteral("(\\d+) complete, (\\d+) to do"));
    const auto m = head.match(resumed.err);
    ASSERT_TRUE(m.hasMatch()) << resumed.err.toStdString();
    // Three records were seen before the kill, but more stacks may have finished until it arrived,
    // so 3 is a lower bound. Complete and remaining stacks must still add up to 24.
    EXPECT_GE(m.captured(1).toInt(), 3);
    EXPECT_EQ(m.captured(1).toInt() + m.captured(2).toInt(), 24);
    // This also demands that temporary files of the stopped save are gone, since they would be
    // extra entries in the map.
    EXPECT_EQ(Outputs(out), Outputs(whole));
}

TEST_F(BatchTree, ThreeSharesThroughGnuParallelMakeWhatOneRunMakes)
{
    const QString parallel = QStandardPaths::findExecutable(QStringLiteral("parallel"));
    // The test is skipped and not failed here, because GNU parallel is a separate program which
    // the machine may lack.
    if (parallel.isEmpty())
        GTEST_SKIP() << "GNU parallel is not installed (Debian's parallel): the shares are not run";
    MakeTree(12, 3, 64, 48);
    const QString whole = Path(QStringLiteral("whole"));
    ASSERT_EQ(Batch(FuseArgs(whole)).exitCode, 0);
    const BatchRun wholeCells = Batch({"cells", "--area", "1", "1000", "--images", root, "--output", Path("whole.csv")});
    ASSERT_EQ(wholeCells.exitCode, 0) << wholeCells.err.toStdString();

    const QString shared = Path(QStringLiteral("shared"));
    // GNU parallel puts 1, 2 and 3 in place of {}, giving the shares 1/3, 2/3 and 3/3. It runs the
    // line through a shell, so the tree and output paths are quoted.
    const QStringList commands = {
        kBatch + QStringLiteral(" fuse --stacks '%1' --output-dir '%2' --shard {}/3").arg(root, shared),
        kBatch + QStringLiteral(" cells --area 1 1000 --images '%1' --output '%2' --shard {}/3").arg(root, Path("shared.csv")),
    };
    for (const QString& command : commands) {
        // With --halt never, a failed share does not stop the others. parallel's exit code is then
        // the number of failed jobs, so 0 means that the three shares succeeded.
        const BatchRun r = RunProgram(parallel, {"--will-cite", "--halt", "never", command, ":::", "1", "2", "3"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        // Each share did only its own.
        EXPECT_EQ(r.err.count(QRegularExpression(QStringLiteral("share \\d/3 holds"))), 3) << r.err.toStdString();
    }
    EXPECT_EQ(Outputs(shared), Outputs(whole));
    // The three shares name one CSV file, and it must equal the file of a single run, with one
    // header and the rows in the same order.
    EXPECT_EQ(Contents(Path("shared.csv")), Contents(Path("whole.csv")));
    // Guards the comparison above: two files with nothing but a header would be equal too.
    EXPECT_GT(Contents(Path("whole.csv")).count('\n'), 12);
    // Every stack is in the summary the last share wrote.
    const std::vector<QStringList> summary = CsvLines(shared + QStringLiteral("/summary.csv"));
    ASSERT_EQ(summary.size(), 13u);
    for (size_t i = 1; i < summary.size(); ++i)
        EXPECT_EQ(summary[i].value(4), QStringLiteral("ok")) << summary[i].join(',').toStdString();
}

TEST_F(BatchTree, CellsOfEveryImageGoIntoOneCsvWithTheImagesPath)
{
    // Three stacks of two slices give six images. Here every slice is measured by itself, and the
    // folders serve just as part of the image's path.
    const QStringList names = MakeTree(3, 2, 60, 40);
    const QString csv = Path(QStringLiteral("cells.csv"));
    const BatchRun r = Batch({"cells", "--area", "1", "1000", "--images", root, "--output", csv});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    // The rows are those of the single-image run with the image's path before them.
    QByteArray expected("Image,No,X,Y,Area\n");
    for (const QString& name : names)
        for (const QString& slice : QDir(root + '/' + name).entryList(QDir::Files, QDir::Name)) {
            const BatchRun one = Batch({"cells", "--area", "1", "1000", root + '/' + name + '/' + slice});
            ASSERT_EQ(one.exitCode, 0);
            QString field = name + '/' + slice;
            // Follows CSV quoting: "day 0/stack,0/slice00.tif" has a comma and would otherwise
            // fall into two columns.
            if (field.contains(','))
                field = '"' + field + '"';
            // mid(1) drops the header of the single-image run, since the joined file has one
            // header at its top.
            for (const QString& line : one.out.split('\n', Qt::SkipEmptyParts).mid(1))
                expected += (field + ',' + line + '\n').toUtf8();
        }
    EXPECT_EQ(Contents(csv), expected);
    const std::vector<QStringList> summary = CsvLines(Path(QStringLiteral("cells-summary.csv")));
    // The header and six images. The summary's name comes from the output's: cells.csv gives
    // cells-summary.csv in the same folder.
    ASSERT_EQ(summary.size(), 7u);
    EXPECT_EQ(summary[0], (QStringList{"Image", "Output", "Blobs", "Seconds", "Result"}));
    EXPECT_TRUE(summary[1][4].startsWith(QStringLiteral("ok (threshold "))) << summary[1][4].toStdString();

    // Other settings are other results: every image is measured again.
    const BatchRun other = Batch({"cells", "--level", "200", "--images", root, "--output", csv});
    EXPECT_TRUE(other.err.contains(QStringLiteral("0 complete, 6 to do"))) << other.err.toStdString();
}

TEST_F(BatchTree, CellsOutputFileIsReplacedOnlyByAWholeNewOne)
{
    WriteStack(root, 1, 60, 40, 3);
    const QString image = root + QStringLiteral("/slice00.tif");
    const QString csv = Path(QStringLiteral("one.csv"));
    // Old content stands in for an earlier result, so that a run which opens the file before it
    // has read the image would be noticed.
    Put(csv, "old results\n");

    const BatchRun bad = Batch({"cells", "--output", csv, Path("missing.tif")});
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_EQ(Contents(csv), QByteArray("old results\n"));

    // The same image and settings, once to standard output and once to a file. Bytes and messages
    // must agree, so --output changes nothing but the destination.
    const BatchRun toStdout = Batch({"cells", "--area", "1", "1000", image});
    const BatchRun toFile = Batch({"cells", "--area", "1", "1000", "--output", csv, image});
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err.toStdString();
    EXPECT_TRUE(toFile.out.isEmpty());
    EXPECT_EQ(toFile.err, toStdout.err);  // the threshold
    EXPECT_EQ(Contents(csv), toStdout.out.toUtf8());

    QDir().mkpath(Path("folder.csv"));
    const BatchRun folder = Batch({"cells", "--output", Path("folder.csv"), image});
    EXPECT_NE(folder.exitCode, 0);
    EXPECT_TRUE(folder.err.contains(QStringLiteral("folder"))) << folder.err.toStdString();
}

TEST_F(BatchTree, BadTreeArgumentsGiveOneClearLine)
{
    // A valid tree, so that a case with --stacks root fails for the mistake it is meant to show
    // and not for a missing or empty folder.
    MakeTree(1);
    struct Case {
        QStringList args;
        const char* says;
    };
    const QString out = Path(QStringLiteral("o"));
    // Shares count from 1, so 0/3 and 4/3 both lie outside. The output folder "root/." is another
    // spelling of the tree itself and must be recognised as such. x.tif need not exist, because
    // the arguments are refused before an image is read.
    const Case cases[] = {
        {{"fuse", "--stacks", root}, "--output-dir"},
        {{"fuse", "--stacks", Path("none"), "--output-dir", out}, "is not a folder"},
        {{"fuse", "--stacks", root, "--output-dir", out, "--shard", "4/3"}, "--shard"},
        {{"fuse", "--stacks", root, "--output-dir", out, "--shard", "0/3"}, "--shard"},
        {{"fuse", "--stacks", root, "--output-dir", out, "--shard", "1"}, "--shard"},
        {{"fuse", "--stacks", root, "--output-dir", out, "--jobs", "0"}, "--jobs"},
        {{"fuse", "--stacks", root, "--output-dir", out, "--memory", "lots"}, "--memory"},
        {{"fuse", "--stacks", root, "--output-dir", out, "extra.tif"}, "unknown argument"},
        {{"fuse", "--stacks", root, "--output-dir", root + "/."}, "must not be the --stacks folder"},
        {{"cells", "--images", root}, "--output FILE.csv"},
        {{"cells", "--images", root, "--output", Path("c.csv"), "x.tif"}, "either IMAGE or --images"},
        {{"cells", "--jobs", "2", "x.tif"}, "go with --images"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const BatchRun r = Batch(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("qlxbatch: ")) && r.err.contains(QString::fromLatin1(c.says)))
            << r.err.toStdString();
        // Exactly one line break: the message is not followed by usage text or a second error.
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    }
}

TEST_F(BatchTree, JobsStayWithinTheMemoryGiven)
{
    MakeTree(6, 3, 400, 300);  // about 3.4 MB a stack and 4 MB for its job
    // A stack takes 400 x 300 x 28 = 3360000 bytes and its job 4194304 more, together 7554304.
    // With 8 MB, 8388608 bytes, one fits, and with 16 MB two fit. 1 MB is too little for one, yet
    // one job must run. 1000 MB has room for far more than the six stacks, so their number is the
    // limit.
    const struct {
        const char* memory;
        const char* jobs;
    } cases[] = {{"1", "on 1 jobs"}, {"8", "on 1 jobs"}, {"16", "on 2 jobs"}, {"1000", "on 6 jobs"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memory);
        // Each case writes to a folder of its own, such as "m16". In a shared one the stacks would
        // be complete after the first case and there would be no work to divide.
        const BatchRun r = Batch(FuseArgs(Path(QStringLiteral("m") + c.memory)) + QStringList{"--memory", c.memory});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        // Six jobs can be expected just where the machine has six threads. With fewer, the
        // processor sets the limit and the text is not checked for the 1000 MB case.
        if (QThread::idealThreadCount() >= 6 || std::string(c.memory) != "1000") {
            EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.jobs))) << r.err.toStdString();
        }
    }
}

TEST_F(BatchTree, OutputsInsideTheTreeAreNotTakenForStacks)
{
    MakeTree(2);
    // The results lie inside the tree, at "fused/day 0/stack,0.tif" and "fused/標本1.tif". If the
    // second run searched that folder, "fused" and "fused/day 0" would look like stacks, and the
    // count would not stay at 2.
    const QString out = root + QStringLiteral("/fused");
    ASSERT_EQ(Batch(FuseArgs(out)).exitCode, 0);
    const BatchRun again = Batch(FuseArgs(out));
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.err.startsWith(QStringLiteral("qlxbatch: 2 stacks, 2 complete, 0 to do"))) << again.err.toStdString();
}

TEST_F(BatchTree, AStacksFootprintIsReadFromTheHeaderOfEveryFormat)
{
    // 1000 x 750 at 28 bytes a pixel and 4 MB for the job: 25194304 bytes,
    // "25 MB" rounded up.
    for (const char* ext : {".tif", ".png", ".jpg", ".bmp"}) {
        // An MB is 1048576 bytes here: 25194304 / 1048576 is 24.03, which rounds up to 25. The
        // size is the same for the four formats, so the message must be too.
        SCOPED_TRACE(ext);
        const QString tree = Path(QStringLiteral("tree") + ext);
        WriteStack(tree + QStringLiteral("/s"), 2, 1000, 750, 4, ext);
        const BatchRun r = Batch({"fuse", "--stacks", tree, "--output-dir", tree + QStringLiteral("-out")});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("each up to 25 MB"))) << r.err.toStdString();
    }
}

TEST_F(BatchTree, ATerminalSeesABarWithRateAndTimeLeft)
{
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        GTEST_SKIP() << "script (util-linux) is not installed: no terminal to run under";
    MakeTree(3);
    // script hands the command to a shell, so the paths are quoted. Its options keep it quiet,
    // pass on the command's exit code and flush the output, and the usual transcript goes to
    // /dev/null.
    const QString command = QStringLiteral("'%1' fuse --stacks '%2' --output-dir '%3'").arg(kBatch, root, Path("o"));
    const BatchRun r = RunProgram(script, {"-qefc", command, "/dev/null"});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    // script gives the terminal's output on its standard output.
    EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("\\[#+\\] 3/3 stacks  [0-9.]+/s  0:00 left"))))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains('\r'));
    // On a terminal the bar takes the place of the line per finished stack that other runs write.
    EXPECT_FALSE(r.out.contains(QStringLiteral(": ok,")));
}
}

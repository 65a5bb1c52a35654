// The Slurm array script run for real: a single-node Slurm (munged,
// slurmctld, slurmd) started in a temporary folder, three array tasks,
// outputs byte-identical to one run over the whole tree. Labelled slurm;
// runs only with QLX_TEST_SLURM=1 (ctest -L slurm), skips when Slurm is
// not installed or does not come up within 60 s.
#include "common/BatchTreeSupport.h"
#include "common/WaitFor.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
using namespace batchtree;

// A port no one listens on now.
int FreePort()
{
    // The address leaves the port at 0, which lets the kernel choose a free one; getsockname()
    // then tells which. The socket is closed before returning so that a daemon can bind the
    // number.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Stays 0 when binding or asking for the name fails.
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Relies on the first line of /proc/meminfo being "MemTotal: N kB": the label goes into key, the
// number into kb. 16384000 kB gives 16000. An unreadable file gives 0.
long long MemTotalMb()
{
    std::ifstream in("/proc/meminfo");
    std::string key;
    long long kb = 0;
    in >> key >> kb;
    return kb / 1024;
}

// The daemons of one test, stopped by their pid files however it ends.
class CSlurmNode {
public:
    // Keeps the folder and starts nothing, so destroying a node that was not started finds no pids
    // to signal.
    explicit CSlurmNode(const QString& dir) : dir(dir) {}
    ~CSlurmNode()
    {
        // The reverse of the order in which Start() brings them up.
        for (const char* name : {"slurmd.pid", "slurmctld.pid", "munged.pid"}) {
            // Text that is no number turns into 0 and is skipped. That check is needed: kill()
            // with 0 or a negative number signals whole process groups, the test's own among them.
            const pid_t pid = static_cast<pid_t>(Contents(dir + '/' + name).trimmed().toInt());
            if (pid > 0)
                ::kill(pid, SIGTERM);
        }
    }
    QString Conf() const { return dir + QStringLiteral("/slurm.conf"); }

    // Empty when the node is up and idle, else why not.
    QString Start()
    {
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        // Cut at the first dot, so "node1.lab" becomes "node1". The same short name serves as
        // controller host and as node name.
        const QString hostName = QString::fromLocal8Bit(host).section('.', 0, 0);
        QDir(dir).mkpath(QStringLiteral("state"));
        QDir(dir).mkpath(QStringLiteral("spool"));
        QByteArray key(1024, '\0');
        for (char& c : key)
            c = static_cast<char>(std::rand());
        Put(dir + QStringLiteral("/munge.key"), key);
        // munged expects a key that its owner alone can read.
        QFile::setPermissions(dir + QStringLiteral("/munge.key"), QFile::ReadOwner | QFile::WriteOwner);
        const QString sock = dir + QStringLiteral("/munge.sock");
        const BatchRun munged = RunProgram(
            QStringLiteral("munged"), {"--force", "-S", sock, "--key-file=" + dir + "/munge.key",
                                       "--pid-file=" + dir + "/munged.pid", "--log-file=" + dir + "/munged.log",
                                       "--seed-file=" + dir + "/munged.seed"});
        // munged puts itself in the background, so this exit code tells whether it started, not
        // how it ended.
        if (munged.exitCode != 0)
            return QStringLiteral("munged did not start: ") + munged.err;
        // The first arg() call fills %1 and %2 together, and each later one fills the lowest
        // number left: the two ports, the folder, the CPUs, the memory. Reordering the calls would
        // silently swap settings. The memory is 9/10 of the total (16000 MB gives 14400), because
        // Slurm does not use a node that has less than its configuration promises.
        const QString conf = QStringLiteral(
                                 "ClusterName=qlxtest\nSlurmctldHost=%1\nSlurmUser=root\nSlurmdUser=root\n"
                                 "AuthType=auth/munge\nCredType=cred/munge\nAuthInfo=socket=%2\n"
                                 "SlurmctldPort=%3\nSlurmdPort=%4\nStateSaveLocation=%5/state\nSlurmdSpoolDir=%5/spool\n"
                                 "SlurmctldPidFile=%5/slurmctld.pid\nSlurmdPidFile=%5/slurmd.pid\n"
                                 "SlurmctldLogFile=%5/slurmctld.log\nSlurmdLogFile=%5/slurmd.log\n"
                                 "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
                                 "SelectType=select/cons_tres\nSelectTypeParameters=CR_Core_Memory\nMpiDefault=none\n"
                                 "ReturnToService=2\nJobCompType=jobcomp/none\n"
                                 "AccountingStorageType=accounting_storage/none\nJobAcctGatherType=jobacct_gather/none\n"
                                 "NodeName=%1 CPUs=%6 RealMemory=%7 State=UNKNOWN\n"
                                 "PartitionName=batch Nodes=ALL Default=YES MaxTime=INFINITE State=UP\n")
                                 .arg(hostName, sock)
                                 .arg(FreePort())
                                 .arg(FreePort())
                                 .arg(dir)
                                 .arg(std::max(1u, std::thread::hardware_concurrency()))
                                 .arg(MemTotalMb() * 9 / 10);
        Put(Conf(), conf.toUtf8());
        // The controller goes first, since slurmd registers with it.
        for (const char* daemon : {"slurmctld", "slurmd"}) {
            const BatchRun r = RunProgram(QString::fromLatin1(daemon), {"-f", Conf()});
            if (r.exitCode != 0)
                return QString::fromLatin1(daemon) + QStringLiteral(" did not start: ") + r.err;
        }
        // Set for the whole process, so the sinfo below and the sbatch of the test inherit it and
        // talk to this Slurm.
        qputenv("SLURM_CONF", QFile::encodeName(Conf()));
        const bool idle = WaitFor(
            [&] {
                QProcess p;
                p.start(QStringLiteral("sinfo"), {"-h", "-o", "%T"});
                p.waitForFinished(10000);
                // An exact match: sinfo adds a star to the state of a node that does not respond,
                // and "idle*" must not count.
                return p.readAllStandardOutput().trimmed() == "idle";
            },
            60000);
        if (!idle)
            return QStringLiteral("the node was not idle within 60 s: ") +
                   QString::fromUtf8(Contents(dir + QStringLiteral("/slurmctld.log")).right(600));
        return {};
    }

private:
    QString dir;
};

TEST(BatchSlurm, AnArrayJobOfThreeTasksMakesWhatOneRunMakes)
{
    if (qgetenv("QLX_TEST_SLURM") != "1")
        GTEST_SKIP() << "set QLX_TEST_SLURM=1 to start a single-node Slurm here (ctest -L slurm)";
    for (const char* tool : {"munged", "slurmctld", "slurmd", "sbatch", "sinfo"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty() &&
            !QFile::exists(QStringLiteral("/usr/sbin/") + tool))
            GTEST_SKIP() << tool << " is not installed (Debian's slurmctld, slurmd, slurm-client, munge)";
    if (::geteuid() != 0)
        GTEST_SKIP() << "slurmd starts jobs only when it runs as root";
    // Lets the daemons be started by bare name even where they were found in /usr/sbin alone.
    qputenv("PATH", qgetenv("PATH") + ":/usr/sbin");

    // Slurm's configuration has no quoting: a folder without spaces.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qlxslurm-XXXXXX"));
    const QString root = dir.filePath(QStringLiteral("stacks"));
    // Nine stacks spread over two plates. The plate folders have a space in their names, so the
    // array script has to quote its paths.
    for (int i = 0; i < 9; ++i)
        WriteStack(root + QStringLiteral("/plate %1/well%2").arg(i % 2).arg(i), 3, 64, 48, 300 + i);
    const QString whole = dir.filePath(QStringLiteral("whole"));
    // The reference is made first, without Slurm; if this fails there is nothing to compare with.
    ASSERT_EQ(Batch({"fuse", "--stacks", root, "--output-dir", whole}).exitCode, 0);

    // Declared after the temporary folder and so destroyed before it: the pid files still exist
    // when the destructor reads them.
    CSlurmNode node(dir.filePath(QStringLiteral("slurm")));
    QDir().mkpath(dir.filePath(QStringLiteral("slurm")));
    if (const QString why = node.Start(); !why.isEmpty())
        GTEST_SKIP() << "no single-node Slurm: " << why.toStdString();

    const QString out = dir.filePath(QStringLiteral("array"));
    const QString script = QStringLiteral(QLX_TEST_DATA_DIR "/../../scripts/qlxbatch-array.sh");
    // With --wait sbatch returns when the whole array has ended, and with a failing code if a task
    // failed. %a becomes the task number, which gives the three logs collected below. The limit is
    // 180 s.
    const BatchRun r = RunProgram(
        QStringLiteral("sbatch"),
        {"--wait", "--array=1-3", "--cpus-per-task=1", "--mem=512M", "--output=" + dir.filePath("task-%a.log"),
         "--export=ALL,QLXBATCH=" + kBatch, script, "fuse", "--stacks", root, "--output-dir", out},
        180000);
    // Collected before the first check so that a failure can show what the tasks printed.
    QString logs;
    for (int task = 1; task <= 3; ++task)
        logs += QString::fromUtf8(Contents(dir.filePath(QStringLiteral("task-%1.log").arg(task))));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << logs.toStdString();
    // One such line from each of the three tasks, which shows that the work was shared and not
    // done by one of them.
    EXPECT_EQ(logs.count(QRegularExpression(QStringLiteral("share \\d/3 holds"))), 3) << logs.toStdString();
    EXPECT_EQ(Outputs(out), Outputs(whole));
}
}

/*
 * Runs outside programs and turns their answers into OpenCV matrices or a failure text. The two
 * decoders pass a Python script through RunPython and Run; the script writes raw samples to a
 * temporary file and prints their shape and type, and ReadDump builds the matrix from both.
 * Failures travel back as false or an empty matrix, with the reason in *problem.
 */
#include "OtherTools.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace othertools {
QString Python()
{
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                  : QStringLiteral("python3");
}

QString Convert() { return QStandardPaths::findExecutable(QStringLiteral("convert")); }

// A failed import makes the interpreter exit with an error code, which Run reports as false; the
// traceback is dropped here. With -c, sys.argv[0] is the option itself, so the names start at 1.
bool HasPythonModules(const QStringList& modules)
{
    QString problem;
    return RunPython("import importlib, sys\nfor m in sys.argv[1:]: importlib.import_module(m)\n", modules, &problem);
}

bool Run(const QString& program, const QStringList& args, QString* problem, QString* output)
{
    QProcess p;
    p.start(program, args);
    // Catches a program that did not start, ran longer than 120000 ms, crashed or returned
    // non-zero. problem must not be null here; output may be, and is left alone on failure.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *problem = program + QStringLiteral(" failed: ") + QString::fromUtf8(p.readAllStandardError()) +
                   QString::fromUtf8(p.readAllStandardOutput());
        return false;
    }
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput());
    return true;
}

bool RunPython(const char* script, const QStringList& args, QString* problem, QString* output)
{
    return Run(Python(), QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + args, problem, output);
}

namespace {
// "rows cols channels dtype" on standard output, the samples in a file.
cv::Mat ReadDump(const QString& header, const QString& dataPath, QString* problem)
{
    const QStringList f = header.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (f.size() != 4) {
        *problem = QStringLiteral("unexpected reply: ") + header;
        return {};
    }
    const QString dtype = f[3];
    int depth;
    if (dtype == "uint8")
        depth = CV_8U;
    else if (dtype == "int8")
        depth = CV_8S;
    else if (dtype == "uint16")
        depth = CV_16U;
    else if (dtype == "int16")
        depth = CV_16S;
    else if (dtype == "int32")
        depth = CV_32S;
    else if (dtype == "float32")
        depth = CV_32F;
    else if (dtype == "float64")
        depth = CV_64F;
    else if (dtype == "float16")
        depth = CV_16F;
    else {
        *problem = QStringLiteral("sample type ") + dtype + QStringLiteral(" not compared here");
        return {};
    }
    // The reply "23 37 3 uint8" gives 23 rows, 37 columns and CV_8UC3, so 2553 bytes are expected
    // below. A newly allocated matrix has no gaps between rows, which lets one read fill it.
    cv::Mat m(f[0].toInt(), f[1].toInt(), CV_MAKETYPE(depth, f[2].toInt()));
    QFile data(dataPath);
    if (!data.open(QIODevice::ReadOnly) ||
        data.read(reinterpret_cast<char*>(m.data), static_cast<qint64>(m.total() * m.elemSize())) !=
            static_cast<qint64>(m.total() * m.elemSize())) {
        *problem = QStringLiteral("no samples in ") + dataPath;
        return {};
    }
    return m;
}
}

cv::Mat PillowBgr(const QString& path, QString* problem)
{
    QTemporaryDir dir;
    // The samples go through a file because Run decodes standard output as UTF-8, which would
    // damage binary data. dir removes the file when it goes out of scope, after ReadDump has read
    // it.
    const QString out = dir.filePath(QStringLiteral("pixels"));
    const char* script = R"(
import sys, numpy
from PIL import Image
a = numpy.ascontiguousarray(numpy.asarray(Image.open(sys.argv[1]).convert('RGB'))[:, :, ::-1])
open(sys.argv[2], 'wb').write(a.tobytes())
print(a.shape[0], a.shape[1], 3, a.dtype)
)";
    QString header;
    if (!RunPython(script, {path, out}, problem, &header))
        return {};
    // Without trimming, print's newline would stay on the type name and match none of the known
    // ones.
    return ReadDump(header.trimmed(), out, problem);
}

cv::Mat TifffileFirstPage(const QString& path, QString* problem)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("pixels"));
    const char* script = R"(
import sys, numpy, tifffile
a = tifffile.TiffFile(sys.argv[1]).pages[0].asarray()
if a.ndim == 2:
    a = a[:, :, None]
a = numpy.ascontiguousarray(a)
open(sys.argv[2], 'wb').write(a.tobytes())
print(a.shape[0], a.shape[1], a.shape[2], a.dtype)
)";
    QString header;
    if (!RunPython(script, {path, out}, problem, &header))
        return {};
    return ReadDump(header.trimmed(), out, problem);
}

// Compares bytes, not values, so 0.0 and -0.0 differ. Byte 7 of a row with 3-byte pixels belongs
// to x = 7 / 3 = 2, and all bytes of that pixel are reported from both images.
QString FirstDifference(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return QStringLiteral("%1x%2 type %3 against %4x%5 type %6")
            .arg(a.cols).arg(a.rows).arg(a.type()).arg(b.cols).arg(b.rows).arg(b.type());
    const size_t row = a.cols * a.elemSize();
    for (int y = 0; y < a.rows; ++y)
        for (size_t i = 0; i < row; ++i)
            if (a.ptr<uchar>(y)[i] != b.ptr<uchar>(y)[i]) {
                const int x = static_cast<int>(i / a.elemSize());
                QString pa, pb;
                for (size_t k = 0; k < a.elemSize(); ++k) {
                    pa += QString::number(a.ptr<uchar>(y)[x * a.elemSize() + k]) + ' ';
                    pb += QString::number(b.ptr<uchar>(y)[x * a.elemSize() + k]) + ' ';
                }
                return QStringLiteral("pixel (%1, %2): bytes %3against %4").arg(x).arg(y).arg(pa, pb);
            }
    return QString();
}
}

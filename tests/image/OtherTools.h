#pragma once
// Files made at test time by the lab's other tools (ImageMagick's convert,
// Pillow and tifffile in Debian's python3), and those tools' own decode of
// them, for the tests that read what other programs write.
#include <QString>
#include <QStringList>
#include <opencv2/core.hpp>

namespace othertools {
// Debian's interpreter, which carries python3-pil and python3-tifffile; a
// python3 earlier on PATH may not.
QString Python();
// convert's path, empty when ImageMagick is missing.
QString Convert();
// Whether Debian's python3 can import every module named ("PIL", "tifffile").
bool HasPythonModules(const QStringList& modules);

// Runs a program; false with its output in *problem when it fails.
bool Run(const QString& program, const QStringList& args, QString* problem, QString* output = nullptr);
// Runs a Python script with the arguments.
bool RunPython(const char* script, const QStringList& args, QString* problem, QString* output = nullptr);

// Pillow's decode of an image file as 8-bit blue, green, red (its RGB
// conversion); empty with the reason in *problem when Pillow fails.
cv::Mat PillowBgr(const QString& path, QString* problem);
// tifffile's decode of the first page of a TIFF: its samples in the page's
// own type (CV_8S, CV_16S, CV_32F, CV_64F, ...), channels in the file's
// order; empty on failure.
cv::Mat TifffileFirstPage(const QString& path, QString* problem);

// The first differing pixel of two images as text, empty when equal.
QString FirstDifference(const cv::Mat& a, const cv::Mat& b);
}

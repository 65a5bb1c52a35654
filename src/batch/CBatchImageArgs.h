#pragma once
// Arguments shared by the image subcommands: --output OUT, --max-pixels N and
// input files.
#include "batch/CBatchImageFile.h"
#include "image/CImageCodec.h"

#include <QString>
#include <QStringList>
#include <charconv>
#include <string>
#include <vector>

struct CBatchImageArgs {
    QString output;
    QStringList inputs;

    // Empty on success, else the reason.
    std::string Parse(const std::vector<std::string>& args)
    {
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (a == "--output" || a == "-o") {
                if (i + 1 >= args.size())
                    return "--output needs a file name";
                output = QString::fromLocal8Bit(args[++i].c_str());
            } else if (a.rfind("--output=", 0) == 0) {
                output = QString::fromLocal8Bit(a.substr(9).c_str());
            } else if (a == "--max-pixels") {
                if (i + 1 >= args.size())
                    return "--max-pixels needs a number of pixels";
                if (std::string why = SetPixelLimit(args[++i]); !why.empty())
                    return why;
            } else if (a.size() > 1 && a[0] == '-' && a != "--") {
                return "unknown option '" + a + "'";
            } else {
                inputs << QString::fromLocal8Bit(a.c_str());
            }
        }
        if (output.isEmpty())
            return "no output file given (--output OUT)";
        if (inputs.size() < 2)
            return "at least two input images are needed";
        return {};
    }

    // --max-pixels N: the largest width x height an input may have.
    static std::string SetPixelLimit(const std::string& text)
    {
        long long n = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (ec != std::errc() || end != text.data() + text.size() || n <= 0)
            return "--max-pixels needs a whole number above 0, not '" + text + "'";
        CImageCodec::SetPixelLimit(n);
        return {};
    }

    // Checked before any work, so a wrong extension does not cost a whole run.
    std::string CheckOutputFormat() const
    {
        if (!CBatchImageFile::CanWrite(output))
            return "cannot write '" + output.toStdString() + "': unknown image format (use .tif, .bmp, .jpg or .png)";
        return {};
    }
};

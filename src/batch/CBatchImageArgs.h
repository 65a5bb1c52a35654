#pragma once
// Arguments shared by the image subcommands: --output OUT and input files.
#include "batch/CBatchImageFile.h"

#include <QString>
#include <QStringList>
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

    // Checked before any work, so a wrong extension does not cost a whole run.
    std::string CheckOutputFormat() const
    {
        if (!CBatchImageFile::CanWrite(output))
            return "cannot write '" + output.toStdString() + "': unknown image format (use .tif, .bmp, .jpg or .png)";
        return {};
    }
};

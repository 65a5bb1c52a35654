#pragma once
// Writes the items of a measurement store as a Shift-JIS (CP932) CSV file:
// date and time lines, a column header and one row per item, lengths in the
// units of the active scale.
#include <QByteArray>
#include <QString>

class CImageMeasure;
class CSystemProperty;

class CCsvExport {
public:
    // With the factor of the active scale of properties (1 without one).
    static int Export(const CImageMeasure& store, const QString& path, const CSystemProperty& properties);
    // Lengths multiplied by factor, areas by factor twice, angles never.
    // Returns 1, or -1 when the file cannot be written (nothing is left
    // behind and an existing file stays as it was).
    // error (optional) receives why.
    static int Export(const CImageMeasure& store, const QString& path, double factor, QString* error = nullptr);

    // The file's text before encoding (UTF-8), and its CP932 bytes; the
    // latter is empty when the text cannot be encoded.
    static QByteArray Text(const CImageMeasure& store, double factor);
    static QByteArray ToCp932(const QByteArray& utf8);
};

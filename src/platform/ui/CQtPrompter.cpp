#include "platform/ui/CQtPrompter.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QMessageBox>
#include <QPixmapCache>

namespace {
QString Caption() { return QStringLiteral("QLX Measure"); }

// Every dialog makes its icons anew, and the pictures drawn of them stay in
// the pixmap cache under keys no later dialog uses: a file dialog leaves about
// 0.2 MB there, which only the cache's 10 MB limit would ever evict. Dropped
// when the dialog has gone (declared before it); what the rest of the program
// caches there is drawn again on its next paint.
struct CDropDialogPixmaps {
    ~CDropDialogPixmaps() { QPixmapCache::clear(); }
};
}

QString CQtPrompter::FilterSuffix(const QString& filter)
{
    // "PNG File (*.png)" -> "png"; "All File (*.*)" and "(*)" -> none.
    const int open = filter.lastIndexOf(QLatin1Char('('));
    const int close = filter.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open)
        return QString();
    const QString first = filter.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
    if (!first.startsWith(QLatin1String("*.")))
        return QString();
    const QString suffix = first.mid(2);
    if (suffix.isEmpty() || suffix.contains(QLatin1Char('*')) || suffix.contains(QLatin1Char('?')))
        return QString();
    return suffix;
}

QWidget* CQtPrompter::Parent() { return QApplication::activeWindow(); }

int CQtPrompter::MessageBox(const QString& text, int buttons, int icon)
{
    const CDropDialogPixmaps dropAfter;
    QMessageBox box(Parent());
    box.setWindowTitle(Caption());
    box.setText(text);
    switch (icon) {
    case PI_ERROR: box.setIcon(QMessageBox::Critical); break;
    case PI_QUESTION: box.setIcon(QMessageBox::Question); break;
    case PI_WARNING: box.setIcon(QMessageBox::Warning); break;
    case PI_INFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    switch (buttons) {
    case PB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case PB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case PB_YESNOCANCEL: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    switch (box.standardButton(clicked)) {
    case QMessageBox::Ok: return PA_OK;
    case QMessageBox::Yes: return PA_YES;
    case QMessageBox::No: return PA_NO;
    default: return buttons == PB_OK ? PA_OK : PA_CANCEL;
    }
}

FileDialogResult CQtPrompter::FileDialog(const FileDialogRequest& r)
{
    const CDropDialogPixmaps dropAfter;
    QFileDialog dlg(Parent(), r.title);
    dlg.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (r.save)
        dlg.setFileMode(QFileDialog::AnyFile);
    else
        dlg.setFileMode(r.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    // The overwrite question is the program's own.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    const QString filters = WindowsFilterToQt(r.filter);
    if (!filters.isEmpty())
        dlg.setNameFilters(filters.split(QStringLiteral(";;")));
    if (!r.initialDir.isEmpty())
        dlg.setDirectory(r.initialDir);
    if (!r.initialName.isEmpty() && !r.initialName.contains(QLatin1Char('*')))
        dlg.selectFile(r.initialName);
    // A default extension of the Windows form ("bmp") is added to a bare name;
    // "All" is no extension.
    if (!r.defaultExt.isEmpty() && r.defaultExt != QLatin1String("All"))
        dlg.setDefaultSuffix(r.defaultExt);
    // Saving, the type chosen gives a bare name its extension: "coins" with
    // the PNG type chosen is saved as coins.png, not as a bitmap.
    if (r.save)
        QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg, r](const QString& filter) {
            const QString suffix = FilterSuffix(filter);
            if (!suffix.isEmpty())
                dlg.setDefaultSuffix(suffix);
            else if (!r.defaultExt.isEmpty() && r.defaultExt != QLatin1String("All"))
                dlg.setDefaultSuffix(r.defaultExt);
        });
    FileDialogResult res;
    if (dlg.exec() != QDialog::Accepted)
        return res;
    res.paths = dlg.selectedFiles();
    res.filterIndex = static_cast<int>(dlg.nameFilters().indexOf(dlg.selectedNameFilter()));
    if (res.filterIndex < 0)
        res.filterIndex = 0;
    return res;
}

bool CQtPrompter::ChooseColor(uint32_t& colour, uint32_t custom[16])
{
    auto toQ = [](uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); };
    auto fromQ = [](const QColor& q) {
        return static_cast<uint32_t>(q.red() | (q.green() << 8) | (q.blue() << 16));
    };
    const int n = std::min(16, QColorDialog::customCount());
    for (int i = 0; i < n; ++i)
        QColorDialog::setCustomColor(i, toQ(custom[i]));
    const CDropDialogPixmaps dropAfter;
    QColorDialog dlg(toQ(colour), Parent());
    dlg.setWindowTitle(Caption());
    bool ok = dlg.exec() == QDialog::Accepted;
    for (int i = 0; i < n; ++i)
        custom[i] = fromQ(QColorDialog::customColor(i));
    if (ok)
        colour = fromQ(dlg.selectedColor());
    return ok;
}

bool CQtPrompter::ChooseFont(QFont& font)
{
    const CDropDialogPixmaps dropAfter;
    bool ok = false;
    QFont chosen = QFontDialog::getFont(&ok, font, Parent(), Caption());
    if (ok)
        font = chosen;
    return ok;
}

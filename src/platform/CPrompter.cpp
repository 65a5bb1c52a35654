/*
 * Sends the program's message boxes and its file, colour and font dialogs to whichever prompter is
 * installed, or to one that declines when none is. The helpers for a single file build on the
 * virtual FileDialog and MessageBox, so they work the same with any prompter. The filter functions
 * turn Windows filter strings into the form Qt's file dialogs take.
 */
#include "platform/CPrompter.h"

#include "platform/JapaneseReason.h"

#include <QDir>
#include <QFileInfo>

namespace {
class CDecliningPrompter : public CPrompter {
public:
    int MessageBox(const QString&, int buttons, int) override
    {
        // A lone OK button leaves no other answer; a Yes/No box has no Cancel, so declining it is
        // No.
        if (buttons == PB_OK)
            return PA_OK;
        return buttons == PB_YESNO ? PA_NO : PA_CANCEL;
    }
    FileDialogResult FileDialog(const FileDialogRequest&) override { return {}; }
    bool ChooseColor(uint32_t&, uint32_t*) override { return false; }
    bool ChooseFont(QFont&) override { return false; }
};

CDecliningPrompter g_declining;
CPrompter* g_prompter = &g_declining;
}

const char* const OVERWRITE_QUESTION = "このファイルは既に存在します。上書きしますか？";

void WarnFileFailure(const QString& what, const QString& path, const QString& reason)
{
    // One arg call with three texts substitutes in a single pass, so a "%1" inside the path stays
    // as it is.
    Prompter().MessageBox(QStringLiteral("%1\n%2\n%3").arg(what, QDir::toNativeSeparators(path), JapaneseReason(reason)),
                          PB_OK, PI_WARNING);
}

CPrompter& Prompter() { return *g_prompter; }

CPrompter* SetPrompter(CPrompter* prompter)
{
    CPrompter* old = g_prompter;
    // Null brings back the declining prompter, which keeps Prompter() valid. The returned pointer
    // may be that static object, so callers must not delete it.
    g_prompter = prompter ? prompter : &g_declining;
    return old;
}

QString CPrompter::OneFile(bool save, const QString& filter, const QString& defaultExt, const QString& initialName,
                           const FileDialogOptions& options)
{
    FileDialogRequest r;
    r.save = save;
    r.mustExist = !save;
    r.filter = filter;
    r.defaultExt = defaultExt;
    r.initialName = initialName;
    const FileDialogResult res = FileDialog(r);
    // Both an empty list and an empty first name count as cancelled, and the caller's filterIndex
    // is then left alone.
    if (res.paths.isEmpty() || res.paths.first().isEmpty())
        return {};
    if (options.filterIndex)
        *options.filterIndex = res.filterIndex;
    return res.paths.first();
}

QString CPrompter::OpenFileName(const QString& filter, const QString& defaultExt, const QString& initialName,
                                const FileDialogOptions& options)
{
    return OneFile(false, filter, defaultExt, initialName, options);
}

QString CPrompter::SaveFileName(const QString& filter, const QString& defaultExt, const QString& initialName,
                                const FileDialogOptions& options)
{
    const QString path = OneFile(true, filter, defaultExt, initialName, options);
    if (path.isEmpty())
        return {};
    // replaced serves only the existence check; the caller still gets the path as chosen.
    const QString replaced = options.replaces ? options.replaces(path) : path;
    if (QFileInfo::exists(replaced) &&
        MessageBox(QString::fromUtf8(OVERWRITE_QUESTION), PB_OKCANCEL, PI_QUESTION) != PA_OK)
        return {};
    return path;
}

QList<QPair<QString, QString>> ParseWindowsFilter(const QString& filter)
{
    QList<QPair<QString, QString>> out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // "A|*.a||" splits into "A", "*.a", "", "": the first step yields one pair, the second meets
    // an empty name and stops. A last name without patterns is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        out.append({parts[i], parts[i + 1]});
    }
    return out;
}

QString WindowsFilterToQt(const QString& filter)
{
    QStringList entries;
    for (const auto& [name, patterns] : ParseWindowsFilter(filter)) {
        QString pats = patterns;
        // Qt separates patterns by spaces: "All|*.a;*.b" becomes "All (*.a *.b)".
        pats.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the parentheses; keep the visible name as given.
        if (name.contains(QLatin1Char('(')))
            entries << name;
        else
            entries << QStringLiteral("%1 (%2)").arg(name, pats);
    }
    return entries.join(QStringLiteral(";;"));
}

// Qt's own dialogs and buttons speak Japanese like the rest of the program.
#include "app/ui/CAppUi.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {
// findChildren searches the whole subtree, so texts inside nested containers are found as well.
// The tests join the list with '|' and look for a substring, so the order (labels first, then
// buttons) does not matter to them.
QStringList Texts(const QWidget& w)
{
    QStringList out;
    for (const QLabel* l : w.findChildren<QLabel*>())
        out << l->text();
    for (const QAbstractButton* b : w.findChildren<QAbstractButton*>())
        out << b->text();
    return out;
}
}  // namespace

TEST(QtTranslation, TheJapaneseTranslationsAreLoadedOnce)
{
    // Start-up (here the test program's) has installed them already.
    QTranslator* t = InstallQtTranslations(*qApp);
    // A fatal check, because t is dereferenced below.
    ASSERT_NE(t, nullptr) << "qt6-translations-l10n is not installed";
    // The same pointer again means that a repeated call does not install a second translator.
    EXPECT_EQ(InstallQtTranslations(*qApp), t);
    EXPECT_FALSE(t->isEmpty());
}

TEST(QtTranslation, StandardButtonsAndDialogsAreJapanese)
{
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                         QDialogButtonBox::No | QDialogButtonBox::Open);
    const struct {
        QDialogButtonBox::StandardButton button;
        const char* text;
    } buttons[] = {{QDialogButtonBox::Cancel, "キャンセル"}, {QDialogButtonBox::Yes, "はい"},
                   {QDialogButtonBox::No, "いいえ"}, {QDialogButtonBox::Open, "開く"}};
    // A text may carry a mnemonic after the word: "開く(&O)" becomes "開くO)" once "(&" is removed,
    // and its first two characters are then compared with "開く". A text without a mnemonic passes
    // through unchanged.
    for (const auto& b : buttons)
        EXPECT_EQ(box.button(b.button)->text().remove(QStringLiteral("(&")).left(QString::fromUtf8(b.text).size()),
                  QString::fromUtf8(b.text));

    QMessageBox message(QMessageBox::Question, QStringLiteral("QLX Measure"), QStringLiteral("?"),
                        QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_TRUE(Texts(message).join('|').contains(QString::fromUtf8("キャンセル")));

    // The file and font dialogs of the prompter: no English "Cancel" left.
    QFileDialog files;
    // Texts reads child widgets, so the dialog must be built from Qt's own; a platform dialog
    // would offer none to read.
    files.setOption(QFileDialog::DontUseNativeDialog);
    QFontDialog fonts;
    fonts.setOption(QFontDialog::DontUseNativeDialog);
    for (const QWidget* dlg : {static_cast<QWidget*>(&files), static_cast<QWidget*>(&fonts)}) {
        const QString all = Texts(*dlg).join('|');
        EXPECT_TRUE(all.contains(QString::fromUtf8("キャンセル"))) << all.toStdString();
        EXPECT_FALSE(all.contains(QStringLiteral("Cancel"))) << all.toStdString();
    }
    // Beyond the shared Cancel button, each dialog must also show a Japanese word of its own.
    EXPECT_TRUE(Texts(files).join('|').contains(QString::fromUtf8("ファイル"))) << Texts(files).join('|').toStdString();
    EXPECT_TRUE(Texts(fonts).join('|').contains(QString::fromUtf8("フォント"))) << Texts(fonts).join('|').toStdString();
}

/*
 * Builds the version box in code and hands inquiries to the desktop's mail program. The
 * constructor takes its texts from the static helpers and the product constants, then lays them
 * out beside the icon with the buttons below. Pressing the inquiry button builds a mailto: address
 * and opens it; a failure ends in a warning that shows the address, so the user can still write by
 * hand.
 */
#include "app/ui/CAboutDlg.h"

#include "QlxVersion.h"
#include "shell/CProduct.h"
#include "shell/ui/CToolIcons.h"
#include "platform/CPrompter.h"
#include "platform/CShell.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("バージョン情報"));
    nameVersion = NameVersionText(ProductVersion());
    makerName = QString::fromUtf8(product::MAKER_NAME);

    iconLabel = new QLabel(this);
    iconLabel->setPixmap(AppIcon().pixmap(32, 32));
    iconLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    nameLabel = new QLabel(nameVersion, this);
    nameLabel->setObjectName(QStringLiteral("nameVersion"));
    makerLabel = new QLabel(makerName, this);
    makerLabel->setObjectName(QStringLiteral("makerName"));
    extraLabel = new QLabel(QString::fromUtf8(product::COPYRIGHT_LINE), this);
    extraLabel->setObjectName(QStringLiteral("copyright"));

    inquiry = new QPushButton(QString::fromUtf8("問い合わせ"), this);
    ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(inquiry, &QPushButton::clicked, this, &CAboutDlg::OnInquiry);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    // The icon spans all three text rows, so the labels stack beside it.
    grid->addWidget(iconLabel, 0, 0, 3, 1);
    grid->addWidget(nameLabel, 0, 1);
    grid->addWidget(makerLabel, 1, 1);
    grid->addWidget(extraLabel, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(inquiry);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addSpacing(10);
    top->addLayout(buttons);
    setSizeGripEnabled(false);
    // The layout holds the dialog at its size hint: the user cannot resize it, and a longer
    // version text makes it wider.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

QString CAboutDlg::NameVersionText(const QString& version)
{
    // Both values go in with one arg() call, so a percent sign inside the first is not taken for a
    // placeholder.
    return QStringLiteral("%1  ( Ver%2 )").arg(QString::fromLatin1(product::APP_NAME), version);
}

QString CAboutDlg::ProductVersion() { return QString::fromLatin1(QLX_VERSION_STRING); }

QUrl CAboutDlg::InquiryUrl()
{
    // The pieces joined as one address; subject and body percent-encoded so
    // the Japanese text and the line feeds survive every mail program.
    QByteArray address = "mailto:";
    address += product::SUPPORT_ADDRESS;
    address += "?subject=";
    address += QUrl::toPercentEncoding(QString::fromUtf8(product::INQUIRY_SUBJECT));
    address += "&body=";
    // Each line feed becomes %0A, so the body is sent as %0A%0A%0A.
    address += QUrl::toPercentEncoding(QStringLiteral("\n\n\n"));
    return QUrl::fromEncoded(address, QUrl::StrictMode);
}

void CAboutDlg::OnInquiry()
{
    // Shared by both failure routes: a false return from OpenUrl and the callback passed to it. It
    // captures nothing, so it does not depend on the dialog still existing when the callback runs.
    const auto tell = [] {
        Prompter().MessageBox(QString::fromUtf8("メールソフトを起動できませんでした。\n宛先: %1")
                                  .arg(QString::fromLatin1(product::SUPPORT_ADDRESS)),
                              PB_OK, PI_WARNING);
    };
    // The desktop's opener may start and only then find no mail program.
    if (!Shell().OpenUrl(InquiryUrl(), [tell](const QString&) { tell(); }))
        tell();
}

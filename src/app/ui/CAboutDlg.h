#pragma once
// The version box: program name and version, maker, and a button that starts
// a new mail to the support address in the user's mail program.
#include <QDialog>
#include <QUrl>

class QLabel;
class QPushButton;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // "QLX Measure  ( Ver1.0.0 )"; the version part is empty when unknown.
    static QString NameVersionText(const QString& version);
    // The version this build carries.
    static QString ProductVersion();
    // mailto: address with the subject and an empty three-line body.
    static QUrl InquiryUrl();

    QString nameVersion;
    QString makerName;

    QLabel* nameVersionLabel() const { return nameLabel; }
    QLabel* makerNameLabel() const { return makerLabel; }
    QPushButton* inquiryButton() const { return inquiry; }
    QPushButton* okButton() const { return ok; }

public slots:
    void OnInquiry();

private:
    QLabel* iconLabel = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* makerLabel = nullptr;
    QLabel* extraLabel = nullptr;
    QPushButton* inquiry = nullptr;
    QPushButton* ok = nullptr;
};

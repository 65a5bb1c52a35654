#pragma once
// What the compose and join dialogs share: up to 20 source images listed by
// file name, the picture frame showing one image fitted into it, adding,
// removing and showing sources, showing the result again and saving what the
// frame shows. The work button's action and the frame's fitting rule are the
// subclass's.
#include "image/CImageMem.h"

#include <QDialog>
#include <QRect>
#include <QString>
#include <functional>

class CPictureFrame;
class CProgress;
class QPushButton;
class QTableWidget;

class CImageSourcesDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int MAX_SOURCES = 20;
    static const char* const SOURCE_FILTER;
    static const char* const LIST_TITLE;

    ~CImageSourcesDlg() override;

    // --- State ---
    CImageMem displayImage;  // what the frame shows
    CImageMem resultImage;   // the last successful fusion or join
    CImageMem sourceImages[MAX_SOURCES];
    QString fileNames[MAX_SOURCES];
    int count = 0;
    // The picture frame's rectangle in dialog client coordinates.
    QRect frameRect;

    // --- Controls ---
    CPictureFrame* PictureFrame() const { return pictureFrame; }
    QTableWidget* SourceList() const { return sourceList; }
    QPushButton* AddButton() const { return addButton; }
    QPushButton* RemoveButton() const { return removeButton; }
    QPushButton* RunButton() const { return runButton; }
    QPushButton* ShowResultButton() const { return showResultButton; }
    QPushButton* SaveButton() const { return saveButton; }

    // --- Handlers (the buttons call these) ---
    void OnAdd();
    void OnRemove();
    void OnListClick();
    virtual void OnRun() = 0;
    virtual void OnShowResult();
    void OnSave();

    // The first row that is both current and selected; -1 when none.
    int SelectedRow() const;
    // True while a fusion or join runs; the dialog then refuses to close.
    bool Busy() const { return busy; }

public slots:
    void reject() override;

protected:
    CImageSourcesDlg(const CImageMem& initial, const QString& title, QWidget* parent);

    // The rectangle the display image is fitted into.
    virtual QRect FitArea() const = 0;
    // Renders the display image into the frame, fitted with its proportions
    // kept into FitArea(), and shrinks the frame to the drawn picture.
    void ShowDisplay();
    void BuildList();
    // Runs work on a worker thread while the dialog stays painted; with a
    // progress, its window shows once the work takes long.
    bool RunWork(const std::function<void()>& work, QString* error, CProgress* progress = nullptr);
    void EnableResultButtons();

    void closeEvent(QCloseEvent* event) override;

private:
    CPictureFrame* pictureFrame = nullptr;
    QTableWidget* sourceList = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* runButton = nullptr;
    QPushButton* showResultButton = nullptr;
    QPushButton* saveButton = nullptr;
    bool busy = false;
};

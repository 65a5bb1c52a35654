/*
 * Keeps an ordered list of source pictures and shows one picture at a time, leaving the actual
 * processing to derived dialogs. sourceImages and fileNames run in parallel, and their first count
 * entries are the ones in use. Adding, clicking a row and recalling the result copy a picture into
 * displayImage and then call ShowDisplay; saving writes whatever displayImage holds. A derived
 * OnRun passes its work to RunWork, which sets busy so that the handlers here refuse to change the
 * list or the picture meanwhile.
 */
#include "compose/ui/CImageSourcesDlg.h"

#include "platform/ui/CBackgroundWork.h"
#include "compose/ui/CPictureFrame.h"
#include "platform/CPrompter.h"
#include "settings/CLog.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>

const char* const CImageSourcesDlg::SOURCE_FILTER =
    "Bitmap File (*.bmp)|*.bmp|JPEG File (*.jpg)|*.jpg|TIFF File (*.tif)|*.tif||";
const char* const CImageSourcesDlg::LIST_TITLE = "ファイル名";

namespace {
// Dialog units of the dialog font in pixels: 4 horizontal and 8 vertical
// units per character cell of 6 x 13 pixels.
int DluX(int x) { return (x * 6 + 2) / 4; }
// Adding half the divisor rounds to the nearest pixel: y = 7 gives (91 + 4) / 8 = 11 for an exact
// 11.375.
int DluY(int y) { return (y * 13 + 4) / 8; }
// Position and size are rounded separately, so a right or bottom edge can differ by a pixel from
// converting the sum.
QRect DluRect(int x, int y, int w, int h) { return QRect(DluX(x), DluY(y), DluX(w), DluY(h)); }
}

// Does not call ShowDisplay, since FitArea is virtual and the derived part does not exist yet; the
// derived constructors call it instead.
CImageSourcesDlg::CImageSourcesDlg(const CImageMem& initial, const QString& title, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setFixedSize(DluX(502), DluY(293));
    displayImage.Copy(initial);

    pictureFrame = new CPictureFrame(this);
    pictureFrame->setObjectName(QStringLiteral("pictureFrame"));
    pictureFrame->setGeometry(DluRect(7, 7, 352, 279));
    sourceList = new QTableWidget(this);
    sourceList->setObjectName(QStringLiteral("sourceList"));
    sourceList->setGeometry(DluRect(367, 7, 128, 168));
    auto button = [this](const char* name, const char* text, QRect r, bool enabled) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(r);
        b->setEnabled(enabled);
        // Push buttons in a QDialog are auto-default otherwise, and Enter could then press one of
        // them.
        b->setAutoDefault(false);
        return b;
    };
    addButton = button("addButton", "追加", DluRect(366, 177, 89, 25), true);
    removeButton = button("removeButton", "除外", DluRect(458, 177, 37, 25), true);
    runButton = button("runButton", "画像合成", DluRect(366, 234, 129, 25), false);
    showResultButton = button("showResultButton", "画像再表示", DluRect(366, 261, 63, 25), false);
    saveButton = button("saveButton", "画像保存", DluRect(432, 261, 63, 25), false);

    connect(addButton, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(removeButton, &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(runButton, &QPushButton::clicked, this, [this] { OnRun(); });
    connect(showResultButton, &QPushButton::clicked, this, [this] { OnShowResult(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(sourceList, &QTableWidget::cellClicked, this, [this] { OnListClick(); });

    // Set before the derived constructor continues: CImageJoinDlg keeps this full rectangle as its
    // fit area, CImageComposeDlg starts from it and shrinks it.
    frameRect = pictureFrame->geometry();
    BuildList();
}

CImageSourcesDlg::~CImageSourcesDlg() = default;

// Rebuilds the table from the arrays, so row i is always source i and SelectedRow can serve
// directly as an array index. The selection is lost on the way.
void CImageSourcesDlg::BuildList()
{
    sourceList->setRowCount(0);
    // Going through zero columns drops the old header item together with the column.
    sourceList->setColumnCount(0);
    sourceList->setColumnCount(1);
    auto* header = new QTableWidgetItem(QString::fromUtf8(LIST_TITLE));
    header->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    sourceList->setHorizontalHeaderItem(0, header);
    sourceList->setColumnWidth(0, sourceList->width() - 24);
    sourceList->setRowCount(count);
    for (int i = 0; i < count; ++i) {
        auto* item = new QTableWidgetItem(fileNames[i]);
        item->setData(Qt::UserRole, i);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        sourceList->setItem(i, 0, item);
    }
    sourceList->setShowGrid(true);
    sourceList->setSelectionBehavior(QAbstractItemView::SelectRows);
    sourceList->setSelectionMode(QAbstractItemView::SingleSelection);
    sourceList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sourceList->verticalHeader()->hide();
    sourceList->horizontalHeader()->setStretchLastSection(false);
}

// The selected source's index, or -1 when there is none.
int CImageSourcesDlg::SelectedRow() const
{
    const int row = sourceList->currentRow();
    if (row < 0 || row >= sourceList->rowCount())
        return -1;
    // Qt can keep a current row that is no longer selected, so currentRow alone is not enough.
    if (!sourceList->selectionModel()->isRowSelected(row, QModelIndex()))
        return -1;
    return row;
}

// Fits displayImage into FitArea, then shrinks the frame to what was drawn. Where FitArea returns
// frameRect itself, each call starts from the previous, possibly smaller frame.
void CImageSourcesDlg::ShowDisplay()
{
    const QRect area = FitArea();
    // At least 1 x 1, because a QImage of zero size is null and cannot be painted on.
    QImage canvas(area.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    canvas.fill(Qt::black);
    // Right and bottom of -1 stand for nothing drawn: -1 - 0 + 1 = 0, which selects the branch
    // that keeps the whole area black. A drawn right of 263 gives a width of 264.
    ImageRect drawn{0, 0, -1, -1};
    if (displayImage.HasImage() && displayImage.width > 0 && displayImage.height > 0 && !area.isEmpty()) {
        QPainter painter(&canvas);
        DrawFitted(displayImage, &painter, 0, 0, area.width(), area.height(), true, &drawn);
    }
    // The drawn picture is (right + 1) x (bottom + 1): the frame takes exactly
    // that size, so fitting the same image again gives the same frame.
    const QSize size(drawn.right - drawn.left + 1, drawn.bottom - drawn.top + 1);
    if (size.width() > 0 && size.height() > 0) {
        frameRect = QRect(area.topLeft(), size);
        canvas = canvas.copy(0, 0, size.width(), size.height());
    } else {
        frameRect = area;
    }
    pictureFrame->setGeometry(frameRect);
    pictureFrame->SetPicture(canvas);
}

void CImageSourcesDlg::OnAdd()
{
    if (count >= MAX_SOURCES || busy)
        return;
    const QString path =
        Prompter().OpenFileName(QString::fromUtf8(SOURCE_FILTER), QStringLiteral("bmp"), QStringLiteral("*.bmp"));
    if (path.isEmpty())
        return;
    // An unreadable file is not listed: it would take part with pixels that
    // are not its own.
    CImageMem loaded;
    QString why;
    if (!loaded.LoadChecked(path, &why)) {
        Log(LogInstance(), LOG_INFO, "cannot read source image %s: %s", qUtf8Printable(path), qUtf8Printable(why));
        WarnFileFailure(QStringLiteral("画像ファイルを読み込めませんでした。"), path, why);
        return;
    }
    // The slot takes over the loaded pixels without copying them; loaded leaves with the slot's
    // former content.
    sourceImages[count].Swap(loaded);
    displayImage.Copy(sourceImages[count]);
    fileNames[count] = QFileInfo(path).fileName();
    ++count;
    // Nothing here disables the button when removals bring count below 2 again; OnRun in the
    // derived dialogs tests count itself.
    if (count == 2)
        runButton->setEnabled(true);
    BuildList();
    ShowDisplay();
}

void CImageSourcesDlg::OnRemove()
{
    const int index = SelectedRow();
    if (index < 0 || index >= MAX_SOURCES || count == 0 || index >= count || busy)
        return;
    // Later sources move up; the removed one ends past the list and is freed.
    for (int i = index; i < count - 1; ++i) {
        // With four sources and index 1 this swaps 1 with 2, then 2 with 3, leaving the removed
        // picture in slot 3.
        sourceImages[i].Swap(sourceImages[i + 1]);
        fileNames[i].swap(fileNames[i + 1]);
    }
    sourceImages[count - 1].Release();
    fileNames[count - 1].clear();
    // The picture is blackened whichever source it showed, and it keeps its size. resultImage is
    // untouched and can still be recalled.
    if (displayImage.image)
        displayImage.image->setTo(cv::Scalar::all(0));
    ShowDisplay();
    // Lowered only after the last slot was emptied through count - 1, and before BuildList, which
    // lists count rows.
    --count;
    BuildList();
}

void CImageSourcesDlg::OnListClick()
{
    const int index = SelectedRow();
    if (index < 0 || index >= MAX_SOURCES || count <= 0 || index >= count || busy)
        return;
    displayImage.Copy(sourceImages[index]);
    ShowDisplay();
}

void CImageSourcesDlg::OnShowResult()
{
    if (busy)
        return;
    displayImage.Copy(resultImage);
    ShowDisplay();
}

// Writes the picture on display, which is a source rather than the result if a row was clicked
// last.
void CImageSourcesDlg::OnSave()
{
    if (busy)
        return;
    const QString path =
        Prompter().SaveFileName(QString::fromUtf8(SOURCE_FILTER), QStringLiteral("bmp"), QStringLiteral("*.bmp"));
    if (path.isEmpty())
        return;
    QString why;
    if (!displayImage.SaveChecked(path, &why)) {
        Log(LogInstance(), LOG_INFO, "cannot save image %s: %s", qUtf8Printable(path), qUtf8Printable(why));
        WarnFileFailure(QStringLiteral("画像ファイルを保存できませんでした。"), path, why);
    }
}

// The window keeps handling events while the work runs, so busy must be set before the start. It
// is cleared before returning, also when the work failed and false is returned.
bool CImageSourcesDlg::RunWork(const std::function<void()>& work, QString* error, CProgress* progress)
{
    busy = true;
    const bool ok = RunBackgroundWork(work, progress, this, windowTitle(), error);
    busy = false;
    return ok;
}

// Called after a first success. The buttons then stay enabled, as a later failed or cancelled run
// keeps the former resultImage.
void CImageSourcesDlg::EnableResultButtons()
{
    showResultButton->setEnabled(true);
    saveButton->setEnabled(true);
}

// Escape arrives here without a close event, so busy is tested both here and in closeEvent.
void CImageSourcesDlg::reject()
{
    // A running fusion or join ends first; its result belongs to this dialog.
    if (busy)
        return;
    QDialog::reject();
}

void CImageSourcesDlg::closeEvent(QCloseEvent* event)
{
    if (busy) {
        // Ignoring the event tells Qt to leave the window open.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

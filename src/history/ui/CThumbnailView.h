#pragma once
// The "画像履歴" strip: twenty square thumbnails, 10 pixels apart, sized
// from the pane's width, the entry restored last framed in yellow.
#include "history/CImageHistory.h"

#include <QRect>
#include <QScrollArea>
#include <functional>

class CMeasuredImage;
class CThumbnailStrip;

class CThumbnailView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int IDC_THUMBNAIL_BASE = 8000;
    static constexpr int SELECTION_PEN = 5;

    CThumbnailView(CMeasuredImage& image, CImageHistory& history, QWidget* parent = nullptr);

    CImageHistory& history;  // the root's

    // Thumbnail i's rectangle in the strip's coordinates (the scrolled content).
    QRect ThumbnailRect(int i) const;
    // The entry whose thumbnail contains the point of the strip, or -1.
    int EntryAt(QPoint stripPoint) const;
    QWidget* Strip() const;

    void Store();                 // ID_IMAGE_STORE
    void Restore(int i);          // a click on thumbnail i
    void DeleteAt(QPoint stripPoint);  // 削除 from the context menu
    void ClearAsked();            // ID_IMAGE_HISTORY_CLEAR with its question
    void LoadFiles();
    // showProgress: on a worker thread with the progress window (never while
    // the frame is being destroyed).
    void SaveFiles(bool showProgress = false);

    // Set by whoever places the strip. Before a restore: the picture is
    // about to be replaced (live display stops there). After it: repaint the
    // image view (erase as told) and rebuild the results pane.
    std::function<void()> onRestoring;
    std::function<void(bool erase)> onRestored;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class CThumbnailStrip;
    void Relayout();
    CMeasuredImage& image;
    CThumbnailStrip* strip;
    int side = 20;  // thumbnail width and height
};

// Places the strip in the main frame's history pane, wires its commands and
// loads the saved history; the frame saves it when it closes.
class CFrameHost;
class CImageView;
CThumbnailView* InstallImageHistory(CFrameHost& frame, CImageView* view, CMeasuredImage& image, CImageHistory& history);

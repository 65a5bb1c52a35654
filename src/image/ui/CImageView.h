#pragma once
// The one window that shows the image: converts the image on screen to the
// colour mode, scales it by the zoom or fits it to the window, draws the
// overlays of the tools and measurements in a fixed order, and maps mouse
// positions to image pixels for every tool. It is also the first target of
// command routing and the receiver of the private message IMAGE_NOTIFY_MESSAGE.
#include "platform/CCommandTarget.h"
#include "platform/CImageNotify.h"
#include "image/CDisplayPipeline.h"
#include "image/CImageMem.h"
#include "image/CViewGeometry.h"
#include "image/ui/CViewServices.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class CImageDocument;
class CImageFileCommands;
class CImageNotifyGate;
class CSharedImage;
class CStatusServices;
class CSystemProperty;
class CViewMouseMode;
class QPainter;

// Overlay stages, drawn in this order over the picture.
enum OverlayStage {
    OVERLAY_PROFILE = 0,
    OVERLAY_CROSS_LINES,
    OVERLAY_SCALE_BAR,
    OVERLAY_DISTANCE,
    OVERLAY_CELLS,
    OVERLAY_COUNT_MARKS,
    OVERLAY_RUBBER_BAND,
    OVERLAY_MEASUREMENTS,
    OVERLAY_STAGE_COUNT
};

class CImageView : public QAbstractScrollArea, public CCommandTarget, public CImageNotifyTarget {
    Q_OBJECT
public:
    static constexpr int BACKGROUND_RED = 50, BACKGROUND_GREEN = 50, BACKGROUND_BLUE = 50;
    static constexpr int LABEL_FONT_HEIGHT = 15;

    // An overlay draws into the picture: the painter's coordinates are picture
    // pixels (image point p at truncate(p x zoom)), whatever part is visible.
    using Overlay = std::function<void(QPainter&, const CViewTransform&)>;
    using NotifyHandler = std::function<intptr_t(CImageView&, intptr_t notifyArg)>;

    explicit CImageView(const CViewServices& services, QWidget* parent = nullptr);
    ~CImageView() override;

    // --- View state (how the picture is shown; each tool keeps its own in its mode) ---
    int colorMode = COLOR_MODE_COLOR;
    QFont labelFont;
    int charWidth = 0;
    int lineHeight = 0;
    QPoint imageOffset;
    double zoom = 1.0;
    bool renderOneToOne = false;
    bool fitMode = true;
    QPoint cursorPoint;  // the mouse in image pixels, while a mode tracks it
    int threshold = 128;

    // --- Extension points ---
    // What the view shows and works with, null for a view made without them.
    CSharedImage* Image() const;
    CImageDocument* Document() const { return services.document; }
    CSystemProperty* Settings() const { return services.settings; }
    // Adds a drawing step to a stage; steps of one stage run in the order added.
    void AddOverlay(int stage, const QString& name, Overlay overlay);
    void RemoveOverlay(const QString& name);
    QStringList OverlayNames() const;
    // Adds a mouse mode; doubleClickOrder < 0 means the same as order.
    void AddMouseMode(int order, std::shared_ptr<CViewMouseMode> mode, int doubleClickOrder = -1);
    void RemoveMouseMode(const CViewMouseMode* mode);
    // The first mode of type T, null when none was added: how a feature
    // reaches the state of a mode installed before it (or at command time).
    template <typename T>
    T* FindMode() const
    {
        for (const ModeEntry& e : modes)
            if (T* mode = dynamic_cast<T*>(e.mode.get()))
                return mode;
        return nullptr;
    }
    // The tool of starting is on: every other mode is told, so that those it
    // excludes end (ViewTool).
    void StartTool(int tool, const CViewMouseMode* starting);
    // Handler of one IMAGE_NOTIFY_MESSAGE code (code 1, the threshold, is the view's own).
    void SetNotifyHandler(int code, NotifyHandler handler);
    // Stops live display if it runs (installed by live display; BeginNewPicture calls it).
    std::function<void()> stopLiveDisplay;

    // --- Commands ---
    void OnViewZoomIn();
    void OnViewZoomOut();
    void OnViewZoomFit();
    CImageFileCommands& FileCommands() { return *files; }
    // Opens an image (and its measurements) as a drop or the command line would.
    void OpenImageFile(const QString& path);
    // When another picture replaces the image on screen (open, history
    // restore): live display stops, since its next frame would replace that
    // picture, and newPicture tells the rest (the filters' undo steps and the
    // modes' placed points belong to the image before).
    void BeginNewPicture();

    // --- Painting and coordinates ---
    // Repaints the whole view now (erase: the background is filled anew, which
    // every paint of this view does anyway).
    void Repaint(bool erase = false);
    void Invalidate();
    // The picture 1:1 at the image's size with every overlay that is on, as
    // saving with measurements writes it. zoom is 1.0 afterwards.
    QImage RenderOneToOne();
    // Calls fn with the picture on screen, under its lock (an empty image when
    // there is none). fn must not paint the view.
    void WithPicture(const std::function<void(const CImageMem&)>& fn) const;
    bool HasPicture() const;
    // A copy of the picture as shown now, after the colour mode, for the
    // commands that save or copy it; false when there is nothing to show.
    bool ShownImage(CImageMem& out) const;
    // The value the density read-out shows at image point p (the first
    // channel as the picture shows it); false outside the picture.
    bool ShownDensity(QPoint p, int& value) const;
    // Runs one paint into painter over a client of the given size.
    void RenderTo(QPainter& painter, const QSize& client);
    // The transform of the last paint.
    const CViewTransform& Transform() const { return transform; }
    QPoint ImageFromClient(QPoint client) const;
    QPoint PictureFromImage(QPoint image) const { return transform.PictureFromImage(image); }
    // True while any mode needs the cursor position in image pixels.
    bool IsTracking() const;
    // Client area size (the viewport).
    QSize ClientSize() const;

    // --- Messages ---
    // IMAGE_NOTIFY_MESSAGE on the user-interface thread; 0 for every code.
    intptr_t OnImageNotify(int notifyCode, intptr_t notifyArg);
    intptr_t SendImageNotify(int notifyCode, intptr_t notifyArg) override;
    void PostImageNotify(int notifyCode, intptr_t notifyArg) override;

    // Tells the results pane that the measurements changed.
    void RebuildResults();
    // The status bar of the main frame; may be null.
    CStatusServices* Status() const;
    // Empties the tools' read-out, the cursor position and the density: whatever filled them has ended.
    void ClearReadouts() const;
    // Shows image point p and its density (0 off the picture) on the status bar.
    void ShowCursorReadouts(QPoint p) const;

signals:
    void resultsChanged();
    // A new picture is about to be shown (open, drop, restore): what belonged
    // to the old one goes.
    void newPicture();
    void painted();
    // Emitted by Repaint, before the paint; erase: the background is filled first.
    void repainting(bool erase);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct OverlayEntry {
        int stage;
        QString name;
        Overlay draw;
    };
    struct ModeEntry {
        int order;
        int doubleClickOrder;
        std::shared_ptr<CViewMouseMode> mode;
    };

    void OnInitialUpdate();
    void RegisterCommands();

    void Paint(QPainter& target, const QSize& client, bool forSaving, QImage* saved = nullptr);
    void UpdateScrollRanges(int pictureWidth, int pictureHeight);
    // The size of the zoomed picture for a client (fit mode sets the zoom).
    QSize PictureSize(const QSize& client);
    // Scroll ranges for the picture as it is now; never inside a paint, where
    // the settling is posted instead.
    void SettleScrollRanges();
    void PostSettle();
    std::vector<std::shared_ptr<CViewMouseMode>> ModesInOrder(bool doubleClick) const;

    CViewServices services;
    std::shared_ptr<CImageNotifyGate> gate;
    std::unique_ptr<CImageFileCommands> files;
    std::vector<OverlayEntry> overlays;
    std::vector<ModeEntry> modes;
    std::vector<std::pair<int, NotifyHandler>> notifyHandlers;
    bool eraseNext = false;
    bool painting = false;      // inside paintEvent
    bool settlePosted = false;  // a deferred SettleScrollRanges is queued
    bool settling = false;      // inside SettleScrollRanges
    QImage picture;  // reused between paints: the visible part of the zoomed picture
    // The pixels of the last picture painted, shared, not copied: a paint while
    // the image on screen has no pixels shows them.
    CImageMem lastPicture;
    CViewTransform transform;
};

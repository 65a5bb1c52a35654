#include "image/ui/CImageView.h"

#include "measure/CImageDocument.h"
#include "platform/CommandIds.h"
#include "image/ui/CImageFileCommands.h"
#include "image/ui/CImageNotifyGate.h"
#include "image/ui/CViewMouseMode.h"
#include "image/CDisplayPipeline.h"
#include "platform/CStatusServices.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>

CImageView::CImageView(const CViewServices& handed, QWidget* parent)
    : QAbstractScrollArea(parent), services(handed), gate(std::make_shared<CImageNotifyGate>(this))
{
    setFrameShape(QFrame::NoFrame);
    // Every paint covers the whole client, so Qt need not erase it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    files = std::make_unique<CImageFileCommands>(*this);
    RegisterCommands();
    if (services.installFeatures)
        services.installFeatures(*this);
    OnInitialUpdate();
}

CImageView::~CImageView()
{
    // Senders first: nobody may reach this view once it starts going.
    CImageNotifyRelay::For(services.document).Detach(gate.get(), services.document);
    gate->Close();
    if (services.announce)
        services.announce(*this, false);
}

void CImageView::OnInitialUpdate()
{
    labelFont = QFont(QString::fromUtf8("ＭＳ Ｐゴシック"));
    labelFont.setPixelSize(LABEL_FONT_HEIGHT);
    labelFont.setStyleStrategy(QFont::PreferDefault);
    // The font is asked for with width 0 (the face's own), so charWidth is 0.
    charWidth = 0;
    lineHeight = LABEL_FONT_HEIGHT + 2;
    if (services.announce)
        services.announce(*this, true);
    CImageNotifyRelay::For(services.document).Attach(gate, services.document);
}

void CImageView::RegisterCommands()
{
    OnCommandId(ID_VIEW_ZOOM_IN, [this] { OnViewZoomIn(); });
    OnUpdateId(ID_VIEW_ZOOM_IN, [this](CCmdUI& ui) { ui.Enable(ViewZoom::CanZoomIn(zoom, fitMode)); });
    OnCommandId(ID_VIEW_ZOOM_OUT, [this] { OnViewZoomOut(); });
    OnUpdateId(ID_VIEW_ZOOM_OUT, [this](CCmdUI& ui) { ui.Enable(ViewZoom::CanZoomOut(zoom, fitMode)); });
    OnCommandId(ID_VIEW_ZOOM_FIT, [this] { OnViewZoomFit(); });
    OnUpdateId(ID_VIEW_ZOOM_FIT, [this](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(fitMode);
    });
}


// --- Extension points ---

void CImageView::AddOverlay(int stage, const QString& name, Overlay overlay)
{
    OverlayEntry entry{stage, name, std::move(overlay)};
    // Stable: steps of one stage keep the order in which they were added.
    auto at = std::upper_bound(overlays.begin(), overlays.end(), stage,
                               [](int s, const OverlayEntry& e) { return s < e.stage; });
    overlays.insert(at, std::move(entry));
}

void CImageView::RemoveOverlay(const QString& name)
{
    overlays.erase(std::remove_if(overlays.begin(), overlays.end(),
                                  [&](const OverlayEntry& e) { return e.name == name; }),
                   overlays.end());
}

QStringList CImageView::OverlayNames() const
{
    QStringList names;
    for (const OverlayEntry& e : overlays)
        names << e.name;
    return names;
}

void CImageView::AddMouseMode(int order, std::shared_ptr<CViewMouseMode> mode, int doubleClickOrder)
{
    if (!mode)
        return;
    modes.push_back({order, doubleClickOrder < 0 ? order : doubleClickOrder, std::move(mode)});
}

void CImageView::RemoveMouseMode(const CViewMouseMode* mode)
{
    modes.erase(std::remove_if(modes.begin(), modes.end(), [&](const ModeEntry& e) { return e.mode.get() == mode; }),
                modes.end());
}

void CImageView::StartTool(int tool, const CViewMouseMode* starting)
{
    for (const auto& mode : ModesInOrder(false))
        if (mode.get() != starting)
            mode->ToolStarting(*this, tool);
}

std::vector<std::shared_ptr<CViewMouseMode>> CImageView::ModesInOrder(bool doubleClick) const
{
    std::vector<ModeEntry> sorted = modes;
    std::stable_sort(sorted.begin(), sorted.end(), [doubleClick](const ModeEntry& a, const ModeEntry& b) {
        return doubleClick ? a.doubleClickOrder < b.doubleClickOrder : a.order < b.order;
    });
    std::vector<std::shared_ptr<CViewMouseMode>> out;
    out.reserve(sorted.size());
    for (const ModeEntry& e : sorted)
        out.push_back(e.mode);
    return out;
}

void CImageView::SetNotifyHandler(int code, NotifyHandler handler)
{
    for (auto& entry : notifyHandlers) {
        if (entry.first == code) {
            entry.second = std::move(handler);
            return;
        }
    }
    notifyHandlers.emplace_back(code, std::move(handler));
}

// --- Commands ---

void CImageView::OnViewZoomIn()
{
    if (zoom < ViewZoom::MAX_ZOOM)
        zoom = ViewZoom::ZoomIn(zoom);
    fitMode = false;
    Repaint(true);
}

void CImageView::OnViewZoomOut()
{
    zoom = ViewZoom::ZoomOut(zoom);
    fitMode = false;
    Repaint(true);
}

void CImageView::OnViewZoomFit()
{
    if (fitMode) {
        fitMode = false;
        zoom = 1.0;
    } else {
        fitMode = true;
    }
    Repaint(true);
}

void CImageView::OpenImageFile(const QString& path) { files->OpenDropped({path}); }

void CImageView::BeginNewPicture()
{
    if (stopLiveDisplay)
        stopLiveDisplay();
    emit newPicture();
    for (const ModeEntry& e : modes)
        e.mode->NewPicture(*this);
}

// --- Painting ---

void CImageView::Repaint(bool erase)
{
    if (erase)
        eraseNext = true;
    emit repainting(erase);
    if (painting) {
        // Asked for from inside a paint: a paint within a paint would crash.
        viewport()->update();
        return;
    }
    SettleScrollRanges();
    viewport()->repaint();
}

void CImageView::Invalidate()
{
    SettleScrollRanges();
    viewport()->update();
}

QSize CImageView::ClientSize() const { return viewport()->size(); }

void CImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const bool outer = !painting;
    painting = true;
    if (eraseNext) {
        // A new picture size leaves nothing of the old one behind.
        painter.fillRect(viewport()->rect(), QColor(BACKGROUND_RED, BACKGROUND_GREEN, BACKGROUND_BLUE));
        eraseNext = false;
    }
    Paint(painter, viewport()->size(), false);
    if (outer)
        painting = false;
    emit painted();
}

void CImageView::RenderTo(QPainter& painter, const QSize& client) { Paint(painter, client, false); }

void CImageView::WithPicture(const std::function<void(const CImageMem&)>& fn) const
{
    static const CImageMem none;
    if (!services.document) {
        fn(none);
        return;
    }
    auto lk = services.document->LockImage();
    const CImageMem& current = services.document->SharedImage();
    fn(current.HasImage() || !lastPicture.HasImage() ? current : lastPicture);
}

bool CImageView::HasPicture() const
{
    bool has = false;
    WithPicture([&](const CImageMem& picture) { has = picture.HasImage() && picture.width > 0 && picture.height > 0; });
    return has;
}

bool CImageView::ShownImage(CImageMem& out) const
{
    bool made = false;
    WithPicture([&](const CImageMem& picture) { made = BuildDisplayImage(picture, colorMode, threshold, out); });
    return made && out.HasImage();
}

bool CImageView::ShownDensity(QPoint p, int& value) const
{
    bool inside = false;
    WithPicture([&](const CImageMem& picture) {
        CShownPixels shown(picture, colorMode, threshold);
        inside = shown.Contains(p.x(), p.y());
        if (inside)
            value = shown.Value(p.x(), p.y());
    });
    return inside;
}

QImage CImageView::RenderOneToOne()
{
    // Paints into an image of its own: the window's zoom, offsets, scroll
    // state and last transform stay as they are.
    const bool wasOneToOne = renderOneToOne;
    renderOneToOne = true;
    QImage out;
    {
        QPainter none;
        Paint(none, QSize(), true, &out);
    }
    renderOneToOne = wasOneToOne;
    return out;
}

void CImageView::ClearReadouts() const
{
    if (CStatusServices* s = Status()) {
        s->SetMessageText(QString());
        s->ClearCursorReadouts();
    }
}

void CImageView::ShowCursorReadouts(QPoint p) const
{
    CStatusServices* s = Status();
    if (!s)
        return;
    s->ShowCursorPosition(p.x(), p.y());
    int density = 0;
    ShownDensity(p, density);
    s->ShowDensity(density);
}

void CImageView::Paint(QPainter& target, const QSize& client, bool forSaving, QImage* saved)
{
    // The picture on screen is read under its lock and only its visible part
    // is made, the colour mode applied to the pixels sampled.
    CViewTransform t;
    QImage local;
    QImage& buffer = forSaving ? local : picture;
    WithPicture([&](const CImageMem& image) {
        const int w = image.width, h = image.height;
        const int cw = client.width(), ch = client.height();
        // The zoom (a picture for saving is at 1 and leaves the view's alone).
        double z = zoom;
        if (forSaving || renderOneToOne)
            z = 1.0;
        else if (fitMode)
            z = ViewZoom::FitZoom(cw, ch, w, h);
        const int pw = ViewZoom::Scaled(w, z);
        const int ph = ViewZoom::Scaled(h, z);

        // The offsets.
        const QPoint offset =
            fitMode && !forSaving && !renderOneToOne ? ViewZoom::FitOffset(cw, ch, pw, ph) : QPoint(0, 0);
        if (!forSaving) {
            zoom = z;
            imageOffset = offset;
        }

        t.zoom = z;
        t.imageWidth = w;
        t.imageHeight = h;
        t.pictureWidth = pw;
        t.pictureHeight = ph;
        t.imageOffset = offset;
        if (!forSaving) {
            // The scroll ranges are settled before a paint is asked for. One that
            // does not fit (an image replaced without a repaint through the view)
            // is drawn at a position inside the picture and settled afterwards:
            // changing a range here would scroll, and repaint, inside this paint.
            const int hmax = std::max(0, pw - cw), vmax = std::max(0, ph - ch);
            if (horizontalScrollBar()->maximum() != hmax || verticalScrollBar()->maximum() != vmax)
                PostSettle();
            t.scroll = QPoint(std::clamp(horizontalScrollBar()->value(), 0, hmax),
                              std::clamp(verticalScrollBar()->value(), 0, vmax));
        }
        // Only the part of the picture that reaches the screen is made: at zoom 8 the
        // whole picture of a large image would not fit in memory.
        const QRect whole(0, 0, pw, ph);
        t.visible = forSaving ? whole : QRect(t.scroll, client).intersected(whole);
        RenderPicturePart(image, colorMode, threshold, z, t.visible, buffer);
        if (&image != &lastPicture && image.HasImage() &&
            (image.Bits() != lastPicture.Bits() || image.width != lastPicture.width ||
             image.height != lastPicture.height || image.CvType() != lastPicture.CvType()))
            image.ShareWith(lastPicture);
    });

    // The overlays, in stage order, in picture coordinates.
    if (!buffer.isNull() && !overlays.empty()) {
        QPainter op(&buffer);
        op.translate(-t.visible.topLeft());
        for (const OverlayEntry& e : overlays) {
            if (!e.draw)
                continue;
            op.save();
            e.draw(op, t);
            op.restore();
        }
    }
    if (!forSaving)
        transform = t;

    if (forSaving) {
        if (saved)
            *saved = buffer;
        return;
    }

    // The picture in one copy; the background around it.
    const int cw = client.width(), ch = client.height();
    const QPoint at = t.visible.topLeft() - t.scroll + t.imageOffset;
    const QRect dest(at, t.visible.size());
    const QColor background(BACKGROUND_RED, BACKGROUND_GREEN, BACKGROUND_BLUE);
    const QRect all(QPoint(0, 0), client);
    if (dest.isEmpty() || buffer.isNull()) {
        target.fillRect(all, background);
        return;
    }
    target.fillRect(QRect(0, 0, cw, dest.top()), background);
    target.fillRect(QRect(0, dest.bottom() + 1, cw, ch - dest.bottom() - 1), background);
    target.fillRect(QRect(0, dest.top(), dest.left(), dest.height()), background);
    target.fillRect(QRect(dest.right() + 1, dest.top(), cw - dest.right() - 1, dest.height()), background);
    target.setCompositionMode(QPainter::CompositionMode_Source);
    target.drawImage(dest.topLeft(), buffer);
}

QSize CImageView::PictureSize(const QSize& client)
{
    // The same size as the paint takes.
    int w = 0, h = 0;
    WithPicture([&](const CImageMem& image) {
        w = image.width;
        h = image.height;
    });
    if (fitMode && !renderOneToOne)
        zoom = ViewZoom::FitZoom(client.width(), client.height(), w, h);
    return QSize(ViewZoom::Scaled(w, zoom), ViewZoom::Scaled(h, zoom));
}

void CImageView::SettleScrollRanges()
{
    if (painting) {
        PostSettle();
        return;
    }
    const QSize client = viewport()->size();
    const QSize pic = PictureSize(client);
    // A range that shrinks scrolls; the paint asked for next shows it.
    settling = true;
    UpdateScrollRanges(pic.width(), pic.height());
    settling = false;
}

void CImageView::PostSettle()
{
    if (settlePosted)
        return;
    settlePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            settlePosted = false;
            SettleScrollRanges();
            viewport()->update();
        },
        Qt::QueuedConnection);
}

void CImageView::UpdateScrollRanges(int pictureWidth, int pictureHeight)
{
    const QSize client = viewport()->size();
    QScrollBar* hb = horizontalScrollBar();
    QScrollBar* vb = verticalScrollBar();
    const int hmax = std::max(0, pictureWidth - client.width());
    const int vmax = std::max(0, pictureHeight - client.height());
    // The page steps first: a range change scrolls, and the scroll repaints.
    hb->setPageStep(std::max(1, client.width()));
    vb->setPageStep(std::max(1, client.height()));
    hb->setSingleStep(std::max(1, client.width() / 10));
    vb->setSingleStep(std::max(1, client.height() / 10));
    if (hb->maximum() != hmax)
        hb->setRange(0, hmax);
    if (vb->maximum() != vmax)
        vb->setRange(0, vmax);
}

void CImageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    Invalidate();
}

void CImageView::scrollContentsBy(int, int)
{
    // The whole picture is made anew; nothing is moved on screen.
    if (painting || settling)
        viewport()->update();
    else
        viewport()->repaint();
}

void CImageView::wheelEvent(QWheelEvent* event)
{
    Repaint();
    QAbstractScrollArea::wheelEvent(event);
}

// --- Coordinates and the mouse ---

QPoint CImageView::ImageFromClient(QPoint client) const
{
    CViewTransform t;
    t.zoom = zoom;
    t.imageOffset = imageOffset;
    t.scroll = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    return t.ImageFromClient(client);
}

bool CImageView::IsTracking() const
{
    for (const ModeEntry& e : modes) {
        if (e.mode->Tracking(*this))
            return true;
    }
    return false;
}

void CImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (IsTracking()) {
        cursorPoint = ImageFromClient(event->position().toPoint());
        // Every tracking mode keeps the position and density current; the profile and the distance
        // read-out write theirs again while painting (a fixed point, a frozen profile).
        // On the picture of the last paint, as the colour mode showed it.
        if (QRect(0, 0, transform.imageWidth, transform.imageHeight).contains(cursorPoint))
            ShowCursorReadouts(cursorPoint);
        for (const auto& mode : ModesInOrder(false))
            mode->MouseMove(*this, *event);
        Repaint();
        bool shaped = false;
        for (const auto& mode : ModesInOrder(false)) {
            if (mode->UpdateCursor(*this)) {
                shaped = true;
                break;
            }
        }
        if (!shaped)
            viewport()->unsetCursor();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CImageView::mousePressEvent(QMouseEvent* event)
{
    // A press always comes with the cursor where it is, as a move before it would have set it.
    if (IsTracking())
        cursorPoint = ImageFromClient(event->position().toPoint());
    const auto ordered = ModesInOrder(false);
    if (event->button() == Qt::LeftButton) {
        for (const auto& mode : ordered)
            mode->LeftDown(*this, *event);
    } else if (event->button() == Qt::RightButton) {
        for (const auto& mode : ordered)
            mode->RightDown(*this, *event);
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void CImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        for (const auto& mode : ModesInOrder(false))
            mode->LeftUp(*this, *event);
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void CImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Not a press: the press before it has already been handled.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    if (IsTracking())
        cursorPoint = ImageFromClient(event->position().toPoint());
    for (const auto& mode : ModesInOrder(true))
        mode->LeftDoubleClick(*this, *event);
    RebuildResults();
    Repaint();
    event->accept();
}

// --- Dropped files ---

namespace {
QStringList LocalFiles(const QMimeData* mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}
}

void CImageView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CImageView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CImageView::dropEvent(QDropEvent* event)
{
    const QStringList paths = LocalFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    files->OpenDropped(paths);
}

// --- Messages ---

intptr_t CImageView::OnImageNotify(int notifyCode, intptr_t notifyArg)
{
    if (notifyCode == IMAGE_NOTIFY_THRESHOLD) {
        threshold = static_cast<int>(notifyArg);
        Repaint();
        return 0;
    }
    for (auto& entry : notifyHandlers) {
        if (entry.first == notifyCode && entry.second) {
            NotifyHandler handler = entry.second;
            handler(*this, notifyArg);
            return 0;
        }
    }
    return 0;
}

intptr_t CImageView::SendImageNotify(int notifyCode, intptr_t notifyArg) { return gate->Send(notifyCode, notifyArg); }

void CImageView::PostImageNotify(int notifyCode, intptr_t notifyArg) { gate->Post(notifyCode, notifyArg); }

void CImageView::RebuildResults() { emit resultsChanged(); }

CSharedImage* CImageView::Image() const { return services.document; }

CStatusServices* CImageView::Status() const
{
    return services.status ? services.status() : nullptr;
}

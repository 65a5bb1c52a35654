/*
 * Drives a real CImageView with mouse, key and command events and checks the store, the results
 * pane and the rendered picture. A press picks an item and a handle, moves displace only what is
 * drawn, and the release writes the result to the store and signals the pane. The fixture starts
 * with edit mode on, so a test that needs it off sends ID_MEASURE_EDIT once more. Items are added
 * straight to the store, which doesn't tell the pane; tests that look at rows call Rebuild first.
 * Popup menus and dialogs are answered by scoped hooks.
 */
#include "app/ui/CAppRoot.h"
#include "app/ui/CAppUi.h"
#include "platform/CommandIds.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"
#include "image/ui/CImageView.h"
#include "measure/ui/CEditMode.h"
#include "measure/ui/COutputListCtrl.h"
#include "measure/ui/COutputWnd.h"
#include "measure/ui/CShowPropertyDlg.h"
#include "platform/ui/CModalRunner.h"
#include "platform/ui/CPopupMenu.h"
#include "common/ViewModes.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <opencv2/core.hpp>
#include <string>

namespace {
constexpr MEASURE_COLOR RED = 0x000000FF;

// A shown view at zoom 1 without offset, so client points are image points,
// with the results pane in the main window as the frame places it.
class EditModeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        FreshTestHome();
        app = std::make_unique<CAppRoot>();
        // These count the item rows: no summary lines below them.
        app->systemProperty.ResultSummary = 0;
        app->document.imageLock = std::make_unique<std::recursive_mutex>();
        ASSERT_TRUE(app->document.currentImage.FromMat(cv::Mat(480, 640, CV_8UC1, cv::Scalar(90))));
        // Owns the view and the pane as its child widgets, so the raw pointers to them are valid
        // only while it lives.
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        view = new CImageView(ViewServicesOf(*app), window.get());
        pane = new COutputWnd(app->document.measure, app->systemProperty, window.get());
        layout->addWidget(view);
        layout->addWidget(pane);
        // Carries changes made through the view to the pane. Without this link the row counts and
        // cell texts would stay as they were after a drag or a deletion.
        QObject::connect(view, &CImageView::resultsChanged, pane, &COutputWnd::Rebuild);
        app->mainWindow = window.get();
        // Larger than the 640 by 480 image, so at zoom 1 all the points used in the tests lie
        // inside the view.
        view->setMinimumSize(700, 540);
        window->show();
        view->fitMode = false;
        view->zoom = 1.0;
        QApplication::processEvents();
        view->Dispatch(ID_MEASURE_EDIT);
        ASSERT_TRUE(Edit(*view).editMode);
    }
    void TearDown() override
    {
        // Cleared before the window is destroyed, so the app never holds a pointer to a deleted
        // widget. The app goes last because the view and the pane were built on its document and
        // settings.
        app->mainWindow = nullptr;
        window.reset();
        app.reset();
    }

    QWidget* Port() const { return view->viewport(); }
    void Press(QPoint p)
    {
        QTest::mousePress(Port(), Qt::LeftButton, {}, p);
        // Remembered for Move, which passes it on as the buttons held down. A Move between Press
        // and Release is then a drag, any other one a hover.
        held = Qt::LeftButton;
    }
    // A move event of its own: QTest moves the system cursor instead when no
    // button is held, which sends nothing when the cursor is already there.
    void Move(QPoint p)
    {
        QMouseEvent move(QEvent::MouseMove, p, Port()->mapToGlobal(p), Qt::NoButton, held, Qt::NoModifier);
        QApplication::sendEvent(Port(), &move);
    }
    void Release(QPoint p)
    {
        QTest::mouseRelease(Port(), Qt::LeftButton, {}, p);
        held = Qt::NoButton;
    }
    // As the platform delivers it: press, release, double-click, release.
    void DoubleClick(QPoint p)
    {
        Press(p);
        Release(p);
        QTest::mouseDClick(Port(), Qt::LeftButton, {}, p);
        Release(p);
    }
    // Stops halfway on purpose: the result must depend on the start and the end alone. If each
    // move added its offset to the item, the line end dragged from x 200 to 205 would land beyond
    // 205.
    void Drag(QPoint from, QPoint to)
    {
        Press(from);
        Move((from + to) / 2);
        Move(to);
        Release(to);
    }
    CImageMeasure& Store() { return app->document.measure; }
    QString Cell(int row, int col) const
    {
        QTableWidgetItem* it = pane->List()->item(row, col);
        // A missing cell gives a text that no expected value equals, so the comparison fails
        // readably instead of going through a null pointer.
        return it ? it->text() : QStringLiteral("<none>");
    }
    // Takes row indexes from 0 and adds to the current selection, since the flags don't include
    // Clear.
    void SelectRows(std::initializer_list<int> rows)
    {
        for (int r : rows)
            pane->List()->selectionModel()->select(pane->List()->model()->index(r, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    std::unique_ptr<CAppRoot> app;
    std::unique_ptr<QWidget> window;
    CImageView* view = nullptr;
    COutputWnd* pane = nullptr;
    Qt::MouseButtons held = Qt::NoButton;
};

struct DragCase {
    std::string what;
    // Puts exactly one item into the emptied store; the loop asserts that count.
    std::function<void(CImageMeasure&)> make;
    QPoint from, to;
    // Gets the stored item as it was after the repaint and as it is after the release.
    std::function<void(const MeasureItem& before, const MeasureItem& after)> check;
};
}

TEST_F(EditModeFixture, EditCommandExcludesToolsAndIsOffWhileHidden)
{
    // SetUp has already switched edit mode on, so this first command switches it off.
    view->Dispatch(ID_MEASURE_EDIT);
    EXPECT_FALSE(Edit(*view).editMode);
    Tools(*view).toolMode = 1;
    view->Dispatch(ID_MEASURE_EDIT);
    EXPECT_TRUE(Edit(*view).editMode);
    EXPECT_EQ(Tools(*view).toolMode, 0);
    CCmdUI ui{ID_MEASURE_EDIT};
    ASSERT_TRUE(view->Update(ui));
    EXPECT_TRUE(ui.enabled);
    EXPECT_TRUE(ui.checked);

    // No such item exists; the value only has to differ from -1 to show that leaving edit mode
    // resets the selection.
    Edit(*view).selectedItem = 2;
    view->Dispatch(ID_MEASURE_EDIT);
    EXPECT_FALSE(Edit(*view).editMode);
    EXPECT_EQ(Edit(*view).selectedItem, -1);

    Tools(*view).toolMode = TOOL_HIDDEN;
    CCmdUI hidden{ID_MEASURE_EDIT};
    view->Update(hidden);
    EXPECT_FALSE(hidden.enabled);
    EXPECT_FALSE(hidden.checked);
    // The command is refused even when it is sent directly, not merely shown as disabled.
    view->Dispatch(ID_MEASURE_EDIT);
    EXPECT_FALSE(Edit(*view).editMode);
}

TEST_F(EditModeFixture, DragsMoveWhatTheirHandleSays)
{
    const DragCase cases[] = {
        {"line end point by (5, 0)",
         [](CImageMeasure& s) {
             s.Add(ComputeLine, {100, 100}, {200, 100});
             s.items[0].labelRect = {140, 105, 160, 122};
         },
         {200, 100}, {205, 100},
         [](const MeasureItem& b, const MeasureItem& a) {
             EXPECT_EQ(a.p1, b.p1);
             EXPECT_EQ(a.p2, (MeasurePoint{205, 100}));
             // Only p2 moves, so the length is 205 - 100 = 105, and the label stays where it was.
             EXPECT_DOUBLE_EQ(a.length, 105.0);
             EXPECT_EQ(a.bounds, (MeasureRect{100, 100, 205, 100}));
             EXPECT_EQ(a.labelRect, b.labelRect);
         }},
        {"line body moves both ends",
         [](CImageMeasure& s) { s.Add(ComputeLine, {100, 100}, {200, 100}); },
         {120, 104}, {130, 124},
         [](const MeasureItem&, const MeasureItem& a) {
             // The press lies 4 pixels below the line and 20 from p1, outside its square, so it
             // takes the body. Both ends move by the drag's (10, 20).
             EXPECT_EQ(a.p1, (MeasurePoint{110, 120}));
             EXPECT_EQ(a.p2, (MeasurePoint{210, 120}));
             EXPECT_DOUBLE_EQ(a.length, 100.0);
         }},
        {"circle rim 8 pixels out, dragged outwards",
         [](CImageMeasure& s) { s.Add(ComputeCircleAroundCenter, {300, 240}, {350, 240}); },
         {358, 240}, {390, 240},
         [](const MeasureItem& b, const MeasureItem& a) {
             EXPECT_EQ(a.center, b.center);
             // The new radius is the distance from the centre to the cursor, 390 - 300 = 90. It
             // isn't the old radius plus the drag of 32, which would give 82.
             EXPECT_DOUBLE_EQ(a.radius, 90.0);
             EXPECT_EQ(a.bounds, (MeasureRect{210, 150, 390, 330}));
         }},
        // The label's corner sits on the centre, so the press is just beside it.
        {"circle centre moves it and keeps its radius",
         [](CImageMeasure& s) { s.Add(ComputeCircleAroundCenter, {300, 240}, {350, 240}); },
         {298, 238}, {318, 248},
         [](const MeasureItem& b, const MeasureItem& a) {
             // The centre moves by the drag's (20, 10) and doesn't jump to the cursor, which ends
             // at (318, 248).
             EXPECT_EQ(a.center, (MeasurePoint{320, 250}));
             EXPECT_DOUBLE_EQ(a.radius, 50.0);
             EXPECT_EQ(a.labelRect, b.labelRect);
         }},
        {"circle label moves only the label",
         [](CImageMeasure& s) { s.Add(ComputeCircleAroundCenter, {300, 240}, {350, 240}); },
         {302, 242}, {312, 262},
         [](const MeasureItem& b, const MeasureItem& a) {
             EXPECT_EQ(a.center, b.center);
             EXPECT_DOUBLE_EQ(a.radius, 50.0);
             EXPECT_EQ(a.labelRect.left, b.labelRect.left + 10);
             EXPECT_EQ(a.labelRect.top, b.labelRect.top + 20);
         }},
        {"ellipse body moves it, its axes and angle stay",
         [](CImageMeasure& s) {
             s.Add(ComputeEllipse, {100, 300}, {200, 300}, {150, 330});
             // Starts at x 150 so that the press at x 130 misses it; inside the label the drag
             // would move the label and not the ellipse.
             s.items[0].labelRect = {150, 300, 190, 351};
         },
         {130, 310}, {150, 320},
         [](const MeasureItem& b, const MeasureItem& a) {
             EXPECT_EQ(a.center, (MeasurePoint{b.center.x + 20, b.center.y + 10}));
             EXPECT_DOUBLE_EQ(a.a, b.a);
             EXPECT_DOUBLE_EQ(a.b, b.b);
             EXPECT_DOUBLE_EQ(a.angle, b.angle);
             EXPECT_DOUBLE_EQ(a.area, b.area);
             EXPECT_EQ(a.bounds.left, b.bounds.left + 20);
             EXPECT_EQ(a.bounds.bottom, b.bounds.bottom + 10);
             EXPECT_EQ(a.labelRect, b.labelRect);
         }},
        {"polygon vertex inside its label moves the label",
         [](CImageMeasure& s) {
             const MeasurePoint v[] = {{400, 100}, {500, 100}, {500, 200}, {400, 200}};
             s.Add(ComputePolygon, v, 4);
             // Covers the third vertex at (500, 200), so the press there meets both, and the label
             // is tried first.
             s.items[0].labelRect = {495, 195, 540, 246};
         },
         {500, 200}, {510, 220},
         [](const MeasureItem& b, const MeasureItem& a) {
             for (int k = 0; k < 4; ++k)
                 EXPECT_EQ(a.vertices[k], b.vertices[k]) << k;
             MeasureRect moved = b.labelRect;
             moved.Offset(10, 20);
             EXPECT_EQ(a.labelRect, moved);
             // The repaint may resize the label but must leave its corner here, otherwise the
             // press might not fall inside it.
             EXPECT_EQ(b.labelRect.left, 495) << "placed where it was put";
             EXPECT_DOUBLE_EQ(a.area, b.area);
         }},
        {"polygon vertex outside its label moves that vertex",
         [](CImageMeasure& s) {
             const MeasurePoint v[] = {{400, 100}, {500, 100}, {500, 200}, {400, 200}};
             s.Add(ComputePolygon, v, 4);
         },
         {498, 103}, {508, 103},
         [](const MeasureItem& b, const MeasureItem& a) {
             // The vertex moves by (10, 0) from its own place, so it keeps y 100 although the
             // press was at y 103.
             EXPECT_EQ(a.vertices[1], (MeasurePoint{510, 100}));
             EXPECT_EQ(a.vertices[0], b.vertices[0]);
             // The shape becomes a trapezoid with sides of 110 and 100 and height 100: (110 + 100)
             // / 2 * 100 = 10500.
             EXPECT_DOUBLE_EQ(a.area, 10500.0);
         }},
        {"rectangle right-top corner",
         [](CImageMeasure& s) { s.Add(ComputeRect, {100, 100}, {200, 150}); },
         {200, 100}, {210, 90},
         [](const MeasureItem&, const MeasureItem& a) {
             // This corner takes its x from corner2 and its y from corner1, so the drag changes
             // one coordinate of each. The area becomes 110 * 60 = 6600.
             EXPECT_EQ(a.corner1, (MeasurePoint{100, 90}));
             EXPECT_EQ(a.corner2, (MeasurePoint{210, 150}));
             EXPECT_DOUBLE_EQ(a.area, 6600.0);
         }},
        {"perpendicular measured point",
         [](CImageMeasure& s) { s.Add(ComputePerpendicular, {100, 400}, {300, 400}, {200, 350}); },
         {200, 350}, {220, 330},
         [](const MeasureItem&, const MeasureItem& a) {
             EXPECT_EQ(a.pts[2], (MeasurePoint{220, 330}));
             // The foot is computed anew on the base at y 400, straight below the moved point,
             // which gives 400 - 330 = 70.
             EXPECT_EQ(a.pts[3], (MeasurePoint{220, 400}));
             EXPECT_DOUBLE_EQ(a.value, 70.0);
         }},
        {"press and release without moving changes nothing",
         [](CImageMeasure& s) { s.Add(ComputeLine, {100, 100}, {200, 100}); },
         {150, 100}, {150, 100},
         [](const MeasureItem& b, const MeasureItem& a) { EXPECT_EQ(a, b); }},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.what);
        Store().Clear();
        c.make(Store());
        ASSERT_EQ(Store().count, 1);
        view->Repaint();  // the overlay sizes the label to its text
        // A copy taken after the repaint, so that the new label size doesn't count as a change
        // made by the drag.
        const MeasureItem before = Store().items[0];
        // Equal points stand for a plain click. Drag would still send two move events, which is a
        // different case.
        if (c.from == c.to) {
            Press(c.from);
            Release(c.to);
        } else {
            Drag(c.from, c.to);
        }
        c.check(before, Store().items[0]);
        // The item stays selected after the release, while the drag state returns to rest.
        EXPECT_EQ(Edit(*view).selectedItem, 0);
        EXPECT_FALSE(Edit(*view).dragging);
        EXPECT_EQ(Edit(*view).dragHandle, -1);
    }
}

TEST_F(EditModeFixture, TheResultsPaneFollowsADrag)
{
    Store().Add(ComputeLine, {100, 100}, {200, 100});
    // Needed because the line was added behind the pane's back; after the drag the update has to
    // come from the view's signal.
    pane->Rebuild();
    ASSERT_EQ(Cell(0, 2), QStringLiteral("100.0"));
    Drag({200, 100}, {205, 100});
    EXPECT_EQ(Cell(0, 2), QStringLiteral("105.0"));
}

TEST_F(EditModeFixture, DuringADragOnlyThePictureMoves)
{
    Store().Add(ComputeLine, {100, 100}, {200, 100});
    Press({100, 100});
    Move({120, 130});
    EXPECT_TRUE(Edit(*view).dragging);
    EXPECT_EQ(Edit(*view).dragHandle, 1);
    EXPECT_EQ(Store().items[0].p1, (MeasurePoint{100, 100}));
    MeasureItem shown = Store().items[0];
    // Fills shown with a displaced copy and returns true only for the index being dragged. The
    // stored item is passed in and stays as it is.
    ASSERT_TRUE(Edit(*view).DisplacedItem(*view, Store().items[0], 0, shown));
    EXPECT_EQ(shown.p1, (MeasurePoint{120, 130}));
    EXPECT_FALSE(Edit(*view).DisplacedItem(*view, Store().items[0], 1, shown)) << "only the selected item";
    Release({120, 130});
    // The release must store exactly what was last drawn, label and derived values included.
    EXPECT_EQ(Store().items[0], shown);
}

TEST_F(EditModeFixture, TheDraggedItemIsDrawnDisplacedWithItsHandles)
{
    Store().Add(ComputeLine, {100, 100}, {200, 100});
    const auto red = [](const QImage& img, int x, int y) {
        // Accepts one row above or below, since a sloping line may be drawn a pixel off the
        // computed position.
        for (int dy = -1; dy <= 1; ++dy)
            if (img.pixelColor(x, y + dy) == QColor(255, 0, 0))
                return true;
        return false;
    };
    Press({200, 100});
    Move({200, 130});
    Move({200, 160});
    const QImage during = view->RenderOneToOne();
    EXPECT_EQ(Store().items[0].p2, (MeasurePoint{200, 100})) << "stored only on release";
    // From (100, 100) to (200, 160) the line falls 0.6 per pixel, so at x 190 it passes y 100 + 90
    // * 0.6 = 154.
    EXPECT_TRUE(red(during, 190, 154)) << "the segment to the cursor";
    EXPECT_FALSE(red(during, 190, 100)) << "not where it was";
    // The square reaches 10 pixels around the end at (200, 160), so its top edge is at y 150.
    // Around the old end it would be at y 90.
    EXPECT_TRUE(red(during, 200, 150)) << "the handle square at the cursor";
    EXPECT_FALSE(red(during, 200, 90)) << "no square where the end was";
    Release({200, 160});
    const QImage after = view->RenderOneToOne();
    EXPECT_TRUE(red(after, 190, 154));
    EXPECT_TRUE(red(after, 200, 150));
    EXPECT_EQ(Store().items[0].p2, (MeasurePoint{200, 160}));
}

TEST_F(EditModeFixture, PressOnEmptyImageDeselects)
{
    Store().Add(ComputeLine, {100, 100}, {200, 100});
    Press({150, 100});
    Release({150, 100});
    ASSERT_EQ(Edit(*view).selectedItem, 0);
    const auto redPixels = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixelColor(x, y) == QColor(255, 0, 0);
        return n;
    };
    EXPECT_GT(redPixels(view->RenderOneToOne()), 0) << "selected: drawn in red";
    const MeasureItem before = Store().items[0];
    // The press on empty image drops the selection at once, so the moves that follow have no item
    // to carry along.
    Drag({400, 400}, {450, 420});
    EXPECT_EQ(Edit(*view).selectedItem, -1);
    EXPECT_EQ(Store().items[0], before);
    EXPECT_EQ(redPixels(view->RenderOneToOne()), 0) << "nothing highlighted";
}

TEST_F(EditModeFixture, PressOutsideEditModeSelectsNothing)
{
    Store().Add(ComputeLine, {100, 100}, {200, 100});
    view->Dispatch(ID_MEASURE_EDIT);
    ASSERT_FALSE(Edit(*view).editMode);
    const MeasureItem before = Store().items[0];
    // Starts right on the line's end, where edit mode would take handle 2.
    Drag({200, 100}, {240, 100});
    EXPECT_EQ(Edit(*view).selectedItem, -1);
    EXPECT_EQ(Store().items[0], before);
}

TEST_F(EditModeFixture, HandCursorOnAHandleOfTheSelectedItem)
{
    Store().Add(ComputeLine, {100, 100}, {200, 100});
    // Only 5 pixels from the line's end in each direction, so the missing selection is the one
    // reason for no hand.
    Move({205, 95});
    EXPECT_FALSE(Edit(*view).nearHandle) << "no item selected yet";
    Press({150, 100});
    Release({150, 100});
    Move({205, 95});
    EXPECT_TRUE(Edit(*view).nearHandle);
    EXPECT_EQ(Port()->cursor().shape(), Qt::PointingHandCursor);
    Move({150, 140});
    EXPECT_FALSE(Edit(*view).nearHandle);
    EXPECT_NE(Port()->cursor().shape(), Qt::PointingHandCursor);

    // Brings the hand back first, so that the command alone, with no further mouse move, has to
    // restore the cursor.
    Move({205, 95});
    ASSERT_EQ(Port()->cursor().shape(), Qt::PointingHandCursor);
    view->Dispatch(ID_MEASURE_EDIT);
    EXPECT_NE(Port()->cursor().shape(), Qt::PointingHandCursor) << "no hand left behind by edit mode";
}

TEST_F(EditModeFixture, ContextMenuDeletesTheItemUnderTheCursorAndSelectedRows)
{
    for (int i = 0; i < 8; ++i)
        Store().Add(ComputeLine, {20, 20 + 40 * i}, {300, 20 + 40 * i});
    pane->Rebuild();
    std::vector<std::vector<PopupEntry>> shown;
    int answer = ID_MEASURE_DELETE;
    // Stands in for the user: it records what the menu offers and returns the chosen command. The
    // answer is captured by reference, so the steps below can change it between presses.
    CScopedPopupHook hook([&](const std::vector<PopupEntry>& entries, QPoint) {
        shown.push_back(entries);
        return answer;
    });

    // Empty image: the menu opens, nothing is deleted.
    QTest::mousePress(Port(), Qt::RightButton, {}, QPoint(500, 460));
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(shown[0].size(), 1u);
    EXPECT_EQ(shown[0][0].id, ID_MEASURE_DELETE);
    EXPECT_EQ(shown[0][0].text, QString::fromUtf8("削除"));
    EXPECT_EQ(Store().count, 8);

    // Dismissed menu: nothing either.
    answer = 0;
    QTest::mousePress(Port(), Qt::RightButton, {}, QPoint(150, 100));
    EXPECT_EQ(Store().count, 8);
    // The press at y 100 hits index (100 - 20) / 40 = 2, and the index outlives a dismissed menu.
    EXPECT_EQ(Edit(*view).contextItem, 2);

    // Item 3 under the cursor with rows 2, 5 and 7 selected: 3, 5 and 7 go.
    answer = ID_MEASURE_DELETE;
    Press({150, 100});
    Release({150, 100});
    SelectRows({1, 4, 6});
    QTest::mousePress(Port(), Qt::RightButton, {}, QPoint(150, 100));
    EXPECT_EQ(Store().count, 5);
    // Indexes 2, 4 and 6 are gone, at y 100, 180 and 260. Row index 1 was selected as well, but it
    // comes before the item under the cursor and stays, so y 60 is still here.
    const int remaining[] = {20, 60, 140, 220, 300};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Store().items[i].p1.y, remaining[i]) << i;
    // After a deletion the old indexes would point at other items, so both are reset.
    EXPECT_EQ(Edit(*view).contextItem, -1);
    EXPECT_EQ(Edit(*view).selectedItem, -1);
    EXPECT_EQ(pane->List()->rowCount(), 5);
}

TEST_F(EditModeFixture, ContextMenuOnlyInEditMode)
{
    Store().Add(ComputeLine, {100, 100}, {200, 100});
    view->Dispatch(ID_MEASURE_EDIT);
    int menus = 0;
    // Counts each menu and would answer with the delete command, so a menu opened by mistake would
    // also show in the store's count.
    CScopedPopupHook hook([&](const std::vector<PopupEntry>&, QPoint) { return ++menus, ID_MEASURE_DELETE; });
    QTest::mousePress(Port(), Qt::RightButton, {}, QPoint(150, 100));
    EXPECT_EQ(menus, 0);
    EXPECT_EQ(Store().count, 1);
}

TEST_F(EditModeFixture, DoubleClickRestylesOnlyThatItem)
{
    // The application's settings differ from the store's defaults in both colour and width. The
    // values the dialog opens with therefore show that they come from the item.
    app->systemProperty.MeasureColor = 0x00FFFF00;
    app->systemProperty.MeasureLinewidth = 1;
    Store().defaultColor = 0x0000FF00;
    Store().defaultLineWidth = 2;
    Store().Add(ComputeLine, {100, 100}, {200, 100});
    Store().Add(ComputeLine, {100, 200}, {200, 200});
    CScopedPrompter prompter;
    // The answer to the colour choice that the click on the dialog's button starts.
    prompter->colours.enqueue(RED);
    int opened = 0;
    CScopedModalHook modal([&](QDialog& d) {
        ++opened;
        // A cast to a reference throws if some other dialog is opened, so the test can't go on
        // with the wrong one.
        auto& dlg = dynamic_cast<CShowPropertyDlg&>(d);
        EXPECT_EQ(dlg.color, 0x0000FF00u);
        EXPECT_EQ(dlg.width, 2);
        // Shown explicitly because a child widget reports itself visible only when its window is
        // shown.
        dlg.show();
        EXPECT_TRUE(dlg.widthEdit()->isVisible());
        QTest::mouseClick(dlg.colorButton(), Qt::LeftButton);
        dlg.widthEdit()->setText(QStringLiteral("5"));
        dlg.accept();
        return dlg.result();
    });
    // Hits the line at y 200, the second item; the first one must keep its style.
    DoubleClick({150, 200});
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(Store().items[1].color, RED);
    EXPECT_EQ(Store().items[1].lineWidth, 5);
    EXPECT_EQ(Store().items[0].color, 0x0000FF00u);
    EXPECT_EQ(Store().items[0].lineWidth, 2);
    // The display settings for new items are untouched.
    EXPECT_EQ(app->systemProperty.MeasureColor, 0x00FFFF00u);
    EXPECT_EQ(app->systemProperty.MeasureLinewidth, 1);

    DoubleClick({500, 450});
    EXPECT_EQ(opened, 1) << "no dialog over empty image";
}

TEST_F(EditModeFixture, CancelledStyleDialogChangesNothing)
{
    Store().Add(ComputeLine, {100, 100}, {200, 100});
    // Painting sizes the label, so it has to happen before the copy is taken for the comparison of
    // the whole item to hold.
    view->Repaint();
    const MeasureItem before = Store().items[0];
    CScopedModalHook modal([](QDialog& d) {
        d.reject();
        return d.result();
    });
    DoubleClick({150, 100});
    EXPECT_EQ(Store().items[0], before);
}

TEST_F(EditModeFixture, TheDeleteKeyDeletesTheSelectedItemAsTheContextMenuDoes)
{
    // Key events follow the focus, and a widget gets that only in an active window.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (int i = 0; i < 5; ++i)
        Store().Add(ComputeLine, {20, 20 + 40 * i}, {300, 20 + 40 * i});
    pane->Rebuild();
    // Each line has its own y, so the list of y values tells which items are left and in what
    // order.
    auto ys = [&] {
        std::vector<int> out;
        for (int i = 0; i < Store().count; ++i)
            out.push_back(Store().items[i].p1.y);
        return out;
    };

    // Nothing picked: the key deletes nothing.
    Press({500, 460});
    Release({500, 460});
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(Store().count, 5);

    // Item 2 picked on the image, rows 4 and 1 selected in the results: 2 and 4 go.
    Press({150, 60});
    Release({150, 60});
    ASSERT_EQ(Edit(*view).selectedItem, 1);
    SelectRows({0, 3});
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Delete);
    // The picked item at y 60 goes, and so does row index 3 at y 140. Row index 0 is selected too
    // but comes before the picked item, so y 20 stays, as with the context menu.
    EXPECT_EQ(ys(), (std::vector<int>{20, 100, 180}));
    EXPECT_EQ(Edit(*view).selectedItem, -1);
    EXPECT_EQ(pane->List()->rowCount(), 3);
}

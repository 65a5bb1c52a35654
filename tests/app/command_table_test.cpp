// The menus, tool bar, keys, prompts and tool tips the user sees, checked
// against the program's documented command list written out here.
#include "FrameFixture.h"

#include "shell/CCommandTable.h"
#include "platform/CommandIds.h"
#include "shell/ui/CToolIcons.h"

#include <QImage>
#include <QKeySequence>
#include <QPainter>
#include <QSet>
#include <QStatusBar>
#include <QToolButton>
#include <algorithm>
#include <iterator>

namespace {
// One command as the user should see it. A command without a menu has an empty label too, since
// there is no entry to show it.
struct Expected {
    int id;
    const char* menu;  // shown pop-up titles without access keys, '/'-joined; "" for none
    const char* label;
    const char* status;
    // An empty tip means that the tip is not compared with this list, not that it has to be empty.
    const char* tip;
    const char* key;  // "" for none
};

// Written out by hand and not derived from the command table, so an accidental edit there shows up
// as a difference. Rows are found by id and the first match wins, so ids must stay unique; the
// order of rows does not matter. A label may carry a tab and a key text for the menu, as in
// "\tCtrl+z", while the key column holds the shortcut that is really set.
const Expected kExpected[] = {
    {32772, "カメラ", "ライブ映像(&L)", "ライブ映像を表示します", "ライブ映像", ""},
    {32775, "", "", "画像を取込ます", "画像取込", ""},
    {32776, "カメラ", "ライブ停止(&E)", "ライブ映像を停止します", "ライブ停止", ""},
    {32781, "カメラ", "カラー(&C)", "カラー画像を表示します", "カラー表示", ""},
    {32782, "カメラ", "グレイ(&G)", "グレイ表示に変換します", "グレイ画像", ""},
    {32783, "カメラ", "白黒(&B)", "画像を白黒画像に変換します", "白黒画像", ""},
    {32979, "カメラ/解像度", "VGA (640x480)", "VGA(640x480)", "VGA", ""},
    {32981, "カメラ/解像度", "SVGA (800x600)", "SVGA(800x600)", "SVGA", ""},
    {32982, "カメラ/解像度", "XGA (1024x768)", "XGA(1024x768)", "XGA", ""},
    {32983, "カメラ/解像度", "SXGA (1280x1024)", "SXGA(1280x1024)", "SXGA", ""},
    {32984, "カメラ/解像度", "UXGA (1600x1200)", "UXGA(1600x1200)", "UXGA", ""},
    {32985, "カメラ/解像度", "QXGA (2048x1536)", "QXGA(2048x1536)", "QXGA", ""},
    {32900, "カメラ", "設定(&S)", "カメラの設定を行います", "カメラ設定", ""},
    {32816, "ファイル", "開く(&O)", "画像ファイルを開きます", "開く", ""},
    {32817, "ファイル", "画像の保存(&S)", "画像を保存します", "画像保存", ""},
    {32926, "ファイル", "測定情報付き画像の保存(&D)", "測定情報付きの画像を保存します", "測定情報画像保存", ""},
    {32938, "ファイル", "動画取込(&R)", "録画を開始します", "動画記録開始", ""},
    {32939, "ファイル", "動画記録終了(&F)", "録画を終了します", "動画記録終了", ""},
    {32940, "ファイル", "動画設定(&V)", "動画保存の条件を設定します", "動画条件設定", ""},
    {32962, "画像", "元に戻す(&U)\tCtrl+z", "処理前の画像に戻します", "元に戻す", "Ctrl+Z"},
    {32963, "画像", "やり直し(&R)\tCtrl+y", "処理やり直し", "やり直し", "Ctrl+Y"},
    {32820, "画像", "記憶(&A)", "画像を記憶します", "画像記憶", ""},
    {32948, "画像", "履歴クリア(&C)", "画像履歴を全て消去します。", "画像履歴クリア", ""},
    {32792, "画像", "ぼかし(&B)", "画像をぼかします", "ぼかし", ""},
    {32798, "画像", "シャープ(&S)", "画像の鮮鋭化を行います", "シャープ", ""},
    {32799, "画像", "浮き彫り(&E)", "画像の輪郭部を浮き上がらせます", "浮き彫り", ""},
    {32800, "画像", "左右反転(&M)", "画像を左右反転します", "左右反転", ""},
    {32801, "画像", "色反転(&R)", "色を反転します", "色反転", ""},
    {32836, "画像", "拡大(&U)", "画像を拡大します", "拡大表示", ""},
    {32835, "画像", "縮小(&D)", "画像を縮小します", "縮小表示", ""},
    {32837, "画像", "Fit(&F)", "表示画像をウィンドウサイズに併せて表示します", "Fit表示", ""},
    {32950, "画像", "全画面表示(&L)\tCtrl+q", "全画面表示を行います", "全画面表示", "Ctrl+Q"},
    {32785, "ツール", "画像プロファイル(&A)", "濃淡プロファイル波形を表示します", "プロファイル表示", ""},
    {32787, "ツール", "画像中心線(&C)", "画像中央に十字線を表示します", "十字線表示", ""},
    {32789, "ツール", "距離計測(&D)", "２点間の距離を計測します", "距離計測", ""},
    {32968, "ツール", "スケール表示(&S)", "スケールを表示します", "スケール表示", ""},
    {32864, "ツール", "画像合成(&M)", "ピントの違う複数枚の画像を合成します", "画像合成", ""},
    {32866, "ツール", "画像連結(&J)", "画像を繋げて１枚の画像にします", "画像連結", ""},
    {32922, "ツール", "セル計測(&B)", "セル計測を行います", "セル計測", ""},
    {32911, "ツール/カウント", "開始(&S)", "カウント表示を行います", "カウント", ""},
    {32993, "ツール/カウント", "リセット(&R)", "カウント表示を初期化します", "カウントリセット", ""},
    {32995, "ツール/カウント", "表示色(&C)", "カウント表示色を設定します", "カウント色設定", ""},
    {32949, "", "", "電卓を表示します", "電卓", ""},
    {32898, "測定", "測定表示(&M)", "各測定マークの表示/非表示を切り替えます", "測定表示／非表示", ""},
    {32842, "測定", "長さ(&L)", "直線の長さを測定します", "長さ測定", ""},
    {32844, "測定", "角度(&A)", "2直線の角度を測定します", "角度測定", ""},
    {32846, "測定", "間隔(&P)", "平行線の角度を測定します", "間隔測定", ""},
    {32896, "測定", "四角形(&R)", "四角形の幅、高さ、周囲長、面積を測定します", "四角形領域測定", ""},
    {32849, "測定", "円 中心指定(&C)", "円の半径、円周長、面積を測定します", "円領域測定(中心指定)", ""},
    {32850, "測定", "円 2点指定(&D)", "円の半径、円周長、面積を測定します", "円領域測定(2点指定)", ""},
    {32971, "測定", "円 3点指定(&H)", "円の半径、円周長、面積を測定します", "円領域測定(3点指定)", ""},
    {32867, "測定", "楕円(&E)", "楕円の高さ、幅、円周、面積を測定します", "楕円領域測定", ""},
    {32868, "測定", "多角形(&O)", "多角形の周囲長、面積を測定します", "多角形領域測定", ""},
    {32987, "測定", "垂直線(&V)", "基準線から垂直の長さを測定します", "垂直な距離測定", ""},
    {32904, "測定", "測定番号 / 測定結果(&I)", "画面上に表示する内容を切り替えます", "表示切り替え", ""},
    {32895, "測定/表示設定", "色、線幅(&I)", "測定ツールの表示色を変更します", "測定表示色変更", ""},
    {32914, "測定/表示設定", "フォント(&F)", "測定ツールのフォントを変更します", "フォント変更", ""},
    {32958, "測定/表示設定", "数値設定(&N)", "測定結果の数値表示を変更します", "表示数値設定", ""},
    {32916, "測定", "測定編集モード(&T)", "測定ツールの位置を調整します", "位置編集モード", ""},
    {32852, "", "", "測定アイテムを削除します", "アイテム削除", ""},
    {32942, "測定", "Excel出力(&X)", "測定データをExcelに出力します", "Excel出力", ""},
    {32941, "測定", "ファイル出力(&U)", "測定データをCSVファイルに出力します", "測定データ出力", ""},
    {32902, "表示", "スケール一覧(&C)", "", "", ""},
    {57600, "", "", "新規にファイルを作成", "新規ファイル", "Ctrl+N"},
    {57601, "", "", "既存のファイルを開く", "開く", "Ctrl+O"},
    {57665, "ファイル", "アプリケーションの終了(&X)", "アプリケーションを終了し、ファイルの保存を指示", "終了", ""},
    {57664, "ヘルプ", "バージョン情報 (&A)...", "プログラム情報、バージョン、著作権を表示します。", "バージョン情報", ""},
    {59393, "表示", "ステータス バー(&S)", "ステータス バーの表示/非表示", "ステータス バーの表示切り替え", ""},
    {57680, "", "", "次のウィンドウに切り替える", "次のペイン", "F6"},
    {57681, "", "", "前のウィンドウに切り替える", "前のペイン", "Shift+F6"},
};

// Looks at direct entries only, not at submenus, so an action in the wrong level counts as
// missing. A null menu gives false, which turns a path that Popup can't find into a failed check.
bool MenuContains(const QMenu* menu, const QAction* action) { return menu && menu->actions().contains(action); }

// Searches depth first through all submenus, in contrast to MenuContains, because a command
// without a menu entry must not turn up at any level.
bool AnyMenuContains(const QList<QAction*>& level, const QAction* action)
{
    for (QAction* a : level) {
        if (a == action)
            return true;
        if (a->menu() && AnyMenuContains(a->menu()->actions(), action))
            return true;
    }
    return false;
}

// Draws at the tool bar's icon size into a fixed pixel format, so two results can be compared
// pixel by pixel with ==.
QImage Rendered(const QIcon& icon)
{
    QImage img(16, 16, QImage::Format_ARGB32);
    // A new QImage has undefined contents. Without the fill, leftover bytes would count as opaque
    // pixels and make equal icons look different.
    img.fill(Qt::transparent);
    QPainter p(&img);
    icon.paint(&p, QRect(0, 0, 16, 16));
    return img;
}
}  // namespace

// Walks the program's own table, so a command added to it is checked as well;
// where the documented list has the command, the user sees exactly that.
TEST_F(FrameTest, EveryCommandHasItsMenuEntryLabelPromptTipAndKey)
{
    // The walk below starts from the program's table and would never notice a documented command
    // that is absent from it, so that direction is checked first.
    for (const Expected& e : kExpected)
        EXPECT_NE(FindCommand(e.id), nullptr) << e.id << " is documented but not in the table";
    for (const CommandEntry& entry : CommandTable()) {
        SCOPED_TRACE(entry.id);
        QAction* a = frame->CommandAction(entry.id);
        // Everything below uses the action, so a missing one ends the test here, whereas the other
        // checks let it go on to the next command.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->statusTip(), PromptStatusText(entry));
        // QAction falls back to its text when no tool tip is set, so an empty tip in the table
        // can't be compared with toolTip().
        if (!PromptToolTip(entry).isEmpty()) {
            EXPECT_EQ(a->toolTip(), PromptToolTip(entry));
        }
        // An entry may name several keys, which listFromString splits into a list. A null keys
        // field becomes an empty list, so the action must then have no shortcut at all.
        const QList<QKeySequence> keys =
            entry.keys ? QKeySequence::listFromString(QString::fromLatin1(entry.keys)) : QList<QKeySequence>();
        EXPECT_EQ(a->shortcuts(), keys);
        if (entry.menu) {
            EXPECT_EQ(a->text(), QString::fromUtf8(entry.label));
            // The path is cut at the slashes: "カメラ/解像度" becomes {"カメラ", "解像度"}, and Popup goes
            // down one level for each part.
            EXPECT_TRUE(MenuContains(Popup(QString::fromUtf8(entry.menu).split(QLatin1Char('/'))), a)) << entry.menu;
        } else {
            EXPECT_FALSE(AnyMenuContains(frame->menuBar()->actions(), a)) << "has no menu entry";
        }

        const auto documented = std::find_if(std::begin(kExpected), std::end(kExpected),
                                             [&entry](const Expected& e) { return e.id == entry.id; });
        // A command may be in the table without being documented; it then gets only the checks
        // against its own entry above.
        if (documented == std::end(kExpected))
            continue;
        const Expected& e = *documented;
        EXPECT_EQ(a->statusTip(), QString::fromUtf8(e.status));
        // Command 32902, for example, has neither status nor tip: its status text must be empty,
        // but its tip is left unchecked.
        if (*e.tip) {
            EXPECT_EQ(a->toolTip(), QString::fromUtf8(e.tip));
        }
        // shortcut() gives the first key of the list. An empty string makes an empty sequence,
        // which equals that of an action without keys.
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromUtf8(e.key)));
        if (*e.menu) {
            // The raw text is compared, including the access key mark and the part after the tab.
            EXPECT_EQ(a->text(), QString::fromUtf8(e.label));
            QMenu* menu = Popup(QString::fromUtf8(e.menu).split(QLatin1Char('/')));
            EXPECT_TRUE(MenuContains(menu, a)) << e.menu;
        } else {
            EXPECT_FALSE(AnyMenuContains(frame->menuBar()->actions(), a)) << "has no menu entry";
        }
    }
}

TEST_F(FrameTest, MenuBarHasItsPopupsAndTheBarsAndPanesList)
{
    QStringList titles;
    for (QAction* a : frame->menuBar()->actions())
        titles << PlainTitle(a->text());
    // Order counts as well as content. PlainTitle has removed the trailing access key, such as
    // "(&F)", from each title.
    EXPECT_EQ(titles, QStringList({"ファイル", "カメラ", "画像", "ツール", "測定", "表示", "ヘルプ"}));

    QMenu* bars = Popup({"表示", "ツール バーとドッキング ウィンドウ"});
    ASSERT_NE(bars, nullptr);
    QStringList names;
    for (QAction* a : bars->actions())
        names << a->text();
    // The list must match in full, so an extra pane fails, and so does a separator, because its
    // action would add an empty name.
    EXPECT_EQ(names, QStringList({"標準", "出力", "画像履歴"}));
}

TEST_F(FrameTest, CommandsWithoutMenuEntryAndButtonStayOffBoth)
{
    // Taken once, since nothing in the loop changes the tool bar.
    const QList<QAction*> buttons = frame->StandardToolBar()->actions();
    for (int id : {ID_CAMERA_CAPTURE, ID_TOOL_CALCULATOR, ID_MEASURE_EXPORT_WORD, ID_IMAGE_EDGE, ID_MEASURE_DELETE}) {
        SCOPED_TRACE(id);
        QAction* a = frame->CommandAction(id);
        // The action has to exist all the same: being absent from menus and buttons must not mean
        // that the frame doesn't know the command.
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(AnyMenuContains(frame->menuBar()->actions(), a));
        EXPECT_FALSE(buttons.contains(a));
    }
}

// The whole sequence is compared at once, so a moved button, a lost separator or an additional one
// all fail. The list starts with 32772, 32776, 0: the live display's start and stop, then a gap.
TEST_F(FrameTest, ToolBarHasItsButtonsInOrderWithSeparators)
{
    // 0 marks a separator.
    const QList<int> expected = {
        32772, 32776, 0, 32781, 32782, 32783, 0, 32785, 32789, 32787, 32968, 0, 32816, 32817, 32926, 32820, 0,
        32962, 32963, 0, 32792, 32798, 32799, 32800, 32801, 0, 32922, 0, 32836, 32835, 32837, 0, 32898, 32904,
        32842, 32844, 32846, 32987, 32896, 32849, 32850, 32971, 32867, 32868, 32916, 0, 32942};
    QToolBar* bar = frame->StandardToolBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->windowTitle(), QString::fromUtf8("標準"));
    EXPECT_EQ(bar->iconSize(), QSize(16, 16));
    QList<int> actual;
    // Each button's action carries its command id as data. An action without data would also turn
    // into 0 and so stand out as a separator in the wrong place.
    for (QAction* a : bar->actions())
        actual << (a->isSeparator() ? 0 : a->data().toInt());
    EXPECT_EQ(actual, expected);
}

TEST_F(FrameTest, EveryToolBarButtonHasItsOwnIconAndTip)
{
    // Holds the icons drawn so far. Each new one is compared with all of them before it is added,
    // so every pair is compared once and no icon with itself.
    QList<QImage> seen;
    for (QAction* a : frame->StandardToolBar()->actions()) {
        if (a->isSeparator())
            continue;
        SCOPED_TRACE(a->data().toInt());
        ASSERT_FALSE(a->icon().isNull());
        const QImage img = Rendered(a->icon());
        // Counts the pixels that are at least partly visible, adding 1 for each true comparison.
        // Of the 256 pixels at least 17 must be, so a single full row of 16 is not enough.
        int opaque = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                opaque += qAlpha(img.pixel(x, y)) > 0;
        EXPECT_GT(opaque, 16) << "icon nearly empty";
        for (const QImage& other : seen)
            EXPECT_NE(img, other) << "two buttons look the same";
        seen << img;
        // widgetForAction gives the widget the bar made for this action. The cast yields nullptr
        // if that is not a tool button.
        auto* button = qobject_cast<QToolButton*>(frame->StandardToolBar()->widgetForAction(a));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        // The tip has to reach the button itself, as the user hovers over the button and not over
        // the action.
        EXPECT_EQ(button->toolTip(), a->toolTip());
    }
}

TEST_F(FrameTest, HoveringShowsTheStatusPartOfThePrompt)
{
    // Covers both ways to a prompt: a tool bar button, and the menu for commands that have no
    // button.
    struct Case {
        int id;
        bool fromToolBar;
        const char* text;
    };
    const Case cases[] = {
        {ID_CAMERA_LIVE, true, "ライブ映像を表示します"},
        {ID_MEASURE_EXPORT_EXCEL, true, "測定データをExcelに出力します"},
        {ID_APP_ABOUT, false, "プログラム情報、バージョン、著作権を表示します。"},
        {ID_RES_QXGA, false, "QXGA(2048x1536)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        QAction* a = frame->CommandAction(c.id);
        QWidget* where = c.fromToolBar ? frame->StandardToolBar()->widgetForAction(a)
                                       : static_cast<QWidget*>(frame->menuBar());
        ASSERT_NE(where, nullptr);
        // Only a button carries its action's status tip. The menu bar serves all commands, so it
        // has none to compare.
        if (c.fromToolBar) {
            EXPECT_EQ(where->statusTip(), QString::fromUtf8(c.text));
        }
        // Sends the status tip event that hovering would cause, without moving a mouse. The event
        // passes up from the widget to the main window, which puts the text in its status bar.
        a->showStatusText(where);
        // The texts of the cases all differ, so a message left over from the previous round can't
        // pass.
        EXPECT_EQ(frame->statusBar()->currentMessage(), QString::fromUtf8(c.text));
    }
}

TEST(CommandTable, IdsAreUniqueAndKnown)
{
    QSet<int> ids;
    for (const CommandEntry& e : CommandTable()) {
        // Tested before the insert, as the set would silently swallow a duplicate.
        EXPECT_FALSE(ids.contains(e.id)) << e.id;
        ids.insert(e.id);
        // Compares addresses, not contents: FindCommand must return the table's own element. With
        // a repeated id, the lookup could match only one of the two entries.
        EXPECT_EQ(FindCommand(e.id), &e);
    }
    // An unknown id must give nullptr, which the check for documented commands relies on.
    EXPECT_EQ(FindCommand(12345), nullptr);
}

/*
 * Holds the program's commands in one constant table and answers questions about it. Menu texts,
 * prompts, tool-bar positions and key strings all sit in the same row, so a command is added or
 * changed in one place. FindCommand goes from an ID to its row, and the prompt functions then
 * split that row's text for the status line and the tool tip. ToolbarLayout derives the button
 * order from the slot numbers, independently of the menu order the rows are kept in. Nothing here
 * changes after it is built, so the pointers and spans handed out stay valid for the whole run.
 */
#include "shell/CCommandTable.h"

#include <algorithm>
#include <map>

namespace {
// Kept in menu order: entries of one pop-up appear in the order given here.
constexpr CommandEntry kCommands[] = {
    // ファイル
    {ID_FILE_OPEN_IMAGE, "ファイル", "開く(&O)", "画像ファイルを開きます\n開く", 13, nullptr, false},
    {ID_FILE_SAVE_IMAGE, "ファイル", "画像の保存(&S)", "画像を保存します\n画像保存", 14, nullptr, false},
    {ID_FILE_SAVE_WITH_MEASURE, "ファイル", "測定情報付き画像の保存(&D)",
     "測定情報付きの画像を保存します\n測定情報画像保存", 15, nullptr, false},
    {ID_VIDEO_RECORD, "ファイル", "動画取込(&R)", "録画を開始します\n動画記録開始", 0, nullptr, true},
    {ID_VIDEO_STOP, "ファイル", "動画記録終了(&F)", "録画を終了します\n動画記録終了", 0, nullptr, false},
    {ID_VIDEO_SETTINGS, "ファイル", "動画設定(&V)", "動画保存の条件を設定します\n動画条件設定", 0, nullptr,
     false},
    {ID_APP_EXIT, "ファイル", "アプリケーションの終了(&X)",
     "アプリケーションを終了し、ファイルの保存を指示\n終了", 0, nullptr, true},

    // カメラ
    {ID_CAMERA_LIVE, "カメラ", "ライブ映像(&L)", "ライブ映像を表示します\nライブ映像", 1, nullptr, false},
    {ID_CAMERA_STOP, "カメラ", "ライブ停止(&E)", "ライブ映像を停止します\nライブ停止", 2, nullptr, false},
    {ID_CAMERA_COLOR, "カメラ", "カラー(&C)", "カラー画像を表示します\nカラー表示", 4, nullptr, true},
    {ID_CAMERA_GRAY, "カメラ", "グレイ(&G)", "グレイ表示に変換します\nグレイ画像", 5, nullptr, false},
    {ID_CAMERA_BINARY, "カメラ", "白黒(&B)", "画像を白黒画像に変換します\n白黒画像", 6, nullptr, false},
    {ID_RES_VGA, "カメラ/解像度", "VGA (640x480)", "VGA(640x480)\nVGA", 0, nullptr, false},
    {ID_RES_SVGA, "カメラ/解像度", "SVGA (800x600)", "SVGA(800x600)\nSVGA", 0, nullptr, false},
    {ID_RES_XGA, "カメラ/解像度", "XGA (1024x768)", "XGA(1024x768)\nXGA", 0, nullptr, false},
    {ID_RES_SXGA, "カメラ/解像度", "SXGA (1280x1024)", "SXGA(1280x1024)\nSXGA", 0, nullptr, false},
    {ID_RES_UXGA, "カメラ/解像度", "UXGA (1600x1200)", "UXGA(1600x1200)\nUXGA", 0, nullptr, false},
    {ID_RES_QXGA, "カメラ/解像度", "QXGA (2048x1536)", "QXGA(2048x1536)\nQXGA", 0, nullptr, false},
    {ID_CAMERA_SETTINGS, "カメラ", "設定(&S)", "カメラの設定を行います\nカメラ設定", 0, nullptr, true},
    {ID_CAMERA_CAPTURE, nullptr, nullptr, "画像を取込ます\n画像取込", 0, nullptr, false},

    // 画像
    {ID_IMAGE_UNDO, "画像", "元に戻す(&U)\tCtrl+z", "処理前の画像に戻します\n元に戻す", 18, "Ctrl+Z", false},
    {ID_IMAGE_REDO, "画像", "やり直し(&R)\tCtrl+y", "処理やり直し\nやり直し", 19, "Ctrl+Y", false},
    {ID_IMAGE_STORE, "画像", "記憶(&A)", "画像を記憶します\n画像記憶", 16, nullptr, true},
    {ID_IMAGE_HISTORY_CLEAR, "画像", "履歴クリア(&C)", "画像履歴を全て消去します。\n画像履歴クリア", 0,
     nullptr, false},
    {ID_IMAGE_BLUR, "画像", "ぼかし(&B)", "画像をぼかします\nぼかし", 21, nullptr, true},
    {ID_IMAGE_SHARPEN, "画像", "シャープ(&S)", "画像の鮮鋭化を行います\nシャープ", 22, nullptr, false},
    {ID_IMAGE_EMBOSS, "画像", "浮き彫り(&E)", "画像の輪郭部を浮き上がらせます\n浮き彫り", 23, nullptr, false},
    {ID_IMAGE_MIRROR, "画像", "左右反転(&M)", "画像を左右反転します\n左右反転", 24, nullptr, false},
    {ID_IMAGE_INVERT, "画像", "色反転(&R)", "色を反転します\n色反転", 25, nullptr, false},
    {ID_IMAGE_EDGE, nullptr, nullptr, nullptr, 0, nullptr, false},
    {ID_VIEW_ZOOM_IN, "画像", "拡大(&U)", "画像を拡大します\n拡大表示", 29, nullptr, true},
    {ID_VIEW_ZOOM_OUT, "画像", "縮小(&D)", "画像を縮小します\n縮小表示", 30, nullptr, false},
    {ID_VIEW_ZOOM_FIT, "画像", "Fit(&F)", "表示画像をウィンドウサイズに併せて表示します\nFit表示", 31, nullptr,
     false},
    {ID_VIEW_FULLSCREEN, "画像", "全画面表示(&L)\tCtrl+q", "全画面表示を行います\n全画面表示", 0, "Ctrl+Q",
     false},

    // ツール
    {ID_TOOL_PROFILE, "ツール", "画像プロファイル(&A)", "濃淡プロファイル波形を表示します\nプロファイル表示", 8,
     nullptr, false},
    {ID_TOOL_CROSSLINE, "ツール", "画像中心線(&C)", "画像中央に十字線を表示します\n十字線表示", 10, nullptr,
     false},
    {ID_TOOL_DISTANCE, "ツール", "距離計測(&D)", "２点間の距離を計測します\n距離計測", 9, nullptr, false},
    {ID_TOOL_SCALEBAR, "ツール", "スケール表示(&S)", "スケールを表示します\nスケール表示", 11, nullptr, false},
    {ID_TOOL_COMPOSE, "ツール", "画像合成(&M)", "ピントの違う複数枚の画像を合成します\n画像合成", 0, nullptr,
     true},
    {ID_TOOL_JOIN, "ツール", "画像連結(&J)", "画像を繋げて１枚の画像にします\n画像連結", 0, nullptr, false},
    {ID_TOOL_CELL, "ツール", "セル計測(&B)", "セル計測を行います\nセル計測", 27, nullptr, true},
    {ID_TOOL_COUNT, "ツール/カウント", "開始(&S)", "カウント表示を行います\nカウント", 0, nullptr, false},
    {ID_TOOL_COUNT_RESET, "ツール/カウント", "リセット(&R)", "カウント表示を初期化します\nカウントリセット", 0,
     nullptr, false},
    {ID_TOOL_COUNT_COLOR, "ツール/カウント", "表示色(&C)", "カウント表示色を設定します\nカウント色設定", 0,
     nullptr, false},
    {ID_TOOL_CALCULATOR, nullptr, nullptr, "電卓を表示します\n電卓", 0, nullptr, false},

    // 測定
    {ID_MEASURE_SHOW, "測定", "測定表示(&M)", "各測定マークの表示/非表示を切り替えます\n測定表示／非表示", 33,
     nullptr, false},
    {ID_MEASURE_LENGTH, "測定", "長さ(&L)", "直線の長さを測定します\n長さ測定", 35, nullptr, true},
    {ID_MEASURE_ANGLE, "測定", "角度(&A)", "2直線の角度を測定します\n角度測定", 36, nullptr, false},
    {ID_MEASURE_INTERVAL, "測定", "間隔(&P)", "平行線の角度を測定します\n間隔測定", 37, nullptr, false},
    {ID_MEASURE_RECT, "測定", "四角形(&R)", "四角形の幅、高さ、周囲長、面積を測定します\n四角形領域測定", 39,
     nullptr, false},
    {ID_MEASURE_CIRCLE_CENTER, "測定", "円 中心指定(&C)",
     "円の半径、円周長、面積を測定します\n円領域測定(中心指定)", 40, nullptr, false},
    {ID_MEASURE_CIRCLE_2PT, "測定", "円 2点指定(&D)", "円の半径、円周長、面積を測定します\n円領域測定(2点指定)",
     41, nullptr, false},
    {ID_MEASURE_CIRCLE_3PT, "測定", "円 3点指定(&H)", "円の半径、円周長、面積を測定します\n円領域測定(3点指定)",
     42, nullptr, false},
    {ID_MEASURE_ELLIPSE, "測定", "楕円(&E)", "楕円の高さ、幅、円周、面積を測定します\n楕円領域測定", 43, nullptr,
     false},
    {ID_MEASURE_POLYGON, "測定", "多角形(&O)", "多角形の周囲長、面積を測定します\n多角形領域測定", 44, nullptr,
     false},
    {ID_MEASURE_PERPENDICULAR, "測定", "垂直線(&V)", "基準線から垂直の長さを測定します\n垂直な距離測定", 38,
     nullptr, false},
    {ID_MEASURE_LABEL_MODE, "測定", "測定番号 / 測定結果(&I)", "画面上に表示する内容を切り替えます\n表示切り替え",
     34, nullptr, true},
    {ID_MEASURE_STYLE, "測定/表示設定", "色、線幅(&I)", "測定ツールの表示色を変更します\n測定表示色変更", 0,
     nullptr, false},
    {ID_MEASURE_FONT, "測定/表示設定", "フォント(&F)", "測定ツールのフォントを変更します\nフォント変更", 0, nullptr,
     false},
    {ID_MEASURE_DECIMALS, "測定/表示設定", "数値設定(&N)", "測定結果の数値表示を変更します\n表示数値設定", 0,
     nullptr, false},
    {ID_MEASURE_SUMMARY, "測定/表示設定", "統計表示(&S)",
     "測定結果の下に個数、平均、標準偏差、最小、最大を表示します\n統計表示", 0, nullptr, false},
    {ID_MEASURE_EDIT, "測定", "測定編集モード(&T)", "測定ツールの位置を調整します\n位置編集モード", 45, nullptr,
     false},
    {ID_MEASURE_DELETE, nullptr, nullptr, "測定アイテムを削除します\nアイテム削除", 0, nullptr, false},
    {ID_MEASURE_EXPORT_EXCEL, "測定", "Excel出力(&X)", "測定データをExcelに出力します\nExcel出力", 47, nullptr,
     true},
    {ID_MEASURE_EXPORT_CSV, "測定", "ファイル出力(&U)", "測定データをCSVファイルに出力します\n測定データ出力", 0,
     nullptr, false},
    {ID_MEASURE_EXPORT_ROI, "測定", "ImageJ ROI出力(&J)",
     "測定データをImageJのROIセットに出力します\nImageJ ROI出力", 0, nullptr, false},
    {ID_MEASURE_IMPORT_ROI, "測定", "ImageJ ROI読込(&K)",
     "ImageJのROIセットを測定として読み込みます\nImageJ ROI読込", 0, nullptr, false},
    {ID_MEASURE_EXPORT_WORD, nullptr, nullptr, nullptr, 0, nullptr, false},

    // 表示 (the tool-bar and pane list is built by the frame before these)
    {ID_VIEW_STATUS_BAR, "表示", "ステータス バー(&S)",
     "ステータス バーの表示/非表示\nステータス バーの表示切り替え", 0, nullptr, false},
    {ID_VIEW_SCALE_LIST, "表示", "スケール一覧(&C)", nullptr, 0, nullptr, true},

    // ヘルプ
    {ID_APP_ABOUT, "ヘルプ", "バージョン情報 (&A)...",
     "プログラム情報、バージョン、著作権を表示します。\nバージョン情報", 0, nullptr, false},

    // Keys without a menu entry.
    {ID_FILE_NEW, nullptr, nullptr, "新規にファイルを作成\n新規ファイル", 0, "Ctrl+N", false},
    {ID_FILE_OPEN, nullptr, nullptr, "既存のファイルを開く\n開く", 0, "Ctrl+O", false},
    {ID_NEXT_PANE, nullptr, nullptr, "次のウィンドウに切り替える\n次のペイン", 0, "F6", false},
    {ID_PREV_PANE, nullptr, nullptr, "前のウィンドウに切り替える\n前のペイン", 0, "Shift+F6", false},
    // Keys whose commands nothing handles: they stay disabled and do nothing.
    {ID_EDIT_COPY, nullptr, nullptr, nullptr, 0, "Ctrl+C; Ctrl+Ins", false},
    {ID_EDIT_CUT, nullptr, nullptr, nullptr, 0, "Ctrl+X; Shift+Del", false},
    {ID_EDIT_PASTE, nullptr, nullptr, nullptr, 0, "Ctrl+V; Shift+Ins", false},
    {ID_EDIT_UNDO, nullptr, nullptr, nullptr, 0, "Alt+Backspace", false},
    {ID_FILE_SAVE, nullptr, nullptr, nullptr, 0, "Ctrl+S", false},
    {ID_FILE_PRINT, nullptr, nullptr, nullptr, 0, "Ctrl+P", false},
};

// The first string is the name that the menu paths in kCommands begin with, and the second is the
// same name with its mnemonic, as in ファイル and ファイル(&F). A nested path such as カメラ/解像度 begins with
// カメラ, and its inner part has no entry here. Renaming a pop-up means changing both tables, or the
// strings no longer match.
constexpr MenuPopup kPopups[] = {
    {"ファイル", "ファイル(&F)"}, {"カメラ", "カメラ(&C)"}, {"画像", "画像(&I)"}, {"ツール", "ツール(&T)"},
    {"測定", "測定(&M)"},         {"表示", "表示(&V)"},     {"ヘルプ", "ヘルプ(&H)"},
};

// Splits a prompt at its first line break: "画像を保存します\n画像保存" gives "画像を保存します" as the first part and
// "画像保存" as the second.
QString PromptPart(const CommandEntry& entry, bool second)
{
    // Some rows, such as ID_VIEW_SCALE_LIST and the editing keys, have no prompt; both of their
    // parts come out as empty strings.
    if (!entry.prompt)
        return {};
    // The table's literals are UTF-8 bytes, so they are decoded before searching, and the
    // positions below count QString characters, not bytes.
    const QString text = QString::fromUtf8(entry.prompt);
    const qsizetype nl = text.indexOf(QLatin1Char('\n'));
    // A prompt without a line break counts wholly as status text and yields no tool tip, so a new
    // row needs the break to get one.
    if (nl < 0)
        return second ? QString() : text;
    // The break itself belongs to neither part. Any further break would stay inside the second
    // one.
    return second ? text.mid(nl + 1) : text.left(nl);
}
}  // namespace

// A view of the static array, in menu order; the caller owns nothing and must not expect the rows
// to be sorted by ID or slot.
std::span<const CommandEntry> CommandTable() { return kCommands; }

std::span<const MenuPopup> MenuPopups() { return kPopups; }

// Looks the ID up in an index of pointers into kCommands. An ID without a row gives null, so
// callers have to check before using the result.
const CommandEntry* FindCommand(int id)
{
    // Built once, on the first call, and only read afterwards; initialisation of a local static is
    // also guarded when several threads arrive together.
    static const std::map<int, const CommandEntry*> byId = [] {
        std::map<int, const CommandEntry*> m;
        // The loop binds by reference because the index stores addresses: a copied row would leave
        // them dangling. emplace keeps the first row if an ID appears twice, so a later duplicate
        // would still show up in CommandTable but never be found here.
        for (const CommandEntry& e : kCommands)
            m.emplace(e.id, &e);
        return m;
    }();
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
}

QString PromptStatusText(const CommandEntry& entry) { return PromptPart(entry, false); }

QString PromptToolTip(const CommandEntry& entry) { return PromptPart(entry, true); }

// Returns the command IDs in button order, with 0 standing for a gap between groups. Slot numbers
// carry the grouping: an unused number between two used ones separates them. Since 0 is the gap
// mark, a command with a button cannot have the ID 0.
QList<int> ToolbarLayout()
{
    QList<const CommandEntry*> buttons;
    // Slot 0 means the command has no button, so such rows stay out of the layout.
    for (const CommandEntry& e : kCommands)
        if (e.toolbarSlot > 0)
            buttons.append(&e);
    // Menu order and button order differ: ID_TOOL_CROSSLINE with slot 10 stands before
    // ID_TOOL_DISTANCE with slot 9 in the table. Slots must be distinct, because std::sort leaves
    // the order of equal ones unspecified.
    std::sort(buttons.begin(), buttons.end(),
              [](const CommandEntry* a, const CommandEntry* b) { return a->toolbarSlot < b->toolbarSlot; });
    QList<int> layout;
    // Slots in the list start at 1, so 0 can mean that no button has been placed yet.
    int previous = 0;
    for (const CommandEntry* e : buttons) {
        // For slots 1, 2 and 4, the step to 2 adds nothing, while 4 is greater than 2 + 1 and puts
        // one 0 before that button. A wider hole still gives a single 0, and the test on previous
        // keeps the layout from starting with one if slot 1 is ever vacated.
        if (previous != 0 && e->toolbarSlot > previous + 1)
            layout.append(0);
        layout.append(e->id);
        previous = e->toolbarSlot;
    }
    return layout;
}

// True for the delete command alone; every other ID, including one without a row, gives false. Its
// row has no menu path, slot or key string, so the table by itself offers no way to trigger it.
bool IsFocusOnlyCommand(int id)
{
    return id == ID_MEASURE_DELETE;
}

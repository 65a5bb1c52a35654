#pragma once
// The image on screen over the whole primary screen, stretched, repainted ten
// times a second so live video plays in it. A left click or Escape closes it.
// It owns itself and is deleted once closed.
#include <QBasicTimer>
#include <QList>
#include <QWidget>

class CSharedImage;

class CFullScreenWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr int REFRESH_MS = 100;

    // Creates, shows and starts refreshing; image outlives the window.
    explicit CFullScreenWnd(CSharedImage& image);
    ~CFullScreenWnd() override;

    bool refreshing() const { return timer.isActive(); }
    int refreshInterval() const { return REFRESH_MS; }
    int paintCount() const { return paints; }

    // The windows open now (the frame closes them when the program ends).
    static QList<CFullScreenWnd*> OpenWindows();
    static void CloseAll();

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CSharedImage& image;
    QBasicTimer timer;
    int paints = 0;
};

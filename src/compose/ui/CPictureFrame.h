#pragma once
// The black-framed picture area of the compose and join dialogs. It shows a
// picture rendered beforehand by its dialog, so a repaint never touches the
// dialog's images.
#include <QImage>
#include <QWidget>

class CPictureFrame : public QWidget {
    Q_OBJECT
public:
    explicit CPictureFrame(QWidget* parent = nullptr);
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture;
};

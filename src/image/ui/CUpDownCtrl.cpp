/*
 * Steps the integer held in a line edit by one, from two arrow buttons or from the Up and Down
 * keys caught by an event filter on that field. The number lives only in the field's text: each
 * step reads it through Position, clamps it and writes it back, so whoever listens to the field's
 * text change sees the step.
 */
#include "image/ui/CUpDownCtrl.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

CUpDownCtrl::CUpDownCtrl(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    upButton = new QToolButton(this);
    downButton = new QToolButton(this);
    upButton->setArrowType(Qt::UpArrow);
    downButton->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {upButton, downButton}) {
        b->setAutoRepeat(true);
        // A click must not take the focus from the field, which would end its editing.
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(b);
    }
    connect(upButton, &QToolButton::clicked, this, [this] { Step(1); });
    connect(downButton, &QToolButton::clicked, this, [this] { Step(-1); });
}

void CUpDownCtrl::SetBuddy(QLineEdit* edit)
{
    if (buddy)
        buddy->removeEventFilter(this);
    buddy = edit;
    if (buddy)
        buddy->installEventFilter(this);
}

void CUpDownCtrl::SetRange(int low, int high)
{
    lower = std::min(low, high);
    upper = std::max(low, high);
}

int CUpDownCtrl::Position() const
{
    bool ok = false;
    const int value = buddy ? buddy->text().toInt(&ok) : lower;
    // No buddy, an empty field and unparsable text all end here.
    if (!ok)
        return lower;
    return std::clamp(value, lower, upper);
}

void CUpDownCtrl::Step(int delta)
{
    if (!buddy)
        return;
    // With range 0 to 255, a field showing 300 reads as 255, so a step down writes 254.
    const int next = std::clamp(Position() + delta, lower, upper);
    const QString text = QString::number(next);
    if (buddy->text() != text)
        buddy->setText(text);
}

bool CUpDownCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == buddy && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? 1 : -1);
            // Consumed, so the field does not handle the arrow key as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

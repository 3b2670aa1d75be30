/*
 * Keeps one application-wide flag for showing focus marks, and draws the mark itself. instance()
 * makes the tracker on demand as a child of the application object; its event filter raises the
 * flag at a focus-moving key, and shownChanged then repaints the controls registered through
 * follow().
 */
#include "controls/focusmarks.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace {

// The application object owns the tracker; the QPointer turns null when it is deleted, so no
// dangling address stays behind here.
QPointer<TFocusMarks> &theTracker()
{
    static QPointer<TFocusMarks> tracker;
    return tracker;
}

bool movesFocus(int key)
{
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

} // namespace

TFocusMarks::TFocusMarks(QObject *parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

TFocusMarks *TFocusMarks::instance()
{
    QPointer<TFocusMarks> &tracker = theTracker();
    if (!tracker && QCoreApplication::instance())
        tracker = new TFocusMarks(QCoreApplication::instance());
    return tracker;
}

bool TFocusMarks::shown()
{
    // Reads the pointer directly rather than through instance(), so a mere query does not create
    // the tracker.
    const TFocusMarks *tracker = theTracker();
    return tracker && tracker->m_shown;
}

void TFocusMarks::setShown(bool on)
{
    if (TFocusMarks *tracker = instance())
        tracker->setShownHere(on);
}

void TFocusMarks::setShownHere(bool on)
{
    if (on == m_shown)
        return;
    // Set before the signal goes out, so that a slot calling shown() gets the new state.
    m_shown = on;
    // Once shown, the marks stay: no need to look at every event of the application any more.
    if (on)
        qApp->removeEventFilter(this);
    else
        qApp->installEventFilter(this);
    emit shownChanged(on);
}

void TFocusMarks::follow(QWidget *control)
{
    if (TFocusMarks *tracker = instance())
        connect(tracker, &TFocusMarks::shownChanged, control, qOverload<>(&QWidget::update));
}

bool TFocusMarks::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && movesFocus(static_cast<QKeyEvent *>(event)->key()))
        setShownHere(true);
    // The key is not consumed here: it goes on to its receiver and can still move the focus.
    return QObject::eventFilter(watched, event);
}

void TFocusMarks::drawFocusRect(QPainter &painter, const QRect &r)
{
    if (r.isEmpty())
        return;
    painter.save();
    const QPaintEngine *engine = painter.paintEngine();
    if (engine && engine->hasFeature(QPaintEngine::RasterOpModes)) {
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(Qt::white);
    } else {
        painter.setPen(Qt::black);
    }
    // A checkerboard's pixels on the outline, each once: inverted twice, a corner would vanish.
    QList<QPoint> dots;
    const auto dot = [&](int x, int y) {
        // Counted from the top left corner of r, so the pattern moves with it: a rectangle 4 wide
        // and 3 high gets dots at offsets (0,0), (2,0), (0,2), (2,2) and (3,1).
        if ((x - r.left() + y - r.top()) % 2 == 0)
            dots.append(QPoint(x, y));
    };
    for (int x = r.left(); x <= r.right(); ++x) {
        dot(x, r.top());
        if (r.bottom() != r.top())
            dot(x, r.bottom());
    }
    for (int y = r.top() + 1; y < r.bottom(); ++y) {
        dot(r.left(), y);
        if (r.right() != r.left())
            dot(r.right(), y);
    }
    painter.drawPoints(dots.constData(), int(dots.size()));
    painter.restore();
}

#include "dialogs/msgbox.h"

#include "controls/tcolor.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

namespace {

constexpr int kButtonGap = 4;

} // namespace

TMsgBox::TMsgBox(QWidget *parent, const QFont &font)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, formColor());
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::ButtonText, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    setSizeGripEnabled(false);
}

QFont TMsgBox::dialogFont()
{
    // The design font by name: where it is missing, the application's font substitutes (see
    // controls/toolfonts.h) stand in for it, the same for every window of the tool. Drawn without
    // smoothing, as the bitmap font it stands for.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    font.setBold(true);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

QColor TMsgBox::formColor() const
{
    return resolvedColor(clBtnFace);
}

void TMsgBox::setClientSize(int width, int height)
{
    setFixedSize(width, height);
}

QList<TBitBtn *> TMsgBox::buttons() const
{
    return findChildren<TBitBtn *>(Qt::FindDirectChildrenOnly);
}

int TMsgBox::buttonRowWidth(int count, int buttonWidth)
{
    return count > 0 ? count * buttonWidth + kButtonGap * (count - 1) : 0;
}

void TMsgBox::placeButtonRow(int top, QSize size)
{
    const QList<TBitBtn *> row = buttons();
    int left = (width() - buttonRowWidth(int(row.size()), size.width())) / 2;
    for (TBitBtn *button : row) {
        button->setGeometry(left, top, size.width(), size.height());
        left += size.width() + kButtonGap;
    }
}

void TMsgBox::createIconBox(const QRect &geometry)
{
    pboxIcon = new QWidget(this);
    pboxIcon->setObjectName(QStringLiteral("pboxIcon"));
    pboxIcon->setGeometry(geometry);
    pboxIcon->installEventFilter(this);
}

QLabel *TMsgBox::createTextLabel(const QString &objectName, const QString &text,
                                 Qt::Alignment alignment)
{
    auto *label = new QLabel(text, this);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    return label;
}

bool TMsgBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pboxIcon && event->type() == QEvent::Paint) {
        pboxIconPaint();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TMsgBox::pboxIconPaint()
{
    const QImage bitmap = msgIconOn(FIconType, formColor().rgb());
    if (!bitmap.isNull()) {
        QPainter p(pboxIcon);
        p.drawImage(0, 0, bitmap);
    }
}

void TMsgBox::focusDefaultButton()
{
    // Every default button in turn takes the focus, so the last one keeps it; only that end
    // state is visible, so it is set once.
    TBitBtn *last = nullptr;
    for (TBitBtn *button : buttons())
        if (button->defaultFlag())
            last = button;
    if (last && focusWidget() != last)
        last->setFocus(Qt::OtherFocusReason);
}

void TMsgBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    focusDefaultButton();
}

void TMsgBox::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Coming back to the front (uncovered, switched to) puts the focus back on the default
    // button, wherever the user left it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        focusDefaultButton();
}

void TMsgBox::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const QList<TBitBtn *> all = buttons();
    auto press = [event](TBitBtn *button) {
        if (button && button->isEnabled())
            button->click();
        event->accept();
    };

    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::NoModifier) {
            // The focused button, or else the first default one.
            auto *target = qobject_cast<TBitBtn *>(focusWidget());
            for (qsizetype i = 0; !target && i < all.size(); ++i)
                if (all[i]->defaultFlag())
                    target = all[i];
            press(target);
            return;
        }
        break;
    case Qt::Key_Escape: {
        // Only a cancel button closes on Esc; without one the key does nothing.
        TBitBtn *target = nullptr;
        for (qsizetype i = 0; !target && i < all.size(); ++i)
            if (all[i]->cancelFlag())
                target = all[i];
        press(target);
        return;
    }
    default:
        break;
    }

    // A bare accelerator letter works as well as Alt+letter: buttons take no typed text.
    const QString typed = event->text();
    if (!(mods & (Qt::ControlModifier | Qt::MetaModifier)) && typed.size() == 1 &&
        typed[0].isLetterOrNumber()) {
        for (TBitBtn *button : all) {
            const QChar accel = button->accelerator();
            if (!accel.isNull() && accel.toUpper() == typed[0].toUpper()) {
                press(button);
                return;
            }
        }
    }
    QDialog::keyPressEvent(event);
}

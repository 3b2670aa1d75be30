#include "dialogs/msgbox.h"

#include "controls/tcolor.h"
#include "controls/toolfonts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <initializer_list>

namespace {

constexpr int kButtonGap = 4;

// The first of `candidates` that reads on `background`, or else black or white, whichever reads
// better.
QColor readableOn(const QColor &background, std::initializer_list<QColor> candidates)
{
    for (const QColor &c : candidates)
        if (contrastRatio(c, background) >= kReadableContrast)
            return c;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
}

// Gives `textRole` a colour that reads on `backgroundRole` where the desktop's does not; the
// disabled colours stay as the desktop has them.
void keepReadable(QPalette &pal, QPalette::ColorRole backgroundRole, QPalette::ColorRole textRole)
{
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor text = pal.color(group, textRole);
        const QColor readable = readableOn(pal.color(group, backgroundRole), {text});
        if (readable != text)
            pal.setColor(group, textRole, readable);
    }
}

} // namespace

TMsgBox::TMsgBox(QWidget *parent, const QFont &font)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setFont(font);
    setPalette(dialogPalette(palette()));
    setAutoFillBackground(true);
    setSizeGripEnabled(false);
}

QFont TMsgBox::dialogFont()
{
    // The design font, set as every window of the tool sets it (controls/toolfonts.h). Drawn
    // without smoothing, as the bitmap font it stands for.
    QFont font = layoutFont(QStringLiteral("MS Sans Serif"), 11, true);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

QColor TMsgBox::formColor() const
{
    return resolvedColor(clBtnFace);
}

QPalette TMsgBox::dialogPalette(const QPalette &base)
{
    QPalette pal = base;
    // TBitBtn paints its face in the resolved button face too, so one text colour serves the
    // dialog and its buttons.
    const QColor face = resolvedColor(clBtnFace);
    const QColor text = readableOn(face, {QColor(Qt::black), base.color(QPalette::ButtonText),
                                          base.color(QPalette::WindowText)});
    pal.setColor(QPalette::Window, face);
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::ButtonText, text);
    keepReadable(pal, QPalette::Base, QPalette::Text);
    keepReadable(pal, QPalette::Highlight, QPalette::HighlightedText);
    return pal;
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

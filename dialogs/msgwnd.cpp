#include "dialogs/msgwnd.h"

#include "controls/tcolor.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

namespace {

constexpr int kGlyphSpacing = 4;

struct KindTraits {
    int modalResult;
    bool isDefault;
    bool isCancel;
    const char *caption;
};

// Indexed by TBitBtnKind.
constexpr KindTraits kKinds[] = {
    {0, false, false, ""},        // bkCustom
    {1, true, false, "OK"},       // bkOK
    {2, false, true, "Cancel"},   // bkCancel
    {0, false, false, "&Help"},   // bkHelp
    {6, true, false, "&Yes"},     // bkYes
    {7, false, true, "&No"},      // bkNo
    {0, false, false, "&Close"},  // bkClose
    {3, false, false, "Abort"},   // bkAbort
    {4, false, false, "&Retry"},  // bkRetry
    {5, false, false, "&Ignore"}, // bkIgnore
    {8, false, false, "&All"},    // bkAll
};

const KindTraits &traits(TBitBtnKind kind)
{
    return kKinds[kind <= bkAll ? kind : bkCustom];
}

// Raised edge: light on the top and left, dark on the bottom and right.
void drawEdge(QPainter &p, const QRect &r, const QColor &topLeft, const QColor &bottomRight)
{
    p.setPen(topLeft);
    p.drawLine(r.left(), r.top(), r.right() - 1, r.top());
    p.drawLine(r.left(), r.top(), r.left(), r.bottom() - 1);
    p.setPen(bottomRight);
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
}

// The classic focus mark: every other pixel of the rectangle's outline.
void drawFocusMark(QPainter &p, const QRect &r)
{
    p.setPen(Qt::black);
    for (int x = r.left(); x <= r.right(); x += 2) {
        p.drawPoint(x, r.top());
        p.drawPoint(x, r.bottom());
    }
    for (int y = r.top(); y <= r.bottom(); y += 2) {
        p.drawPoint(r.left(), y);
        p.drawPoint(r.right(), y);
    }
}

} // namespace

TBitBtn::TBitBtn(QWidget *parent) : QPushButton(parent)
{
    // Enter and Esc are the dialog's business (it reads our flags), never Qt's default button.
    setAutoDefault(false);
    QPushButton::setDefault(false);
    setFocusPolicy(Qt::StrongFocus);
    resize(75, kHeight);
    connect(this, &QAbstractButton::clicked, this, &TBitBtn::handleClick);
}

void TBitBtn::setKind(TBitBtnKind kind)
{
    m_kind = kind;
    const KindTraits &t = traits(kind);
    m_modalResult = t.modalResult;
    m_cancel = t.isCancel;
    if (kind != bkCustom)
        setText(QString::fromUtf8(t.caption));
    m_glyph = bitBtnGlyph(kind);
    setDefaultFlag(t.isDefault);
}

void TBitBtn::setDefaultFlag(bool on)
{
    m_default = on;
    updateSiblings();
}

QChar TBitBtn::accelerator() const
{
    const QString caption = text();
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&')
            continue;
        if (caption[i + 1] != u'&')
            return caption[i + 1];
        ++i; // "&&" is a plain "&"
    }
    return {};
}

int TBitBtn::kindModalResult(TBitBtnKind kind)
{
    return traits(kind).modalResult;
}

bool TBitBtn::kindDefault(TBitBtnKind kind)
{
    return traits(kind).isDefault;
}

bool TBitBtn::kindCancel(TBitBtnKind kind)
{
    return traits(kind).isCancel;
}

QString TBitBtn::kindCaption(TBitBtnKind kind)
{
    return QString::fromUtf8(traits(kind).caption);
}

QSize TBitBtn::sizeHint() const
{
    return {75, kHeight};
}

void TBitBtn::handleClick()
{
    if (m_kind == bkClose) {
        // Like the close box: the dialog ends with 2.
        window()->close();
        return;
    }
    if (m_modalResult == 0)
        return;
    if (auto *dialog = qobject_cast<QDialog *>(window()))
        dialog->done(m_modalResult);
}

bool TBitBtn::showsDefaultFrame() const
{
    const QWidget *focus = window()->focusWidget();
    if (focus == this)
        return true;
    return m_default && !qobject_cast<const TBitBtn *>(focus);
}

void TBitBtn::updateSiblings()
{
    for (TBitBtn *button : window()->findChildren<TBitBtn *>())
        button->update();
}

void TBitBtn::focusInEvent(QFocusEvent *event)
{
    QPushButton::focusInEvent(event);
    updateSiblings();
}

void TBitBtn::focusOutEvent(QFocusEvent *event)
{
    QPushButton::focusOutEvent(event);
    updateSiblings();
}

void TBitBtn::paintEvent(QPaintEvent *)
{
    const QColor face = resolvedColor(clBtnFace);
    const QColor highlight = resolvedColor(clBtnHighlight);
    const QColor shadow = resolvedColor(clBtnShadow);

    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, face);

    if (showsDefaultFrame()) {
        p.setPen(Qt::black);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    const bool down = isDown();
    if (down) {
        p.setPen(shadow);
        p.drawRect(r.adjusted(0, 0, -1, -1));
    } else {
        drawEdge(p, r, highlight, Qt::black);
        drawEdge(p, r.adjusted(1, 1, -1, -1), face, shadow);
    }

    // Glyph and caption side by side, centred together; pressed, they move one pixel.
    const QFontMetrics fm(font());
    const int textWidth = fm.size(Qt::TextShowMnemonic, text()).width();
    const int glyphWidth = m_glyph.isNull() ? 0 : kGlyphImageSize;
    const int spacing = glyphWidth > 0 ? kGlyphSpacing : 0;
    const int shift = down ? 1 : 0;
    const int left = (width() - (glyphWidth + spacing + textWidth)) / 2 + shift;
    if (glyphWidth > 0) {
        const int glyphLeft = isEnabled() ? 0 : kGlyphImageSize;
        p.drawImage(QPoint(left, (height() - kGlyphImageSize) / 2 + shift), m_glyph,
                    QRect(glyphLeft, 0, kGlyphImageSize, kGlyphImageSize));
    }
    const QRect textRect(left + glyphWidth + spacing, shift, textWidth + 1, height());
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
    if (isEnabled()) {
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(textRect, flags, text());
    } else {
        p.setPen(highlight);
        p.drawText(textRect.translated(1, 1), flags, text());
        p.setPen(shadow);
        p.drawText(textRect, flags, text());
    }

    if (hasFocus())
        drawFocusMark(p, rect().adjusted(4, 4, -5, -5));
}

TMsgForm::TMsgForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("MsgForm"));
    setFont(dialogFont());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, formColor());
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::ButtonText, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    setSizeGripEnabled(false);

    labelMessage = new QLabel(QStringLiteral("labelMessage"), this);
    labelMessage->setObjectName(QStringLiteral("labelMessage"));
    labelMessage->setGeometry(96, 24, 193, 65);
    labelMessage->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    labelMessage->setWordWrap(true);
    labelMessage->setTextFormat(Qt::PlainText);

    pboxIcon = new QWidget(this);
    pboxIcon->setObjectName(QStringLiteral("pboxIcon"));
    pboxIcon->setGeometry(16, 26, 64, 64);
    pboxIcon->installEventFilter(this);

    // The dialog is parentless and unmoved, so QDialog centres it on the screen when shown.
    setClientSize(kDesignClientWidth, kDesignClientHeight);
}

QFont TMsgForm::dialogFont()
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

QColor TMsgForm::formColor() const
{
    return resolvedColor(clBtnFace);
}

void TMsgForm::setClientSize(int width, int height)
{
    setFixedSize(width, height);
}

QList<TBitBtn *> TMsgForm::buttons() const
{
    return findChildren<TBitBtn *>(Qt::FindDirectChildrenOnly);
}

void TMsgForm::reject()
{
    done(2);
}

bool TMsgForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pboxIcon && event->type() == QEvent::Paint) {
        pboxIconPaint();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TMsgForm::pboxIconPaint()
{
    const QImage bitmap = msgIconOn(FIconType, formColor().rgb());
    if (!bitmap.isNull()) {
        QPainter p(pboxIcon);
        p.drawImage(0, 0, bitmap);
    }
}

void TMsgForm::focusDefaultButton()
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

void TMsgForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    focusDefaultButton();
}

void TMsgForm::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Coming back to the front (uncovered, switched to) puts the focus back on the default
    // button, wherever the user left it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        focusDefaultButton();
}

void TMsgForm::keyPressEvent(QKeyEvent *event)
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

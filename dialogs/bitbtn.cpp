/*
 * Implements the dialogs' painted push button, from the table of what each kind sets to the
 * drawing of its edge, glyph and caption. Setting a kind copies one table row into the button's
 * fields; a click then either closes the window or ends the enclosing dialog with the stored modal
 * result. The default flag lives here rather than in Qt, and painting combines it with the
 * window's focus widget to decide which buttons get the black frame. Because that decision depends
 * on other buttons, changes of focus or of the default flag repaint every such button in the
 * window.
 */
#include "dialogs/bitbtn.h"

#include "controls/accessiblecontrols.h"
#include "controls/focusmarks.h"
#include "controls/tcolor.h"

#include <QDialog>
#include <QPainter>

namespace {

constexpr int kGlyphSpacing = 4;

struct KindTraits {
    // 0 means a click does not end the dialog by itself.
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
    // A kind past bkAll reads the bkCustom row instead of running off the end of the table.
    return kKinds[kind <= bkAll ? kind : bkCustom];
}

// Raised edge: light on the top and left, dark on the bottom and right.
void drawEdge(QPainter &p, const QRect &r, const QColor &topLeft, const QColor &bottomRight)
{
    p.setPen(topLeft);
    // The light lines stop a pixel short, leaving the top right and bottom left corners to the
    // dark colour.
    p.drawLine(r.left(), r.top(), r.right() - 1, r.top());
    p.drawLine(r.left(), r.top(), r.left(), r.bottom() - 1);
    p.setPen(bottomRight);
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
}

} // namespace

TBitBtn::TBitBtn(QWidget *parent) : QPushButton(parent)
{
    // Enter and Esc are the dialog's business (it reads our flags), never Qt's default button.
    setAutoDefault(false);
    QPushButton::setDefault(false);
    setFocusPolicy(Qt::StrongFocus);
    resize(75, kHeight);
    // Connected in the constructor, so it runs before slots that users of the button connect to
    // clicked later.
    connect(this, &QAbstractButton::clicked, this, &TBitBtn::handleClick);
    TFocusMarks::follow(this);
    installAccessibleControls();
}

// Overwrites the modal result and both flags, so individual setters must be called after it to
// have a lasting effect.
void TBitBtn::setKind(TBitBtnKind kind)
{
    m_kind = kind;
    const KindTraits &t = traits(kind);
    m_modalResult = t.modalResult;
    m_cancel = t.isCancel;
    // A custom button keeps the caption it already has.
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
    // Stopping before the last character keeps the look-ahead in range and ignores a trailing "&".
    // In "A && &B" the pair is skipped and the result is B.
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
    // Tested before the modal result, so a result set on a bkClose button is not used.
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
    // The window remembers its focus widget while inactive, so the frame stays put when the user
    // switches to another window.
    const QWidget *focus = window()->focusWidget();
    if (focus == this)
        return true;
    // With the focus in, say, a list, the cast gives null and each button flagged as default shows
    // the frame.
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
        // drawRect paints one pixel beyond the rectangle's width and height, hence the -1.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        // The edge moves inwards to make room for the frame.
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
    // Without a glyph, a caption 27 pixels wide on a 75 pixel button starts at (75 - 27) / 2 = 24,
    // or at 25 while pressed.
    const int left = (width() - (glyphWidth + spacing + textWidth)) / 2 + shift;
    if (glyphWidth > 0) {
        // The glyph image holds two pictures side by side, the enabled one on the left and the
        // disabled one on the right.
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
        // The light copy goes first so that the grey text lies on top of it.
        p.setPen(highlight);
        p.drawText(textRect.translated(1, 1), flags, text());
        p.setPen(shadow);
        p.drawText(textRect, flags, text());
    }

    // The dotted mark only once the keyboard is in use; the heavy frame shows the focus anyway.
    if (hasFocus() && TFocusMarks::shown())
        TFocusMarks::drawFocusRect(p, rect().adjusted(4, 4, -5, -5));
}

/*
 * Turns an exception or a message into a modal error box with one OK button. The exception
 * overload of ShowErrorReport picks what to show and passes it to the text overload, which
 * prepares title and message, builds a TErrorBox and runs it through ModalAnswerer. The
 * constructor measures both texts first, since the icon's level, the client size and the button's
 * place all follow from them.
 */
#include "dialogs/errorbox.h"

#include "serial/ecomport.h"
#include "texts/messages.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <algorithm>
#include <memory>

namespace {

constexpr int kMargin = 12;
constexpr int kTextGap = 14;
constexpr int kMaxTextWidth = 380;
constexpr int kMinClientWidth = 200;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr Qt::Alignment kTextAlignment = Qt::AlignLeft | Qt::AlignTop;

// The box writes in the dialog font's regular weight.
QFont plainDialogFont()
{
    QFont font = TMsgBox::dialogFont();
    font.setBold(false);
    return font;
}

// Narrow texts keep their own width, long ones wrap at kMaxTextWidth.
QSize textSize(const QLabel *label)
{
    // The height of 100000 leaves the wrapped text room to grow, so in practice only the width
    // limits it. A text measured 150 wide gets 151, while an unbreakable word wider than the limit
    // is still held to 380.
    const QRect bounds = label->fontMetrics().boundingRect(
        QRect(0, 0, kMaxTextWidth, 100000), Qt::TextWordWrap | Qt::AlignLeft, label->text());
    const int width = std::min(bounds.width() + 1, kMaxTextWidth);
    return {width, label->heightForWidth(width)};
}

} // namespace

QString ErrorReportTitle(const QString &executablePath)
{
    // Only the name's first full stop counts: "/opt/TOOL.V2.EXE" gives "Tool", and a name that
    // starts with one gives an empty title.
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString ErrorReportMessage(const QString &msg)
{
    // The empty test has to come first, because back() needs at least one character.
    if (!msg.isEmpty() && msg.back() > u'.')
        return msg + u'.';
    return msg;
}

TErrorBox::TErrorBox(const QString &title, const QString &message, const QString &hint)
    : TMsgBox(nullptr, plainDialogFont())
{
    setObjectName(QStringLiteral("ErrorBox"));
    setWindowTitle(title);
    FIconType = itStop;

    createIconBox(QRect(kMargin, kMargin, kMsgIconSize, kMsgIconSize));
    labelMessage = createTextLabel(QStringLiteral("labelMessage"), message, kTextAlignment);
    labelHint = createTextLabel(QStringLiteral("labelHint"), hint, kTextAlignment);
    // The label exists even without a hint, so labelHint is never null; it is only hidden.
    labelHint->setVisible(!hint.isEmpty());

    const int textLeft = kMargin + kMsgIconSize + kTextGap;
    const QSize messageSize = textSize(labelMessage);
    QSize blockSize = messageSize;
    // One line's spacing separates the two paragraphs.
    const int hintOffset = messageSize.height() + fontMetrics().lineSpacing();
    QSize hintSize;
    if (!hint.isEmpty()) {
        hintSize = textSize(labelHint);
        blockSize = {std::max(messageSize.width(), hintSize.width()),
                     hintOffset + hintSize.height()};
    }
    // A short text stands level with the middle of the icon.
    const int textTop = kMargin + std::max(0, (kMsgIconSize - blockSize.height()) / 2);
    labelMessage->setGeometry(textLeft, textTop, messageSize.width(), messageSize.height());
    labelHint->setGeometry(textLeft, textTop + hintOffset, hintSize.width(), hintSize.height());

    const int clientWidth = std::max({textLeft + blockSize.width() + kMargin + 4, kMinClientWidth,
                                      buttonRowWidth(1, kButtonWidth) + 2 * kMargin});
    // The button goes below whichever reaches lower, the icon or the text.
    const int buttonTop = std::max(kMargin + kMsgIconSize, textTop + blockSize.height()) + kTextGap;

    btnOK = new TBitBtn(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setText(QStringLiteral("OK"));
    btnOK->setModalResult(1);
    btnOK->setDefaultFlag(true);
    // One button only: Esc ends the box as well as OK and the close box do.
    btnOK->setCancelFlag(true);

    // The size must be set before the row is placed, as placeButtonRow centres by the current
    // width: at 200 the button starts at (200 - 75) / 2 = 62.
    setClientSize(clientWidth, buttonTop + kButtonHeight + kMargin);
    placeButtonRow(buttonTop, {kButtonWidth, kButtonHeight});
}

ErrorReportAnswerer setErrorReportAnswerer(ErrorReportAnswerer answerer)
{
    return ModalAnswerer<TErrorBox, void>::set(std::move(answerer));
}

void ShowErrorReport(const QString &message, const QString &hint)
{
    const auto box =
        std::make_unique<TErrorBox>(ErrorReportTitle(QCoreApplication::applicationFilePath()),
                                    ErrorReportMessage(message), hint);
    ModalAnswerer<TErrorBox, void>::run(*box);
}

void ShowErrorReport(const std::exception &error)
{
    // Tested before the general case, which would otherwise show "Operation aborted".
    if (dynamic_cast<const EAbort *>(&error))
        return;
    // An EComPort keeps message and hint apart; other exceptions have just what(), read as UTF-8
    // and shown without a hint.
    if (const auto *port = dynamic_cast<const EComPort *>(&error)) {
        ShowErrorReport(port->message(), texts::Messages::hint(port->hint()));
        return;
    }
    ShowErrorReport(QString::fromUtf8(error.what()));
}

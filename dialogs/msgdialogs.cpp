#include "dialogs/msgdialogs.h"

#include <QFontMetrics>
#include <QLabel>
#include <algorithm>
#include <memory>

namespace {

constexpr int kButtonMargin = 10;
// A message that does not fit the design's box (a cause under the fixed text) widens it up to
// this, then grows it downwards.
constexpr int kMaxMessageWidth = 400;

} // namespace

MsgFormAnswerer setMsgFormAnswerer(MsgFormAnswerer answerer)
{
    return ModalAnswerer<TMsgForm>::set(std::move(answerer));
}

int ShowMsgForm(const QString &Caption, const QString &Message, TMsgIconType Icon,
                const QList<TBitBtnKind> &Kinds, TBitBtnKind DefaultKind,
                const QStringList &Captions)
{
    // Owned here rather than by a window, so it is gone however the call ends.
    const auto form = std::make_unique<TMsgForm>();
    form->labelMessage->setText(Message);
    form->setWindowTitle(Caption);
    form->FIconType = Icon;

    // "&" counts as an ordinary character here: the width follows the caption as written.
    const QFontMetrics metrics(form->font());
    QRect label = form->labelMessage->geometry();
    const int rightMargin = TMsgForm::kDesignClientWidth - label.x() - label.width();
    const auto needed = [&metrics, &Message](int width) {
        return metrics
            .boundingRect(QRect(0, 0, width, 1 << 20),
                          Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, Message)
            .height();
    };
    if (needed(label.width()) > label.height()) {
        const int width = std::max(label.width(), kMaxMessageWidth);
        label.setSize({width, std::max(label.height(), needed(width))});
        form->labelMessage->setGeometry(label);
    }
    const int buttonTop = label.y() + label.height() + kButtonMargin;
    int buttonHeight = TBitBtn::kHeight;
    int buttonWidth = 0;
    for (qsizetype i = 0; i < Kinds.size(); ++i) {
        auto *button = new TBitBtn(form.get());
        button->setKind(Kinds[i]);
        button->setText(Captions.value(i));
        button->setDefaultFlag(false);
        buttonHeight = button->height();
        if (Kinds[i] == DefaultKind)
            button->setDefaultFlag(true);
        buttonWidth = std::max(buttonWidth, metrics.horizontalAdvance(button->text()) +
                                                glyphStripWidth(button->kind()));
    }

    const int rowWidth = TMsgBox::buttonRowWidth(int(Kinds.size()), buttonWidth);
    // The dialog widens for a long row but never shrinks; the message box keeps its size.
    const int clientWidth = std::max({int(TMsgForm::kDesignClientWidth), rowWidth + kButtonMargin,
                                      label.x() + label.width() + rightMargin});
    form->setClientSize(clientWidth, buttonTop + buttonHeight + kButtonMargin);
    form->placeButtonRow(buttonTop, {buttonWidth, buttonHeight});

    return ModalAnswerer<TMsgForm>::run(*form);
}

int ShowErrorMsg(const QString &Message)
{
    return ShowMsgForm(QStringLiteral("Hiba!"), Message, itStop, {bkOK}, bkOK,
                       {QStringLiteral("&Bezár")});
}

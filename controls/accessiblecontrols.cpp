#include "controls/accessiblecontrols.h"

#include "controls/colorprogressbar.h"

#include <QAccessibleWidget>
#include <QLabel>

#include <algorithm>

namespace {

class AccessibleProgressBar : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleProgressBar(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::ProgressBar)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return QString::number(bar()->percentDone()) + u'%';
        return QAccessibleWidget::text(type);
    }

    // The value as the bar shows it: a position outside the range reads as its nearer end.
    QVariant currentValue() const override { return bar()->shownPosition(); }
    void setCurrentValue(const QVariant &) override {} // only the upload moves it
    QVariant maximumValue() const override { return std::max(bar()->Min(), bar()->Max()); }
    QVariant minimumValue() const override { return bar()->Min(); }
    QVariant minimumStepSize() const override { return 0; }

private:
    const TColorProgressBar *bar() const { return static_cast<TColorProgressBar *>(widget()); }
};

// The message dialog and the error box: read out as an alert, the message as its description.
class AccessibleMessageBox : public QAccessibleWidget {
public:
    explicit AccessibleMessageBox(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::AlertMessage)
    {
    }

    QString text(QAccessible::Text type) const override
    {
        if (type != QAccessible::Description || !widget()->accessibleDescription().isEmpty())
            return QAccessibleWidget::text(type);
        // The message and, in the error box, the hint beneath it.
        QStringList paragraphs;
        for (const QLabel *label : widget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
            if (!label->isHidden() && !label->text().isEmpty())
                paragraphs.append(label->text());
        }
        return paragraphs.join(u'\n');
    }
};

QAccessibleInterface *controlsFactory(const QString &className, QObject *object)
{
    // Called with the name of each class of the object's, from its own down to QObject.
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("TColorProgressBar"))
        return new AccessibleProgressBar(widget);
    if (className == QLatin1String("TMsgBox"))
        return new AccessibleMessageBox(widget);
    if (className == QLatin1String("TfrmKorvan"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

// Before any widget exists, so that no interface is made (and kept) without the factory.
[[maybe_unused]] const bool kInstalledAtStart = (installAccessibleControls(), true);

} // namespace

void installAccessibleControls()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(controlsFactory);
}

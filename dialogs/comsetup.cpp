#include "dialogs/comsetup.h"

#include "controls/tcolor.h"
#include "dialogs/bitbtn.h"
#include "dialogs/msgbox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QItemDelegate>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Left of the first label and of the lists inside the group box, and their row pitch.
constexpr int kLabelLeft = 8;
constexpr int kComboLeft = 80;
constexpr int kComboWidth = 129;
constexpr int kComboHeight = 21;
constexpr int kRowPitch = 24;
constexpr int kFirstComboTop = 16;
constexpr int kFirstLabelTop = 24;

// The dropped-down port list: the gap between the name column and the details, and the widest
// it may grow before the details are cut.
constexpr int kDetailsGap = 12;
constexpr int kMaxPopupWidth = 480;

const QString kDetailsSeparator = QStringLiteral(" \u00b7 ");

PortDiscovery tableDiscovery(const PortCatalogue &names)
{
    // Looking for device files cannot fail here: a missing folder just has no ports.
    return {names.discover(), 0};
}

PortDiscoverer &discoverer()
{
    static PortDiscoverer current;
    return current;
}

// A reported name counts when it is "COM" (upper case, as the system spells it) and a number the
// port name rule keeps; a colon at its end is not part of the name.
QString listedPortName(const QString &reported)
{
    QString name = reported;
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    if (!name.startsWith(QLatin1String("COM")) || StrictPortNumber(name) == 0)
        return {};
    return name;
}

// The colour of an entry's details: the button shadow as designed, brought towards the text
// colour until it reads on the list's background.
QColor dimmedText(const QPalette &pal)
{
    const QColor base = pal.color(QPalette::Base);
    const QColor shadow = resolvedColor(clBtnShadow);
    const QColor text = pal.color(QPalette::Text);
    QColor dimmed = shadow;
    for (int step = 1; step <= 10 && contrastRatio(dimmed, base) < kReadableContrast; ++step) {
        const double t = step / 10.0;
        dimmed = QColor::fromRgbF(float(shadow.redF() + (text.redF() - shadow.redF()) * t),
                                  float(shadow.greenF() + (text.greenF() - shadow.greenF()) * t),
                                  float(shadow.blueF() + (text.blueF() - shadow.blueF()) * t));
    }
    return dimmed;
}

// Entries of one line, kItemHeight high. An entry with details shows them after the name column,
// dimmed unless selected: the port list's dropped-down form.
class ListItemDelegate : public QItemDelegate {
public:
    using QItemDelegate::QItemDelegate;

    void setNameColumn(int width) { m_nameColumn = width; }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QFontMetrics fm(option.font);
        int width = fm.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 4;
        const QString details = index.data(TComComboBox::kDetailsRole).toString();
        if (!details.isEmpty())
            width = m_nameColumn + fm.horizontalAdvance(details) + 4;
        return {width, TComComboBox::kItemHeight};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &pal = option.palette;
        painter->save();
        painter->fillRect(option.rect,
                          selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
        painter->setFont(option.font);
        const QColor text =
            selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
        const QRect r = option.rect.adjusted(2, 0, -2, 0);
        painter->setPen(text);
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        const QString details = index.data(TComComboBox::kDetailsRole).toString();
        if (!details.isEmpty()) {
            const QRect d = r.adjusted(m_nameColumn, 0, 0, 0);
            painter->setPen(selected ? text : dimmedText(pal));
            painter->drawText(
                d, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                QFontMetrics(option.font).elidedText(details, Qt::ElideMiddle, d.width()));
        }
        if (option.state & QStyle::State_HasFocus)
            drawFocus(painter, option, option.rect);
        painter->restore();
    }

private:
    int m_nameColumn = 0;
};

// A list as a screen reader hears it: named by its label (the buddy), its selected entry the
// value. On Linux Qt's own combo box interface gives the selected entry as the name too, leaving
// the label to a relation that not every reader follows.
class ComComboAccessible : public QAccessibleWidget {
public:
    explicit ComComboAccessible(QComboBox *combo) : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return combo()->currentText();
        return QAccessibleWidget::text(t);
    }

    // The dropped-down list, as Qt's own interface has it.
    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == combo()->view() ? 0 : -1;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString &actionName) override
    {
        if (actionName != showMenuAction() && actionName != pressAction())
            return;
        if (combo()->view()->isVisible())
            combo()->hidePopup();
        else
            combo()->showPopup();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QComboBox *combo() const { return static_cast<QComboBox *>(object()); }
};

QAccessibleInterface *comComboAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(TComComboBox::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new ComComboAccessible(static_cast<QComboBox *>(object));
    return nullptr;
}

QString settingText(const TComPort &port, TComProperty property)
{
    const ComPortSettings &s = port.settings();
    switch (property) {
    case cpPort:
        return s.Port;
    case cpBaudRate:
        return BaudRateToStr(s.BaudRate);
    case cpDataBits:
        return DataBitsToStr(s.DataBits);
    case cpStopBits:
        return StopBitsToStr(s.StopBits);
    case cpParity:
        return ParityToStr(s.Parity.Bits);
    case cpFlowControl:
        return FlowControlToStr(port.flowControlMode());
    case cpNone:
        break;
    }
    return {};
}

} // namespace

TComComboBox::TComComboBox(TComProperty property, QWidget *parent)
    : QComboBox(parent), m_property(property)
{
    static const bool accessible = [] {
        QAccessible::installFactory(comComboAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setEditable(false);
    setMaxVisibleItems(kVisibleItems);
    setItemDelegate(new ListItemDelegate(this));
}

bool TComComboBox::selectText(const QString &text)
{
    for (int i = 0; i < count(); ++i) {
        if (itemText(i).compare(text, Qt::CaseInsensitive) == 0) {
            setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

QString TComComboBox::pendingValue() const
{
    return currentIndex() < 0 ? QString() : currentText();
}

void TComComboBox::showPopup()
{
    // Wide enough for the longest entry with its details, within reason; the closed list keeps
    // its width and shows the name alone.
    const QFontMetrics fm(view()->font());
    int names = 0;
    int details = 0;
    for (int i = 0; i < count(); ++i) {
        names = std::max(names, fm.horizontalAdvance(itemText(i)));
        details = std::max(details, fm.horizontalAdvance(itemData(i, kDetailsRole).toString()));
    }
    const int nameColumn = names + kDetailsGap;
    static_cast<ListItemDelegate *>(itemDelegate())->setNameColumn(nameColumn);
    int width = 0;
    if (details > 0) {
        width = 4 + nameColumn + details + 2 * view()->frameWidth();
        if (count() > maxVisibleItems())
            width += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    }
    view()->setMinimumWidth(std::min(width, kMaxPopupWidth));
    QComboBox::showPopup();
}

TComSetupFrm::TComSetupFrm(TComPort &ComPort, const PortCatalogue &portNames,
                           const QList<PortInfo> &ports, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_port(ComPort), m_names(portNames), m_showsPaths(portNames.deviceTable() != nullptr)
{
    setObjectName(QStringLiteral("ComSetupFrm"));
    setWindowTitle(QStringLiteral("Setup"));
    QFont font = TMsgBox::dialogFont();
    font.setBold(false);
    setFont(font);
    // The message boxes' colours; the lists, their popups, the group box and the check box take
    // them from the dialog.
    setPalette(TMsgBox::dialogPalette(palette()));
    setAutoFillBackground(true);
    setSizeGripEnabled(false);
    // The classic drop-down lists the layout was drawn for: the list opens under the box with
    // eight entries, where other styles lay a menu over the box. A widget's style does not pass
    // to its children, so the group box and each list take it below.
    QStyle *classic = QStyleFactory::create(QStringLiteral("Windows"));
    if (classic)
        classic->setParent(this);

    GroupBox1 = new QGroupBox(QStringLiteral(" Settings "), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 217, 169);
    if (classic)
        GroupBox1->setStyle(classic);

    const QString captions[] = {QStringLiteral("Port"),      QStringLiteral("Baud rate"),
                                QStringLiteral("Data bits"), QStringLiteral("Stop bits"),
                                QStringLiteral("Parity"),    QStringLiteral("Flow control")};
    QLabel **labels[] = {&Label1, &Label2, &Label3, &Label4, &Label5, &Label6};
    TComComboBox **combos[] = {&Combo1, &Combo2, &Combo3, &Combo4, &Combo5, &Combo6};
    const TComProperty properties[] = {cpPort,     cpBaudRate, cpDataBits,
                                       cpStopBits, cpParity,   cpFlowControl};
    for (int i = 0; i < 6; ++i) {
        auto *label = new QLabel(captions[i], GroupBox1);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        label->move(kLabelLeft, kFirstLabelTop + i * kRowPitch);
        label->adjustSize();
        *labels[i] = label;

        auto *combo = new TComComboBox(properties[i], GroupBox1);
        combo->setObjectName(QStringLiteral("Combo%1").arg(i + 1));
        combo->setGeometry(kComboLeft, kFirstComboTop + i * kRowPitch, kComboWidth, kComboHeight);
        if (classic)
            combo->setStyle(classic);
        // A screen reader names the list by its label. The caption has no "&", so the buddy adds
        // no shortcut and no tab stop.
        label->setBuddy(combo);
        *combos[i] = combo;
    }

    lblPortDetails = new QLabel(this);
    lblPortDetails->setObjectName(QStringLiteral("lblPortDetails"));
    lblPortDetails->setTextFormat(Qt::PlainText);
    lblPortDetails->setGeometry(8, 180, 217, kDetailsLineHeight);
    lblPortDetails->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // Disabled unless the selected port's adapter has a by-id link to bind the name to. Only a
    // system whose COM names stand for device paths has bindings (and paths worth showing):
    // Windows numbers its ports itself, and there the box is not shown at all.
    chkBindAdapter = new QCheckBox(kBindCaption, this);
    chkBindAdapter->setObjectName(QStringLiteral("chkBindAdapter"));
    chkBindAdapter->setGeometry(8, 180 + kDetailsLineHeight + 1, 217, kBindLineHeight - 2);
    const int bindLineHeight = m_showsPaths ? kBindLineHeight : 0;
    chkBindAdapter->setVisible(m_showsPaths);

    const int buttonTop = 184 + kDetailsLineHeight + bindLineHeight;
    Button1 = new TBitBtn(this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setText(QStringLiteral("OK"));
    Button1->setModalResult(mrOK);
    Button1->setDefaultFlag(true);
    Button1->setGeometry(70, buttonTop, 75, 25);
    Button2 = new TBitBtn(this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setText(QStringLiteral("Cancel"));
    Button2->setModalResult(mrCancel);
    Button2->setGeometry(150, buttonTop, 75, 25);

    QWidget::setTabOrder(Combo1, Combo2);
    QWidget::setTabOrder(Combo2, Combo3);
    QWidget::setTabOrder(Combo3, Combo4);
    QWidget::setTabOrder(Combo4, Combo5);
    QWidget::setTabOrder(Combo5, Combo6);
    QWidget::setTabOrder(Combo6, chkBindAdapter);
    QWidget::setTabOrder(chkBindAdapter, Button1);
    QWidget::setTabOrder(Button1, Button2);

    // Filled in list order, then each list selects the port's current value.
    fillPortList(portNames, ports);
    Combo2->addItems(BaudRateTexts());
    Combo3->addItems(DataBitsTexts());
    Combo4->addItems(StopBitsTexts());
    disableUnavailableStopBits();
    Combo5->addItems(ParityTexts());
    Combo6->addItems(FlowControlTexts());
    for (TComComboBox **combo : combos)
        (*combo)->selectText(settingText(m_port, (*combo)->ComProperty()));
    showPortDetails();
    connect(Combo1, &QComboBox::currentIndexChanged, this, &TComSetupFrm::showPortDetails);

    const int height = kDesignClientHeight + kDetailsLineHeight + bindLineHeight;
    setFixedSize(kClientWidth, height);
    // Centred on the screen rather than over the window.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen)
        move(screen->availableGeometry().center() - QPoint(kClientWidth / 2, height / 2));
}

void TComSetupFrm::disableUnavailableStopBits()
{
    // Shown but not offered: a port set to such a value keeps it on show (and OK keeps it), yet a
    // user who leaves it cannot pick it again.
    auto *model = qobject_cast<QStandardItemModel *>(Combo4->model());
    if (!model)
        return;
    for (int i = 0; i < Combo4->count(); ++i) {
        if (StopBitsAvailable(StrToStopBits(Combo4->itemText(i))))
            continue;
        QStandardItem *item = model->item(i);
        item->setEnabled(false);
        item->setToolTip(kStopBitsUnavailableTip);
    }
}

void TComSetupFrm::fillPortList(const PortCatalogue &portNames, const QList<PortInfo> &ports)
{
    for (const PortInfo &port : ports) {
        const QString name = listedPortName(port.portName);
        if (name.isEmpty())
            continue;
        Combo1->addItem(name);
        Combo1->setItemData(Combo1->count() - 1, portDetails(port, m_showsPaths),
                            TComComboBox::kDetailsRole);
        if (!port.byIdLink.isEmpty())
            Combo1->setItemData(Combo1->count() - 1, port.byIdLink, TComComboBox::kByIdRole);
    }

    // A configured port that was not found (its adapter unplugged) stays on offer, marked, so that
    // OK keeps it rather than quietly moving to another one. It goes where its number puts it
    // among the others.
    const QString configured = m_port.Port();
    for (int i = 0; i < Combo1->count(); ++i)
        if (Combo1->itemText(i).compare(configured, Qt::CaseInsensitive) == 0)
            return;
    const int number = StrictPortNumber(configured);
    int at = 0;
    while (at < Combo1->count() && StrictPortNumber(Combo1->itemText(at)) < number)
        ++at;
    Combo1->insertItem(at, configured);
    const QString absent = QStringLiteral("not connected");
    Combo1->setItemData(
        at, m_showsPaths ? portNames.devicePath(configured) + kDetailsSeparator + absent : absent,
        TComComboBox::kDetailsRole);
    Combo1->setItemData(at, true, TComComboBox::kAbsentRole);
}

QString TComSetupFrm::portDetails(const PortInfo &port, bool withPath)
{
    QStringList parts;
    if (withPath)
        parts << port.devicePath;
    const QString adapter = !port.description.isEmpty() ? port.description : port.manufacturer;
    if (!adapter.isEmpty())
        parts << adapter;
    if (port.hasUsbIds)
        parts << port.usbIds();
    return parts.join(kDetailsSeparator);
}

void TComSetupFrm::showPortDetails()
{
    const QString details = Combo1->currentData(TComComboBox::kDetailsRole).toString();
    lblPortDetails->setText(lblPortDetails->fontMetrics().elidedText(details, Qt::ElideMiddle,
                                                                     lblPortDetails->width()));
    lblPortDetails->setToolTip(details);

    // The box shows whether the name is bound now; a pick of another port starts afresh.
    const QString link = Combo1->currentData(TComComboBox::kByIdRole).toString();
    chkBindAdapter->setEnabled(!link.isEmpty());
    chkBindAdapter->setChecked(isBound(Combo1->pendingValue()));
    chkBindAdapter->setToolTip(link);
}

bool TComSetupFrm::isBound(const QString &portName) const
{
    // Only a system that binds names by path has bindings at all.
    const PortNameTable *table = m_names.deviceTable();
    if (!table || portName.isEmpty() ||
        table->pathSource(portName) != PortPathSource::DevicesSection)
        return false;
    const QString path = QDir::cleanPath(table->devicePath(portName));
    return path.startsWith(QDir::cleanPath(table->byIdFolder()) + u'/');
}

PortBinding TComSetupFrm::binding() const
{
    const QString name = Combo1->pendingValue();
    const QString link = Combo1->currentData(TComComboBox::kByIdRole).toString();
    if (!m_showsPaths || !chkBindAdapter->isEnabled() || name.isEmpty() || link.isEmpty())
        return {};
    const bool bound = isBound(name);
    if (chkBindAdapter->isChecked()) {
        if (bound && m_names.devicePath(name) == link)
            return {};
        return {PortBinding::Kind::Bind, name, link};
    }
    if (bound)
        return {PortBinding::Kind::Unbind, name, {}};
    return {};
}

void TComSetupFrm::apply()
{
    m_port.BeginUpdate();
    try {
        m_port.setPort(Combo1->pendingValue()); // through NormalizePortName
        m_port.setBaudRate(StrToBaudRate(Combo2->pendingValue()));
        m_port.setDataBits(StrToDataBits(Combo3->pendingValue()));
        m_port.setStopBits(StrToStopBits(Combo4->pendingValue()));
        m_port.setParityBits(StrToParity(Combo5->pendingValue()));
        m_port.setFlowControlMode(StrToFlowControl(Combo6->pendingValue())); // Custom: as they are
    } catch (...) {
        // The group ends either way; the step's error is the one the caller hears about.
        try {
            m_port.EndUpdate();
        } catch (...) {
        }
        throw;
    }
    m_port.EndUpdate();
}

void TComSetupFrm::reject()
{
    done(mrCancel);
}

void TComSetupFrm::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::NoModifier) {
            // A focused button takes Enter itself; anywhere else Enter means OK.
            auto *button = qobject_cast<TBitBtn *>(focusWidget());
            (button ? button : Button1)->click();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Escape:
        // Neither button is a cancel button: Esc does not close the dialog.
        event->accept();
        return;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

PortDiscoverer setPortDiscoverer(PortDiscoverer discoverer_)
{
    return std::exchange(discoverer(), std::move(discoverer_));
}

ComSetupAnswerer setComSetupAnswerer(ComSetupAnswerer answerer)
{
    return ModalAnswerer<TComSetupFrm>::set(std::move(answerer));
}

PortSetupResult RunPortSetupDialog(TComPort &ComPort, const PortCatalogue &PortNames,
                                   QWidget *parent)
{
    const PortDiscoverer discover = discoverer() ? discoverer() : tableDiscovery;
    const PortDiscovery found = discover(PortNames);
    if (found.osError != 0)
        throw EComPort(CError_EnumPortsFailed, found.osError);

    // Owned here, so it is gone however the call ends, before an error reaches the caller.
    const auto form = std::make_unique<TComSetupFrm>(ComPort, PortNames, found.ports, parent);
    if (ModalAnswerer<TComSetupFrm>::run(*form) != TComSetupFrm::mrOK)
        return {};
    const PortSetupResult result{true, form->binding()};
    form->apply();
    return result;
}

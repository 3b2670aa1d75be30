// The message box, the error box, the close question and the port setup dialog on a dark desktop
// and on a light one: every text in them, as rendered, stands out from what it is drawn on by a
// contrast of at least 4.5:1, the dropped-down lists' entries included; on the light desktop the
// dialogs keep the colours they were designed in.

#include "controls/tcolor.h"
#include "dialogs/comsetup.h"
#include "dialogs/errorbox.h"
#include "dialogs/msgdialogs.h"
#include "dialogs/msgwnd.h"
#include "fakeserialdevice.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr double kReadable = 4.5;

// WCAG 2 relative luminance and contrast, worked out here rather than taken from the tool.
double luminance(QRgb c)
{
    auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString rgbName(QRgb c)
{
    return QColor(c).name();
}

// What a dark desktop hands the application: dark window, field and button faces, light text,
// dimmed disabled text, and a selection colour that white text does not quite read on.
QPalette darkDesktop()
{
    QPalette p;
    const QColor window(0x35, 0x35, 0x35);
    const QColor text(0xee, 0xee, 0xee);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(0x25, 0x25, 0x25));
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x42, 0x42, 0x42));
    p.setColor(QPalette::Mid, QColor(0x28, 0x28, 0x28));
    p.setColor(QPalette::Dark, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x10));
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    return p;
}

enum class Desktop { Light, Dark };

// Colours of a rendered area: how many pixels each has.
QHash<QRgb, int> histogram(const QImage &image, const QImage *mask = nullptr)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!mask || mask->pixel(x, y) != image.pixel(x, y))
                ++counts[image.pixel(x, y)];
    return counts;
}

QRgb mostCommon(const QHash<QRgb, int> &counts)
{
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            std::tie(best, most) = std::pair(it.key(), it.value());
    return best;
}

// Every colour that makes up a real part of `text` (stray pixels aside) reads on `background`.
void requireReadable(const QHash<QRgb, int> &text, QRgb background, const QString &what)
{
    int total = 0;
    for (int n : text)
        total += n;
    QVERIFY2(total > 0, qPrintable(what + QStringLiteral(": no text found")));
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        if (it.value() * 20 < total)
            continue;
        const double ratio = contrast(it.key(), background);
        QVERIFY2(ratio >= kReadable,
                 qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                                .arg(what, rgbName(it.key()), rgbName(background))
                                .arg(ratio, 0, 'f', 2)));
    }
}

// Where a widget draws its text, frames, arrows and focus marks left out as far as they can be.
QRect textArea(QWidget *w)
{
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = combo->isEditable();
        opt.frame = combo->hasFrame();
        return combo->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                              QStyle::SC_ComboBoxEditField, combo);
    }
    if (qobject_cast<QGroupBox *>(w))
        return QRect(0, 0, w->width(), w->fontMetrics().height() + 1);
    if (qobject_cast<QCheckBox *>(w))
        return w->rect();
    if (qobject_cast<QAbstractButton *>(w))
        return w->rect().adjusted(5, 5, -6, -6); // inside the bevel and the focus mark
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->contentsRect();
    return {};
}

bool bearsText(QWidget *w)
{
    if (auto *label = qobject_cast<QLabel *>(w))
        return !label->text().isEmpty();
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return !button->text().isEmpty();
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return !combo->currentText().isEmpty();
    if (auto *group = qobject_cast<QGroupBox *>(w))
        return !group->title().trimmed().isEmpty();
    return false;
}

// The pixels of `area` in `owner`'s rendering that `w` paints with its text colours: rendered once
// as it is and once with those colours swapped for a marker, the pixels that differ are its text.
// Text painted in a fixed colour changes nowhere and so is not found.
QHash<QRgb, int> textPixels(QWidget *owner, QWidget *w, const QRect &area, QRgb *background)
{
    const QImage shown = owner->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(area);
    const QPalette saved = w->palette();
    QPalette marked = saved;
    const QColor marker(0xff, 0x00, 0xff);
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::Text, QPalette::HighlightedText})
        marked.setColor(role, marker);
    w->setPalette(marked);
    const QImage other = owner->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(area);
    w->setPalette(saved);
    *background = mostCommon(histogram(shown));
    return histogram(shown, &other);
}

void checkWidgets(QWidget &dialog)
{
    const QList<QWidget *> children = dialog.findChildren<QWidget *>();
    int measured = 0;
    for (QWidget *w : children) {
        if (!w->isVisibleTo(&dialog) || !bearsText(w))
            continue;
        const QRect local = textArea(w);
        QVERIFY(!local.isEmpty());
        const QRect area(w->mapTo(&dialog, local.topLeft()), local.size());
        QRgb background = 0;
        const QHash<QRgb, int> text = textPixels(&dialog, w, area, &background);
        requireReadable(text, background,
                        QStringLiteral("%1 %2").arg(w->metaObject()->className(), w->objectName()));
        if (QTest::currentTestFailed())
            return;
        ++measured;
    }
    QVERIFY(measured > 0);
}

// The entries of a dropped-down list: the current one (selected, with a focus mark) by its text
// colours, the others by every colour that is not their background, details and all. Greyed-out
// entries are left out: they are not on offer.
void checkPopup(QComboBox *combo)
{
    combo->showPopup();
    QAbstractItemView *view = combo->view();
    QTRY_VERIFY(view->isVisible());
    QWidget *viewport = view->viewport();
    const QImage shown = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int measured = 0;
    for (int row = 0; row < combo->count(); ++row) {
        const QModelIndex index = view->model()->index(row, combo->modelColumn());
        if (!(index.flags() & Qt::ItemIsEnabled))
            continue;
        const QRect rect = view->visualRect(index).intersected(viewport->rect());
        if (rect.isEmpty())
            continue;
        const QString what =
            QStringLiteral("%1 entry %2").arg(combo->objectName(), combo->itemText(row));
        if (index == view->currentIndex()) {
            QRgb background = 0;
            const QHash<QRgb, int> text = textPixels(viewport, view, rect, &background);
            requireReadable(text, background, what);
        } else {
            QHash<QRgb, int> all = histogram(shown.copy(rect));
            const QRgb background = mostCommon(all);
            all.remove(background);
            requireReadable(all, background, what);
        }
        if (QTest::currentTestFailed())
            break;
        ++measured;
    }
    combo->hidePopup();
    QVERIFY(measured > 0);
}

// On a light desktop each dialog keeps the face and text it was designed in: the button face as
// resolved and black text. Every other colour is the desktop's own, but for a text colour that
// does not read on its background (Qt's stock selection, white on mid blue, is 3.6:1): that one
// gives way to one that reads.
void checkDesignColours(QWidget &dialog)
{
    const QPalette desktop = QApplication::palette(&dialog);
    const QPalette actual = dialog.palette();
    QVERIFY(contrast(resolvedColor(clBtnFace).rgb(), qRgb(0, 0, 0)) >= kReadable);
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        const auto g = QPalette::ColorGroup(group);
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto r = QPalette::ColorRole(role);
            QColor designed = desktop.color(g, r);
            if (r == QPalette::Window)
                designed = resolvedColor(clBtnFace);
            else if (r == QPalette::WindowText || r == QPalette::ButtonText)
                designed = Qt::black;
            const QString what = QStringLiteral("group %1 role %2").arg(group).arg(role);
            // The list fields' text and the selection's, where the desktop's own do not read.
            const bool field = r == QPalette::Text || r == QPalette::HighlightedText;
            const auto under = r == QPalette::Text ? QPalette::Base : QPalette::Highlight;
            if (field && g != QPalette::Disabled &&
                contrast(designed.rgb(), desktop.color(g, under).rgb()) < kReadable) {
                QVERIFY2(contrast(actual.color(g, r).rgb(), actual.color(g, under).rgb()) >=
                             kReadable,
                         qPrintable(what));
                continue;
            }
            QVERIFY2(actual.color(g, r) == designed,
                     qPrintable(QStringLiteral("%1: %2, designed %3")
                                    .arg(what, actual.color(g, r).name(), designed.name())));
        }
    }
}

template <class Setter, class Answerer> class Scope {
public:
    Scope(Setter set, Answerer answerer) : m_set(set), m_previous(set(std::move(answerer))) {}
    ~Scope() { m_set(std::move(m_previous)); }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    Setter m_set;
    Answerer m_previous;
};

// Builds a dialog the way the tool does, shows it, and hands it to `check`.
void withDialog(const QString &which, const std::function<void(QDialog &)> &check)
{
    bool seen = false;
    auto run = [&](QDialog &dialog) {
        seen = true;
        dialog.show();
        if (QTest::qWaitForWindowExposed(&dialog))
            check(dialog);
        else
            QFAIL("the dialog was not shown");
    };
    if (which == QLatin1String("message")) {
        Scope scope(setMsgFormAnswerer, MsgFormAnswerer([&](TMsgForm &form) {
                        run(form);
                        return 2;
                    }));
        ShowErrorMsg(QStringLiteral("Nincs megadva feltöltendő fájl."));
    } else if (which == QLatin1String("close question")) {
        Scope scope(setMsgFormAnswerer, MsgFormAnswerer([&](TMsgForm &form) {
                        run(form);
                        return 2;
                    }));
        ShowMsgForm(QStringLiteral("Feltöltés"),
                    QStringLiteral("Leállítja a feltöltést?\nA térkép hiányos marad."), itQuestion,
                    {bkYes, bkNo}, bkNo, {QStringLiteral("&Igen"), QStringLiteral("&Nem")});
    } else if (which == QLatin1String("error box")) {
        Scope scope(setErrorReportAnswerer, ErrorReportAnswerer([&](TErrorBox &box) { run(box); }));
        ShowErrorReport(QStringLiteral("The port COM3 cannot be opened"),
                        QStringLiteral("Plug the adapter in, or pick another port."));
    } else {
        // A port with a by-id link, so the details line and the binding box have something to say.
        PortInfo port;
        port.portName = QStringLiteral("COM1");
        port.devicePath = QStringLiteral("/dev/ttyUSB0");
        port.description = QStringLiteral("FT232R USB UART");
        port.byIdLink = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0");
        PortInfo other = port;
        other.portName = QStringLiteral("COM2");
        other.devicePath = QStringLiteral("/dev/ttyUSB1");
        Scope discovery(setPortDiscoverer, PortDiscoverer([&](const PortCatalogue &) {
                            return PortDiscovery{{port, other}, 0};
                        }));
        Scope scope(setComSetupAnswerer, ComSetupAnswerer([&](TComSetupFrm &form) {
                        run(form);
                        return TComSetupFrm::mrCancel;
                    }));
        FakePort f;
        RunPortSetupDialog(f.port, PortNameTable());
    }
    QVERIFY(seen);
}

} // namespace

Q_DECLARE_METATYPE(Desktop)

class TestDarkPalette : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_light = QApplication::palette(); }
    void cleanup() { QApplication::setPalette(m_light); }
    void textReadable_data();
    void textReadable();
    void lightDesktopKeepsDesign_data();
    void lightDesktopKeepsDesign();

private:
    QPalette m_light;
};

void TestDarkPalette::textReadable_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<Desktop>("desktop");
    for (const char *dialog : {"message", "close question", "error box", "setup"}) {
        QTest::addRow("%s, dark desktop", dialog) << QString::fromLatin1(dialog) << Desktop::Dark;
        QTest::addRow("%s, light desktop", dialog) << QString::fromLatin1(dialog) << Desktop::Light;
    }
}

void TestDarkPalette::textReadable()
{
    QFETCH(QString, dialog);
    QFETCH(Desktop, desktop);
    if (desktop == Desktop::Dark)
        QApplication::setPalette(darkDesktop());

    withDialog(dialog, [&](QDialog &shown) {
        checkWidgets(shown);
        if (QTest::currentTestFailed())
            return;
        if (auto *setup = qobject_cast<TComSetupFrm *>(&shown)) {
            // The port list's entries carry their details; the stop bits list a greyed-out one.
            checkPopup(setup->Combo1);
            if (!QTest::currentTestFailed())
                checkPopup(setup->Combo4);
        }
    });
}

void TestDarkPalette::lightDesktopKeepsDesign_data()
{
    QTest::addColumn<QString>("dialog");
    for (const char *dialog : {"message", "close question", "error box", "setup"})
        QTest::newRow(dialog) << QString::fromLatin1(dialog);
}

void TestDarkPalette::lightDesktopKeepsDesign()
{
    QFETCH(QString, dialog);
    withDialog(dialog, [](QDialog &shown) { checkDesignColours(shown); });
}

QTEST_MAIN(TestDarkPalette)
#include "tst_darkpalette.moc"

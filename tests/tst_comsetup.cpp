// The port setup dialog: layout, what the lists offer and select, what OK applies and how, what
// Cancel, the close box and Esc do, a discovery that fails, the lists' names for a screen reader
// and the stop bits the platform cannot set.

#include "controls/toolfonts.h"
#include "dialogs/bitbtn.h"
#include "dialogs/comsetup.h"
#include "fakeserialdevice.h"
#include "settings/inifile.h"
#include "settings/portsettingsfile.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <functional>

using PortAction = std::function<void(TComPort &)>;
using SettingsChange = std::function<void(ComPortSettings &)>;
// QTest data columns hold their values as QVariant, so each type used as a column has to be known
// to Qt's meta-type system. The macro specialises a Qt template, which is why it stands at global
// scope.
Q_DECLARE_METATYPE(PortAction)
Q_DECLARE_METATYPE(SettingsChange)

namespace {

// Builds a discovered port from its name alone. The name goes in as given, so "COM1:" also yields
// the path "/dev/tty-COM1:". The other fields keep their defaults; a test that needs a description
// or a by-id link sets it afterwards.
PortInfo reported(const QString &name)
{
    PortInfo port;
    port.portName = name;
    port.devicePath = QStringLiteral("/dev/tty-") + name;
    return port;
}

// Keeps the order of `names`, which the rows about reported order depend on. An empty list gives
// no ports, which is not the same as a failed discovery.
QList<PortInfo> reported(const QStringList &names)
{
    QList<PortInfo> ports;
    for (const QString &name : names)
        ports << reported(name);
    return ports;
}

// Offers `ports` to the dialog for one test (or a failure with `osError`), and counts the asks.
class DiscoveryScope {
public:
    // The discoverer is swapped in by the initialiser of m_previous, so the old one is held from
    // the same moment. The lambda counts through `this`; the object must therefore stay where it
    // is and outlive each dialog run, and copying is ruled out.
    explicit DiscoveryScope(QList<PortInfo> ports, int osError = 0)
        : m_previous(setPortDiscoverer([this, ports, osError](const PortCatalogue &) {
              ++asks;
              return PortDiscovery{ports, osError};
          }))
    {
    }
    // Runs on every way out of a test, also after a failed check that returns early or an
    // exception, so a discoverer pointing at a dead scope is not left installed for the next test.
    ~DiscoveryScope() { setPortDiscoverer(std::move(m_previous)); }
    DiscoveryScope(const DiscoveryScope &) = delete;
    DiscoveryScope &operator=(const DiscoveryScope &) = delete;

    // Declared ahead of m_previous on purpose of order: members are initialised as declared, so
    // the count is already 0 when the discoverer that increments it goes in.
    int asks = 0;

private:
    PortDiscoverer m_previous;
};

// A system that numbers its ports itself, as Windows does: the same names and presence, but no
// table of device paths behind them.
class NumberingCatalogue : public PortCatalogue {
public:
    // All calls go on to the inner table, so the answers are those of a plain PortNameTable. What
    // differs for the dialog is the type of the catalogue it is handed: this one is not a
    // PortNameTable.
    QString devicePath(const QString &name) const override { return m_names.devicePath(name); }
    PortOrigin origin(const QString &name) const override { return m_names.origin(name); }
    QList<PortInfo> ports() const override { return m_names.ports(); }
    PortInfo describe(const QString &name) const override { return m_names.describe(name); }
    QList<PortInfo> discover() const override { return m_names.discover(); }
    int tryOpen(const PortInfo &port) const override { return m_names.tryOpen(port); }
    PortHint openHint(int code, const QString &name) const override
    {
        return m_names.openHint(code, name);
    }
    bool refusedForNow(int code) const override { return m_names.refusedForNow(code); }

private:
    PortNameTable m_names;
};

// Installs a function that receives the dialog and returns its modal result, and puts the previous
// one back at the end of the scope. A test can so inspect and operate the dialog in a plain call;
// modalEndings does without it to go through exec().
class AnswererScope {
public:
    explicit AnswererScope(ComSetupAnswerer answerer)
        : m_previous(setComSetupAnswerer(std::move(answerer)))
    {
    }
    ~AnswererScope() { setComSetupAnswerer(std::move(m_previous)); }
    // A copy would put the previous answerer back a second time, possibly over one installed in
    // between.
    AnswererScope(const AnswererScope &) = delete;
    AnswererScope &operator=(const AnswererScope &) = delete;

private:
    ComSetupAnswerer m_previous;
};

// The order is a contract: port, speed, data bits, stop bits, parity, flow control. The `picks` of
// okApplies are matched to it by index, and currentValuesSelected drops the first entry to leave
// the five after the port.
QList<TComComboBox *> lists(const TComSetupFrm &form)
{
    return {form.Combo1, form.Combo2, form.Combo3, form.Combo4, form.Combo5, form.Combo6};
}

// Reads each row whether it can be chosen or not, so a greyed-out "1.5" is part of the result.
QStringList entries(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// What the dialog can change, readably, so a failed comparison says what differs.
QString describe(const ComPortSettings &s)
{
    const TComFlowControl &f = s.FlowControl;
    // arg() fills the lowest marker still open, so the calls must follow the numbering. The calls
    // with several strings replace their markers in one pass, so text put in for %1 is not
    // searched for further markers. The RTS and DTR modes print as numbers.
    return QStringLiteral("%1 %2/%3 %4 %5 %6 rts=%7 cts=%8 xin=%9 xout=%10 dtr=%11 dsr=%12")
        .arg(s.Port, BaudRateToStr(s.BaudRate))
        .arg(s.CustomBaudRate)
        .arg(DataBitsToStr(s.DataBits), StopBitsToStr(s.StopBits), ParityToStr(s.Parity.Bits))
        .arg(f.ControlRTS)
        .arg(f.OutCTSFlow)
        .arg(f.XonXoffIn)
        .arg(f.XonXoffOut)
        .arg(f.ControlDTR)
        .arg(f.OutDSRFlow);
}

// topLevelWidgets() lists hidden windows too, so a dialog that was closed but not destroyed still
// counts as live.
bool hasLiveForm()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TComSetupFrm *>(w))
            return true;
    return false;
}

// Selects by the whole text, so "1" does not land on "1.5". It goes by text and not by row because
// the rows of the port list depend on what was discovered.
void pick(TComComboBox *combo, const QString &text)
{
    const int index = combo->findText(text, Qt::MatchExactly);
    // On a missing entry this returns from pick() only: the test is marked as failed, but the
    // caller carries on with the list unchanged.
    QVERIFY2(index >= 0, qPrintable(text + QStringLiteral(" is not on offer")));
    combo->setCurrentIndex(index);
}

// Esc has no value of its own: it leaves the dialog open, so a second step is needed to end
// exec().
enum class Action { CancelButton, CloseBox, EscThenCancel, EnterInList, EnterOnCancel };

} // namespace

// Action is declared in the unnamed namespace, but the registration has to follow outside it.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(PortBinding::Kind)

class TestComSetup : public QObject {
    Q_OBJECT
private slots:
    void layout();
    void portList_data();
    void portList();
    void systemNumberedPorts();
    void portDetails_data();
    void portDetails();
    void droppedListShowsDetails();
    void currentValuesSelected_data();
    void currentValuesSelected();
    void okApplies_data();
    void okApplies();
    void modalEndings_data();
    void modalEndings();
    void discoveryFailure();
    void applyErrorEndsTheGroup();
    void bindAdapter_data();
    void bindAdapter();
    void accessibleNames();
    void unavailableStopBits_data();
    void unavailableStopBits();
};

void TestComSetup::layout()
{
    FakePort f;
    DiscoveryScope ports(reported(QStringList{"COM1"}));
    // Set by the answerer and checked after the run. Without it the test would pass with none of
    // its checks made if the dialog never reached the answerer.
    bool seen = false;
    AnswererScope scope([&](TComSetupFrm &form) {
        seen = true;
        // Shown here because the waits for exposure and activation below need a window on screen.
        form.show();
        // The QTest macros leave the enclosing function with a plain `return;` on failure, which a
        // function returning a modal result cannot do. The checks therefore sit in an inner void
        // lambda, called on the spot; the outer one still returns its answer and the dialog ends
        // in order. The other answerers with checks do the same.
        [&] {
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            QCOMPARE(form.windowTitle(), QStringLiteral("Setup"));
            // The design's 231 x 216 and the details line, fixed.
            QCOMPARE(form.size(), QSize(231, 216 + TComSetupFrm::kDetailsLineHeight +
                                                 TComSetupFrm::kBindLineHeight));
            // Equal minimum and maximum sizes are what makes the window fixed.
            QCOMPARE(form.minimumSize(), form.maximumSize());
            QVERIFY(!(form.windowFlags() & Qt::WindowMinMaxButtonsHint));
            // The expected families come from layoutFont, so the test does not tie itself to the
            // fonts one machine has.
            QCOMPARE(form.font().families(),
                     layoutFont(QStringLiteral("MS Sans Serif"), 11, false).families());
            QCOMPARE(form.font().pixelSize(), 11);
            QVERIFY(!form.font().bold());

            QCOMPARE(form.GroupBox1->geometry(), QRect(8, 8, 217, 169));
            QCOMPARE(form.GroupBox1->title(), QStringLiteral(" Settings "));
            const QList<QLabel *> labels = {form.Label1, form.Label2, form.Label3,
                                            form.Label4, form.Label5, form.Label6};
            const QStringList captions = {"Port",      "Baud rate", "Data bits",
                                          "Stop bits", "Parity",    "Flow control"};
            const QList<TComProperty> bindings = {cpPort,     cpBaudRate, cpDataBits,
                                                  cpStopBits, cpParity,   cpFlowControl};
            const QList<TComComboBox *> combos = lists(form);
            // Rows are 24 pixels apart, and a label sits 8 pixels lower than its list. For i = 2,
            // "Data bits", the label is at y = 72 and the list at y = 64. The last list, i = 5,
            // covers 136 to 156, inside the group box's height of 169.
            for (int i = 0; i < 6; ++i) {
                QCOMPARE(labels[i]->parentWidget(), form.GroupBox1);
                QCOMPARE(labels[i]->pos(), QPoint(8, 24 + 24 * i));
                QCOMPARE(labels[i]->text(), captions[i]);
                QCOMPARE(combos[i]->parentWidget(), form.GroupBox1);
                QCOMPARE(combos[i]->geometry(), QRect(80, 16 + 24 * i, 129, 21));
                // The property bound to a list must match the caption beside it, or a pick would
                // change a different setting from the one the user reads.
                QCOMPARE(combos[i]->ComProperty(), bindings[i]);
                QVERIFY(!combos[i]->isEditable());
                QCOMPARE(combos[i]->maxVisibleItems(), 8);
            }
            // The fixed lists, in the enumerations' order.
            QCOMPARE(
                entries(form.Combo2),
                QStringList({"Custom", "110", "300", "600", "1200", "2400", "4800", "9600", "14400",
                             "19200", "38400", "56000", "57600", "115200", "128000", "256000"}));
            QCOMPARE(entries(form.Combo3), QStringList({"5", "6", "7", "8"}));
            QCOMPARE(entries(form.Combo4), QStringList({"1", "1.5", "2"}));
            QCOMPARE(entries(form.Combo5), QStringList({"None", "Odd", "Even", "Mark", "Space"}));
            QCOMPARE(entries(form.Combo6), QStringList({"Hardware", "Software", "None", "Custom"}));

            // The details line and the binding box under the group box; the buttons moved down
            // by their height.
            QCOMPARE(form.lblPortDetails->geometry(),
                     QRect(8, 180, 217, TComSetupFrm::kDetailsLineHeight));
            QCOMPARE(form.chkBindAdapter->text(), QStringLiteral("Always use this adapter"));
            QVERIFY(!form.chkBindAdapter->isEnabled()); // no by-id link here
            const int shift = TComSetupFrm::kDetailsLineHeight + TComSetupFrm::kBindLineHeight;
            // QRect::bottom() is the last row inside the rectangle, top + height - 1, so the
            // details line at 180 has its bottom at 179 + kDetailsLineHeight.
            QVERIFY(form.chkBindAdapter->geometry().top() >=
                    form.lblPortDetails->geometry().bottom());
            QVERIFY(form.chkBindAdapter->geometry().bottom() < 184 + shift);
            // 184 is the buttons' place without the two extra lines. Across, OK covers 70 to 144
            // and Cancel starts at 150; Cancel ends level with the group box, as 150 + 75 and 8 +
            // 217 are both 225.
            QCOMPARE(form.Button1->geometry(), QRect(70, 184 + shift, 75, 25));
            QCOMPARE(form.Button2->geometry(), QRect(150, 184 + shift, 75, 25));
            QCOMPARE(form.Button1->text(), QStringLiteral("OK"));
            QCOMPARE(form.Button2->text(), QStringLiteral("Cancel"));
            // The default flag is what lets Enter in a list press OK, and the missing cancel flags
            // go with Esc leaving the dialog open; modalEndings tries both with real keys.
            QVERIFY(form.Button1->defaultFlag());
            QVERIFY(!form.Button2->defaultFlag());
            QVERIFY(!form.Button1->cancelFlag() && !form.Button2->cancelFlag());

            // Tab order: the six lists, OK, Cancel, and round again; the first list starts.
            QVERIFY(QTest::qWaitForWindowActive(&form));
            QCOMPARE(form.focusWidget(), form.Combo1);
            // Combo1 already has the focus, so the first Tab has to reach Combo2 and the eighth
            // comes back to Combo1, which proves the round. The binding box is disabled here and
            // cannot take the focus, so it is not part of the cycle.
            const QList<QWidget *> cycle = {form.Combo2, form.Combo3,  form.Combo4,  form.Combo5,
                                            form.Combo6, form.Button1, form.Button2, form.Combo1};
            for (QWidget *next : cycle) {
                // The key goes to whichever widget has the focus now, so each step starts from
                // where the last one really ended.
                QTest::keyClick(form.focusWidget(), Qt::Key_Tab);
                QCOMPARE(form.focusWidget(), next);
            }
        }();
        // Reached after a failed check as well, so the dialog ends as Cancel and the port is left
        // alone.
        return TComSetupFrm::mrCancel;
    });
    RunPortSetupDialog(f.port, PortNameTable());
    QVERIFY(seen);
}

void TestComSetup::portList_data()
{
    // The names as the system reports them, possibly with a trailing colon; `listed` is what
    // should be left of them in the dialog, with the configured port added if it was not among
    // them.
    QTest::addColumn<QStringList>("reportedNames");
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("absent"); // the entry marked as not found, if any

    QTest::newRow("start settings select COM1 of COM1 and COM3")
        << QStringList{"COM1:", "COM3:"} << "COM1" << QStringList{"COM1", "COM3"} << "COM1"
        << "";
    QTest::newRow("configured COM3 is selected")
        << QStringList{"COM1:", "COM3:"} << "COM3" << QStringList{"COM1", "COM3"} << "COM3"
        << "";
    // "COM12" stays ahead of "COM3": reported ports are not sorted, neither as text nor by number.
    QTest::newRow("reported order kept, not sorted, colon dropped")
        << QStringList{"COM12:", "COM3:"} << "COM12" << QStringList{"COM12", "COM3"} << "COM12"
        << "";
    QTest::newRow("printer ports and lower-case names skipped")
        << QStringList{"LPT1:", "com4", "COM2", "FILE:"} << "COM2" << QStringList{"COM2"} << "COM2"
        << "";
#ifdef Q_OS_WIN
    QTest::newRow("COM17 offered: Windows numbers ports to COM256")
        << QStringList{"COM12:", "COM17:"} << "COM12" << QStringList{"COM12", "COM17"} << "COM12"
        << "";
#else
    QTest::newRow("COM17 not offered: the name rule would make it COM1")
        << QStringList{"COM12:", "COM17:"} << "COM12" << QStringList{"COM12"} << "COM12"
        << "";
#endif
    // The missing port is placed by its number: 5 lies between 3 and 12. Compared as text, "COM5"
    // would come after "COM12".
    QTest::newRow("unplugged COM5 stays, in number order, selected and marked")
        << QStringList{"COM1", "COM3", "COM12"} << "COM5"
        << QStringList{"COM1", "COM3", "COM5", "COM12"} << "COM5"
        << "COM5";
    // An empty discovery without an error is a valid result. The dialog still opens, with the
    // configured port as its one entry.
    QTest::newRow("no port at all: the configured one stays, marked")
        << QStringList{} << "COM1" << QStringList{"COM1"} << "COM1"
        << "COM1";
}

void TestComSetup::portList()
{
    QFETCH(QStringList, reportedNames);
    QFETCH(QString, configured);
    QFETCH(QStringList, listed);
    QFETCH(QString, selected);
    QFETCH(QString, absent);

    FakePort f;
    f.port.setPort(configured);
    // Kept in a variable because the dialog and the expected text below must ask the same table
    // for the path of the absent port.
    PortNameTable names;
    // Has to be in place before RunPortSetupDialog, which is where the ports are asked for.
    DiscoveryScope ports(reported(reportedNames));
    AnswererScope scope([&](TComSetupFrm &form) {
        [&] {
            QCOMPARE(entries(form.Combo1), listed);
            // The closed list shows the name alone; the line under the box its details.
            QCOMPARE(form.Combo1->currentText(), selected);
            QCOMPARE(form.Combo1->pendingValue(), selected);
            const QString details = form.Combo1->currentData(TComComboBox::kDetailsRole).toString();
            QVERIFY(!details.isEmpty());
            QCOMPARE(form.lblPortDetails->toolTip(), details);
            for (int i = 0; i < form.Combo1->count(); ++i) {
                const bool marked = form.Combo1->itemData(i, TComComboBox::kAbsentRole).toBool();
                // Checks both directions: the named entry is marked and no other is. In the rows
                // where `absent` is empty no entry text equals it, so no entry may be marked.
                QCOMPARE(marked, form.Combo1->itemText(i) == absent);
                if (marked)
                    QCOMPARE(form.Combo1->itemData(i, TComComboBox::kDetailsRole).toString(),
                             names.devicePath(absent) + QStringLiteral(" \u00b7 not connected"));
            }
            // The details line follows a pick.
            form.Combo1->setCurrentIndex(form.Combo1->count() - 1);
            QCOMPARE(form.lblPortDetails->toolTip(),
                     form.Combo1->currentData(TComComboBox::kDetailsRole).toString());
        }();
        return TComSetupFrm::mrCancel;
    });
    RunPortSetupDialog(f.port, names);
    // One discovery for a whole run: neither filling the list nor moving through it may ask the
    // system again.
    QCOMPARE(ports.asks, 1);
}

// Where COM names are the system's own numbers there is no path to show and nothing to bind: the
// details name the adapter only, and the binding box is not there, nor its line.
void TestComSetup::systemNumberedPorts()
{
    FakePort f;
    // COM9 is configured but only COM5 is reported, so one list shows both a present and an absent
    // port.
    f.port.setPort(QStringLiteral("COM9"));
    PortInfo adapter = reported(QStringLiteral("COM5"));
    adapter.description = QStringLiteral("USB Serial Port");
    // Given a link although the second run must not use it: the missing binding box is then due to
    // the catalogue and not to an adapter without a link.
    adapter.byIdLink = QStringLiteral("/dev/serial/by-id/usb-FTDI-if00");
    DiscoveryScope ports({adapter});
    // The first run, with a PortNameTable, only measures the height; the second must come out
    // lower. Comparing two runs avoids writing down a height here.
    int heightWithBox = 0;
    {
        // The block ends the first answerer's scope before the second is installed. The scopes
        // must nest or follow one another, because each restores what it found.
        PortNameTable names;
        AnswererScope scope([&](TComSetupFrm &form) {
            heightWithBox = form.height();
            return TComSetupFrm::mrCancel;
        });
        RunPortSetupDialog(f.port, names);
    }
    NumberingCatalogue numbered;
    AnswererScope scope([&](TComSetupFrm &form) {
        [&] {
            QCOMPARE(entries(form.Combo1), QStringList({"COM5", "COM9"}));
            QCOMPARE(form.Combo1->itemData(0, TComComboBox::kDetailsRole).toString(),
                     QStringLiteral("USB Serial Port"));
            // With no path to put in front, "not connected" stands alone, without the separating
            // dot that portList expects after a path.
            QCOMPARE(form.Combo1->itemData(1, TComComboBox::kDetailsRole).toString(),
                     QStringLiteral("not connected"));
            // isHidden() and not !isVisible(): the form is never shown in this test, so
            // isVisible() would be false for all its children and prove nothing.
            QVERIFY(form.chkBindAdapter->isHidden());
            QVERIFY(form.height() < heightWithBox);
            QCOMPARE(form.binding().kind, PortBinding::Kind::None);
        }();
        return TComSetupFrm::mrCancel;
    });
    RunPortSetupDialog(f.port, numbered);
}

// The text is built from up to three parts: the path, the description or else the manufacturer,
// and the USB ids. A part that is missing takes its separator with it.
void TestComSetup::portDetails_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<bool>("usb");
    QTest::addColumn<QString>("details");

    // The ids appear as four hexadecimal digits with leading zeros, so 0x0403 reads "0403" and not
    // "403".
    QTest::newRow("USB adapter: path, description, vendor:product")
        << "FT232R USB UART"
        << "FTDI" << true << "/dev/ttyUSB0 · FT232R USB UART · 0403:6001";
    QTest::newRow("manufacturer stands in for a missing description")
        << ""
        << "FTDI" << true << "/dev/ttyUSB0 · FTDI · 0403:6001";
    QTest::newRow("no USB ids: none shown") << "ttyS0"
                                            << "" << false << "/dev/ttyUSB0 · ttyS0";
    QTest::newRow("nothing known: the path alone") << ""
                                                   << "" << false << "/dev/ttyUSB0";
}

// portDetails is called on the class, with no dialog and no discovery, so a failure here points at
// the text alone.
void TestComSetup::portDetails()
{
    QFETCH(QString, description);
    QFETCH(QString, manufacturer);
    QFETCH(bool, usb);
    QFETCH(QString, details);

    PortInfo port;
    port.portName = QStringLiteral("COM1");
    port.devicePath = QStringLiteral("/dev/ttyUSB0");
    port.description = description;
    port.manufacturer = manufacturer;
    port.hasUsbIds = usb;
    // Both ids are filled in for all rows, also where `usb` is false. Those rows thereby prove
    // that hasUsbIds decides, not whether the numbers are zero.
    port.vendorId = 0x0403;
    port.productId = 0x6001;
    QCOMPARE(TComSetupFrm::portDetails(port), details);
}

void TestComSetup::droppedListShowsDetails()
{
    // Ten ports are more than the eight rows in sight, so the list has to scroll, and the tenth
    // has the longest name and path.
    QList<PortInfo> ports;
    for (int n = 1; n <= 10; ++n) {
        PortInfo port = reported(QStringLiteral("COM%1").arg(n));
        port.description = QStringLiteral("USB-Serial Controller");
        ports << port;
    }
    FakePort f;
    DiscoveryScope discovery(ports);
    AnswererScope scope([&](TComSetupFrm &form) {
        form.show();
        [&] {
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            form.Combo1->showPopup();
            QAbstractItemView *view = form.Combo1->view();
            QTRY_VERIFY(view->isVisible());
            // Eight entries of 13 pixels in sight, the rest scrolled.
            const QModelIndex first = view->model()->index(0, 0);
            QCOMPARE(view->visualRect(first).height(), TComComboBox::kItemHeight);
            QCOMPARE(view->viewport()->height(), 8 * TComComboBox::kItemHeight);
            // Wide enough for name and details, though the closed list is not.
            const QFontMetrics fm(view->font());
            // The widest row needs its name plus its details, here those of COM10 in row 9,
            // measured in the font the view really uses.
            const int needed = fm.horizontalAdvance(QStringLiteral("COM10")) +
                               fm.horizontalAdvance(
                                   form.Combo1->itemData(9, TComComboBox::kDetailsRole).toString());
            // Guards the next check: if the text fitted the closed list's 129 pixels, a popup that
            // never widened would pass as well.
            QVERIFY(needed > form.Combo1->width());
            QVERIFY2(
                view->viewport()->width() >= needed,
                qPrintable(QStringLiteral("%1 < %2").arg(view->viewport()->width()).arg(needed)));
            form.Combo1->hidePopup();
        }();
        return TComSetupFrm::mrCancel;
    });
    RunPortSetupDialog(f.port, PortNameTable());
}

void TestComSetup::currentValuesSelected_data()
{
    QTest::addColumn<PortAction>("setup");
    // In the order of lists() without the port.
    QTest::addColumn<QStringList>("shown"); // speed, data bits, stop bits, parity, flow control

    QTest::newRow("start settings")
        << PortAction([](TComPort &) {}) << QStringList{"9600", "8", "1", "None", "None"};
    // The port stays closed throughout, so even 1.5 stop bits can be set here without any driver
    // being asked.
    QTest::newRow("every list off its start value") << PortAction([](TComPort &p) {
        p.setBaudRate(br115200);
        p.setDataBits(dbSeven);
        p.setStopBits(sbOne5StopBits);
        p.setParityBits(prMark);
        p.setFlowControlMode(fcHardware);
    }) << QStringList{"115200", "7", "1.5", "Mark", "Hardware"};
    QTest::newRow("first entries: Custom speed, 5 bits, Software flow")
        << PortAction([](TComPort &p) {
               p.setBaudRate(brCustom);
               p.setDataBits(dbFive);
               p.setParityBits(prSpace);
               p.setFlowControlMode(fcSoftware);
           })
        << QStringList{"Custom", "5", "1", "Space", "Software"};
    QTest::newRow("switches of no mode read as Custom") << PortAction([](TComPort &p) {
        TComFlowControl flow;
        // RTS switched on, with the other switches at their start values, is the setup of none of
        // the named modes, so the list has to fall back on Custom.
        flow.ControlRTS = rtsEnable;
        p.setFlowControl(flow);
    }) << QStringList{"9600", "8", "1", "None", "Custom"};
}

void TestComSetup::currentValuesSelected()
{
    QFETCH(PortAction, setup);
    QFETCH(QStringList, shown);

    FakePort f;
    setup(f.port);
    DiscoveryScope ports(reported(QStringList{"COM1"}));
    // Filled inside the answerer and compared after the run, so no inner lambda is needed. An
    // answerer that was never called would leave it empty and fail the comparison.
    QStringList selected;
    AnswererScope scope([&](TComSetupFrm &form) {
        for (TComComboBox *combo : lists(form).mid(1))
            selected << combo->pendingValue();
        return TComSetupFrm::mrCancel;
    });
    RunPortSetupDialog(f.port, PortNameTable());
    QCOMPARE(selected, shown);
}

void TestComSetup::okApplies_data()
{
    QTest::addColumn<QStringList>("reportedNames");
    QTest::addColumn<PortAction>("setup");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QStringList>("picks"); // per list; empty: not touched
    // Applied to a copy of the settings from before the dialog, so a row states only what should
    // differ; whatever it does not mention must come out unchanged.
    QTest::addColumn<SettingsChange>("change");
    // The calls the fake device should record during the run, joined by commas; empty means the
    // device was not touched.
    QTest::addColumn<QString>("deviceLog");

    const QStringList twoPorts = {"COM1", "COM3"};
    const PortAction startSettings = [](TComPort &) {};
    const PortAction hardware = [](TComPort &p) { p.setFlowControlMode(fcHardware); };
    const SettingsChange nothing = [](ComPortSettings &) {};
    // The counterpart of everyPick below, entry for entry; a change to one needs the same change
    // to the other.
    const SettingsChange everyList = [](ComPortSettings &s) {
        s.Port = QStringLiteral("COM3");
        s.BaudRate = br115200;
        s.DataBits = dbSeven;
        s.StopBits = sbTwoStopBits;
        s.Parity.Bits = prEven;
        s.FlowControl.setMode(fcHardware);
    };
    const QStringList everyPick = {"COM3", "115200", "7", "2", "Even", "Hardware"};

    // OK counts as applying even without a pick: an open port is given its buffers, line settings
    // and timeouts again, but in one go and without being reopened.
    QTest::newRow("no pick: nothing changes, the open port gets its settings once")
        << twoPorts << startSettings << true << QStringList{} << nothing << "buffers,line,timeouts";
    // Six changes, yet one "line" in the log: the changes are grouped, and only the port name acts
    // at once because it needs the close and the open. Applied one by one, the line would be set
    // up several times.
    QTest::newRow("every list: port reopened at once, the rest applied once at the end")
        << twoPorts << startSettings << true << everyPick << everyList
        << "close,open:COM3,buffers,line,timeouts";
    QTest::newRow("closed port: the picks are only remembered")
        << twoPorts << startSettings << false << everyPick << everyList << "";
    // Starts from Hardware so that the switches which must go off are on beforehand; from the
    // start settings a Software that only added XON/XOFF would pass unnoticed.
    QTest::newRow("Software: XON/XOFF both ways, RTS and CTS off")
        << twoPorts << hardware << false << QStringList{"", "", "", "", "", "Software"}
        << SettingsChange([](ComPortSettings &s) { s.FlowControl.setMode(fcSoftware); }) << "";
    // Custom names no set of switches, so picking it has nothing to write and the settings stay
    // exactly as they were.
    QTest::newRow("Custom flow over Hardware leaves the switches")
        << twoPorts << hardware << false << QStringList{"", "", "", "", "", "Custom"} << nothing
        << "";
    // OK goes through the flow control list too, which shows Custom here. The three switches below
    // have to come through that untouched, although only the speed was picked.
    QTest::newRow("a setup of no mode survives a speed change")
        << twoPorts << PortAction([](TComPort &p) {
               TComFlowControl flow;
               flow.ControlRTS = rtsEnable;
               flow.XonXoffOut = true;
               flow.ControlDTR = dtrEnable;
               p.setFlowControl(flow);
           })
        << false << QStringList{"", "19200"}
        << SettingsChange([](ComPortSettings &s) { s.BaudRate = br19200; }) << "";
    // The pick changes BaudRate only; the 4800 set beforehand stays in CustomBaudRate, and
    // describe() prints the two side by side.
    QTest::newRow("Custom speed runs at the stored custom speed")
        << twoPorts << PortAction([](TComPort &p) { p.setCustomBaudRate(4800); }) << false
        << QStringList{"", "Custom"}
        << SettingsChange([](ComPortSettings &s) { s.BaudRate = brCustom; }) << "";
    QTest::newRow("COM12 picked") << QStringList{"COM12:", "COM17:"} << startSettings << false
                                  << QStringList{"COM12"} << SettingsChange([](ComPortSettings &s) {
                                         s.Port = QStringLiteral("COM12");
                                     })
                                  << "";
    // The list has to carry COM5 although it was not reported, or OK would write the name of some
    // other entry into the port.
    QTest::newRow("unplugged COM5 is kept by OK without a pick")
        << twoPorts << PortAction([](TComPort &p) { p.setPort(QStringLiteral("COM5")); }) << false
        << QStringList{} << nothing << "";
    // Takes the way of a real settings file, and checks inside the setup that 1.5 was read;
    // otherwise the row would only prove that a different value is kept.
    QTest::newRow("1.5 stop bits from the settings file are kept by OK without a pick")
        << twoPorts << PortAction([](TComPort &p) {
               IniFile ini;
               ini.setContents("[ComPort]\nStopBits=1.5\n");
               LoadPortSettings(p, ini);
               QCOMPARE(p.settings().StopBits, sbOne5StopBits);
           })
        << false << QStringList{} << nothing << "";
    QTest::newRow("no port at all: OK keeps the configured one")
        << QStringList{} << PortAction([](TComPort &p) { p.setPort(QStringLiteral("COM7")); })
        << false << QStringList{} << nothing << "";
}

void TestComSetup::okApplies()
{
    QFETCH(QStringList, reportedNames);
    QFETCH(PortAction, setup);
    QFETCH(bool, open);
    QFETCH(QStringList, picks);
    QFETCH(SettingsChange, change);
    QFETCH(QString, deviceLog);

    FakePort f;
    setup(f.port);
    if (open)
        f.port.Open();
    // Throws away the calls made by the setup and by Open(), so that the log compared at the end
    // holds what the dialog caused and nothing else.
    f.log->take();
    const ComPortSettings before = f.port.settings();
    // A copy, so that `before` is still there for the check made while the dialog is open.
    ComPortSettings expected = before;
    change(expected);

    DiscoveryScope ports(reported(reportedNames));
    AnswererScope scope([&](TComSetupFrm &form) {
        const QList<TComComboBox *> combos = lists(form);
        // `picks` may be shorter than the six lists or empty; the lists past its end are left
        // alone, just like those with an empty text.
        for (qsizetype i = 0; i < picks.size(); ++i)
            if (!picks[i].isEmpty())
                pick(combos[i], picks[i]);
        // Picks stay in the lists until OK.
        [&] {
            // Made after the picks and before the answer: neither the settings nor the device may
            // have noticed them yet.
            QCOMPARE(describe(f.port.settings()), describe(before));
            QCOMPARE(f.log->calls, QStringList());
        }();
        return TComSetupFrm::mrOK;
    });
    RunPortSetupDialog(f.port, PortNameTable());

    // The readable comparison comes first, because its failure message names the values; the full
    // one after it would only say that they differ.
    QCOMPARE(describe(f.port.settings()), describe(expected));
    QCOMPARE(f.port.settings(), expected); // and nothing the line above leaves out
    QCOMPARE(f.log->take(), deviceLog);
    // Back at 0 means that each update begun for the group was also ended. A count left above it
    // would hold back later changes.
    QCOMPARE(f.port.updateCount(), 0);
    QVERIFY(!hasLiveForm());
}

void TestComSetup::modalEndings_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("applied");

    QTest::newRow("Cancel applies nothing") << Action::CancelButton << false;
    QTest::newRow("close box applies nothing") << Action::CloseBox << false;
    QTest::newRow("Esc does not close; Cancel then applies nothing")
        << Action::EscThenCancel << false;
    // The focus is in a list here, so Enter goes to the default button.
    QTest::newRow("Enter in a list presses OK") << Action::EnterInList << true;
    // A focused button takes Enter for itself, ahead of the default OK.
    QTest::newRow("Enter on a focused Cancel presses Cancel") << Action::EnterOnCancel << false;
}

// The real modal path: the dialog is found and answered while exec() runs.
void TestComSetup::modalEndings()
{
    QFETCH(Action, action);
    QFETCH(bool, applied);

    FakePort f;
    DiscoveryScope ports(reported(QStringList{"COM1", "COM3"}));
    bool found = false;
    bool openAfterEsc = false;
    bool leftOpen = false;
    // RunPortSetupDialog blocks in exec(), so the steps are queued beforehand: a timer of 0 ms
    // fires once the dialog's own event loop runs. The captured variables are locals of this
    // function, which is still waiting at that time.
    QTimer::singleShot(0, [&] {
        auto *form = qobject_cast<TComSetupFrm *>(QApplication::activeModalWidget());
        if (!form)
            return;
        // Waits for activation because the focus changes and keys that follow depend on an active
        // window.
        found = QTest::qWaitForWindowActive(form);
        // Pick from the keyboard: the next speed, the second port.
        form->Combo2->setFocus();
        // One Down in the closed list goes from the 9600 of the start settings to 14400, the next
        // entry; the one on the port list goes from COM1 to COM3. Both are pending when the action
        // comes, so an ending that applies nothing really has something to drop.
        QTest::keyClick(form->Combo2, Qt::Key_Down);
        form->Combo1->setFocus();
        QTest::keyClick(form->Combo1, Qt::Key_Down);
        switch (action) {
        case Action::CancelButton:
            QTest::mouseClick(form->Button2, Qt::LeftButton);
            break;
        case Action::CloseBox:
            form->close();
            break;
        case Action::EscThenCancel:
            // The focus is still in Combo1 after the picks, so Esc meets a closed list.
            QTest::keyClick(form->focusWidget(), Qt::Key_Escape);
            // Only noted here and checked after the run: a failing QVERIFY would return from this
            // lambda at once and leave exec() waiting.
            openAfterEsc = form->isVisible();
            QTest::mouseClick(form->Button2, Qt::LeftButton);
            break;
        case Action::EnterInList:
            QTest::keyClick(form->focusWidget(), Qt::Key_Return);
            break;
        case Action::EnterOnCancel:
            form->Button2->setFocus();
            QTest::keyClick(form->Button2, Qt::Key_Return);
            break;
        }
        // A dialog the action failed to close would block the test: it ends here, as Cancel.
        leftOpen = form->isVisible();
        if (leftOpen)
            form->done(TComSetupFrm::mrCancel);
    });
    RunPortSetupDialog(f.port, PortNameTable());
    QVERIFY(found);
    QVERIFY(!leftOpen);
    QVERIFY(!hasLiveForm());
    if (action == Action::EscThenCancel)
        QVERIFY(openAfterEsc);
    // The values reached by the two Down keys if the ending applies, the start values if not.
    // Checking both port and speed also catches an ending that applies only part of the picks.
    QCOMPARE(f.port.Port(), applied ? QStringLiteral("COM3") : QStringLiteral("COM1"));
    QCOMPARE(f.port.settings().BaudRate, applied ? br14400 : br9600);
}

void TestComSetup::discoveryFailure()
{
    FakePort f;
    f.port.setPort(QStringLiteral("COM5"));
    const ComPortSettings before = f.port.settings();
    // No ports but an error code, which sets this apart from the empty list in portList, where the
    // dialog does open.
    DiscoveryScope ports({}, EIO);
    bool shown = false;
    AnswererScope scope([&](TComSetupFrm &) {
        shown = true;
        // Answers OK and not Cancel, so that a dialog shown by mistake would also go on to apply
        // its lists.
        return TComSetupFrm::mrOK;
    });
    // Caught by hand because the fields of the exception are checked, not only its type. QFAIL
    // leaves the function if nothing was thrown.
    try {
        RunPortSetupDialog(f.port, PortNameTable());
        QFAIL("no error");
    } catch (const EComPort &e) {
        // The cast gives both sides the same type, which QCOMPARE asks for.
        QCOMPARE(e.number(), int(CError_EnumPortsFailed));
        QCOMPARE(e.osError(), EIO);
        QCOMPARE(e.message(),
                 QStringLiteral("EnumPorts function failed (win error code: %1)").arg(EIO));
    }
    QVERIFY(!shown);
    QVERIFY(!hasLiveForm());
    QCOMPARE(f.port.settings(), before);
}

// A port that will not reopen under the picked name: the error reaches the caller after the
// dialog is gone, the group has ended (or no later change would ever reach the line), and the
// picks applied before the failure stay.
void TestComSetup::applyErrorEndsTheGroup()
{
    FakePort f;
    // Opened before the failure is set up, so that this open succeeds and only the dialog's
    // reopening fails.
    f.port.Open();
    f.log->failing.insert(QStringLiteral("open"));
    DiscoveryScope ports(reported(QStringList{"COM1", "COM3"}));
    AnswererScope scope([&](TComSetupFrm &form) {
        // Two picks, because the port is applied ahead of the speed: the first one meets the
        // failure and the second shows how far the work got.
        pick(form.Combo1, QStringLiteral("COM3"));
        pick(form.Combo2, QStringLiteral("19200"));
        return TComSetupFrm::mrOK;
    });
    QVERIFY_THROWS_EXCEPTION(EComPort, RunPortSetupDialog(f.port, PortNameTable()));
    QVERIFY(!hasLiveForm());
    QCOMPARE(f.port.updateCount(), 0);
    // The new name is kept although opening it failed: it is stored before the open is tried and
    // not taken back.
    QCOMPARE(f.port.Port(), QStringLiteral("COM3"));
    QCOMPARE(f.port.settings().BaudRate, br9600); // the step after the failed one never ran
    // Reopening closes the old port first, so after the failed open neither COM1 nor COM3 is
    // connected.
    QVERIFY(!f.port.Connected());
}

void TestComSetup::bindAdapter_data()
{
    QTest::addColumn<QString>("byId");    // COM2's adapter's by-id link as discovered, or none
    QTest::addColumn<QString>("devices"); // COM2's [Devices] line now, or none
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checkedAtStart");
    QTest::addColumn<bool>("check"); // how the user leaves the box
    // The modal result the answerer returns, which decides whether the state of the box counts at
    // all.
    QTest::addColumn<int>("answer");
    QTest::addColumn<PortBinding::Kind>("kind");

    const QString link = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0");
    using K = PortBinding::Kind;
    const int ok = TComSetupFrm::mrOK;
    const int cancel = TComSetupFrm::mrCancel;
    // `check` is true although the box is disabled: the user would like to bind but cannot, and
    // the result must still be None.
    QTest::newRow("no by-id link: disabled, OK binds nothing")
        << QString() << QString() << false << false << true << ok << K::None;
    QTest::newRow("checked on OK: binds the name to the link")
        << link << QString() << true << false << true << ok << K::Bind;
    QTest::newRow("left unchecked on OK: nothing written")
        << link << QString() << true << false << false << ok << K::None;
    // The box starts checked because the name's entry equals the discovered link. Only a state
    // that differs from the start gives something to write: checked anew is Bind, unchecked is
    // Unbind, and unchanged is None.
    QTest::newRow("bound name shows checked; unchecked on OK unbinds")
        << link << link << true << true << false << ok << K::Unbind;
    QTest::newRow("bound name left checked: nothing to write")
        << link << link << true << true << true << ok << K::None;
    QTest::newRow("checked, then Cancel: nothing")
        << link << QString() << true << false << true << cancel << K::None;
    // Cancel drops the change of the box just as it drops the picks in the lists.
    QTest::newRow("unchecked, then Cancel: the binding stays")
        << link << link << true << true << false << cancel << K::None;
}

void TestComSetup::bindAdapter()
{
    QFETCH(QString, byId);
    QFETCH(QString, devices);
    QFETCH(bool, enabled);
    QFETCH(bool, checkedAtStart);
    QFETCH(bool, check);
    QFETCH(int, answer);
    QFETCH(PortBinding::Kind, kind);

    FakePort f;
    f.port.setPort(QStringLiteral("COM2"));
    PortNameTable names;
    if (!devices.isEmpty())
        names.setFileEntries({{QStringLiteral("COM2"), devices}});
    QList<PortInfo> found = reported(QStringList{"COM1", "COM2"});
    found[1].byIdLink = byId;
    // Asked after the entries are set, so the discovered port has the path the table now gives for
    // COM2. COM1, at index 0, keeps an empty link, which the walk through the list below relies
    // on.
    found[1].devicePath = names.devicePath(QStringLiteral("COM2"));
    DiscoveryScope ports(found);
    AnswererScope scope([&](TComSetupFrm &form) {
        [&] {
            QCOMPARE(form.Combo1->currentText(), QStringLiteral("COM2"));
            QCOMPARE(form.chkBindAdapter->isEnabled(), enabled);
            QCOMPARE(form.chkBindAdapter->isChecked(), checkedAtStart);
            // The first click comes before the detour over COM1, so the detour is made with a
            // changed box. Rows whose wanted state is the start state make no click.
            if (enabled && check != checkedAtStart)
                form.chkBindAdapter->click();
            // COM1 has no link: the box goes disabled with it, and comes back with COM2.
            pick(form.Combo1, QStringLiteral("COM1"));
            QVERIFY(!form.chkBindAdapter->isEnabled());
            pick(form.Combo1, QStringLiteral("COM2"));
            // The test does not lay down whether the click survives the detour. It clicks again
            // only if the state is not the wanted one, so the dialog always ends with `check`
            // where the box is enabled.
            if (enabled && form.chkBindAdapter->isChecked() != check)
                form.chkBindAdapter->click();
        }();
        return answer;
    });
    const PortSetupResult result = RunPortSetupDialog(f.port, names);
    QCOMPARE(result.accepted, answer == TComSetupFrm::mrOK);
    QCOMPARE(result.binding.kind, kind);
    // The name matters only when there is something to write; for None it is left open.
    if (kind != PortBinding::Kind::None)
        QCOMPARE(result.binding.portName, QStringLiteral("COM2"));
    // Only Bind carries a link. Unbind needs the name alone, so its link has to be empty, as for
    // None.
    QCOMPARE(result.binding.link, kind == PortBinding::Kind::Bind ? byId : QString());
}

// A screen reader hears each list by its label, and the selected entry as its value; the labels
// and the tab cycle stay as they are (see layout).
void TestComSetup::accessibleNames()
{
    FakePort f;
    // Starts at 2, so that the later pick of "1" is a real change and the value read afterwards
    // cannot be the old one.
    f.port.setStopBits(sbTwoStopBits);
    DiscoveryScope ports(reported(QStringList{"COM1"}));
    AnswererScope scope([&](TComSetupFrm &form) {
        [&] {
            const QList<QLabel *> labels = {form.Label1, form.Label2, form.Label3,
                                            form.Label4, form.Label5, form.Label6};
            const QList<TComComboBox *> combos = lists(form);
            // Goes through the accessibility interface, as a reader would, and compares with the
            // label and list on screen; no caption is written down a second time here.
            for (int i = 0; i < 6; ++i) {
                QAccessibleInterface *list = QAccessible::queryAccessibleInterface(combos[i]);
                QVERIFY(list);
                QCOMPARE(list->role(), QAccessible::ComboBox);
                QCOMPARE(list->text(QAccessible::Name), labels[i]->text());
                QCOMPARE(list->text(QAccessible::Value), combos[i]->currentText());
                QCOMPARE(labels[i]->buddy(), combos[i]);
                // The label relation, which AT-SPI readers follow as well (the group box is
                // another label of every list).
                QList<QObject *> labelledBy;
                for (const auto &relation : list->relations(QAccessible::Label))
                    labelledBy << relation.first->object();
                // contains() and not an exact comparison, because the label is not the only
                // relation a list has.
                QVERIFY(labelledBy.contains(labels[i]));
                // The dropped-down list is its child, as with Qt's own combo box.
                QCOMPARE(list->childCount(), 1);
                QCOMPARE(list->child(0)->object(), combos[i]->view());
            }
            // The name stays with a new pick; the value follows it.
            pick(form.Combo4, QStringLiteral("1"));
            QAccessibleInterface *stopBits = QAccessible::queryAccessibleInterface(form.Combo4);
            QCOMPARE(stopBits->text(QAccessible::Name), QStringLiteral("Stop bits"));
            QCOMPARE(stopBits->text(QAccessible::Value), QStringLiteral("1"));
        }();
        return TComSetupFrm::mrCancel;
    });
    RunPortSetupDialog(f.port, PortNameTable());
}

void TestComSetup::unavailableStopBits_data()
{
    QTest::addColumn<QByteArray>("settingsFile");
    QTest::addColumn<QString>("shown");
    // Pressed one after another in the same list, each from where the last one ended; `visited`
    // has the entry shown after each key.
    QTest::addColumn<QStringList>("keys"); // Up, Down, Home, End in the closed list
    QTest::addColumn<QStringList>("visited");

    // The second Up is pressed on the first entry and has to stay there.
    QTest::newRow("from 1, Down goes to 2 and Up back to 1")
        << QByteArray("[ComPort]\nStopBits=1\n") << "1" << QStringList{"Down", "Up", "Up"}
        << QStringList{"2", "1", "1"};
    QTest::newRow("from 2, Up goes to 1")
        << QByteArray("[ComPort]\nStopBits=2\n") << "2" << QStringList{"Up", "Down", "End"}
        << QStringList{"1", "2", "2"};
    // The start at row 1 is the one time 1.5 is met: Down leaves it for 2, the next Up goes
    // straight from 2 to 1, and Home and End reach the outer two.
    QTest::newRow("1.5 from the file is shown; once left it is not met again")
        << QByteArray("[ComPort]\nStopBits=1.5\n") << "1.5"
        << QStringList{"Down", "Up", "Down", "Home", "End"} << QStringList{"2", "1", "2", "1", "2"};
}

// Linux drivers have no 1.5 stop bits: the entry is shown but greyed out, says why, and neither
// keys nor a click pick it. A port already set to it shows it (okApplies: and OK keeps it).
void TestComSetup::unavailableStopBits()
{
    QFETCH(QByteArray, settingsFile);
    QFETCH(QString, shown);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, visited);
    // Where the drivers offer 1.5 no entry is greyed out, and the expected steps between 1 and 2
    // would not hold.
    if (StopBitsAvailable(sbOne5StopBits))
        QSKIP("this platform's drivers can set 1.5 stop bits");

    FakePort f;
    IniFile ini;
    ini.setContents(settingsFile);
    LoadPortSettings(f.port, ini);
    // Makes sure the file was read as meant, 1.5 included, before the dialog's own handling is
    // judged.
    QCOMPARE(StopBitsToStr(f.port.settings().StopBits), shown);

    DiscoveryScope ports(reported(QStringList{"COM1"}));
    AnswererScope scope([&](TComSetupFrm &form) {
        form.show();
        [&] {
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            TComComboBox *combo = form.Combo4;
            // The enabled flag and the tool tip are read from the items, which only a
            // QStandardItemModel has; hence the check of the cast before the pointer is used.
            auto *model = qobject_cast<QStandardItemModel *>(combo->model());
            QVERIFY(model);
            const QStringList offered = entries(combo);
            QCOMPARE(offered, QStringList({"1", "1.5", "2"}));
            for (int i = 0; i < combo->count(); ++i) {
                // Asks for each entry in turn, so 1 and 2 are also checked to be enabled and to
                // carry no tool tip.
                const bool available = StopBitsAvailable(StrToStopBits(offered[i]));
                QCOMPARE(bool(model->item(i)->flags() & Qt::ItemIsEnabled), available);
                QCOMPARE(model->item(i)->toolTip(),
                         available ? QString()
                                   : QStringLiteral("Linux serial drivers have no 1.5 stop bits"));
            }
            QCOMPARE(combo->currentText(), shown);
            QCOMPARE(combo->pendingValue(), shown);

            if (shown == QLatin1String("1.5")) {
                // The dropped-down list shows it, but a click on it picks nothing.
                combo->showPopup();
                QAbstractItemView *view = combo->view();
                QTRY_VERIFY(view->isVisible());
                const QRect item = view->visualRect(model->index(1, 0));
                // An empty rectangle would put the click outside the entry, and the unchanged
                // selection after it would prove nothing.
                QVERIFY(!item.isEmpty());
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
                QCOMPARE(combo->currentText(), shown);
                // Keys in the dropped-down list step over it as well.
                view->setCurrentIndex(model->index(0, 0));
                // From row 0, one Down has to reach row 2, passing the disabled row 1.
                QTest::keyClick(view, Qt::Key_Down);
                QCOMPARE(view->currentIndex().row(), 2);
                // Closed without Enter or a click, so the row reached by the key is not taken
                // over: the list still shows 1.5, which the key steps below start from.
                combo->hidePopup();
                // Waits until the popup is gone, so the keys that follow are tried on the closed
                // list alone.
                QTRY_VERIFY(!view->isVisible());
                QCOMPARE(combo->currentText(), shown);
            }

            combo->setFocus();
            const QMap<QString, Qt::Key> keyCodes = {{"Up", Qt::Key_Up},
                                                     {"Down", Qt::Key_Down},
                                                     {"Home", Qt::Key_Home},
                                                     {"End", Qt::Key_End}};
            QStringList seen;
            for (const QString &key : keys) {
                QTest::keyClick(combo, keyCodes.value(key));
                seen << combo->currentText();
            }
            QCOMPARE(seen, visited);
        }();
        return TComSetupFrm::mrCancel;
    });
    RunPortSetupDialog(f.port, PortNameTable());
}

// Supplies main() with the application object the widgets need and runs the private slots. A slot
// named like a test with "_data" added is not run as a test but called before it to fill its rows.
QTEST_MAIN(TestComSetup)
#include "tst_comsetup.moc"

// What assistive technology learns of the tool's widgets through QAccessible: the progress bar's
// value, the message boxes as alerts, the buttons by their captions, the main window as a window.

// The bridge below is linked in as a static plugin.
#define QT_STATICPLUGIN

#include "app/frmkorvan.h"
#include "controls/colorprogressbar.h"
#include "controls/zbutton.h"
#include "dialogs/bitbtn.h"
#include "dialogs/errorbox.h"
#include "dialogs/msgwnd.h"

#include <QAccessible>
#include <QAccessibleBridge>
#include <QAccessibleBridgePlugin>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QtPlugin>

namespace {

// Accessibility events reach Qt's bridges whether or not a screen reader listens; this one keeps
// the progress values it is told of.
QList<QPair<QObject *, int>> &valueEvents()
{
    static QList<QPair<QObject *, int>> events;
    return events;
}

class EventBridge : public QAccessibleBridge {
public:
    void setRootObject(QAccessibleInterface *) override {}
    void notifyAccessibilityUpdate(QAccessibleEvent *event) override
    {
        if (event->type() == QAccessible::ValueChanged)
            valueEvents().append(
                {event->object(),
                 static_cast<QAccessibleValueChangeEvent *>(event)->value().toInt()});
    }
};

} // namespace

class EventBridgePlugin : public QAccessibleBridgePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QAccessibleBridgeFactoryInterface" FILE
                          "tst_accessiblecontrols.json")
public:
    // Qt keeps the bridges it creates for the whole run and never deletes them: held here, the
    // bridge stays reachable, so the leak checker does not take it for a leak.
    QAccessibleBridge *create(const QString &) override
    {
        static EventBridge *bridge = nullptr;
        if (!bridge)
            bridge = new EventBridge;
        return bridge;
    }
};

Q_IMPORT_PLUGIN(EventBridgePlugin)

class TestAccessibleControls : public QObject {
    Q_OBJECT

private slots:
    void progressBarValue_data();
    void progressBarValue();
    void progressBarTellsEveryPercent();
    void buttonsNamedByCaption();
    void messageBoxIsAnAlert_data();
    void messageBoxIsAnAlert();
    void mainWindow();
};

void TestAccessibleControls::progressBarValue_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("start of an upload") << 0 << 15728640 << 0 << 0 << "0%";
    QTest::newRow("half way") << 0 << 15728640 << 7864320 << 7864320 << "50%";
    QTest::newRow("just short of the end: not yet 100%")
        << 0 << 15728640 << 15728128 << 15728128 << "99%";
    QTest::newRow("done") << 0 << 15728640 << 15728640 << 15728640 << "100%";
    QTest::newRow("past max reads max") << 0 << 100 << 150 << 100 << "100%";
    QTest::newRow("below min reads min") << 100 << 200 << 50 << 100 << "0%";
    QTest::newRow("no range") << 5 << 5 << 7 << 5 << "0%";
}

void TestAccessibleControls::progressBarValue()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, position);
    QFETCH(int, value);
    QFETCH(QString, text);

    TColorProgressBar bar;
    bar.setMin(min);
    bar.setMax(max);
    bar.setPosition(position);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&bar);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::ProgressBar);
    QAccessibleValueInterface *v = iface->valueInterface();
    QVERIFY(v);
    QCOMPARE(v->minimumValue().toInt(), min);
    QCOMPARE(v->maximumValue().toInt(), max);
    QCOMPARE(v->currentValue().toInt(), value);
    QCOMPARE(iface->text(QAccessible::Value), text);
    // Read only: the upload alone moves it.
    v->setCurrentValue(min);
    QCOMPARE(bar.Position(), position);
}

// A new value is told at each whole percent and on a new range, not at each of the upload's
// tens of thousands of steps; the last one told is where the bar stands.
void TestAccessibleControls::progressBarTellsEveryPercent()
{
    TColorProgressBar bar;
    valueEvents().clear();
    constexpr int kTotal = 15728640;
    bar.setMax(kTotal);
    QCOMPARE(valueEvents().size(), 1);
    for (int done = 0; done <= kTotal; done += 512)
        bar.setPosition(done);
    QCOMPARE(valueEvents().size(), 1 + 100);
    for (const auto &[object, value] : std::as_const(valueEvents()))
        QCOMPARE(object, &bar);
    QCOMPARE(valueEvents().last().second, kTotal);
    QCOMPARE(valueEvents().at(50).second, kTotal / 2);

    // Back to the start, and a range set again although it is the same: both told.
    bar.setPosition(0);
    QCOMPARE(valueEvents().size(), 102);
    QCOMPARE(valueEvents().last().second, 0);
    bar.setMax(kTotal);
    QCOMPARE(valueEvents().size(), 103);
}

void TestAccessibleControls::buttonsNamedByCaption()
{
    QWidget window;
    auto *zbutton = new TZButton(&window);
    zbutton->setCaption(QStringLiteral("Bezárás"));
    auto *bitbtn = new TBitBtn(&window);
    bitbtn->setText(QStringLiteral("&Mégse"));
    const QList<QPair<QWidget *, QString>> cases = {{zbutton, QStringLiteral("Bezárás")},
                                                    {bitbtn, QStringLiteral("Mégse")}};
    for (const auto &[button, name] : cases) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QVERIFY(iface->actionInterface());
        QVERIFY(iface->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
    }
}

void TestAccessibleControls::messageBoxIsAnAlert_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("hint");

    QTest::newRow("message dialog") << "msgform"
                                    << "Hiba!"
                                    << "Nem töltött be IMG fájlt!" << QString();
    QTest::newRow("error box") << "errorbox"
                               << "Serload"
                               << "Cannot open the port." << QString();
    QTest::newRow("error box with a hint") << "errorbox"
                                           << "Serload"
                                           << "Cannot open the port."
                                           << "Is the device plugged in?";
}

void TestAccessibleControls::messageBoxIsAnAlert()
{
    QFETCH(QString, box);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QString, hint);

    std::unique_ptr<TMsgBox> dialog;
    if (box == QLatin1String("msgform")) {
        auto form = std::make_unique<TMsgForm>();
        form->setWindowTitle(title);
        form->labelMessage->setText(message);
        dialog = std::move(form);
    } else {
        dialog = std::make_unique<TErrorBox>(title, message, hint);
    }
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(dialog.get());
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::AlertMessage);
    QCOMPARE(iface->text(QAccessible::Name), title);
    QCOMPARE(iface->text(QAccessible::Description),
             hint.isEmpty() ? message : message + u'\n' + hint);
    // Its parts stay reachable in it: the message is read out as text too.
    bool messageFound = false;
    for (int i = 0; i < iface->childCount(); ++i)
        messageFound |= iface->child(i)->role() == QAccessible::StaticText &&
                        iface->child(i)->text(QAccessible::Name) == message;
    QVERIFY(messageFound);
}

// Qt makes a plain top-level widget a "client"; the main window says it is a window, named by
// its title, and its progress bar is in its tree.
void TestAccessibleControls::mainWindow()
{
    QTemporaryDir dir;
    TfrmKorvan w(dir.filePath(QStringLiteral("Settings.ini")));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&w);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Window);
    QCOMPARE(iface->text(QAccessible::Name), TfrmKorvan::kCaption);

    QList<QAccessibleInterface *> pending = {iface};
    int progressBars = 0;
    while (!pending.isEmpty()) {
        QAccessibleInterface *node = pending.takeFirst();
        progressBars += node->role() == QAccessible::ProgressBar;
        for (int i = 0; i < node->childCount(); ++i)
            pending.append(node->child(i));
    }
    QCOMPARE(progressBars, 1);
}

QTEST_MAIN(TestAccessibleControls)
#include "tst_accessiblecontrols.moc"

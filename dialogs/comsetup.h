#pragma once

// The port setup dialog TComSetupFrm: port, speed, data bits, stop bits, parity and flow control
// picked from six fixed lists and written into the port as one grouped change on OK. Its texts
// are English, like the serial port's own. RunPortSetupDialog builds it, shows it modally and
// destroys it.

#include "dialogs/modalanswer.h"
#include "serial/comport.h"
#include "serial/portnames.h"

#include <QComboBox>
#include <QDialog>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class TBitBtn;

// The setting a list is bound to.
enum TComProperty : uint8_t {
    cpNone,
    cpPort,
    cpBaudRate,
    cpDataBits,
    cpStopBits,
    cpParity,
    cpFlowControl
};

// A drop-down list the user can only pick from, bound to one setting of the port. A pick changes
// only the pending value (the selected entry); the dialog's OK writes it into the port.
class TComComboBox : public QComboBox {
    Q_OBJECT
public:
    // Item data of the port list's entries: the line of details shown beside the name in the
    // dropped-down list and under the group box, and whether the port was not found.
    static constexpr int kDetailsRole = Qt::UserRole;
    static constexpr int kAbsentRole = Qt::UserRole + 1;
    // The /dev/serial/by-id link of the entry's adapter, when it has one.
    static constexpr int kByIdRole = Qt::UserRole + 2;
    static constexpr int kItemHeight = 13;
    static constexpr int kVisibleItems = 8;

    TComComboBox(TComProperty property, QWidget *parent);

    TComProperty ComProperty() const { return m_property; }

    // Selects the entry whose text equals `text` without regard to letter case; false, and the
    // selection unchanged, when there is none.
    bool selectText(const QString &text);

    // The text of the selected entry, empty while none is selected: what OK applies.
    QString pendingValue() const;

    void showPopup() override;

private:
    TComProperty m_property;
};

// What OK asks of the port's [Devices] line: nothing, the selected port name bound to its
// adapter's /dev/serial/by-id link, or the port name's binding undone.
struct PortBinding {
    enum class Kind { None, Bind, Unbind };
    Kind kind = Kind::None;
    QString portName;
    QString link; // Bind: the by-id link
    bool operator==(const PortBinding &) const = default;
};

// How the dialog ended: OK or not, and on OK the binding asked for.
struct PortSetupResult {
    bool accepted = false;
    PortBinding binding;
};

class TComSetupFrm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 231;
    // The design's height, and the line of port details under the group box that it grows by.
    static constexpr int kDesignClientHeight = 216;
    static constexpr int kDetailsLineHeight = 16;
    // The line of the "Always use this adapter" box under the details, which it grows by as well.
    static constexpr int kBindLineHeight = 20;
    static inline const QString kBindCaption = QStringLiteral("Always use this adapter");
    // The tool tip of a stop bits entry the platform's drivers cannot put on the line.
    static inline const QString kStopBitsUnavailableTip =
        QStringLiteral("Linux serial drivers have no 1.5 stop bits");
    // The modal results of OK and Cancel; the close box gives Cancel's.
    static constexpr int mrOK = 1;
    static constexpr int mrCancel = 2;

    // Fills the lists and selects the port's current settings. `ports` are the discovered ports
    // in the order discovery gave them; `portNames` gives the device path of a configured port
    // that was not discovered.
    TComSetupFrm(TComPort &ComPort, const PortCatalogue &portNames, const QList<PortInfo> &ports,
                 QWidget *parent = nullptr);

    // Writes the pending values into the port as one grouped change, in list order.
    void apply();

    // The details of a discovered port: its device path (where the system names ports by path),
    // what the system calls the adapter, and the USB vendor:product where known.
    static QString portDetails(const PortInfo &port, bool withPath = true);

    // What OK would ask of the selected port's [Devices] line, by the binding box: bind when it
    // is checked and the port name is not bound to that link yet, unbind when it is unchecked
    // and the port name is bound by a by-id link; nothing while the box is disabled.
    PortBinding binding() const;

    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    TComComboBox *Combo1 = nullptr;
    TComComboBox *Combo2 = nullptr;
    TComComboBox *Combo3 = nullptr;
    TComComboBox *Combo4 = nullptr;
    TComComboBox *Combo5 = nullptr;
    TComComboBox *Combo6 = nullptr;
    QLabel *lblPortDetails = nullptr;
    QCheckBox *chkBindAdapter = nullptr;
    TBitBtn *Button1 = nullptr;
    TBitBtn *Button2 = nullptr;

public slots:
    // The close box: the dialog ends as Cancel does.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fillPortList(const PortCatalogue &portNames, const QList<PortInfo> &ports);
    // Greys out the stop bits the platform cannot set (StopBitsAvailable), with a tool tip.
    void disableUnavailableStopBits();
    void showPortDetails();
    // Whether the port name's [Devices] line is a /dev/serial/by-id link.
    bool isBound(const QString &portName) const;

    TComPort &m_port;
    const PortCatalogue &m_names;
    const bool m_showsPaths; // device paths and bindings: Linux's COM names stand for paths
};

// Shows the dialog modally over `parent` and, on OK, applies the picks to `ComPort`; returns
// whether it was OK and the binding asked for, which the caller stores with the settings. Raises
// EComPort 15 when the ports cannot be listed (no dialog is shown then), and passes on an error
// of applying the picks after the dialog is gone.
PortSetupResult RunPortSetupDialog(TComPort &ComPort, const PortCatalogue &PortNames,
                                   QWidget *parent = nullptr);

// What discovery found: the ports in the order the system gave them, or the OS error number
// when it could not list them.
struct PortDiscovery {
    QList<PortInfo> ports;
    int osError = 0;
};
using PortDiscoverer = std::function<PortDiscovery(const PortCatalogue &)>;

// Test seam: the discovery RunPortSetupDialog asks (an empty function restores the table's own).
// Returns the one set before.
PortDiscoverer setPortDiscoverer(PortDiscoverer discoverer);

// Test seam (dialogs/modalanswer.h): while set, RunPortSetupDialog hands the built dialog to the
// answerer instead of running it modally, and applies the picks when it returns mrOK.
using ComSetupAnswerer = ModalAnswerer<TComSetupFrm>::Function;
ComSetupAnswerer setComSetupAnswerer(ComSetupAnswerer answerer);

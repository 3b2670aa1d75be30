#pragma once

// Keeps the system from going to sleep while an upload runs: at 9,600 baud an upload takes
// hours, and a suspend resets the USB adapter under it.

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <memory>

class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;
    // Asks the system to stay awake until release(); a second acquire() adds nothing.
    virtual void acquire() = 0;
    // Lets the system sleep again; harmless when nothing is held.
    virtual void release() = 0;
};

// logind's "sleep" inhibitor lock, asked for over the system D-Bus: the lock is a file
// descriptor that holds as long as it is open. The request does not block the window; where
// there is no system bus or no logind, nothing happens.
class LogindSleepInhibitor : public QObject, public SleepInhibitor {
    Q_OBJECT
public:
    explicit LogindSleepInhibitor(QObject *parent = nullptr) : QObject(parent) {}

    void acquire() override;
    void release() override;
    bool holdsLock() const { return m_lock.isValid(); }

private:
    bool m_wanted = false;
    quint64 m_request = 0; // tells an answer to an earlier request from the current one
    QDBusUnixFileDescriptor m_lock;
};

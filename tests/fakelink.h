#pragma once

// A scripted UploadLink for driving an upload without a port. Every write is recorded; what
// follows it (the write finishing or not, the device's answer, an asynchronous error) comes from
// the script, delivered by zero-time queued calls as a real port would from its event loop.

#include "serial/uploadlink.h"

#include <QByteArray>
#include <QList>
#include <functional>

class VirtualClock;

class FakeLink : public upload::UploadLink {
    Q_OBJECT
public:
    enum class Answer {
        Right,          // the frame's checksum
        Wrong,          // checksum + 1
        Garbage,        // a wrong byte followed by more bytes
        RightPlusExtra, // the checksum followed by two more bytes in the same read
        Silent,         // nothing
    };
    enum class Write {
        Finish, // writeFinished(all bytes)
        Short,  // writeFinished(fewer bytes)
        Never,  // no writeFinished at all
    };
    struct Step {
        Answer answer = Answer::Right;
        Write write = Write::Finish;
        int asyncError = 0;        // emit linkError(number) instead of finishing the write
        bool throwOnWrite = false; // startWrite throws EComPort 2
        bool throwOnRead = false;  // readAll throws EComPort 3 while the answer is waiting
        qint64 answerDelayMs = 0;  // the answer comes this long after the write finished
        qint64 writeDelayMs = 0;   // the write (or its async error) takes this long; an aborted
                                   // write neither finishes nor gets an answer
    };

    explicit FakeLink(QObject *parent = nullptr);

    // With a clock, everything the link delivers goes on the clock's time line instead of the
    // event loop (the run must use the same clock).
    VirtualClock *clock = nullptr;

    // What follows write number `index` (0-based, end marker included). Default: right answers.
    std::function<Step(int index, const QByteArray &data)> script;
    // Called at every startWrite, before anything else happens (tests use it to look at the run).
    std::function<void(int index)> onWrite;
    // Called when the device's answer to write `index` arrives, before readyRead().
    std::function<void(int index, const QByteArray &answer)> onAnswer;

    int openError = 0;           // open() throws EComPort with this number
    int closeError = 0;          // close() throws EComPort with this number (once)
    bool strayAfterRead = false; // a byte arrives (unannounced) right after every readAll()
    qint64 byteTime = 0;
    bool wire = true;          // false: a pseudo-terminal, whose bytes take no time on a line
    qint64 writeLimit = 60000; // ms for any write: long enough never to run out unless shortened

    QList<QByteArray> writes;
    int opens = 0;
    int closes = 0;
    int aborts = 0;
    int discards = 0;

    // Writes of one given content (e.g. the frame of one block).
    int writesOf(const QByteArray &data) const { return int(writes.count(data)); }
    bool endMarkerWritten() const;

    void open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    void startWrite(const QByteArray &data) override;
    void abortWrite() override;
    QByteArray readAll() override;
    void discardInput() override;
    qint64 byteTimeUs() const override { return byteTime; }
    qint64 lineTimeUs(qint64 bytes) const override { return wire ? bytes * byteTime : 0; }
    qint64 writeLimitMs(qint64) const override { return writeLimit; }

private:
    // Runs `what` `delayMs` later (from the event loop, or on the clock) unless the session it
    // belongs to has been closed.
    void later(std::function<void()> what, qint64 delayMs = 0);

    bool m_open = false;
    int m_session = 0;
    int m_pendingWrite = -1; // the index of the write in progress, -1 when none
    bool m_readFails = false;
    QByteArray m_input;
};

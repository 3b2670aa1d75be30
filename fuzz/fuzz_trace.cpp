// Takes arbitrary bytes as a trace file: the reader must never crash, must point a refusal at
// the start of a line (or the file's end), and whatever it accepts must be written back by
// toText() as a text it reads again to the very same text, with and without the frames' data.
// The bytes are read as a whole file and, so that the events are reached without first guessing
// a whole header, as the events after a valid header of either kind.

#include "trace/tracefile.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// A header whose image has blocks 0-15 to send, so that frame addresses 000000 to 001E00 fit.
QByteArray header(bool withData)
{
    return QByteArray(
               "serload-trace 1\n"
               "program serload 1.0\n"
               "started 2026-12-16T09:41:07.250Z\n"
               "port COM1 /dev/ttyUSB0\n"
               "line 115200 8 None 1 None\n"
               "image 8292 "
               "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 16 0-15\n") +
           (withData ? "data yes\n" : "data no\n");
}

// The text written back reads again to itself.
void checkWrittenBack(const trace::Trace &trace, bool withData)
{
    const QByteArray written = trace::toText(trace, withData);
    trace::ReadError error;
    const std::optional<trace::Trace> again = trace::parseTrace(written, error);
    check(again.has_value());
    check(again->withData == (withData && trace.withData));
    check(again->events.size() == trace.events.size());
    check(trace::toText(*again, withData) == written);
}

void checkParse(const QByteArray &text)
{
    trace::ReadError error;
    const std::optional<trace::Trace> trace = trace::parseTrace(text, error);
    if (!trace) {
        // The message names a line by its start.
        check(!error.what.isEmpty());
        check(error.line >= 0);
        check(error.offset >= 0 && error.offset <= text.size());
        check(error.offset == 0 || error.offset == text.size() ||
              text.at(error.offset - 1) == '\n');
        check(!error.text().isEmpty());
        return;
    }
    check(trace->finished);
    checkWrittenBack(*trace, true);
    checkWrittenBack(*trace, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    checkParse(input);
    checkParse(header(false) + input);
    checkParse(header(true) + input);
    return 0;
}

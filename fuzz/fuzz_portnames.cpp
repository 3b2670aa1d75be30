// NormalizePortName and the setting parsers on arbitrary text: a port name is always COM1..COM16
// and agrees with a plain reading of the rule; a parser gives a value of its type, and a value
// other than the fallback only for its own text in some letter case.

#include "serial/comport.h"

#include <QRegularExpression>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

QString asciiUpper(QString text)
{
    for (QChar &c : text) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    }
    return text;
}

// The rule read plainly: optional "COM", optional sign, decimal digits, value 1..16.
QString referencePortName(const QString &text)
{
    QString rest = asciiUpper(text.left(3)) == u"COM" ? text.mid(3) : text;
    static const QRegularExpression number(QStringLiteral("\\A([+-]?)0*([0-9]+)\\z"));
    const auto match = number.match(rest);
    if (!match.hasMatch() || match.captured(1) == u"-" || match.captured(2).size() > 2)
        return QStringLiteral("COM1");
    const int value = match.captured(2).toInt();
    return QStringLiteral("COM%1").arg(value >= 1 && value <= 16 ? value : 1);
}

template <typename E>
void checkParser(const QString &text, E parsed, E fallback, const QStringList &texts)
{
    check(int(parsed) >= 0 && int(parsed) < texts.size());
    const bool matches = asciiUpper(texts.at(int(parsed))) == asciiUpper(text);
    check(matches || parsed == fallback);
    if (!matches) {
        for (const QString &candidate : texts)
            check(asciiUpper(candidate) != asciiUpper(text));
    }
}

void checkText(const QString &text)
{
    static const QRegularExpression portName(QStringLiteral("\\ACOM([1-9]|1[0-6])\\z"));
    const QString name = NormalizePortName(text);
    check(portName.match(name).hasMatch());
    check(name == referencePortName(text));
    check(NormalizePortName(name) == name);

    checkParser(text, StrToBaudRate(text), br9600, BaudRateTexts());
    checkParser(text, StrToDataBits(text), dbEight, DataBitsTexts());
    checkParser(text, StrToStopBits(text), sbOneStopBit, StopBitsTexts());
    checkParser(text, StrToParity(text), prNone, ParityTexts());
    checkParser(text, StrToFlowControl(text), fcCustom, FlowControlTexts());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    checkText(QString::fromUtf8(bytes, qsizetype(size)));
    checkText(QString::fromLatin1(bytes, qsizetype(size)));
    return 0;
}

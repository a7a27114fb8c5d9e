#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <cstddef>
#include <cstdint>

namespace KivoraFuzz {

// Sets up what every target needs once per process: an application object for code
// that expects one, and silence for Qt's message output (the logs cost more time than
// the parsing and say nothing the fuzzer uses).
void initialise();

// The fuzzer's bytes as a QByteArray without copying; valid during the call only.
inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Splits input into pieces at the first bytes of `separator`: lets one input describe
// several chunks, messages or fields.
QList<QByteArray> split(const QByteArray &input, const QByteArray &separator);

} // namespace KivoraFuzz

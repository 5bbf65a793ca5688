#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace corvane::utf8 {

// Conversions for the bulk of a large tree's paths, which are mostly ASCII:
// both run through plain ASCII a word at a time, which Qt's own general
// converters do not.

// The text of UTF-8 bytes, as QString::fromUtf8 gives it.
QString decode(QByteArrayView bytes);

// Writes the UTF-8 form of `text` at `out`, which has room for three bytes
// per UTF-16 code unit, and returns its end; nullptr when the text holds an
// unpaired surrogate, which UTF-8 cannot carry unchanged.
char* encode(char* out, QStringView text);

}  // namespace corvane::utf8

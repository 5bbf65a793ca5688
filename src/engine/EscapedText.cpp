/*
 * Rewrites a text so that it prints on one line. A first loop looks for a character that needs
 * escaping; only when one turns up is a new string built, starting with the untouched part before
 * it.
 */
#include "engine/EscapedText.h"

namespace corvane {

namespace {

bool needsEscape(char16_t c, Backslashes backslashes)
{
    // Surrogates fall in none of these ranges, so characters outside the BMP pass through whole.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029
        || (c == u'\\' && backslashes == Backslashes::escaped);
}

QString hex(char16_t c, int digits)
{
    return QString::number(c, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

}  // namespace

QString escapedText(const QString& text, Backslashes backslashes)
{
    const char16_t* const begin = QStringView(text).utf16();
    const char16_t* const end = begin + text.size();
    const char16_t* first = begin;
    while (first != end && !needsEscape(*first, backslashes))
        ++first;
    if (first == end)
        return text;
    QString escaped;
    escaped.reserve(text.size() + 8);
    escaped.append(QStringView(begin, first));
    for (const char16_t* p = first; p != end; ++p) {
        const char16_t c = *p;
        if (!needsEscape(c, backslashes)) {
            escaped.append(QChar(c));
            continue;
        }
        switch (c) {
        case u'\\': escaped += QStringLiteral("\\\\"); break;
        case u'\t': escaped += QStringLiteral("\\t"); break;
        case u'\n': escaped += QStringLiteral("\\n"); break;
        case u'\r': escaped += QStringLiteral("\\r"); break;
        default:
            escaped += c <= 0xFF ? QStringLiteral("\\x") + hex(c, 2) : QStringLiteral("\\u") + hex(c, 4);
        }
    }
    return escaped;
}

}  // namespace corvane

/*
 * Turns cron text into sets of accepted values and tests wall-clock moments against them. Parsing
 * cuts the text into fields, each field into comma-separated items, and each item into a base and
 * an optional step; the items' values are gathered as bits of one quint64 and stored in the
 * expression's bitsets. Text that cannot be parsed ends in a CronParseError, so the caller gets no
 * half-filled expression. Matching splits a local second count into calendar parts and looks up
 * their bits.
 */
#include "triggers/CronExpression.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace corvane {

namespace {

struct FieldBounds {
    const char* name;  // as it reads in "Campo de {name}"
    int min;
    int max;
};

constexpr FieldBounds kSeconds{"segundos", 0, 59};
constexpr FieldBounds kMinutes{"minutos", 0, 59};
constexpr FieldBounds kHours{"horas", 0, 23};
constexpr FieldBounds kDaysOfMonth{"día del mes", 1, 31};
constexpr FieldBounds kMonths{"mes", 1, 12};
constexpr FieldBounds kDaysOfWeek{"día de la semana", 0, 7};

// Numbers far beyond every range saturate here: they are dropped like any
// other out-of-range value and cannot overflow the arithmetic below. Only
// the arithmetic: the ends of a range are compared by their true values.
constexpr qint64 kHuge = qint64(1) << 40;

[[noreturn]] void fail(const FieldBounds& field, QStringView text, const QString& reason)
{
    throw CronParseError(QStringLiteral("Campo de %1 \"%2\": %3")
                             .arg(QString::fromUtf8(field.name), text.toString(), reason)
                             .toStdString());
}

// A number as written, of any length: its digits without leading zeros
// (compared as text, so no length overflows) and its value capped at kHuge.
struct Number {
    QStringView digits;
    qint64 value = 0;

    // Fewer digits is smaller; as many digits compare as text.
    bool isGreaterThan(const Number& other) const
    {
        // Works only because leading zeros are gone: 007 is held as 7 and so sorts below 10, and a
        // plain 0 becomes empty text, below everything else.
        if (digits.size() != other.digits.size())
            return digits.size() > other.digits.size();
        return digits.compare(other.digits) > 0;
    }
};

std::optional<Number> number(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // Capping at each digit keeps the next product at most ten times kHuge plus 9, well inside
        // qint64.
        value = qMin(kHuge, value * 10 + (c.unicode() - '0'));
    }
    qsizetype firstSignificant = 0;
    while (firstSignificant < text.size() && text[firstSignificant] == QLatin1Char('0'))
        ++firstSignificant;
    return Number{text.mid(firstSignificant), value};
}

// Values of [first, last] stepping by `step`, those inside the field's range.
quint64 span(const FieldBounds& field, qint64 first, qint64 last, qint64 step)
{
    quint64 bits = 0;
    // Values below the range set no bit but still advance the count. Stopping at field.max keeps
    // every shift at 59 or less, within the 64 bits.
    for (qint64 v = first; v <= last && v <= field.max; v += step) {
        if (v >= field.min)
            bits |= quint64(1) << v;
    }
    return bits;
}

quint64 parseItem(const FieldBounds& field, QStringView fieldText, QStringView item)
{
    const QString notAForm =
        QStringLiteral("no es un asterisco, un número, un rango, un paso ni una lista de ellos");
    const qsizetype slash = item.indexOf(QLatin1Char('/'));
    if (slash >= 0 && item.indexOf(QLatin1Char('/'), slash + 1) >= 0)
        fail(field, fieldText, QStringLiteral("tiene más de una barra"));
    const QStringView base = slash >= 0 ? item.left(slash) : item;

    qint64 step = 1;
    if (slash >= 0) {
        const std::optional<Number> parsed = number(item.mid(slash + 1));
        if (!parsed || parsed->value < 1)
            fail(field, fieldText, QStringLiteral("el paso debe ser un número entero de al menos 1"));
        step = parsed->value;
    }

    if (base == QLatin1String("*"))
        return slash >= 0 ? span(field, 0, field.max, step) : span(field, field.min, field.max, 1);

    const qsizetype hyphen = base.indexOf(QLatin1Char('-'));
    if (hyphen < 0) {
        const std::optional<Number> single = number(base);
        if (!single)
            fail(field, fieldText, notAForm);
        if (slash >= 0)
            fail(field, fieldText, QStringLiteral("un número solo no admite paso"));
        return span(field, single->value, single->value, 1);
    }
    const std::optional<Number> first = number(base.left(hyphen));
    const std::optional<Number> last = number(base.mid(hyphen + 1));
    if (!first || !last)
        fail(field, fieldText, notAForm);
    // Compared by digits because both values may have been capped to the same kHuge. An end past
    // the range is allowed: 50-70 in minutes keeps 50 to 59.
    if (first->isGreaterThan(*last))
        fail(field, fieldText, QStringLiteral("el rango empieza en un número mayor que su final"));
    return span(field, first->value, last->value, step);
}

quint64 parseField(const FieldBounds& field, QStringView text)
{
    quint64 bits = 0;
    // The split keeps empty items, so 1,,2 or a trailing comma is refused by parseItem.
    for (const QStringView item : text.split(QLatin1Char(',')))
        bits |= parseItem(field, text, item);
    // Minutes 5,60 keep just 5, while 60 alone leaves no bit and is refused.
    if (bits == 0) {
        fail(field, text,
             QStringLiteral("ningún valor cae dentro del rango %1-%2").arg(field.min).arg(field.max));
    }
    return bits;
}

bool isWildcardOrStep(const QString& text)
{
    return text.startsWith(QLatin1Char('*')) || text.contains(QLatin1Char('/'));
}

}  // namespace

CronExpression CronExpression::parse(const QString& text)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    const QStringList pieces = text.split(whiteSpace, Qt::SkipEmptyParts);
    if (pieces.size() < 5) {
        throw CronParseError(QStringLiteral("la expresión tiene %1 campos y necesita al menos 5")
                                 .arg(pieces.size())
                                 .toStdString());
    }
    CronExpression expression;
    qsizetype next = 0;
    if (pieces.size() >= 6) {
        expression.m_hasSeconds = true;
        expression.m_seconds = parseField(kSeconds, pieces[next++]);
    } else {
        // Five fields match only at second 0, so a matching minute holds one matching second, not
        // sixty.
        expression.m_seconds.set(0);
    }
    const QString& minuteText = pieces[next];
    expression.m_minutes = parseField(kMinutes, pieces[next++]);
    const QString& hourText = pieces[next];
    expression.m_hours = parseField(kHours, pieces[next++]);
    expression.m_daysOfMonth = parseField(kDaysOfMonth, pieces[next++]);
    expression.m_months = parseField(kMonths, pieces[next++]);
    const quint64 weekBits = parseField(kDaysOfWeek, pieces[next++]);
    // Bit 7 is copied onto bit 0 and then masked off: 5-7 sets bits 5, 6 and 7 and ends as 0, 5
    // and 6.
    expression.m_daysOfWeek = (weekBits | (weekBits >> 7)) & 0x7f;
    expression.m_followsElapsedTime = isWildcardOrStep(minuteText) || isWildcardOrStep(hourText);
    return expression;
}

bool CronExpression::matches(const QDateTime& wallClock) const
{
    // Labelling the date and time as UTC carries the wall-clock fields over unshifted, whatever
    // zone wallClock has.
    return matchesLocalSeconds(QDateTime(wallClock.date(), wallClock.time(), Qt::UTC).toSecsSinceEpoch());
}

bool CronExpression::matchesLocalSeconds(qint64 localSeconds) const
{
    constexpr qint64 day = 86400;
    // Integer division truncates toward zero, so negative counts are adjusted to round down: -1
    // gives day -1 and second 86399, which is 23:59:59 on 1969-12-31.
    const qint64 days = localSeconds >= 0 ? localSeconds / day : (localSeconds - day + 1) / day;
    const int secondOfDay = int(localSeconds - days * day);
    if (!m_seconds.test(secondOfDay % 60) || !m_minutes.test(secondOfDay / 60 % 60)
        || !m_hours.test(secondOfDay / 3600))
        return false;
    const QDate date = QDate::fromJulianDay(2440588 + days);  // 2440588: 1970-01-01
    // Qt numbers Sunday 7; the remainder turns it into the 0 that parse stores.
    return m_daysOfMonth.test(date.day()) && m_months.test(date.month()) && m_daysOfWeek.test(date.dayOfWeek() % 7);
}

}  // namespace corvane

#pragma once

#include <optional>
#include <utility>

namespace corvane {

// A slot that is either absent or present with a value. For a nullable field T
// is itself std::optional<U>, so "present with null" is OptionalField{std::nullopt}.
// Absent means "keep the current value" (copy-with) or "do not write the column"
// (partial records); present with null means "set to null".
template <typename T>
class OptionalField {
public:
    OptionalField() = default;
    OptionalField(T value) : m_present(true), m_value(std::move(value)) {}  // NOLINT: implicit by design

    static OptionalField absent() { return {}; }

    bool isPresent() const { return m_present; }
    const T& value() const { return m_value; }
    const T& valueOr(const T& fallback) const { return m_present ? m_value : fallback; }

    bool operator==(const OptionalField& other) const
    {
        return m_present == other.m_present && (!m_present || m_value == other.m_value);
    }

private:
    bool m_present = false;
    T m_value{};
};

}  // namespace corvane

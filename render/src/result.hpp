// A value or an error text. Failures in the GPU layer are reported to the
// caller as short texts; nothing here throws.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace zuvano {

struct Error {
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Error error) : m_state(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<T>(m_state); }
    const T& value() const { return std::get<T>(m_state); }
    T take() { return std::move(std::get<T>(m_state)); }
    const std::string& error() const { return std::get<Error>(m_state).message; }

private:
    std::variant<T, Error> m_state;
};

}  // namespace zuvano

// Errors as values: a `Result<T>` holds either a value or an `Error` carrying
// a short message text (the system's own wording, logged or shown as is).
// `Result<void>` is success or an error. Nothing here throws.
//
// An error is spelt `make_error("text")`. `ZUVANO_TRY(expression)` passes a
// failed result's error up to the caller and otherwise yields its value:
//     auto bytes = ZUVANO_TRY(read_file(path));
//     ZUVANO_TRY(write_file_atomically(path, bytes, 0644));
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace zuvano {

struct Error {
    std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only on a successful result.
    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }

    // Only on a failed result.
    const std::string& error() const { return std::get<1>(m_state).message; }

private:
    std::variant<T, Error> m_state;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error; }
    explicit operator bool() const { return ok(); }
    // Nothing to take; lets `ZUVANO_TRY` treat both forms alike.
    void value() const {}
    // Only on a failed result.
    const std::string& error() const { return m_error->message; }

private:
    std::optional<Error> m_error;
};

}  // namespace zuvano

// Evaluates a `Result`; on failure returns its error from the enclosing
// function (whose own `Result` may hold another type), otherwise yields the
// value. A statement expression, which GCC and Clang both support.
#define ZUVANO_TRY(expression)                                                            \
    ({                                                                                    \
        auto zuvano_try_result_ = (expression);                                           \
        if (!zuvano_try_result_) return ::zuvano::make_error(zuvano_try_result_.error()); \
        std::move(zuvano_try_result_).value();                                            \
    })

// The outcome of one health check of the maker's server: its value, or the text of its failure.
#pragma once

#include <stdexcept>
#include <string>
#include <variant>

class Result {
  public:
    static Result ok(bool value) { return Result(value); }
    static Result err(std::string error) { return Result(std::move(error)); }

    bool is_ok() const { return m_ok; }
    // The value; throws std::runtime_error when the result holds an error.
    bool unwrap() const {
        if (!m_ok)
            throw std::runtime_error("Called unwrap on Err result");
        return std::get<bool>(m_value);
    }
    // The error text; throws std::runtime_error when the result holds a value.
    const std::string& unwrap_err() const {
        if (m_ok)
            throw std::runtime_error("Called unwrap_err on Ok result");
        return std::get<std::string>(m_value);
    }

  private:
    explicit Result(bool value) : m_value(value), m_ok(true) {}
    explicit Result(std::string error) : m_value(std::move(error)), m_ok(false) {}

    std::variant<bool, std::string> m_value;
    bool m_ok;
};

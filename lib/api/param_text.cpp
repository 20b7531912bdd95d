// A parameter's value as a person writes it (zarn_param_parse): the words of
// a Bool, the digits of an Int, a plain decimal number for a Float.
#include "api/param_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

namespace zarn {
namespace {

// "12", "-0.25", "+3.", ".5", "2e-3": decimal digits with an optional sign,
// point and exponent, and nothing else: not "0x10", "inf" or "nan", which
// the C library would also read, nor blanks.
bool is_plain_decimal(std::string_view text) {
    const auto digits = [&text](size_t at) {
        size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            ++end;
        }
        return end - at;
    };
    size_t at = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    size_t mantissa = digits(at);
    at += mantissa;
    if (at < text.size() && text[at] == '.') {
        const size_t fraction = digits(at + 1);
        mantissa += fraction;
        at += 1 + fraction;
    }
    if (mantissa == 0) {
        return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        at += at + 1 < text.size() && (text[at + 1] == '+' || text[at + 1] == '-') ? 2 : 1;
        const size_t exponent = digits(at);
        if (exponent == 0) {
            return false;
        }
        at += exponent;
    }
    return at == text.size();
}

// A plain decimal number that a float holds: the engine stores the nearest
// float, so a value beyond the largest float, or one so small that it would
// become 0 (1e-400, 1e-50), is not taken for another.
std::optional<double> parse_float(std::string_view text) {
    if (!is_plain_decimal(text)) {
        return std::nullopt;
    }
    const std::string_view number = text[0] == '+' ? text.substr(1) : text;
    // Read in the classic locale, whatever the host set (a comma for the
    // point, say), and through a stream: WebAssembly's C++ library has no
    // from_chars for doubles.
    std::istringstream in{std::string(number)};
    in.imbue(std::locale::classic());
    double value = 0.0;
    in >> value;
    if (in.fail() || in.peek() != std::char_traits<char>::eof() ||
        !(std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max()))) {
        return std::nullopt;
    }
    // A stream reads what is too small for a double as 0 where from_chars
    // would refuse it: a number with a nonzero digit is not 0.
    const std::string_view mantissa = number.substr(0, number.find_first_of("eE"));
    const bool nonzero = mantissa.find_first_of("123456789") != std::string_view::npos;
    if (nonzero && static_cast<float>(value) == 0.0f) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parse_int(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return static_cast<double>(value);
}

} // namespace

std::optional<double> parse_param_value(int32_t kind, std::string_view text) {
    switch (kind) {
    case ZARN_PARAM_BOOL:
        if (text == "true" || text == "on" || text == "yes" || text == "1") {
            return 1.0;
        }
        if (text == "false" || text == "off" || text == "no" || text == "0") {
            return 0.0;
        }
        return std::nullopt;
    case ZARN_PARAM_INT:
        return parse_int(text);
    case ZARN_PARAM_FLOAT:
        return parse_float(text);
    default:
        return std::nullopt;
    }
}

const char* param_kind_name(int32_t kind) {
    switch (kind) {
    case ZARN_PARAM_INT:
        return "int";
    case ZARN_PARAM_FLOAT:
        return "float";
    case ZARN_PARAM_BOOL:
        return "bool";
    default:
        return "?";
    }
}

std::string param_value_text(int32_t kind, double value) {
    char text[64];
    if (kind == ZARN_PARAM_BOOL) {
        return value != 0.0 ? "true" : "false";
    }
    if (kind == ZARN_PARAM_INT) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(std::llround(value)));
    } else {
        std::snprintf(text, sizeof text, "%g", value);
    }
    return text;
}

} // namespace zarn

zarn_result zarn_param_parse(int32_t kind, const char* text, size_t length, double* value) noexcept {
    if (text == nullptr || value == nullptr) {
        return ZARN_INVALID_ARGUMENT;
    }
    const std::optional<double> parsed = zarn::parse_param_value(kind, std::string_view(text, length));
    if (!parsed) {
        return ZARN_INVALID_ARGUMENT;
    }
    *value = *parsed;
    return ZARN_OK;
}

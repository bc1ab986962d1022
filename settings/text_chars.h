// Character classes of the driver's text files, independent of the locale.
#pragma once

// The C locale's whitespace: space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

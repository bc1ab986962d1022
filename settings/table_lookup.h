// Lookups in constant tables of rows.
#pragma once

#include <cstddef>

// The first row of table whose field equals key; null when there is none.
template <typename Row, std::size_t N, typename Field, typename Key>
constexpr const Row* FindRow(const Row (&table)[N], Field Row::*field, const Key& key) {
    for (const Row& row : table) {
        if (row.*field == key) {
            return &row;
        }
    }
    return nullptr;
}

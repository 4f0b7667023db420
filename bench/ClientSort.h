#pragma once

#include "bench/RawClient.h"

#include <cstdint>
#include <vector>

class RussianCollator;

// The floor for Russian order: a column's values, read by the raw client,
// ordered on the client with ICU's Russian collation, one sort key per
// distinct value, the keys sorted, and the rows placed by their values'
// ranks (NULL first); a number column by its value. One thread.
// Returns the rows in their order.
std::vector<std::uint32_t> sortOnClient(const RawClient::Column &values, bool numeric, const RussianCollator &collator);

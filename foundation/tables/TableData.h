#pragma once
// The base of every row of a data table. It holds nothing; it marks a record as a table row.

namespace vemlo {

struct TableData {};

}  // namespace vemlo

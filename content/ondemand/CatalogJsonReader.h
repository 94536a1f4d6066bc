#pragma once
// Reads the catalog's JSON text straight into its records, without building the document first:
// the catalog of a large build is tens of megabytes of JSON, read on every hash change. Members
// that are missing or null keep their defaults, unknown members are checked and skipped, and a
// value of the wrong kind is a FormatError naming the member. Text that is not JSON (UTF-8 in
// strings included), or that passes the content bounds (ContentLimits: the inflated size, nesting,
// items in one array or object), is a FormatError too.

#include <string_view>

namespace vemlo {

class OnDemandResourceCatalogData;

void ReadCatalogJson(std::string_view text, OnDemandResourceCatalogData& data);

}  // namespace vemlo

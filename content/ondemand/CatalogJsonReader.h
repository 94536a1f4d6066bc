#pragma once
// Reads the catalog's JSON text straight into its records, event by event, without building the
// document first: the catalog of a large build is tens of megabytes of JSON, read on every hash
// change. Members that are missing or null keep their defaults, unknown members are skipped, and a
// value of the wrong kind is a FormatError naming the member.

#include <string_view>

namespace vemlo {

class OnDemandResourceCatalogData;

void ReadCatalogJson(std::string_view text, OnDemandResourceCatalogData& data);

}  // namespace vemlo

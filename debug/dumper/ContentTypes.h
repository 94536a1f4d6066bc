#pragma once
// Content delivery's records as the run-time type facility knows them, so dumps of content objects
// show their members. Their secrets (the on-demand password's key material) are marked secret here,
// where they are registered, so a dump prints "(hidden)" instead.
//
// The host calls RegisterContentTypes once at start-up, on the main thread; calling it again
// changes nothing. The types go into the "content" module.

namespace vemlo {

void RegisterContentTypes();

}  // namespace vemlo

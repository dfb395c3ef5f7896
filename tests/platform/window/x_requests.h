#pragma once

namespace qv::test {

// The number of the next request on GLFW's X connection: the difference
// between two readings is what was sent in between (UI thread only).
unsigned long x_requests_sent();

}  // namespace qv::test

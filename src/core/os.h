#pragma once
// The few operating-system calls core makes itself: thread names, random
// bytes and error texts. Core sits below the platform library and cannot
// link it, so the calls are declared here and defined once per system in
// src/platform/core_os/, a library qv_core links; a new system fills in
// that folder and nothing in core.

#include <cstdint>
#include <span>
#include <string>
#include <system_error>

namespace qv::os {

// Names the calling thread (at most 15 bytes: Linux keeps no more).
void set_thread_name(const std::string& name);

// The calling thread's name as the system holds it; empty when it has none.
std::string thread_name();

// Fills `out` from the system's random source.
std::error_code fill_random(std::span<std::uint8_t> out);

// The system's text for an errno value.
std::string error_text(int err);

}  // namespace qv::os

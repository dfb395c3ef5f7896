#pragma once
// The product's fixed names and addresses.

#include <string_view>

namespace qv {

inline constexpr std::string_view kProductName = "Quorvane";
// The one version constant: the status bar, the About window and the update
// check all use it.
inline constexpr std::string_view kVersion = "1.1.20";

inline constexpr std::string_view kMakerName = "Quorvane Project";
inline constexpr std::string_view kWebHost = "quorvane.org";
inline constexpr std::string_view kWebAddress = "https://quorvane.org/";
inline constexpr std::string_view kProductPage = "https://quorvane.org/aplikasi/quorvane";

}  // namespace qv

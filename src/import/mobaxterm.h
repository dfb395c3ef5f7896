#pragma once
// Candidates from MobaXterm.ini: its SSH and RDP bookmarks, with their
// bookmark folders under "MobaXterm". Other bookmark types are counted in
// one warning. Key files named in bookmarks are not read.

#include <string_view>

#include "import/candidates.h"

namespace qv {

// The candidates in line order. `home` replaces _ProfileDir_ in key paths;
// _CurrentDrive_: becomes the drive of SystemDrive ("C:" without it). Never fails.
ImportResult import_mobaxterm_ini(std::string_view text, std::string_view home);

}  // namespace qv

#pragma once
// Which .gitmodules paths and names are safe to use: they stay inside the
// repository and mean the same directory on every file system, Windows' too
// (a tree committed on Linux is checked out on Windows).

#include <string_view>

namespace velkran::tree {

// Whether a .gitmodules path is safe to use as a directory and git argument:
// not empty, not absolute, not starting with "-", and every component safe
// (module_component_is_safe).
bool is_safe_module_path(std::string_view path);

// Whether a submodule name is safe as a directory under .git/modules: not
// empty, not absolute, every "/"-separated component safe.
bool is_safe_module_name(std::string_view name);

// Whether one path component means one plain name on every file system: not
// "." or "..", no backslash, none of <>:"|?* nor a control character (so no
// NTFS stream suffix), not .git in any case nor with trailing dots or spaces,
// not .git's short name GIT~1, not a Windows device name (con, aux, nul,
// prn, com1-9, lpt1-9, conin$, conout$) with or without an extension.
bool module_component_is_safe(std::string_view component);

}  // namespace velkran::tree

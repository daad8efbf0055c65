#pragma once
// The icon of an application by its id (a desktop-file id or window class),
// from its desktop file and the icon theme; looked up once per id.
#include <QIcon>
#include <optional>
#include <string>

namespace talvenor {

// A generic application symbol when the id is none or nothing is installed under it.
QIcon applicationIcon(const std::optional<std::string>& appId);

}  // namespace talvenor

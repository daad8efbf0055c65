#pragma once
#include <filesystem>

namespace talvenor {

// The folder of the program's own resources (prompts, help, i18n, sounds,
// icons): "share/talvenor/resources" beside the installed executable, else
// the source tree's "resources" folder the build came from.
std::filesystem::path resourceFolder();

}  // namespace talvenor

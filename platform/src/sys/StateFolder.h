// Internal: the folder under the device root where the platform keeps its own state (device
// sockets, the services channel, the shared kernel segment, the clock offset). File search
// leaves it out of the root's listing.
#pragma once

#include <string>

namespace vq {

inline constexpr char kStateFolderName[] = ".vqplatform";

inline std::string StateFolder(const std::string& root) { return root + "/" + kStateFolderName; }

}  // namespace vq

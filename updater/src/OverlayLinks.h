// The links of a package's overlay, checked before the overlay is copied over the root: the copy
// takes links as links and writes nothing through one, so what must not pass is a link that leads
// outside the root, an overlay that is itself a link, or a folder of the overlay whose place in
// the root is taken by a link.
#pragma once

#include <optional>
#include <string>

// Why the overlay folder must not be copied into the root folder ("" for "/"), or nothing when it
// may. A link's target is followed as it will be after the copy: through the overlay's entries
// and, where the overlay has none, the root's.
std::optional<std::string> overlay_link_fault(const std::string& overlay, const std::string& root);

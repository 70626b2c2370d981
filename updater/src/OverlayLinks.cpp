#include "OverlayLinks.h"

#include <deque>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinkHops = 40;  // as many as the kernel follows in one path

using Parts = std::vector<std::string>;  // the names of a unit path, "/" being none

std::string join(const Parts& parts) {
    std::string path;
    for (const auto& part : parts)
        path += "/" + part;
    return path;
}

Parts split(const std::string& path) {
    Parts parts;
    for (const auto& part : fs::path(path))
        if (!part.empty() && part != "/")
            parts.push_back(part.string());
    return parts;
}

fs::file_type type_of(const std::string& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type();
}

// Follows link targets the way the kernel will once the overlay is copied, over unit paths.
class Resolver {
  public:
    Resolver(std::string overlay, std::string root) : m_overlay(std::move(overlay)), m_root(std::move(root)) {
        std::error_code error;
        if (!m_root.empty())
            m_realRoot = fs::canonical(m_root, error).string();
    }

    // Whether the link target, read in the unit folder, leads to a place inside the root.
    bool leadsInside(Parts resolved, const std::string& target) const {
        std::deque<std::string> pending;
        if (!take(target, resolved, pending))
            return false;
        int hops = 0;
        while (!pending.empty()) {
            const std::string name = pending.front();
            pending.pop_front();
            if (name == ".")
                continue;
            if (name == "..") {
                if (!resolved.empty())
                    resolved.pop_back();
                else if (!m_root.empty())
                    return false;  // above the root; on the board "/.." is "/" itself
                continue;
            }
            resolved.push_back(name);
            const auto next = linkAfterCopy(join(resolved));
            if (!next)
                continue;  // a folder, a file or nothing yet: the walk goes on by name
            resolved.pop_back();
            if (next->empty() || ++hops > kMaxLinkHops || !take(*next, resolved, pending))
                return false;
        }
        return true;
    }

  private:
    // Puts target's names in front of what is still to resolve; an absolute target starts over
    // from the root, or fails when it names a place outside it.
    bool take(const std::string& target, Parts& resolved, std::deque<std::string>& pending) const {
        Parts parts;
        if (!target.empty() && target[0] == '/') {
            const auto unit = unitPath(target);
            if (!unit)
                return false;
            resolved.clear();
            parts = split(*unit);
        } else {
            parts = split(target);
        }
        pending.insert(pending.begin(), parts.begin(), parts.end());
        return true;
    }

    std::optional<std::string> unitPath(const std::string& absolute) const {
        if (m_root.empty())
            return absolute;
        for (const std::string& root : {m_root, m_realRoot}) {
            if (!root.empty() && absolute.compare(0, root.size(), root) == 0 &&
                (absolute.size() == root.size() || absolute[root.size()] == '/'))
                return absolute.substr(root.size());
        }
        return std::nullopt;
    }

    // The target of the link that the unit path will be once the overlay is copied: the overlay's
    // entry where it has one, else the root's; nothing when that is no link. What cannot be read
    // gives an empty target, which counts as leading outside.
    std::optional<std::string> linkAfterCopy(const std::string& unit) const {
        for (const std::string& base : {m_overlay, m_root}) {
            const std::string path = base + unit;
            const fs::file_type type = type_of(path);
            if (type == fs::file_type::not_found)
                continue;
            if (type == fs::file_type::none)
                return std::string();
            if (type != fs::file_type::symlink)
                return std::nullopt;
            std::error_code error;
            const fs::path target = fs::read_symlink(path, error);
            return error ? std::string() : target.string();
        }
        return std::nullopt;
    }

    std::string m_overlay;
    std::string m_root;
    std::string m_realRoot;  // the root with its own links resolved, as absolute targets may name it
};

}  // namespace

std::optional<std::string> overlay_link_fault(const std::string& overlay, const std::string& root) {
    if (type_of(overlay) == fs::file_type::symlink)
        return std::string("the package's overlay is a link");
    const Resolver resolver(overlay, root);
    // Folder by folder without recursion, since the package decides how deep it goes.
    std::vector<Parts> folders{Parts{}};
    while (!folders.empty()) {
        const Parts folder = std::move(folders.back());
        folders.pop_back();
        std::error_code error;
        fs::directory_iterator it(overlay + join(folder), error);
        for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (folder.empty() && name[0] == '.')
                continue;  // the copy takes the overlay's visible entries only
            Parts here = folder;
            here.push_back(name);
            const std::string unit = join(here);
            const fs::file_type type = type_of(overlay + unit);
            if (type == fs::file_type::symlink) {
                std::error_code readError;
                const std::string target = fs::read_symlink(overlay + unit, readError).string();
                if (readError || !resolver.leadsInside(folder, target))
                    return "'" + unit + "' links outside the root: '" + target + "'";
            } else if (type == fs::file_type::directory) {
                if (type_of(root + unit) == fs::file_type::symlink)
                    return "'" + unit +
                           "' is a link in the root, which the package's folder is not copied through";
                folders.push_back(std::move(here));
            } else if (type == fs::file_type::none) {
                return "'" + unit + "' cannot be read";
            }
        }
        if (error) {
            const std::string what = folder.empty() ? "the package's overlay" : "'" + join(folder) + "'";
            return what + " cannot be read: " + error.message();
        }
    }
    return std::nullopt;
}

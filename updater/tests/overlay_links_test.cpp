// The overlay's links against the root they are to be copied into, each case with an overlay, a
// root and a folder outside the root of its own.
#include "OverlayLinks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Root.h"

namespace {

namespace fs = std::filesystem;

// One entry of a tree: "d" a folder, "f" a file, "l" a link to text; in text, "@root" and
// "@outside" stand for the case's root and outside folders.
struct Entry {
    const char* kind;
    const char* path;
    const char* text = "";
};

struct LinkCase {
    const char* name;
    std::vector<Entry> overlay;
    std::vector<Entry> root;
    const char* fault;  // part of the fault's text; nullptr: none
};

class OverlayLinks : public ::testing::TestWithParam<LinkCase> {
  protected:
    std::string base = vornapp::root_path("/links-") + GetParam().name;
    std::string overlay = base + "/overlay";
    std::string root = base + "/root";

    std::string expand(std::string text) const {
        for (const auto& [word, value] :
             {std::pair<std::string, std::string>{"@root", root}, {"@outside", base + "/outside"}}) {
            for (size_t at; (at = text.find(word)) != std::string::npos;)
                text.replace(at, word.size(), value);
        }
        return text;
    }

    void make(const std::string& top, const std::vector<Entry>& entries) const {
        fs::create_directories(top);
        for (const auto& e : entries) {
            const fs::path path = top + e.path;
            fs::create_directories(path.parent_path());
            if (std::string(e.kind) == "d")
                fs::create_directories(path);
            else if (std::string(e.kind) == "f")
                std::ofstream(path) << e.text;
            else
                fs::create_symlink(expand(e.text), path);
        }
    }
};

TEST_P(OverlayLinks, OnlyLinksThatStayInsideTheRootPass) {
    const LinkCase& c = GetParam();
    fs::create_directories(base + "/outside");
    make(root, c.root);
    if (c.overlay.size() == 1 && std::string(c.overlay[0].path).empty()) {
        fs::create_symlink(expand(c.overlay[0].text), overlay);  // the overlay itself
    } else {
        make(overlay, c.overlay);
    }
    const auto fault = overlay_link_fault(overlay, root);
    if (c.fault == nullptr)
        EXPECT_FALSE(fault) << *fault;
    else
        EXPECT_NE(fault.value_or("<none>").find(c.fault), std::string::npos) << fault.value_or("<none>");
}

const LinkCase kCases[] = {
    {"Plain", {{"f", "/etc/x"}, {"d", "/opt/empty"}}, {{"f", "/etc/x"}}, nullptr},
    {"OverlayIsALink", {{"l", "", "@outside"}}, {}, "the package's overlay is a link"},
    {"AbsoluteOut", {{"l", "/etc/x", "@outside/file"}}, {}, "'/etc/x' links outside the root"},
    {"RelativeOut", {{"l", "/etc/x", "../../outside/file"}}, {}, "'/etc/x' links outside the root"},
    {"RootItself", {{"l", "/etc/up", ".."}, {"l", "/etc/abs", "@root"}}, {}, nullptr},
    {"AboveTheRoot", {{"l", "/up", ".."}}, {}, "'/up' links outside the root"},
    {"Inside",
     {{"l", "/etc/x", "init.d/S99"},
      {"l", "/opt/abs", "@root/etc/x"},
      {"l", "/opt/rel", "../etc/./x"},
      {"l", "/opt/dangling", "nowhere/yet"}},
     {},
     nullptr},
    // Through the package's own links: "a" is the root, so "a/../x" lies above it.
    {"ThroughPackageLinkOut",
     {{"l", "/etc/a", ".."}, {"l", "/etc/b", "a/../x"}},
     {},
     "'/etc/b' links outside"},
    {"ThroughRootLinkOut",
     {{"l", "/etc/log", "../var/log"}},
     {{"l", "/var", "@outside"}},
     "'/etc/log' links outside"},
    {"ThroughRootLinkInside",
     {{"l", "/etc/log", "../var/log"}},
     {{"d", "/tmp"}, {"l", "/var", "tmp"}},
     nullptr},
    // The package's entry takes the place of the root's link, so that link leads nowhere now.
    {"PackageReplacesRootLink",
     {{"f", "/var"}, {"l", "/etc/log", "../var"}},
     {{"l", "/var", "@outside"}},
     nullptr},
    {"Loop", {{"l", "/etc/a", "b"}, {"l", "/etc/b", "a/x"}}, {}, "links outside"},
    {"FolderOverRootLink", {{"f", "/etc/x"}}, {{"l", "/etc", "@outside"}}, "'/etc' is a link in the root"},
    {"FolderOverRootLinkInside",
     {{"f", "/etc/init.d/S99"}},
     {{"d", "/etc/rc.d"}, {"l", "/etc/init.d", "rc.d"}},
     "'/etc/init.d' is a link in the root"},
    // A file takes the place of a link in the root: the copy replaces the link, not what it names.
    {"FileOverRootLink", {{"f", "/etc/x"}}, {{"l", "/etc/x", "@outside/file"}}, nullptr},
    {"HiddenTopEntryNotCopied", {{"l", "/.hidden", "@outside"}, {"f", "/etc/x"}}, {}, nullptr},
    {"HiddenNestedEntryCopied", {{"l", "/etc/.hidden", "@outside"}}, {}, "'/etc/.hidden' links outside"},
};

INSTANTIATE_TEST_SUITE_P(Overlay, OverlayLinks, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OverlayLinksMissing, AnOverlayThatIsNotThereCannotBeCopied) {
    const std::string base = vornapp::root_path("/missing");
    EXPECT_NE(overlay_link_fault(base + "/overlay", base + "/root").value_or("").find("cannot be read"),
              std::string::npos);
}

}  // namespace

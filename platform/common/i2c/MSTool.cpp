/*
 * Copies a module's memory region to files and back. Each operation checks the ids, takes the
 * module's lock, opens the controller and compares the ids it reports, in that order for backup();
 * write() reads its source file between lock and module. A Report collects the output lines on the
 * way and becomes the result, whether the operation ends early or not. flash(), original() and
 * restore() are write() with different source files, and keep_original() stands before any write
 * that could replace content not yet kept.
 */
#include "i2c/MSTool.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "core/Errors.h"
#include "core/FileUtil.h"
#include "core/Root.h"
#include "i2c/ModuleController.h"
#include "i2c/Registers.h"
#include "settings/Globals.h"

namespace {

using vornapp::i2c::ModuleController;

// Four hex digits, in lower case; empty when the text is not that.
std::string hex_id(const std::string& text) {
    // The length is checked first, so "0x12" fails on its x and "12" on its size. Lower case
    // matters because open_module() compares the ids as text with what %04x prints.
    if (text.size() != 4)
        return {};
    std::string id;
    // unsigned char, because isxdigit() and tolower() are undefined for negative values.
    for (unsigned char c : text) {
        if (!std::isxdigit(c))
            return {};
        id += static_cast<char>(std::tolower(c));
    }
    return id;
}

// One operation's report.
class Report {
  public:
    explicit Report(int verbosity) : m_verbosity(verbosity) {}
    void line(const std::string& text) { m_result.lines.push_back(text + "\n"); }
    // Returns the lines gathered so far with the error last, so the caller sees how far the
    // operation came.
    CommandResult fail(const std::string& why) {
        line("error: " + why);
        m_result.code = 1;
        return m_result;
    }
    CommandResult done() {
        m_result.code = 0;
        return m_result;
    }
    const CommandResult& result() const { return m_result; }
    // A line per KiB moved, when verbose.
    ModuleController::Progress progress(const std::string& what) {
        // An empty function means no progress is wanted.
        if (m_verbosity < 1)
            return {};
        // The callback holds a pointer to this report, so it must not outlive it; the operations
        // use it only within one read or write call. The second condition gives a size that is no
        // multiple of 1024 its final line.
        return [this, what](size_t done, size_t total) {
            if (done % 1024 == 0 || done == total)
                line(what + " " + std::to_string(done) + "/" + std::to_string(total));
        };
    }

  private:
    int m_verbosity;
    CommandResult m_result;
};

}  // namespace

MSTool::MSTool(const std::string& vendorId, const std::string& productId, int busyWaitMs)
    : m_vendor(hex_id(vendorId)), m_product(hex_id(productId)), m_busyWaitMs(busyWaitMs) {
    // Malformed ids do not throw here. The text is kept, and each operation reports it before
    // using the lock, the module or a path built from the empty ids.
    if (m_vendor.empty() || m_product.empty())
        m_idError = "module ids must be four hex digits each, not '" + vendorId + "' and '" + productId + "'";
}

MSTool MSTool::externalModule(int busyWaitMs) {
    auto hex4 = [](uint16_t id) {
        // Four digits and the terminating zero: a uint16_t never needs more than four in hex.
        char text[5];
        std::snprintf(text, sizeof(text), "%04x", id);
        return std::string(text);
    };
    return MSTool(hex4(vornapp::i2c::kModuleVendorId), hex4(vornapp::i2c::kModuleProductId), busyWaitMs);
}

std::string MSTool::file(MemoryRegion region, const std::string& suffix) const {
    return vornapp::root_path("/opt/vornapp/mstool/" + m_vendor + "-" + m_product + "/region" +
                              std::to_string(static_cast<int>(region)) + "." + suffix);
}

// Beside the external-module record (Defaults::external_module_file), rooted when taken.
std::unique_ptr<FileLock> MSTool::lockModule(int waitMs) {
    constexpr int kRetryMs = 20;
    // The wait becomes a number of tries 20 ms apart: 10000 ms gives 501, and 0 ms still gives
    // one.
    return std::make_unique<FileLock>(vornapp::root_path("/tmp/vornapp/external_module.lock"),
                                      waitMs / kRetryMs + 1, kRetryMs);
}

namespace {

// The module's lock for one operation; nothing (the report failed) when it stays taken.
std::unique_ptr<FileLock> lock_module(int waitMs, Report& report) {
    // A lock that stays taken becomes a report line and a null pointer, on which the caller
    // returns report.result().
    try {
        return MSTool::lockModule(waitMs);
    } catch (const vornapp::lockfile_error& e) {
        report.fail("the module is busy with another operation (" + std::string(e.what()) + ")");
        return nullptr;
    }
}

// The module on the board's bus when it reports the ids; otherwise nothing, the report failed.
std::unique_ptr<ModuleController> open_module(const std::string& vendor, const std::string& product,
                                              Report& report) {
    const std::string& bus = vornapp::Globals::m_board_config->i2cBusPath;
    std::unique_ptr<ModuleController> module;
    // Opening the bus can throw, while the tool promises that operations do not; the exception's
    // text becomes the error line.
    try {
        module = std::make_unique<ModuleController>(vornapp::i2c::Bus::open(bus));
    } catch (const std::exception& e) {
        report.fail(e.what());
        return nullptr;
    }
    auto id = module->id();
    if (!id) {
        report.fail("no module answers on " + bus + ": " + module->error());
        return nullptr;
    }
    char found[16];
    std::snprintf(found, sizeof(found), "%04x-%04x", id->vendor, id->product);
    // Checked before the module is handed out, so no region of a module with other ids is read or
    // written.
    if (found != vendor + "-" + product) {
        report.fail("the module on " + bus + " is " + found + ", not " + vendor + "-" + product);
        return nullptr;
    }
    report.line("module " + std::string(found) + " on " + bus);
    return module;
}

// Keeps the region's content as the original unless an original is kept already.
bool keep_original(ModuleController& module, uint8_t region, const std::string& path,
                   const std::optional<std::vector<uint8_t>>& content, Report& report) {
    // Must never replace an existing file: after the first write the module no longer holds that
    // content, and a later read would keep a flashed image as the original.
    if (vornapp::read_file(path))
        return true;
    // backup() passes what it has just read and saves a second read; write() passes nothing, so
    // the region is read here.
    auto data = content ? content : module.readRegion(region);
    std::string error;
    if (!data || !vornapp::write_file_atomic(path, std::string(data->begin(), data->end()), &error)) {
        // Without data the read failed and the module has the reason; with data it was the file
        // write.
        report.line("error: original not kept: " + (data ? error : module.error()));
        return false;
    }
    report.line("original kept in " + path);
    return true;
}

}  // namespace

CommandResult MSTool::backup(MemoryRegion region, int verbosity) {
    Report report(verbosity);
    if (!m_idError.empty())
        return report.fail(m_idError);
    // Declared before the module, so it is destroyed after it and the lock still holds while the
    // controller is closed.
    const auto lock = lock_module(m_busyWaitMs, report);
    if (!lock)
        return report.result();
    auto module = open_module(m_vendor, m_product, report);
    if (!module)
        return report.result();
    const auto n = static_cast<uint8_t>(region);
    auto data = module->readRegion(n, report.progress("read"));
    if (!data)
        return report.fail("region " + std::to_string(n) + " not read: " + module->error());
    report.line("region " + std::to_string(n) + ": " + std::to_string(data->size()) + " bytes read");
    std::string error;
    const std::string path = file(region, "backup");
    if (!vornapp::write_file_atomic(path, std::string(data->begin(), data->end()), &error))
        return report.fail("backup not written to " + path + ": " + error);
    report.line("backup in " + path);
    // The backup is already on disk here and stays valid for restore(), though the operation
    // reports failure.
    if (!keep_original(*module, n, file(region, "original"), data, report))
        return report.fail("backup taken, original not kept");
    return report.done();
}

CommandResult MSTool::flash(MemoryRegion region, int verbosity) {
    return write(region, verbosity, Source::Image);
}
CommandResult MSTool::original(MemoryRegion region, int verbosity) {
    return write(region, verbosity, Source::Original);
}
CommandResult MSTool::restore(MemoryRegion region, int verbosity) {
    return write(region, verbosity, Source::Backup);
}

CommandResult MSTool::write(MemoryRegion region, int verbosity, Source source) {
    Report report(verbosity);
    if (!m_idError.empty())
        return report.fail(m_idError);
    const auto lock = lock_module(m_busyWaitMs, report);
    if (!lock)
        return report.result();
    const char* suffix = source == Source::Image ? "image" : source == Source::Backup ? "backup" : "original";
    const std::string path = file(region, suffix);
    // Read before the module is opened: a missing or empty file ends the operation with nothing
    // sent on the bus, and an empty one never leads to an erase.
    auto content = vornapp::read_file(path);
    if (!content || content->empty())
        return report.fail(std::string("no ") + suffix + " to write: " + path +
                           (content ? " is empty" : " missing"));
    auto module = open_module(m_vendor, m_product, report);
    if (!module)
        return report.result();
    const auto n = static_cast<uint8_t>(region);
    // The original is kept before writeRegion() erases anything, and failing to keep it stops the
    // write. Writing the original itself skips this, since its file was just read and so exists.
    if (source != Source::Original &&
        !keep_original(*module, n, file(region, "original"), std::nullopt, report))
        return report.fail("region " + std::to_string(n) + " left as it was");
    const std::vector<uint8_t> data(content->begin(), content->end());
    // A failure here can come after the erase, so the region may hold neither the old content nor
    // the whole new one; the kept original remains for another attempt.
    if (!module->writeRegion(n, data, report.progress("written")))
        return report.fail("region " + std::to_string(n) + " not written: " + module->error());
    report.line("region " + std::to_string(n) + ": " + std::to_string(data.size()) + " bytes of " + path +
                " written and verified");
    return report.done();
}

// The module tool: backs up, flashes and restores a memory region of the external module, on the
// board configuration's i2c bus. The two ids, four hex digits each, are the vendor and product id
// the module must report; a module that reports others is left alone. Its files lie in
// /opt/vornapp/mstool/<vendor>-<product>/ (lower-case ids):
//   region<n>.image     the image that flash writes (put there by an update)
//   region<n>.backup    what the last backup read
//   region<n>.original  the region as it was before the tool first wrote it, kept by the first
//                       backup or write
// Every write erases the region, writes the file from its start and reads it back to verify.
// An operation reports in output lines, code 0 on success and 1 on failure; it throws nothing.
// Each holds the module's lock throughout, so that operations of several processes (and the
// hardware test's passes) never interleave their transfers: a second one waits for the first, or
// fails as busy when the lock stays taken.
#pragma once

#include <memory>
#include <string>

#include "core/FileLock.h"
#include "services/Command.h"

class MSTool {
  public:
    enum MemoryRegion : int { Firmware = 1 };

    static constexpr int kModuleWaitMs = 10000;

    // busyWaitMs: how long an operation waits for the module's lock.
    MSTool(const std::string& vendorId, const std::string& productId, int busyWaitMs = kModuleWaitMs);
    // The tool for the unit's own module: the ids of i2c/Registers.h.
    static MSTool externalModule(int busyWaitMs = kModuleWaitMs);

    // The external module's lock, one holder at a time across processes: a flock on a file beside
    // the external-module record's. Waits up to waitMs; throws vornapp::lockfile_error when the
    // lock stays taken. Whoever drives the module's controller or screen holds it meanwhile.
    static std::unique_ptr<FileLock> lockModule(int waitMs);

    // verbosity 0 reports a summary; 1 or more adds a line per KiB moved.
    CommandResult backup(MemoryRegion region, int verbosity);
    CommandResult flash(MemoryRegion region, int verbosity);
    CommandResult original(MemoryRegion region, int verbosity);
    CommandResult restore(MemoryRegion region, int verbosity);

    // The file of the region with the suffix ("image", "backup", "original").
    std::string file(MemoryRegion region, const std::string& suffix) const;

  private:
    enum class Source { Image, Backup, Original };
    CommandResult write(MemoryRegion region, int verbosity, Source source);

    std::string m_vendor, m_product;  // lower case; empty when malformed
    std::string m_idError;
    int m_busyWaitMs;
};

// Process-wide option flags of the updater, set from the command line before any stage runs.
#pragma once

struct Options {
    static bool force;         // --force: a digest mismatch does not stop a flash or an install
    static bool skipValidate;  // --skip-validate: the update server's certificate is not checked
    static bool stopAll;       // -s,--stop-all: stop the services and nothing else
    static bool verbose;       // -v,--verbose: debug logs
};

/*
 * Defines the option flags, all off until something sets them.
 */
#include "Options.h"

bool Options::force = false;
bool Options::skipValidate = false;
bool Options::stopAll = false;
bool Options::verbose = false;

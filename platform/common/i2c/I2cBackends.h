// The two backends of vornapp::i2c::Bus (internal to the common library).
#pragma once

#include <memory>
#include <string>

#include "i2c/Bus.h"

namespace vornapp::i2c {

// The kernel's i2c-dev device at the unit path device (under the root).
std::shared_ptr<Bus> open_kernel_bus(const std::string& device);
// The simulated module of the bus device (i2c/SimulatedModule.h).
std::shared_ptr<Bus> open_simulated_bus(const std::string& device);

}  // namespace vornapp::i2c

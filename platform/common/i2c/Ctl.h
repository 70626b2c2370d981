// Base of the device controls that vornapp::i2c::Manager::makeCtl makes.
#pragma once

namespace vornapp::i2c {

class Ctl {
  public:
    virtual ~Ctl() = default;
};

}  // namespace vornapp::i2c

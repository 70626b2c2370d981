// The external-module thread: owns the module on the i2c bus (SIM switch, status screen, RGB
// LED). Every 100 ms it reads the shared external-module record, decides the SIM power and
// selection, and shows the record, the signal and the SIM state on the screen and the writer's
// state on the LED. A failure never ends the process: a set-up that fails is retried after 1 s,
// a cycle that fails is logged and the next one follows.
#pragma once

#include <string>
#include <thread>

#include "ConnectState.h"

class ExternalModuleThread {
  public:
    ExternalModuleThread(ConnectState& state, std::string bus) : m_state(state), m_bus(std::move(bus)) {}
    ~ExternalModuleThread() { join(); }
    ExternalModuleThread(const ExternalModuleThread&) = delete;
    ExternalModuleThread& operator=(const ExternalModuleThread&) = delete;

    void start() {
        m_thread = std::thread([this] { external_module_thread(); });
    }
    // Returns once the run flag is clear and the thread has released the module.
    void join() {
        if (m_thread.joinable())
            m_thread.join();
    }

  private:
    void external_module_thread();

    ConnectState& m_state;
    std::string m_bus;
    std::thread m_thread;
};

// The external module's status screen: the widget set, its layout (build_display_widgets) and the
// screen object that the connection manager and the hardware test feed and redraw. The panel is
// reached through the static holder _ctl, which Manager::makeCtl(1) fills.
//
// What the screen shows (positions as build_display_widgets lays them out):
// - top left, the two SIM cards (setSimInserted, setSimSelected); right of them the network
//   activity (updateNetworkRxTx), the network type (updateNetworkInfo) over the SINR bars
//   (updateSinr), and top right the RSSI ("-67dBm", updateRtti) over the SINR ("12.5dB");
// - bottom left the unit id (updateIdInfo); bottom right the flight-controller icon and its link
//   activity (updateFcRxTx);
// - in the middle, centred: with no countdown running, the state text (updateStateInfo), the status
//   text (updateStatusInfo) and the SIM line ("SIM 1", "SIM 2", "SIM off" or "No SIM"); while a
//   forced-SIM countdown runs (updateCountdown), the state, the status and "SIM in <n>s", blinking.
// Texts 1 to 7 of the widget set make the first page, 8 to 13 the countdown page; text 4 stays empty,
// keeping the bottom row clear beside the id and the icon.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "i2c/Frame.h"
#include "i2c/Ssd1306Ctl.h"
#include "i2c/Widgets.h"

namespace vornapp::i2c {

// Members in drawing order.
struct DisplayWidgets {
    std::map<int, SimCardExt> sims;  // by SIM number
    Data networkActivity;
    NetworkInfo networkType;
    SignalRatio signal;
    Bitmap icon;
    Data fcActivity;
    std::array<Text, 13> texts;  // texts[0] is text 1
};

// The layout of the status screen.
DisplayWidgets build_display_widgets();

class Ssd1306CtlI {
  public:
    // The panel; Manager::makeCtl(1) makes it, the Manager's end releases it.
    static std::shared_ptr<Ssd1306Ctl> _ctl;

    explicit Ssd1306CtlI(DisplayWidgets widgets);

    // Start-up sequence and a blank screen; false when there is no panel control or the panel fails.
    bool uiInit();
    // Draws every widget and sends the frame when it changed; false as uiInit.
    bool uiRedraw();

    // false for a SIM number the layout does not have.
    bool setSimInserted(int number, bool inserted);
    bool setSimSelected(int number, bool selected);

    void updateStateInfo(const std::string& text);
    void updateStatusInfo(const std::string& text);
    void updateIdInfo(const std::string& text);
    // A record's text field: read within its width, up to the first zero.
    template <size_t N>
    void updateStateInfo(const char (&field)[N]) {
        updateStateInfo(std::string(field, strnlen(field, N)));
    }
    template <size_t N>
    void updateStatusInfo(const char (&field)[N]) {
        updateStatusInfo(std::string(field, strnlen(field, N)));
    }
    template <size_t N>
    void updateIdInfo(const char (&field)[N]) {
        updateIdInfo(std::string(field, strnlen(field, N)));
    }

    void updateNetworkRxTx(uint8_t bits);
    void updateFcRxTx(uint8_t bits);
    void updateCountdown(uint64_t seconds);
    void updateNetworkInfo(NetworkInfo::Type type);
    void updateRtti(int rssi);     // dBm
    void updateSinr(double sinr);  // dB; the last call wins

    // The frame of the last redraw.
    const Frame& frame() const { return m_frame; }
    const DisplayWidgets& widgets() const { return m_widgets; }

  private:
    bool setSim(int number, bool SimCardExt::*flag, bool value);
    void layOut();
    std::string values() const;

    DisplayWidgets m_widgets;
    std::string m_state, m_status, m_id;
    uint8_t m_networkBits = 0, m_fcBits = 0;
    uint64_t m_countdown = 0;
    int m_rssi = -128;
    double m_sinr = -120.0;
    Frame m_frame;    // the last redraw
    Frame m_onPanel;  // what the panel shows, when m_sent
    bool m_sent = false;
    unsigned m_tick = 0;
};

}  // namespace vornapp::i2c

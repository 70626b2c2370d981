/*
 * Keeps the values shown on the panel and draws them as one frame. The update and set methods only
 * store values, in members or directly in the widgets; nothing reaches the panel until uiRedraw(),
 * which fills the texts through layOut(), draws every widget into m_frame and sends it if it
 * differs from what the panel holds. uiInit() sets up the panel and that comparison. The
 * controller is static, so all instances share it, and without one both uiInit() and uiRedraw()
 * return false.
 */
#include "i2c/Ssd1306CtlI.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace vornapp::i2c {

std::shared_ptr<Ssd1306Ctl> Ssd1306CtlI::_ctl;

namespace {

constexpr size_t kMaxText = 64;  // more than a line holds; the rest is cut off

// The flight controller: a quadcopter seen from above.
const std::vector<uint8_t> kDroneIcon = {0x61, 0x80, 0x80, 0x40, 0xad, 0x40, 0x12, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x12, 0x00, 0xad, 0x40, 0x80, 0x40, 0x61, 0x80};

Text text(int x, int y, int alignment, int animation) {
    return Text(x, y, Font_6x8, alignment, animation);
}

std::string cut(const std::string& s) {
    return s.substr(0, kMaxText);
}

}  // namespace

DisplayWidgets build_display_widgets() {
    // layOut() addresses the texts by position, so their order here matters. The numbers at the
    // line ends count from 1 while its indices count from 0: text 8 is t[7], the first one used
    // during a countdown.
    const int bottom = Frame::height - Font_6x8.height;
    return DisplayWidgets{
        {{1, SimCardExt(0, 0, 1)}, {2, SimCardExt(0, 0, 2)}},
        Data(38, 10),
        NetworkInfo(48, 0),
        SignalRatio(48, 0),
        Bitmap(108, 54, 10, 10, kDroneIcon),
        Data(118, 54),
        {text(64, 24, 2, 0), text(64, 34, 2, 0), text(64, 44, 2, 0), text(64, 54, 2, 0),  // 1 to 4
         text(68, 0, 0, 0), text(68, 10, 0, 0), text(0, bottom, 0, 0),                    // 5 to 7
         text(64, 34, 2, 1), text(64, 44, 2, 1), text(64, 54, 2, 1),                      // 8 to 10
         text(68, 0, 0, 0), text(68, 10, 0, 0), text(0, bottom, 0, 0)}};                  // 11 to 13
}

Ssd1306CtlI::Ssd1306CtlI(DisplayWidgets widgets) : m_widgets(std::move(widgets)) {}

bool Ssd1306CtlI::uiInit() {
    // Cleared first, so that after a failed init the next redraw sends its frame whatever
    // m_onPanel holds. A successful init has already shown an empty frame, which is what m_onPanel
    // then records.
    m_sent = false;
    if (!_ctl || !_ctl->init())
        return false;
    m_onPanel = Frame{};
    m_sent = true;
    return true;
}

bool Ssd1306CtlI::setSim(int number, bool SimCardExt::*flag, bool value) {
    // find() rather than operator[], so that an unknown number returns false and adds no card.
    auto it = m_widgets.sims.find(number);
    if (it == m_widgets.sims.end())
        return false;
    it->second.*flag = value;
    return true;
}

bool Ssd1306CtlI::setSimInserted(int number, bool inserted) {
    return setSim(number, &SimCardExt::inserted, inserted);
}

bool Ssd1306CtlI::setSimSelected(int number, bool selected) {
    return setSim(number, &SimCardExt::selected, selected);
}

void Ssd1306CtlI::updateStateInfo(const std::string& text) {
    m_state = cut(text);
}
void Ssd1306CtlI::updateStatusInfo(const std::string& text) {
    m_status = cut(text);
}
void Ssd1306CtlI::updateIdInfo(const std::string& text) {
    m_id = cut(text);
}
void Ssd1306CtlI::updateNetworkRxTx(uint8_t bits) {
    m_networkBits = bits;
    // The widget compares these bits with those of the previous call, so each call counts:
    // repeating the same value puts the arrows out.
    m_widgets.networkActivity.update(bits);
}
void Ssd1306CtlI::updateFcRxTx(uint8_t bits) {
    m_fcBits = bits;
    m_widgets.fcActivity.update(bits);
}
void Ssd1306CtlI::updateCountdown(uint64_t seconds) {
    m_countdown = seconds;
}
void Ssd1306CtlI::updateNetworkInfo(NetworkInfo::Type type) {
    m_widgets.networkType.type = type;
}
void Ssd1306CtlI::updateRtti(int rssi) {
    m_rssi = rssi;
}
void Ssd1306CtlI::updateSinr(double sinr) {
    // Held twice: layOut() prints m_sinr, and the bars are drawn from the widget's copy.
    m_sinr = sinr;
    m_widgets.signal.sinr = sinr;
}

void Ssd1306CtlI::layOut() {
    char rssi[24], sinr[24], countdown[40];
    std::snprintf(rssi, sizeof(rssi), "%ddBm", m_rssi);
    // The clamp keeps the number within the buffer, as %.1f would print a huge double with
    // hundreds of digits. NaN and infinities show as "--dB".
    if (std::isfinite(m_sinr))
        std::snprintf(sinr, sizeof(sinr), "%.1fdB", std::fmax(-999.9, std::fmin(999.9, m_sinr)));
    else
        std::snprintf(sinr, sizeof(sinr), "--dB");
    std::snprintf(countdown, sizeof(countdown), "SIM in %llus", static_cast<unsigned long long>(m_countdown));

    // A selected card decides the text and ends the search; an inserted one only changes the
    // fallback. With card 1 inserted and card 2 selected the result is "SIM 2", with none selected
    // "SIM off".
    std::string sim = "No SIM";
    for (const auto& [number, card] : m_widgets.sims) {
        if (card.selected) {
            sim = "SIM " + std::to_string(number);
            break;
        }
        if (card.inserted)
            sim = "SIM off";
    }

    auto& t = m_widgets.texts;
    // Every text is drawn, so those of the layout not in use must be empty or the two would
    // overlap.
    for (auto& each : t)
        each.text.clear();
    const bool counting = m_countdown > 0;
    // The normal layout uses t[0] to t[6] and leaves t[3] blank; the countdown uses t[7] to t[12],
    // with the countdown in place of the SIM text.
    const size_t page = counting ? 7 : 0;
    t[page + 0].text = m_state;
    t[page + 1].text = m_status;
    t[page + 2].text = counting ? countdown : sim;
    t[counting ? 10 : 4].text = rssi;
    t[counting ? 11 : 5].text = sinr;
    t[counting ? 12 : 6].text = m_id;
}

bool Ssd1306CtlI::uiRedraw() {
    layOut();
    m_frame.clear();
    const unsigned tick = m_tick++;
    for (const auto& [number, card] : m_widgets.sims)
        card.draw(m_frame, tick);
    m_widgets.networkActivity.draw(m_frame, tick);
    m_widgets.networkType.draw(m_frame, tick);
    m_widgets.signal.draw(m_frame, tick);
    m_widgets.icon.draw(m_frame, tick);
    m_widgets.fcActivity.draw(m_frame, tick);
    for (const auto& each : m_widgets.texts)
        each.draw(m_frame, tick);

    if (!_ctl)
        return false;
    _ctl->note(values());
    // An unchanged frame costs no transfer. After a failed show() the panel may hold only some of
    // the new rows, so m_sent stays false and the next redraw sends even an identical frame.
    if (m_sent && m_frame == m_onPanel)
        return true;
    m_sent = _ctl->show(m_frame);
    if (m_sent)
        m_onPanel = m_frame;
    return m_sent;
}

std::string Ssd1306CtlI::values() const {
    nlohmann::json sims = nlohmann::json::object();
    for (const auto& [number, card] : m_widgets.sims)
        sims[std::to_string(number)] = {{"inserted", card.inserted}, {"selected", card.selected}};
    const nlohmann::json v = {{"sims", sims},
                              {"stateInfo", m_state},
                              {"statusInfo", m_status},
                              {"idInfo", m_id},
                              {"networkRxTx", m_networkBits},
                              {"fcRxTx", m_fcBits},
                              {"countdown", m_countdown},
                              {"networkInfo", static_cast<int>(m_widgets.networkType.type)},
                              {"rtti", m_rssi},
                              {"sinr", std::isfinite(m_sinr) ? nlohmann::json(m_sinr) : nlohmann::json()}};
    // cut() counts bytes and can split a UTF-8 character; the replace handler substitutes the
    // broken bytes, where the default one would throw.
    return v.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace vornapp::i2c

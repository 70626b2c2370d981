#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <functional>

#include "Http.h"
#include "SettingsUpdate.h"
#include "core/FileUtil.h"

namespace {

using nlohmann::json;

// A body that the web client sends: every group and value of the store's defaults.
json full_body() {
    json body = Parameters::defaults();
    // Both keys are part of the defaults but not of the client's body, so they are taken out here.
    body.erase("serverSettings");
    body.erase("localSettings");
    return body;
}

SettingsUpdate update_of(const json& body) {
    // Goes through text so that parsing is tested together with the conversion, as for a real
    // request.
    return SettingsUpdate::fromBody(body.dump());
}

// Each body is valid except for one thing, so the error can come from that alone. 4294967296 is
// 2^32, one more than 32 unsigned bits hold, and would wrap to 0 if simply cast.
TEST(SettingsUpdate, BadBodiesAreRefusedWithTheLibrarysText) {
    const auto with = [](const char* key, json value) {
        json body = full_body();
        body[key] = std::move(value);
        return body.dump();
    };
    const auto without = [](const char* key) {
        json body = full_body();
        body.erase(key);
        return body.dump();
    };
    const struct {
        std::string body;
        const char* error;  // the start of what() that is expected
    } cases[] = {
        {"not json", "[json.exception.parse_error.101]"},
        {"[1, 2]", "[json.exception.type_error.306] cannot use value() with array"},
        {"\"text\"", "[json.exception.type_error.306] cannot use value() with string"},
        {without("crsfBaud"), "[json.exception.type_error.302] type must be number, but is null"},
        {without("mavBaud"), "[json.exception.type_error.302] type must be number, but is null"},
        {without("crsfMode"), "[json.exception.type_error.302] type must be string, but is null"},
        {with("crsfBaud", "420000"), "[json.exception.type_error.302] type must be number, but is string"},
        {with("crsfMode", 1), "[json.exception.type_error.302] type must be string, but is number"},
        {with("cameraSettings", 5), "[json.exception.type_error.306] cannot use value() with number"},
        {with("wifiSettings", json{{"channel", "six"}}),
         "[json.exception.type_error.302] type must be number"},
        {with("loggerSettings", json{{"level", {1}}}), "[json.exception.type_error.302] type must be number"},
        // Values that would wrap, or that no integer type holds, are refused, not stored changed.
        {with("mavBaud", -1), "mavBaud out of range"},
        {with("crsfBaud", 4294967296ull), "crsfBaud out of range"},
        {with("cameraSettings", json{{"fps", 1e300}}), "number out of range"},
    };
    for (const auto& c : cases) {
        try {
            SettingsUpdate::fromBody(c.body);
            // Does not throw or return, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.body;
        } catch (const std::exception& e) {
            // rfind with position 0 finds the text only at the very start, so this is a "starts
            // with" test; the library's message may go on after it.
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << c.body << "\n  gave: " << e.what();
        }
    }
}

// Fractions are cut off, not rounded: 115200.9 gives 115200 and 24.7 gives 24. true counts as 1.
TEST(SettingsUpdate, NumbersTakeBooleansAndLoseTheirFraction) {
    json body = full_body();
    body["crsfBaud"] = true;
    body["mavBaud"] = 115200.9;
    body["cameraSettings"]["fps"] = 24.7;
    body["crsfMode"] = "tx";
    const auto update = update_of(body);
    EXPECT_EQ(update.crsfBaud, 1u);
    EXPECT_EQ(update.mavBaud, 115200u);
    EXPECT_EQ(update.camera->fps, 24u);
    EXPECT_EQ(update.crsfMode, CrsfSettings::CrsfMode::TX);
}

// Runs fn on a thread with the stack of a civetweb worker (100 KiB), where recursion as deep as a
// body ends the process.
void on_worker_stack(std::function<void()> fn) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 100 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      (*static_cast<std::function<void()>*>(arg))();
                      return nullptr;
                  },
                  &fn),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// A body whose wifiSettings carry a member of nested arrays, so that the body is depth levels deep.
std::string nested_body(int depth) {
    json body = full_body();
    body["wifiSettings"]["extra"] = "@";
    std::string text = body.dump();
    const int arrays = depth - 2;  // the body and the group are two levels
    text.replace(text.find("\"@\""), 3, std::string(arrays, '[') + std::string(arrays, ']'));
    return text;
}

TEST(SettingsUpdate, BodiesDeeperThanTheLimitAreRefusedBeforeAnyWalk) {
    on_worker_stack([] {
        for (int depth : {kMaxBodyDepth + 1, 1000, 30000}) {
            try {
                SettingsUpdate::fromBody(nested_body(depth));
                ADD_FAILURE() << "accepted " << depth << " levels";
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), "body nested deeper than 32 levels") << depth;
            }
        }
        EXPECT_NO_THROW(SettingsUpdate::fromBody(nested_body(kMaxBodyDepth)));
        EXPECT_NO_THROW(SettingsUpdate::fromBody(Parameters::defaults().dump()))
            << "the whole store, as the web client may send it back";
    });
}

// Writes a settings file with a known SSID and logger level before each test. VORNAPP_ROOT must be
// set and name a writable directory.
class SettingsStore : public ::testing::Test {
  protected:
    void SetUp() override {
        path = std::string(std::getenv("VORNAPP_ROOT")) + "/settings.json";
        Parameters writer(path);
        writer.init();
        WifiSettings wifi;
        wifi.ssid = "stored-net";
        writer.setWifiSettings(wifi);
        LoggerSettings logger;
        logger.level = 4;
        writer.setLoggerSettings(logger);
        ASSERT_TRUE(writer.save());
    }
    // Reads the file anew, so the tests see what was saved and not what a store object holds in
    // memory.
    json stored() { return json::parse(*vornapp::read_file(path)); }
    std::string path;
};

// Leaves out one group and sets another to null; both must keep the fixture's values, while the
// two values that are sent must reach the file.
TEST_F(SettingsStore, AMissingOrNullGroupStaysAsStored) {
    json body = full_body();
    body.erase("wifiSettings");
    body["loggerSettings"] = nullptr;
    body["starlinkSettings"]["address"] = "127.0.0.1:9200";
    body["mavBaud"] = 57600;
    // A second store on the same path, so the kept values have to come from the file.
    Parameters store(path);
    store.init();
    update_of(body).applyTo(store);
    ASSERT_TRUE(store.save());
    const json after = stored();
    EXPECT_EQ(after["wifiSettings"]["ssid"], "stored-net");
    EXPECT_EQ(after["loggerSettings"]["level"], 4);
    EXPECT_EQ(after["starlinkSettings"]["address"], "127.0.0.1:9200");
    EXPECT_EQ(after["mavBaud"], 57600);
}

TEST_F(SettingsStore, AFailedConversionChangesNothing) {
    json body = full_body();
    body["cameraSettings"]["fps"] = 15;  // converts, but a later value does not
    body["mavBaud"] = "fast";
    Parameters store(path);
    store.init();
    // The comparison is with the store in memory: a later save would otherwise write a
    // half-applied update.
    const json before = store.asJson();
    // Conversion has to be complete before the first setter runs; otherwise the valid fps of 15
    // would already be in the store when "fast" is refused.
    EXPECT_THROW(update_of(body).applyTo(store), std::exception);
    EXPECT_EQ(store.asJson(), before);
}

}  // namespace

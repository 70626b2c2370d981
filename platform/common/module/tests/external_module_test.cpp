#include <gtest/gtest.h>
#include <cstring>

#include "ChildProcesses.h"
#include "module/ExternalModule.h"

namespace {

using vornapp::ExternalModuleData;
using vornapp::SharedExternalModule;

TEST(ExternalModule, NewRecordLayoutAndTextFields) {
    ExternalModuleData data;
    ASSERT_TRUE(SharedExternalModule::read(data));
    const auto* bytes = reinterpret_cast<const uint8_t*>(&data);
    for (size_t i = 0; i < sizeof(data); ++i)
        EXPECT_EQ(bytes[i], (i == 6 || i == 7) ? 0xFE : 0) << "byte " << i;

    ASSERT_TRUE(SharedExternalModule::updateStateStr("Client"));
    ASSERT_TRUE(SharedExternalModule::updateStatusStr("a status text that is too long"));
    ASSERT_TRUE(SharedExternalModule::updateIdStr("ABCDEFGH"));
    ASSERT_TRUE(SharedExternalModule::updateCountdown(0x0102030405060708ull));
    ASSERT_TRUE(SharedExternalModule::read(data));
    EXPECT_STREQ(data.stateStr, "Client");
    EXPECT_EQ(std::string(data.statusStr), std::string("a status text that is too long").substr(0, 20));
    EXPECT_STREQ(data.idStr, "ABCDE");
    EXPECT_EQ(bytes[8], 0x08);  // countdown little-endian at offset 8
    EXPECT_EQ(reinterpret_cast<const char*>(bytes) + 16, std::string("Client"));
    EXPECT_EQ(offsetof(ExternalModuleData, statusStr), 37u);
    EXPECT_EQ(offsetof(ExternalModuleData, idStr), 58u);
}

TEST(ExternalModule, WritersInTwoProcessesNeverLoseEachOthersFields) {
    constexpr int kRounds = 300;
    ASSERT_TRUE(run_in_children(2, [](int w) {
        for (int i = 1; i <= kRounds; ++i) {
            bool ok = w == 0 ? SharedExternalModule::updateDataFc(static_cast<uint8_t>(i))
                             : SharedExternalModule::updateState(vornapp::StateSource::LinkClient,
                                                                 static_cast<uint8_t>(i % 200));
            if (!ok)
                return false;
        }
        return true;
    }));
    ExternalModuleData data;
    ASSERT_TRUE(SharedExternalModule::read(data));
    EXPECT_EQ(data.dataFc, kRounds % 256);
    EXPECT_EQ(data.stateSource, 4);
    EXPECT_EQ(data.state, kRounds % 200);
}

}  // namespace

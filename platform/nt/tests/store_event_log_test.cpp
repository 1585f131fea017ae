// Error-log entries a driver writes are kept in the configuration store's event log, where a
// tool reads them back with the driver's formatted text.
#include "platform/nt/store_event_log_sink.h"

#include "platform/nt/tests/kernel_fixture.h"
#include "platform/registry/event_log.h"

namespace nt::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class StoreEventLogTest : public KernelTest {
  protected:
    StoreEventLogTest() {
        EXPECT_EQ(qvx::reg::Store::OpenInMemory(&store_), ERROR_SUCCESS);
        sink_ = std::make_unique<StoreEventLogSink>(*store_);
        kernel_->error_log().set_sink(sink_.get());
    }
    void TearDown() override {
        kernel_->error_log().set_sink(nullptr);
        KernelTest::TearDown();
    }

    std::unique_ptr<qvx::reg::Store> store_;
    std::unique_ptr<StoreEventLogSink> sink_;
};

// The first entry carries the port name as %2; the second one's name (52 characters) would
// take the entry past 152 bytes, so the driver leaves it out and %2 stays in the text.
TEST_F(StoreEventLogTest, EntriesWithAndWithoutAnInsertionStringAreReadBackFromTheStore) {
    DevNode* node = AddTestDevice();
    LogWithString(FunctionDevice(node), kCodeNotFound, 17, u"COM1");
    clock_.run_for(1s);
    LogWithString(FunctionDevice(node), kCodeNotFound, 18, std::u16string(52, u'C'));

    std::vector<qvx::reg::EventRecord> records;
    ASSERT_EQ(qvx::reg::ReadEvents(*store_, 0, 100, &records), ERROR_SUCCESS);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].number, 1);
    EXPECT_EQ(records[0].code, 0xE0070005u);
    EXPECT_EQ(records[0].unique_value, 17u);
    EXPECT_EQ(records[0].source, "TestDrv");
    EXPECT_EQ(records[0].device, "\\Device\\TestDrv0");
    EXPECT_THAT(records[0].strings, ElementsAre("COM1"));
    EXPECT_EQ(records[0].message,
              "Touchscreen was not found on communications port COM1 for device "
              "\\Device\\TestDrv0");
    EXPECT_EQ(records[0].system_time, 125911584000000000);  // 2000-01-01, the clock's start

    EXPECT_EQ(records[1].number, 2);
    EXPECT_EQ(records[1].unique_value, 18u);
    EXPECT_EQ(records[1].device, "\\Device\\TestDrv0");
    EXPECT_THAT(records[1].strings, IsEmpty());
    EXPECT_EQ(records[1].message,
              "Touchscreen was not found on communications port %2 for device "
              "\\Device\\TestDrv0");
    EXPECT_EQ(records[1].system_time, 125911584000000000 + 10000000);  // one second later
    EXPECT_EQ(sink_->last_error(), ERROR_SUCCESS);
    EXPECT_EQ(kernel_->pnp().Remove(node), STATUS_SUCCESS);
}

}  // namespace
}  // namespace nt::testing

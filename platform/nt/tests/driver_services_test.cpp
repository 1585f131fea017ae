// What drivers ask of the kernel beyond requests: a system power transition carried out as a
// device power request, start I/O taking requests one at a time, device interfaces that user
// mode lists and opens, and a device reached by name.
#include <string>
#include <vector>

#include "platform/nt/device_interface.h"
#include "platform/nt/device_queue.h"
#include "platform/nt/devobj_extension.h"
#include "platform/nt/file_object.h"
#include "platform/nt/object_names.h"
#include "platform/nt/power.h"
#include "platform/nt/tests/kernel_fixture.h"
#include "platform/nt/tests/policy_driver.h"
#include "platform/nt/user_process.h"

namespace nt::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class DriverServicesTest : public KernelTest {
  protected:
    void TearDown() override {
        if (policy_driver_ != nullptr) kernel_->drivers().Unload(policy_driver_);
        KernelTest::TearDown();
    }

    DevNode* AddPolicyDevice() {
        if (policy_driver_ == nullptr) {
            EXPECT_EQ(kernel_->drivers().Load(PolicyDriverImage(), u"", &policy_driver_),
                      STATUS_SUCCESS);
        }
        DevNode* node = kernel_->pnp().CreateRootDevice(u"ROOT\\POLICYDRV\\000" +
                                                        std::u16string(1, u'0' + policy_nodes_++));
        EXPECT_EQ(kernel_->pnp().AddDrivers(node, {policy_driver_}), STATUS_SUCCESS);
        return node;
    }

    DRIVER_OBJECT* policy_driver_ = nullptr;
    int policy_nodes_ = 0;
};

// Sleep (S3) maps to D3 through the capabilities, wake (S0) to D0. Each system request is held
// until the device request it caused has completed, and the states are recorded.
TEST_F(DriverServicesTest, SystemPowerBecomesADevicePowerRequestOfTheMappedState) {
    DevNode* node = AddPolicyDevice();
    ASSERT_EQ(kernel_->pnp().Start(node), STATUS_SUCCESS);
    DEVICE_OBJECT* fdo = FunctionDevice(node);
    PolicyExtension* ext = PolicyExtensionOf(fdo);

    EXPECT_EQ(kernel_->power().SendSystemPower(node, IRP_MN_SET_POWER, PowerSystemSleeping3),
              STATUS_SUCCESS);
    EXPECT_EQ(DevicePowerStateOf(fdo), PowerDeviceD3);
    EXPECT_EQ(fdo->DeviceObjectExtension->system_power, PowerSystemSleeping3);
    EXPECT_EQ(kernel_->power().SendSystemPower(node, IRP_MN_SET_POWER, PowerSystemWorking),
              STATUS_SUCCESS);
    EXPECT_EQ(DevicePowerStateOf(fdo), PowerDeviceD0);
    EXPECT_EQ(fdo->DeviceObjectExtension->system_power, PowerSystemWorking);

    EXPECT_THAT(std::vector<PowerLogEntry>(ext->power_log, ext->power_log + ext->power_count),
                ElementsAre(PowerLogEntry{PowerStep::SystemArrived, 4, STATUS_SUCCESS},  // S3
                            PowerLogEntry{PowerStep::DeviceArrived, 4, STATUS_SUCCESS},  // D3
                            PowerLogEntry{PowerStep::DeviceDone, 4, STATUS_SUCCESS},
                            PowerLogEntry{PowerStep::SystemArrived, 1, STATUS_SUCCESS},  // S0
                            PowerLogEntry{PowerStep::DeviceArrived, 1, STATUS_SUCCESS},  // D0
                            PowerLogEntry{PowerStep::DeviceDone, 1, STATUS_SUCCESS}));
    EXPECT_EQ(ext->system_irp, nullptr);
    EXPECT_EQ(kernel_->pnp().Remove(node), STATUS_SUCCESS);
}

// Three requests arrive while the first is being handled; each later one starts only when the
// driver asks for the next, in arrival order, at dispatch level; then the device is idle and
// the next arrival starts at once.
TEST_F(DriverServicesTest, StartIoTakesRequestsOneAtATimeInArrivalOrder) {
    DevNode* node = AddPolicyDevice();
    ASSERT_EQ(kernel_->pnp().Start(node), STATUS_SUCCESS);
    DEVICE_OBJECT* fdo = FunctionDevice(node);
    PolicyExtension* ext = PolicyExtensionOf(fdo);
    std::vector<IRP*> irps;
    for (int i = 0; i < 4; ++i)
        irps.push_back(IoAllocateIrp(fdo->StackSize, FALSE));

    for (int i = 0; i < 3; ++i)
        IoStartPacket(fdo, irps[i], nullptr, nullptr);
    ASSERT_EQ(ext->start_count, 1);
    EXPECT_EQ(fdo->CurrentIrp, irps[0]);
    IoStartNextPacket(fdo, FALSE);  // from passive level, as a dispatch routine may
    IoStartNextPacket(fdo, FALSE);
    ASSERT_EQ(ext->start_count, 3);
    IoStartNextPacket(fdo, FALSE);  // nothing queued: the device goes idle
    EXPECT_EQ(ext->start_count, 3);
    EXPECT_EQ(fdo->CurrentIrp, nullptr);
    EXPECT_FALSE(fdo->DeviceQueue.Busy);
    IoStartPacket(fdo, irps[3], nullptr, nullptr);

    EXPECT_THAT(std::vector<IRP*>(ext->started, ext->started + ext->start_count),
                ElementsAre(irps[0], irps[1], irps[2], irps[3]));
    EXPECT_THAT(std::vector<KIRQL>(ext->started_level, ext->started_level + ext->start_count),
                ElementsAre(DISPATCH_LEVEL, DISPATCH_LEVEL, DISPATCH_LEVEL, DISPATCH_LEVEL));
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    for (IRP* irp : irps)
        IoFreeIrp(irp);
    EXPECT_EQ(kernel_->pnp().Remove(node), STATUS_SUCCESS);
}

// An interface is listed (and announced) from start to removal; user mode opens it by the name
// it was listed under, and a removed device's name no longer opens.
TEST_F(DriverServicesTest, EnabledInterfacesAreListedAndOpenedFromUserMode) {
    std::vector<std::pair<std::u16string, bool>> told;
    const int listener =
        kernel_->interfaces().Subscribe([&](const GUID&, const std::u16string& link, bool arrived) {
            told.emplace_back(link, arrived);
        });
    DevNode* first = AddPolicyDevice();
    DevNode* second = AddPolicyDevice();
    const std::u16string guid = u"{35687301-8AF3-11D3-8218-00A0C98B3FB0}";
    const std::u16string first_link = u"\\??\\ROOT#POLICYDRV#0000#" + guid;
    const std::u16string second_link = u"\\??\\ROOT#POLICYDRV#0001#" + guid;
    EXPECT_THAT(kernel_->interfaces().Enabled(kPolicyInterfaceGuid), IsEmpty());  // registered
    ASSERT_EQ(kernel_->pnp().Start(first), STATUS_SUCCESS);
    ASSERT_EQ(kernel_->pnp().Start(second), STATUS_SUCCESS);
    EXPECT_THAT(kernel_->interfaces().Enabled(kPolicyInterfaceGuid),
                ElementsAre(first_link, second_link));

    UserProcess process(*kernel_, "monitor", "S-1-5-21-7");
    HANDLE handle = nullptr;
    const std::u16string user_name = u"\\\\?\\" + second_link.substr(4);
    ASSERT_EQ(process.CreateFile(user_name, 0, 0, &handle), STATUS_SUCCESS);
    EXPECT_EQ(process.CloseHandle(handle), STATUS_SUCCESS);

    EXPECT_EQ(kernel_->pnp().Remove(first), STATUS_SUCCESS);
    EXPECT_THAT(kernel_->interfaces().Enabled(kPolicyInterfaceGuid), ElementsAre(second_link));
    EXPECT_EQ(process.CreateFile(u"\\\\?\\" + first_link.substr(4), 0, 0, &handle),
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(kernel_->pnp().Remove(second), STATUS_SUCCESS);
    kernel_->interfaces().Unsubscribe(listener);
    EXPECT_THAT(told, ElementsAre(std::pair{first_link, true}, std::pair{second_link, true},
                                  std::pair{first_link, false}, std::pair{second_link, false}));
}

// A driver reaches another device by a name or a link to it: the device sees an open and its
// cleanup at once, and the close only when the driver lets go of the file object.
TEST_F(DriverServicesTest, DeviceObjectPointerByNameAndByMissingName) {
    DevNode* node = AddTestDevice();
    ASSERT_EQ(kernel_->pnp().Start(node), STATUS_SUCCESS);
    DEVICE_OBJECT* fdo = FunctionDevice(node);
    UNICODE_STRING link{}, target{}, missing{};
    RtlInitUnicodeString(&link, u"\\DosDevices\\TestPort0");
    RtlInitUnicodeString(&target, u"\\Device\\TestDrv0");
    RtlInitUnicodeString(&missing, u"\\Device\\NoSuchDevice");
    ASSERT_EQ(IoCreateSymbolicLink(&link, &target), STATUS_SUCCESS);

    FILE_OBJECT* file = nullptr;
    DEVICE_OBJECT* device = nullptr;
    ASSERT_EQ(IoGetDeviceObjectPointer(&link, FILE_ALL_ACCESS, &file, &device), STATUS_SUCCESS);
    EXPECT_EQ(device, fdo);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ExtensionOf(fdo)->open_handles, 1);  // created, cleaned up, not closed
    ObDereferenceObject(file);
    EXPECT_EQ(ExtensionOf(fdo)->open_handles, 0);

    file = nullptr;
    device = nullptr;
    EXPECT_EQ(IoGetDeviceObjectPointer(&missing, FILE_ALL_ACCESS, &file, &device),
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(IoDeleteSymbolicLink(&link), STATUS_SUCCESS);
    EXPECT_EQ(kernel_->pnp().Remove(node), STATUS_SUCCESS);
}

}  // namespace
}  // namespace nt::testing

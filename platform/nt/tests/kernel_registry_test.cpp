// The kernel's registry calls, each case run over the in-memory registry and over the
// configuration store; then what only the store has: user mode's ANSI strings seen as UTF-16 by
// the kernel and back, a user's own keys read on that user's thread, and the store's errors as
// kernel statuses.
#include <array>
#include <cstring>
#include <vector>

#include "platform/nt/device_interface.h"
#include "platform/nt/kernel_registry.h"
#include "platform/nt/pool.h"
#include "platform/nt/store_registry_backend.h"
#include "platform/nt/tests/kernel_fixture.h"
#include "platform/nt/user_process.h"
#include "platform/registry/access_token.h"
#include "platform/registry/session.h"
#include "platform/registry/store.h"

namespace nt::testing {
namespace {

using ::testing::ElementsAre;

// Selects the registry that each parameterised case runs over; Memory keeps the backend the kernel
// already has, and Store swaps in one over a fresh configuration store.
enum class Backend { Memory, Store };

// gtest calls this to print the parameter in failure messages, so a failing case names its
// registry in words rather than as a raw enum value.
void PrintTo(Backend backend, std::ostream* os) {
    *os << (backend == Backend::Memory ? "the in-memory registry" : "the configuration store");
}

// Each TEST_P in this fixture runs once per Backend value, so every case checks that both
// registries give the kernel the same statuses and bytes.
class KernelRegistryTest : public KernelTest, public ::testing::WithParamInterface<Backend> {
  protected:
    KernelRegistryTest() {
        // With the Memory parameter the kernel's own registry stays in place, and store_ and
        // store_backend_ stay null.
        if (GetParam() != Backend::Store) return;
        // The store lives only in memory, so each case starts from an empty store and leaves
        // nothing behind.
        EXPECT_EQ(qvx::reg::Store::OpenInMemory(&store_), ERROR_SUCCESS);
        // The backend refers to *store_; store_ is declared before store_backend_, so the store
        // outlives the backend when the fixture is destroyed.
        store_backend_ = std::make_unique<StoreRegistryBackend>(*store_);
        // The kernel gets a raw pointer and does not take ownership; store_backend_ keeps the
        // object alive for the whole test.
        kernel_->registry().set_backend(store_backend_.get());
    }

    // Seeds a value through the backend interface, as the kernel sees it.
    void SetDword(std::u16string_view path, std::u16string_view name, ULONG value) {
        // Writing through the backend skips the Zw handle layer, so seeding leaves no open key
        // handle behind and needs no level check.
        RegistryBackend& backend = kernel_->registry().backend();
        // The key is created first because SetValue writes into an existing key; a failed ASSERT
        // here returns only from this helper, and the test then goes on.
        ASSERT_EQ(backend.CreateKey(path), STATUS_SUCCESS);
        // A REG_DWORD is stored as four little-endian bytes: 9600 is 0x2580, giving {0x80, 0x25,
        // 0, 0}, which ValueReadAsPartialInformation checks.
        const std::vector<std::uint8_t> data{
            static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
        ASSERT_EQ(backend.SetValue(path, name, RegistryValue{REG_DWORD, data}), STATUS_SUCCESS);
    }

    std::unique_ptr<qvx::reg::Store> store_;
    std::unique_ptr<StoreRegistryBackend> store_backend_;
};

// Opens a key for KEY_READ and reports the result through *status; callers check the status before
// they use the returned handle.
HANDLE OpenKey(std::u16string_view path, NTSTATUS* status) {
    // RtlInitUnicodeString needs a NUL-terminated buffer, which a string_view does not promise;
    // the copy also has to outlive the ZwOpenKey call.
    const std::u16string text(path);
    UNICODE_STRING name{};
    RtlInitUnicodeString(&name, text.c_str());
    OBJECT_ATTRIBUTES attributes;
    // OBJ_CASE_INSENSITIVE lets tests open a key with other casing than it was written with, e.g.
    // \Registry\Machine for \REGISTRY\MACHINE.
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    HANDLE key = nullptr;
    *status = ZwOpenKey(&key, KEY_READ, &attributes);
    return key;
}

// The value as KeyValuePartialInformation gives it: its type and data.
NTSTATUS QueryPartial(HANDLE key, const char16_t* value_name, ULONG* type,
                      std::vector<std::uint8_t>* data) {
    UNICODE_STRING name{};
    RtlInitUnicodeString(&name, value_name);
    // The fixed 256-byte buffer holds the 12-byte header plus up to 244 data bytes; a larger value
    // gives back the failing status instead of data.
    std::array<std::uint8_t, 256> info{};
    ULONG needed = 0;
    const NTSTATUS status =
        ZwQueryValueKey(key, &name, KeyValuePartialInformation, info.data(), 256, &needed);
    if (!NT_SUCCESS(status)) return status;
    // KEY_VALUE_PARTIAL_INFORMATION is three ULONGs (TitleIndex, Type, DataLength) followed by the
    // data bytes.
    const auto* partial = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(info.data());
    *type = partial->Type;
    // The data is copied out because info is a local array that dies on return.
    data->assign(partial->Data, partial->Data + partial->DataLength);
    return status;
}

TEST_P(KernelRegistryTest, PerUserReadsFollowTheCallingThread) {
    // .DEFAULT holds 1 and the user's SID holds 3, so the value read shows which user's hive the
    // lookup resolved to.
    SetDword(u"\\REGISTRY\\USER\\.DEFAULT\\Control Panel\\QvxTch", u"TouchMode", 1);
    SetDword(u"\\REGISTRY\\USER\\S-1-5-21-7\\Control Panel\\QvxTch", u"TouchMode", 3);
    auto read = [] {
        ULONG mode = 0;
        // The second entry stays zeroed and ends the table.
        RTL_QUERY_REGISTRY_TABLE table[2]{};
        // DIRECT stores the DWORD straight into EntryContext; REQUIRED makes a missing value fail,
        // and read maps that to 0xFFFFFFFF so it cannot be mistaken for a real 0.
        table[0].Flags = RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_REQUIRED;
        // The lowercase name checks that value names match without regard to case, since the value
        // was written as TouchMode.
        table[0].Name = u"touchmode";
        table[0].EntryContext = &mode;
        const NTSTATUS status = RtlQueryRegistryValues(RTL_REGISTRY_USER, u"Control Panel\\QvxTch",
                                                       table, nullptr, nullptr);
        return status == STATUS_SUCCESS ? mode : 0xFFFFFFFF;
    };
    EXPECT_EQ(read(), 1u);  // a system thread sees .DEFAULT
    UserProcess process(*kernel_, "app", "S-1-5-21-7");
    // While as_user lives, the current thread is the process's thread, so RTL_REGISTRY_USER
    // resolves under S-1-5-21-7 and not .DEFAULT.
    ThreadBinding as_user(process.CurrentThread());
    EXPECT_EQ(read(), 3u);
}

TEST_P(KernelRegistryTest, ValueReadAsPartialInformation) {
    SetDword(u"\\REGISTRY\\MACHINE\\SYSTEM\\Svc\\Parameters", u"Baudrate", 9600);
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    // The path's casing differs from the seeded one, so the open relies on case-insensitive
    // matching.
    HANDLE key = OpenKey(u"\\Registry\\Machine\\System\\Svc\\Parameters", &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    UNICODE_STRING name{};
    RtlInitUnicodeString(&name, u"BaudRate");
    std::array<std::uint8_t, 16> info{};
    ULONG needed = 0;
    // 13 bytes hold the 12-byte header but not the 4 data bytes, so the call gives
    // STATUS_BUFFER_OVERFLOW and sets needed to 12 + 4 = 16.
    EXPECT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, info.data(), 13, &needed),
              STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(needed, 16u);
    ASSERT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, info.data(), 16, &needed),
              STATUS_SUCCESS);
    const auto* partial = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(info.data());
    EXPECT_EQ(partial->Type, REG_DWORD);
    EXPECT_EQ(partial->DataLength, 4u);
    // 9600 = 0x2580, stored low byte first.
    EXPECT_THAT(std::vector<std::uint8_t>(partial->Data, partial->Data + 4),
                ElementsAre(0x80, 0x25, 0, 0));  // 9600
    EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
    // The first close ended the handle, so closing it again is refused.
    EXPECT_EQ(ZwClose(key), STATUS_INVALID_HANDLE);
}

// A string the kernel writes comes back to it unchanged, whatever the store keeps.
TEST_P(KernelRegistryTest, KernelStringsComeBackAsWritten) {
    UNICODE_STRING path{};
    RtlInitUnicodeString(&path, u"\\Registry\\Machine\\SOFTWARE\\Qvx\\Touch");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    HANDLE key = nullptr;
    ULONG disposition = 0;
    // Neither Qvx nor Touch exists yet; KEY_ALL_ACCESS is needed because the same handle then sets
    // a value.
    ASSERT_EQ(ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, &disposition),
              STATUS_SUCCESS);
    EXPECT_EQ(disposition, 1u);  // created, with its missing parent
    UNICODE_STRING name{};
    RtlInitUnicodeString(&name, u"PortName");
    const std::u16string text = u"Zo\u00EB";  // "Zoë"
    // 8 bytes are three UTF-16 units plus the terminator, 4 × 2.
    ASSERT_EQ(ZwSetValueKey(key, &name, 0, REG_SZ, text.c_str(), 8), STATUS_SUCCESS);
    ULONG type = 0;
    std::vector<std::uint8_t> data;
    // The lowercase name finds the value written as PortName.
    ASSERT_EQ(QueryPartial(key, u"portname", &type, &data), STATUS_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // Each UTF-16 unit comes back little-endian, with ë as 0xEB, 0 and the terminator, matching
    // the 8 bytes written on both backends.
    EXPECT_THAT(data, ElementsAre('Z', 0, 'o', 0, 0xEB, 0, 0, 0));

    UNICODE_STRING read{};  // no buffer: RtlQueryRegistryValues allocates one
    RTL_QUERY_REGISTRY_TABLE table[2]{};
    table[0].Flags = RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_REQUIRED;
    table[0].Name = u"PortName";
    table[0].EntryContext = &read;
    ASSERT_EQ(
        RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, u"\\REGISTRY\\MACHINE\\SOFTWARE\\Qvx\\Touch",
                               table, nullptr, nullptr),
        STATUS_SUCCESS);
    // Length counts bytes and excludes the terminator: 3 units × 2 = 6.
    EXPECT_EQ(read.Length, 6u);
    EXPECT_EQ(std::u16string(read.Buffer, read.Length / 2), text);
    // The buffer came from RtlQueryRegistryValues; freeing it keeps the pool empty for the check
    // in TearDown.
    RtlFreeUnicodeString(&read);

    HANDLE again = nullptr;
    // The same attributes now name an existing key, so the create only opens it.
    ASSERT_EQ(ZwCreateKey(&again, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, &disposition),
              STATUS_SUCCESS);
    EXPECT_EQ(disposition, 2u);  // opened
    EXPECT_EQ(ZwClose(again), STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
}

// What is missing: a key, a value, a required table entry; an optional one takes its default.
TEST_P(KernelRegistryTest, MissingKeysAndValues) {
    // Only BaudRate is seeded, so DataBits is the missing value in everything below.
    SetDword(u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Svc\\Parameters",
             u"BaudRate", 9600);
    NTSTATUS status = STATUS_SUCCESS;
    // The parent exists and the child does not; the returned handle is ignored because the open
    // fails.
    OpenKey(u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Svc\\Missing", &status);
    EXPECT_EQ(status, STATUS_OBJECT_NAME_NOT_FOUND);
    OpenKey(u"\\REGISTRY\\NOSUCHROOT\\Svc", &status);
    EXPECT_EQ(status, STATUS_OBJECT_NAME_NOT_FOUND);
    HANDLE key = OpenKey(
        u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Svc\\Parameters", &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    ULONG type = 0;
    std::vector<std::uint8_t> data;
    // The key opens, but a value it lacks still fails with the same status as a missing key.
    EXPECT_EQ(QueryPartial(key, u"DataBits", &type, &data), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);

    ULONG baud = 0, bits = 0, fallback = 8;
    RTL_QUERY_REGISTRY_TABLE table[3]{};
    // Fields in order: QueryRoutine, Flags, Name, EntryContext, DefaultType, DefaultData,
    // DefaultLength; REG_NONE gives BaudRate no default, and table[2] stays zero to end the table.
    table[0] = {nullptr, RTL_QUERY_REGISTRY_DIRECT, u"BaudRate", &baud, REG_NONE, nullptr, 0};
    // DataBits is missing, so the 4-byte REG_DWORD default is copied from fallback and bits
    // becomes 8.
    table[1] = {nullptr, RTL_QUERY_REGISTRY_DIRECT, u"DataBits", &bits, REG_DWORD, &fallback, 4};
    // RTL_REGISTRY_SERVICES makes the path relative to
    // \Registry\Machine\System\CurrentControlSet\Services, where SetDword wrote.
    EXPECT_EQ(
        RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, u"Svc\\Parameters", table, nullptr, nullptr),
        STATUS_SUCCESS);
    EXPECT_EQ(baud, 9600u);
    EXPECT_EQ(bits, 8u);
    // With REQUIRED, a missing value fails the whole query even though a default is given.
    table[1].Flags |= RTL_QUERY_REGISTRY_REQUIRED;
    EXPECT_EQ(
        RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, u"Svc\\Parameters", table, nullptr, nullptr),
        STATUS_OBJECT_NAME_NOT_FOUND);
    // A missing key fails the query before any entry is looked at.
    EXPECT_EQ(
        RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, u"Svc\\Nothing", table, nullptr, nullptr),
        STATUS_OBJECT_NAME_NOT_FOUND);
}

// The suffixes name each instance Memory or Store in the test list.
INSTANTIATE_TEST_SUITE_P(Backends, KernelRegistryTest,
                         ::testing::Values(Backend::Memory, Backend::Store), [](const auto& test) {
                             return std::string(test.param == Backend::Memory ? "Memory" : "Store");
                         });

// The kernel over a store that user mode also writes, as the host runs it.
class StoreRegistryTest : public KernelTest {
  protected:
    // Unlike KernelRegistryTest, this fixture always runs over a store, since its case needs a
    // user-mode session on the same store.
    StoreRegistryTest() {
        EXPECT_EQ(qvx::reg::Store::OpenInMemory(&store_), ERROR_SUCCESS);
        backend_ = std::make_unique<StoreRegistryBackend>(*store_);
        kernel_->registry().set_backend(backend_.get());
    }

    std::unique_ptr<qvx::reg::Store> store_;
    std::unique_ptr<StoreRegistryBackend> backend_;
};

// User 1000 writes ANSI (Windows-1252) strings under HKEY_CURRENT_USER; the kernel, on that
// user's thread, reads UTF-16 of twice the size and writes back UTF-16 that user mode reads as
// ANSI of half the size.
TEST_F(StoreRegistryTest, UserModeAnsiAndKernelUtf16MeetInTheStore) {
    // The user-mode token for user 1000; its user SID is also what the kernel-side process below
    // runs as.
    const qvx::reg::AccessToken user = qvx::reg::TokenForUnixUser(1000);
    // A user-mode view of the store under that token; it writes and reads ANSI strings under
    // HKEY_CURRENT_USER.
    qvx::reg::Session session(*store_, user);
    HKEY hkcu_key = nullptr;
    ASSERT_EQ(session.CreateKey(HKEY_CURRENT_USER, "Control Panel\\QvxTch", ::KEY_ALL_ACCESS,
                                &hkcu_key, nullptr),
              ERROR_SUCCESS);
    // 0xE9 is é in Windows-1252; the trailing 0 is the terminator.
    const std::vector<std::uint8_t> cafe{'C', 'a', 'f', 0xE9, 0};  // "Café"
    // REG_MULTI_SZ is a list of NUL-ended strings closed by one more NUL.
    const std::vector<std::uint8_t> multi{'a', 0, 0xE9, 0, 0};     // "a", "é"
    ASSERT_EQ(session.SetValue(hkcu_key, "PortName", ::REG_SZ, cafe), ERROR_SUCCESS);
    ASSERT_EQ(session.SetValue(hkcu_key, "Ports", ::REG_MULTI_SZ, multi), ERROR_SUCCESS);

    // The process runs as the token's SID, so the kernel's current-user path lands on the same key
    // the session wrote.
    UserProcess process(*kernel_, "app", user.User().ToString());
    ThreadBinding as_user(process.CurrentThread());
    UNICODE_STRING user_path{};
    // RtlFormatCurrentUserKeyPath gives \REGISTRY\USER\<sid> for the calling thread in an
    // allocated buffer, freed once the path is copied.
    ASSERT_EQ(RtlFormatCurrentUserKeyPath(&user_path), STATUS_SUCCESS);
    // Length is in bytes, so halving it gives the character count.
    const std::u16string key_path =
        std::u16string(user_path.Buffer, user_path.Length / 2) + u"\\Control Panel\\QvxTch";
    RtlFreeUnicodeString(&user_path);
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    HANDLE key = OpenKey(key_path, &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    ULONG type = 0;
    std::vector<std::uint8_t> data;
    ASSERT_EQ(QueryPartial(key, u"PortName", &type, &data), STATUS_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // Each ANSI byte widens to one UTF-16 unit: 5 stored bytes ("Café" plus NUL) become 10.
    EXPECT_THAT(data, ElementsAre('C', 0, 'a', 0, 'f', 0, 0xE9, 0, 0, 0));
    ASSERT_EQ(QueryPartial(key, u"Ports", &type, &data), STATUS_SUCCESS);
    EXPECT_EQ(type, REG_MULTI_SZ);
    // The multi-string widens the same way, 5 bytes to 10, both terminators included.
    EXPECT_THAT(data, ElementsAre('a', 0, 0, 0, 0xE9, 0, 0, 0, 0, 0));

    // "Zoë€" and a character Windows-1252 lacks (U+4E2D), with the terminator: 12 bytes.
    const std::u16string wide = u"Zo\u00EB\u20AC\u4E2D";
    UNICODE_STRING name{};
    RtlInitUnicodeString(&name, u"Label");
    // 12 bytes are five UTF-16 units plus the terminator.
    ASSERT_EQ(ZwSetValueKey(key, &name, 0, REG_SZ, wide.c_str(), 12), STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
    qvx::reg::RegValue stored;
    // The lowercase name finds "Label" through the user-mode session.
    ASSERT_EQ(session.QueryValue(hkcu_key, "label", &stored), ERROR_SUCCESS);
    EXPECT_EQ(stored.type, ::REG_SZ);
    // 12 bytes narrow to 6: ë → 0xEB, € → 0x80 in Windows-1252, U+4E2D → '?', then the NUL.
    EXPECT_THAT(stored.data, ElementsAre('Z', 'o', 0xEB, 0x80, '?', 0));
    EXPECT_EQ(session.CloseKey(hkcu_key), ERROR_SUCCESS);
}

// name becomes the instance suffix; error is what the store gives and status is what the kernel
// should see.
struct ErrorCase {
    const char* name;
    DWORD error;
    NTSTATUS status;
};

// The mapping needs no kernel, so this fixture is a plain parameterised test.
class RegistryErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RegistryErrorTest, StoreErrorBecomesTheKernelStatus) {
    EXPECT_EQ(NtStatusFromRegistryError(GetParam().error), GetParam().status);
}

// The last case has ERROR_GEN_FAILURE, which is not mapped to anything nearer, come out as
// STATUS_UNSUCCESSFUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryErrorTest,
    ::testing::Values(
        ErrorCase{"Success", ERROR_SUCCESS, STATUS_SUCCESS},
        ErrorCase{"MissingKeyOrValue", ERROR_FILE_NOT_FOUND, STATUS_OBJECT_NAME_NOT_FOUND},
        ErrorCase{"Denied", ERROR_ACCESS_DENIED, STATUS_ACCESS_DENIED},
        ErrorCase{"KeyDeletedMeanwhile", ERROR_KEY_DELETED, STATUS_KEY_DELETED},
        ErrorCase{"NameTooLong", ERROR_FILENAME_EXCED_RANGE, STATUS_OBJECT_NAME_INVALID},
        ErrorCase{"DamagedStore", ERROR_BADDB, STATUS_REGISTRY_CORRUPT},
        ErrorCase{"LockedByAnotherProcess", ERROR_BUSY, STATUS_REGISTRY_IO_FAILED},
        ErrorCase{"Unknown", ERROR_GEN_FAILURE, STATUS_UNSUCCESSFUL}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace nt::testing

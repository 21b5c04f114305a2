// Slots of the interfaces whose objects come from the client's modules: each
// operation the library calls must sit in the slot the client's compiler gave
// it, whatever GCC would do with the same declaration.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "commoninterface.h"
#include "processchannel.h"
#include "standinmodule.h"
#include "vorellocoreitf.h"

namespace {

// The slot a pointer to a virtual member names: GCC keeps it as one more than
// the byte offset into the table of virtual functions.
template <class F>
int SlotOf(F member) {
    struct {
        uintptr_t ptr;
        ptrdiff_t adjust;
    } rep;
    static_assert(sizeof(member) == sizeof(rep), "pointer to member layout");
    memcpy(&rep, &member, sizeof(rep));
    if (!(rep.ptr & 1)) return -1;  // not virtual
    return static_cast<int>((rep.ptr - 1) / sizeof(void*));
}

TEST(ClientSlots, EveryOperationTheLibraryCallsSitsInItsSlot) {
    struct {
        const char* name;
        int slot, expected;
    } cases[] = {
        {"ILoginHost::ShowLoginDialog", SlotOf(&ILoginHost::ShowLoginDialog), 2},
        {"ILoginHost::Reserved8", SlotOf(&ILoginHost::Reserved8), 8},
        {"ILyricHost::Op0", SlotOf(&ILyricHost::Op0), 0},
        {"ILyricHost::Op16", SlotOf(&ILyricHost::Op16), 16},
        {"ILyricRenderFactory::Op0", SlotOf(&ILyricRenderFactory::Op0), 0},
        {"ILyricRenderFactory::Op24", SlotOf(&ILyricRenderFactory::Op24), 24},
        {"core GetGlobalInterface", SlotOf(&IVorelloCore::GetGlobalInterface), 3},
        {"core GetSkinMgr", SlotOf(&IVorelloCore::GetSkinMgr), 4},
        {"core GetLoginHost", SlotOf(&IVorelloCore::GetLoginHost), 9},
        {"core GetZVLPReport", SlotOf(&IVorelloCore::GetZVLPReport), 27},
        {"core GetDirDialogHost", SlotOf(&IVorelloCore::GetDirDialogHost), 28},
        {"core GetYVHost", SlotOf(&IVorelloCore::GetYVHost), 32},
        {"core GetDeamonHWnd", SlotOf(&IVorelloCore::GetDeamonHWnd), 33},
        {"core GetCommonHwnd", SlotOf(&IVorelloCore::GetCommonHwnd), 35},
        {"core CheckSync", SlotOf(&IVorelloCore::CheckSync), 37},
        {"core CommonMethod", SlotOf(&IVorelloCore::CommonMethod), 44},
        {"core GetAllCachedCookie", SlotOf(&IVorelloCore::GetAllCachedCookie), 48},
        {"core GetWeakPexiUin", SlotOf(&IVorelloCore::GetWeakPexiUin), 50},
        {"core GetDownloadRes", SlotOf(&IVorelloCore::GetDownloadRes), 54},
        {"core GetLyricCgiFail", SlotOf(&IVorelloCore::GetLyricCgiFail), 75},
        {"core GetZVLPSearchByFingerPrint", SlotOf(&IVorelloCore::GetZVLPSearchByFingerPrint), 81},
        {"core GetSongRecognitionHost", SlotOf(&IVorelloCore::GetSongRecognitionHost), 85},
        {"core ShowYVMessageBox", SlotOf(&IVorelloCore::ShowYVMessageBox), 88},
        {"account get_PexiUin", SlotOf(&IZVLPAccount::get_PexiUin), 14},
        {"account get_PexiNick", SlotOf(&IZVLPAccount::get_PexiNick), 16},
        {"account get_GUID", SlotOf(&IZVLPAccount::get_GUID), 18},
        {"account GetInAllExp", SlotOf(&IZVLPAccount::GetInAllExp), 34},
        {"account GetPassValue", SlotOf(&IZVLPAccount::GetPassValue), 35},
        {"skin manager GetSkinStatus", SlotOf(&ISkinMgr::GetSkinStatus), 5},
        {"report ReportBehaviorData", SlotOf(&IZVLPReport::ReportBehaviorData), 28},
        {"process callback HandleRequest", SlotOf(&IProcessCallback::HandleRequest), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.slot, c.expected) << c.name;
}

// The stand-in main module hands out a login host whose table is built by
// hand, slot by slot, as the client's compiler lays it out.
TEST(ClientSlots, LoginHostOfTheMainModuleIsCalledInItsSlot) {
    vctest::StandinModule standin;
    ASSERT_TRUE(standin.Open());
    long(__cdecl* slotCalls)(int) = nullptr;
    long(__cdecl* arg)(int) = nullptr;
    void(__cdecl* reset)() = nullptr;
    standin.Bind(slotCalls, "StandinLoginSlotCalls");
    standin.Bind(arg, "StandinLoginArg");
    standin.Bind(reset, "StandinReset");
    ASSERT_TRUE(slotCalls && arg && reset);
    reset();
    ILoginHost* host = nullptr;
    ASSERT_EQ(GetILoginHost(&host), S_OK);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->ShowLoginDialog(1, 3), 7);
    EXPECT_EQ(slotCalls(2), 1);
    EXPECT_EQ(arg(0), 1);
    EXPECT_EQ(arg(1), 3);
    for (int slot : {0, 1, 3}) EXPECT_EQ(slotCalls(slot), 0) << slot;
    ReleaseVorelloCore();
    standin.Unload();
}

}  // namespace

// The "startup.ini" switches.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>

#include "filepath.h"
#include "scratchdir.h"
#include "util.h"

namespace {

// Moves the run's "startup.ini" aside for one test and puts it back after.
class StartupIniAside {
public:
    // m_saved is built from m_path, so m_path must stay declared first: members are initialised in
    // order of declaration.
    StartupIniAside() : m_path(CUtil::_GetDPICfgFilePath().GetString()), m_saved(m_path + L".test-saved") {
        // The move fails when there is no file, and m_had then tells the destructor that nothing
        // has to come back.
        m_had = MoveFileExW(m_path.c_str(), m_saved.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
    }
    ~StartupIniAside() {
        // Whatever the test wrote goes first. If no file existed before the test, this alone
        // restores that state.
        DeleteFileW(m_path.c_str());
        if (m_had) MoveFileExW(m_saved.c_str(), m_path.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path, m_saved;
    bool m_had;
};

}  // namespace

TEST(StartupSettings, PathIsStartupIniOfTheApplicationDataFolder) {
    EXPECT_EQ(CUtil::_GetDPICfgFilePath(),
              CUtil::GetSpecialFolderPath(CSIDL_APPDATA, 0) + L"\\Halvern\\Vorello\\startup.ini");
    EXPECT_EQ(CUtil::_GetDPICfgFilePath(), vorello::GetAppDataFolder() + L"startup.ini");
}

TEST(StartupSettings, MissingFileGivesEachSwitchItsDefault) {
    // With the file moved away, the getters have nothing to read and must answer with their
    // built-in defaults.
    StartupIniAside aside;
    EXPECT_EQ(CUtil::GetAutoDPIFlag(), 0);
    EXPECT_EQ(CUtil::GetDirect2DEnabled(), -1);
    EXPECT_EQ(CUtil::GetDirect2DLevel(), 4);
    EXPECT_EQ(CUtil::GetD2DForMVPlayEnable(), 1);
    EXPECT_EQ(CUtil::GetForceUseSysAACDecoder(), 0);
    EXPECT_EQ(CUtil::GetGestureSupportFlag(), 0);
}

TEST(StartupSettings, SettersWriteTheirSectionAndKey) {
    StartupIniAside aside;
    CUtil::SetGestureSupportFlag(1);
    ASSERT_TRUE(ScratchDir::Exists(aside.Path()));
    wchar_t value[16] = {};
    // Reads the file through the Windows profile call rather than the getter, so a setter and
    // getter that agreed on a wrong section or key would still fail.
    GetPrivateProfileStringW(L"gesture", L"disable", L"", value, 16, aside.Path().c_str());
    EXPECT_STREQ(value, L"1");
    EXPECT_EQ(CUtil::GetGestureSupportFlag(), 1);

    struct Case {
        void (*set)(int);
        int (*get)();
        const wchar_t* section;
        const wchar_t* key;
    } cases[] = {
        {&CUtil::SetAutoDPIFlag, &CUtil::GetAutoDPIFlag, L"dpi", L"disable"},
        {&CUtil::SetDirect2DEnabled, &CUtil::GetDirect2DEnabled, L"direct2D", L"open"},
        {&CUtil::SetDirect2DLevel, &CUtil::GetDirect2DLevel, L"direct2D", L"level"},
        {&CUtil::SetD2DForMVPlayEnable, &CUtil::GetD2DForMVPlayEnable, L"D2DForMVPlay", L"enable"},
        {&CUtil::SetForceUseSysAACDecoder, &CUtil::GetForceUseSysAACDecoder, L"ForceUseSysAACDecoder", L"enable"},
    };
    int n = 10;
    for (const Case& c : cases) {
        // Each switch gets its own number, 11 to 15. The two direct2D keys hold 12 and 13, so a
        // setter writing to its neighbour's key would show.
        c.set(++n);
        // The fallback of -99 is outside the numbers written, so a missing key cannot pass for a
        // stored value.
        EXPECT_EQ(GetPrivateProfileIntW(c.section, c.key, -99, aside.Path().c_str()), n) << c.key;
        EXPECT_EQ(c.get(), n) << c.key;
    }
}

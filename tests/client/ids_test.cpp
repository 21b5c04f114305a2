// Class and interface ids against their registry texts, as the main module
// and the shell register them.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "commoninterface.h"
#include "vorelloids.h"

namespace {

// One row ties a declared id to its expected text in braces. The name takes no part in the
// comparison; it only labels a failure so the row can be found.
struct IdCase {
    const char* name;
    // A reference, so the row reads the declared constant itself. Whatever is bound here has to
    // outlive the table, which the namespace-scope ids do.
    const GUID& id;
    const wchar_t* text;
    // Picks the parser, not the comparison: true goes to CLSIDFromString, false to IIDFromString.
    bool classId;
};

// The test walks the whole array, so a new id needs only a row here. The texts are literals;
// deriving them from the constants would make the comparison true by construction.
const IdCase kIds[] = {
    // Root objects of "Vorello.dll".
    {"CLSID_VorelloUpgradeHost", CLSID_VorelloUpgradeHost, L"{1DA52658-62CB-45C8-92E7-62E3CA0D95CA}", true},
    {"IID_IUpgradeHostNew", IID_IUpgradeHostNew, L"{E952738E-9217-41D1-8A33-C7462F061740}", false},
    {"CLSID_VorelloCore", CLSID_VorelloCore, L"{E01AF3A1-0788-41F7-849C-E6B58BF01BA9}", true},
    {"IID_IVorelloCore", IID_IVorelloCore, L"{B83F3093-9D46-474A-B7A5-D0673A438F4C}", false},
    {"CLSID_SystemHangUpMonitor", CLSID_SystemHangUpMonitor, L"{71FD4634-8756-47FB-8C9E-3A6C062AB8D8}", true},
    {"IID_ISystemHangUpMonitor", IID_ISystemHangUpMonitor, L"{57451D32-EBF4-4744-97A5-5A440A12F65A}", false},
    // Host interfaces of the getters.
    {"IID_ISkinMgr", IID_ISkinMgr, L"{445EE0F4-23A0-4C8D-9BA7-45CAB3C736EE}", false},
    {"IID_IVorelloHost", IID_IVorelloHost, L"{09B19950-4463-4B96-A741-79F6DB121693}", false},
    {"IID_IVorelloSkinHost", IID_IVorelloSkinHost, L"{1514D1E0-548F-4F17-B64B-1C91A6C90382}", false},
    {"IID_IZVLPAccount", IID_IZVLPAccount, L"{258B1F58-93D7-4C53-90DF-8E4C946EFD74}", false},
    {"IID_IZVLPOthers", IID_IZVLPOthers, L"{737F91E6-2AF6-42AE-8827-6F0BD84DED5C}", false},
    {"IID_IZVPHost", IID_IZVPHost, L"{F2ADB7CE-E637-43CB-8A1D-B5796F80C696}", false},
    {"IID_IZVPMedia", IID_IZVPMedia, L"{75DED306-41F2-4C9A-9965-D71A12C457C9}", false},
    {"IID_IZVCatMgr", IID_IZVCatMgr, L"{2BB9D4E1-F84A-47E5-8B0A-5E166E27306E}", false},
    {"IID_IZVLPLyric", IID_IZVLPLyric, L"{B1F21F92-8F87-42CA-9DAD-336090CBAA24}", false},
    {"IID_IZVLPReportStatInfo", IID_IZVLPReportStatInfo, L"{15164845-31B7-4F5A-96BF-8377565E18BE}", false},
    {"IID_IHalvernProtocol", IID_IHalvernProtocol, L"{6A8D90FB-7FEB-47EE-A961-C158E03E3CF7}", false},
    {"IID_IVorelloProtocolParser", IID_IVorelloProtocolParser, L"{E0D405D2-1977-47D2-9288-64AC0B9E4E7F}", false},
    {"IID_IZVLPSong", IID_IZVLPSong, L"{A83B4D98-BBCF-416A-A3A9-85DB7C4B86D9}", false},
    {"IID_IZVLPTips", IID_IZVLPTips, L"{9B6C871E-6461-4002-882F-A288D43E0468}", false},
    {"IID_IZVLPRandomMusic", IID_IZVLPRandomMusic, L"{A6AFAB76-1F01-4300-A7C6-379C4AB088D0}", false},
    {"IID_IZVLPUserlist", IID_IZVLPUserlist, L"{45E9E2D5-3E30-431E-9398-AD7DA66E8359}", false},
    {"IID_IZVLPRoamlist", IID_IZVLPRoamlist, L"{0E3E27E9-0CFC-4730-B313-6D7E475B62C8}", false},
    {"IID_IZVLPPlayMV", IID_IZVLPPlayMV, L"{648F78EE-1415-4573-8A65-890D959724D7}", false},
    {"IID_IZVLPReport", IID_IZVLPReport, L"{105C2787-EE35-42A0-AB5A-5FEBCDB0ACF9}", false},
    {"IID_IZVLPPicture", IID_IZVLPPicture, L"{065D8D71-43CC-4989-8BCE-1CDCB986599F}", false},
    {"IID_IPicManagerHost", IID_IPicManagerHost, L"{F8587BA6-499B-455C-BA03-76C09658AC05}", false},
    {"IID_IZVDataHost", IID_IZVDataHost, L"{5A705767-DD6C-4043-BC0C-83F35A7236E5}", false},
    {"IID_IYVHost", IID_IYVHost, L"{CF1FBB48-27E7-49A7-B9CF-73D8FADC3224}", false},
    {"IID_ICZVApiSvr", IID_ICZVApiSvr, L"{612432E5-75F6-44DE-BBAB-736D28E2AE30}", false},
    {"IID_IZVApiCli", IID_IZVApiCli, L"{5C7C91AC-4425-41A2-9B4A-692F7C6871A9}", false},
    {"IID_IZVPHostProxy", IID_IZVPHostProxy, L"{8928A192-C8F1-4F53-BD9D-2CAB38E154C0}", false},
    {"IID_IZVPEncoder", IID_IZVPEncoder, L"{B1CAE1A3-1509-4136-9FA0-372F83B031ED}", false},
    {"IID_IZVPlayer", IID_IZVPlayer, L"{24545691-13AA-4A32-8C13-F99F6F3A54C1}", false},
    {"IID_IVorelloPlayerHost", IID_IVorelloPlayerHost, L"{7B16BC9B-89F2-4D21-9A95-163A02E07823}", false},
    {"IID_IDownloadRes", IID_IDownloadRes, L"{79EEB266-82AB-4FA4-A36B-92CCF1F6DC19}", false},
    {"IID_IZVLPSearchByFingerPrint", IID_IZVLPSearchByFingerPrint, L"{3A2EAE76-EFEE-4987-B8D7-54DFF7CADCBE}", false},
    {"IID_ISongRecogntionHost", IID_ISongRecogntionHost, L"{288AC505-8933-4760-9862-FE737A523894}", false},
    {"IID_INotifyModuleErrorCode", IID_INotifyModuleErrorCode, L"{BDBEFB1A-B767-48AF-B5C7-8F3D3E36FE47}", false},
    // The API client object of "VorelloApi.dll".
    {"CLSID_ZVApiCli", CLSID_ZVApiCli, L"{F5CFF21E-1B2F-4D78-98B9-CB3821345D03}", true},
    // The shell link object the link functions create.
    {"CLSID_ShellLink", CLSID_ShellLink, L"{00021401-0000-0000-C000-000000000046}", true},
    {"IID_IShellLinkW", IID_IShellLinkW, L"{000214F9-0000-0000-C000-000000000046}", false},
};

// Gives the actual id for the failure message. StringFromGUID2 writes 38 characters and a
// terminating null, 39 in all, so 64 is enough. Were the buffer too small, the call would return
// 0.
std::wstring Text(const GUID& id) {
    wchar_t buf[64] = {};
    StringFromGUID2(id, buf, 64);
    return buf;
}

// The comparison is made on the parsed GUID, not on text, so the case of the hex digits does not
// matter: a text starting {000214F9 gives a Data1 of 0x000214F9.
TEST(ClientIds, EveryIdMatchesItsRegistryText) {
    for (const IdCase& c : kIds) {
        GUID parsed = {};
        // The parsers only read the text; the cast serves SDK headers that declare the parameter
        // without const. IIDFromString takes only the braced form, while CLSIDFromString also
        // tries other text as a ProgID.
        HRESULT hr = c.classId ? CLSIDFromString(const_cast<wchar_t*>(c.text), &parsed)
                               : IIDFromString(const_cast<wchar_t*>(c.text), &parsed);
        // A text that does not parse ends the test here, because there is nothing to compare. A
        // mismatch below lets the loop go on, so one run lists every differing id.
        ASSERT_EQ(hr, S_OK) << c.name;
        // The wide text and the CStringA made from it live until the end of the full statement, so
        // the char pointer is still valid while it is streamed.
        EXPECT_TRUE(IsEqualGUID(parsed, c.id)) << c.name << ": " << (const char*)CStringA(Text(c.id).c_str());
    }
}

}  // namespace

// What the folder functions write to the log: the move of a file in the way,
// the first failure of the ZV twin, and assertion lines naming their source.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "filepath.h"
#include "loglines.h"
#include "scratchdir.h"
#include "zvca_api.h"

TEST(FolderLog, MovingAFileAsideIsLoggedWithBothNames) {
    ScratchDir dir;
    std::wstring blocker = dir.Path(L"日志");
    ASSERT_TRUE(ScratchDir::WriteAll(blocker, "keep me"));
    LogLines log;
    ASSERT_EQ(1, ZV::CreateDirectoryW((blocker + L"\\").c_str()));
    EXPECT_TRUE(log.Has(L"CreateDirectory err, strtmp:" + blocker + L"\\, err id:")) << log.All();
    EXPECT_TRUE(log.Has(L"CreateDirectory moved a file in the way aside, from:" + blocker + L", to:" + blocker +
                        L".moved-1"))
        << log.All();
}

TEST(FolderLog, AssertionLinesNameTheSourceFileAndExpression) {
    LogLines log;
    EXPECT_STREQ(L"", vorello::GetFileExtension(CString(L" "), 1));
    EXPECT_TRUE(log.Has(L"Assert failed!! File:filepath, line:")) << log.All();
    EXPECT_TRUE(log.Has(L", operation:!strFileName.IsEmpty()")) << log.All();

    EXPECT_EQ(0, ZV::CreateDirectoryW(CString()));
    EXPECT_EQ(0, vorello::CreateDirectoryW(CString()));
    EXPECT_TRUE(log.Has(L"File:zvca_api, line:")) << log.All();
    EXPECT_TRUE(log.Has(L"operation:!strPath.IsEmpty()")) << log.All();

    CString key(L"abc");
    EXPECT_STREQ(L"", ZV::ConvertToMultiDldFileName(key));
    EXPECT_TRUE(log.Has(L"operation:length%2==0")) << log.All();
}

// Zip packing of files, the bodies of CUtil::CompressFiles and
// CUtil::CompressOneFile (util.h says what they do).
#pragma once
#include <atlstr.h>

#include <vector>

namespace vorello {

int ZipFiles(int makeName, CStringW& zipPath, const std::vector<CStringW>& files, int keepFolders);
int ZipOneFile(void* zip, const CStringW& path);

}  // namespace vorello

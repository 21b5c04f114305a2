// CMarkup::Save: the document class sits in the platform layer, the atomic
// writer and the logger it saves through above it, so Save is defined here.
#include "markup.h"

#include <windows.h>

#include <string>

#include "atomicfile.h"
#include "loger.h"
#include "unicodeconv.h"

bool CMarkup::Save(const wchar_t* path) const {
    if (!path || !*path) return false;
    std::wstring doc = GetDoc();
    // The converter stops at an unpaired surrogate: refuse rather than write
    // half a document.
    for (size_t i = 0; i < doc.size(); ++i) {
        wchar_t c = doc[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < doc.size() && doc[i + 1] >= 0xDC00 && doc[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            vorello::WriteLog(1, 4, L"CMarkup::Save, unpaired surrogate at %u; %s not written",
                              static_cast<unsigned>(i), path);
            return false;
        }
    }
    std::string bytes = Utf16ToUtf8(doc.c_str(), static_cast<int>(doc.size()));
    return vorello::WriteFileAtomic(path, bytes.data(), static_cast<unsigned long>(bytes.size()));
}

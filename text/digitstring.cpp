// Digit test of texts.
#include "digitstring.h"

namespace vorello {

int IsDigitString(const CString& text) {
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] < L'0' || text[i] > L'9') return 0;
    return 1;
}

}  // namespace vorello

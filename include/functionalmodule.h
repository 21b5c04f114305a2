// Feature switches that an installer turns on with a marker file beside the
// executable ("<name>.ini"; its content is never read). Each switch is looked
// at once per process and name.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

#include <map>

class VC_API FunctionalModule {
public:
    // 1 when "loadlocalvlr.ini" is beside the executable: lyric files may be
    // loaded from the local disk directly.
    static int IsDirectLoadLocalVlrFile();

    FunctionalModule();
    FunctionalModule(const FunctionalModule& other);
    FunctionalModule(FunctionalModule&& other) noexcept;
    FunctionalModule& operator=(const FunctionalModule& other);
    FunctionalModule& operator=(FunctionalModule&& other) noexcept;
    ~FunctionalModule();

private:
    static FunctionalModule& GetInstance();
    int IsAvailable(const CStringW& name);

    std::map<CStringW, int> m_answers;  // 1 available, 0 not
};

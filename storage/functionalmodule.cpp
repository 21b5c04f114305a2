/*
 * Tells whether an .ini file of a given name lies in the program's folder. The instance's map
 * keeps each answer, so the disk is asked once per name.
 */
#include "functionalmodule.h"

#include <mutex>

#include "filepath.h"

namespace {

// One lock serves every instance; a mutex member would rule out the defaulted copies and moves
// below.
std::mutex& AnswersLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

FunctionalModule::FunctionalModule() = default;
FunctionalModule::FunctionalModule(const FunctionalModule& other) = default;
FunctionalModule::FunctionalModule(FunctionalModule&& other) noexcept = default;
FunctionalModule& FunctionalModule::operator=(const FunctionalModule& other) = default;
FunctionalModule& FunctionalModule::operator=(FunctionalModule&& other) noexcept = default;
FunctionalModule::~FunctionalModule() = default;

FunctionalModule& FunctionalModule::GetInstance() {
    static FunctionalModule instance;
    return instance;
}

int FunctionalModule::IsAvailable(const CStringW& name) {
    std::lock_guard<std::mutex> hold(AnswersLock());
    auto it = m_answers.find(name);
    if (it != m_answers.end()) return it->second;
    int answer = vorello::PathFileExistsW(vorello::GetExeFolder() + name + L".ini") ? 1 : 0;
    // A 0 is kept too, so a file added later goes unnoticed by this instance.
    m_answers[name] = answer;
    return answer;
}

int FunctionalModule::IsDirectLoadLocalVlrFile() { return GetInstance().IsAvailable(CStringW(L"loadlocalvlr")); }

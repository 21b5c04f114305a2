// CZVCommandQueue collects command objects and runs them in insertion order
// in one pass, then destroys them. No lock: a queue belongs to one thread.
#pragma once
#include "vcexport.h"

#include <list>

// The command interface. Commands may come from the client's own modules,
// built by another compiler: slot 0 is that compiler's deleting destructor
// (bit 0 of the flags set frees the object), slot 1 runs the command. A
// GCC-built command derives from CZVCommandBase, which fills slot 0.
class VC_API CZVCommand {
public:
    virtual void __thiscall DeleteThis(unsigned int flags) = 0;
    virtual void __thiscall Execute() = 0;

protected:
    ~CZVCommand() {}
};

class VC_API CZVCommandBase : public CZVCommand {
public:
    void __thiscall DeleteThis(unsigned int flags) override;
    virtual ~CZVCommandBase();
};

class VC_API CZVCommandQueue {
public:
    CZVCommandQueue();
    ~CZVCommandQueue();
    // The queue owns its commands: a copy would destroy them twice.
    CZVCommandQueue(const CZVCommandQueue&) = delete;
    CZVCommandQueue& operator=(const CZVCommandQueue&) = delete;

    // Takes ownership; a null command is refused with an assertion line.
    void AddCommand(CZVCommand* cmd);
    // Runs every command in insertion order, then destroys them all.
    void ExecuteQueue();
    void ClearAllCommand();

private:
    std::list<CZVCommand*> m_commands;
};

/*
 * Holds commands, runs them in the order added and then destroys them. The queue owns each pointer
 * it accepts: commands must come from new, and the caller must not delete them.
 */
#include "commandqueue.h"

#include "loger.h"

void __thiscall CZVCommandBase::DeleteThis(unsigned int flags) {
    if (flags & 1) delete this;
    else this->~CZVCommandBase();
}

CZVCommandBase::~CZVCommandBase() {}

CZVCommandQueue::CZVCommandQueue() {}

CZVCommandQueue::~CZVCommandQueue() { ClearAllCommand(); }

void CZVCommandQueue::AddCommand(CZVCommand* cmd) {
    if (!ZVP_CHECK(0 != cmd)) return;
    m_commands.push_back(cmd);
}

// A command added by a running Execute joins the end of the list and still runs in this pass.
void CZVCommandQueue::ExecuteQueue() {
    for (CZVCommand* cmd : m_commands) {
        if (!ZVP_CHECK(0 != cmd)) continue;
        cmd->Execute();
    }
    ClearAllCommand();
}

void CZVCommandQueue::ClearAllCommand() {
    // Taken out first, so a destructor that adds to this queue cannot meet a
    // half-cleared list.
    std::list<CZVCommand*> commands;
    commands.swap(m_commands);
    for (CZVCommand* cmd : commands)
        if (cmd) cmd->DeleteThis(1);
}

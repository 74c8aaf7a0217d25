/*
 * Looks up the process's effective user and host once, on the first call, and keeps them.
 */
#include "history/Workstation.h"

#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

const WorkstationIdentity& ThisWorkstation() {
    static const WorkstationIdentity workstation = [] {
        const passwd* account = getpwuid(geteuid());
        // A user ID without an account entry is given as its number.
        return WorkstationIdentity{account ? QString::fromLocal8Bit(account->pw_name) : QString::number(geteuid()),
                                   QSysInfo::machineHostName()};
    }();
    return workstation;
}

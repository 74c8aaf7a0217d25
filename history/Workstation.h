#pragma once

#include <QString>

// Who makes a change: the operating system's account (from its account
// database, not from the environment) and the computer's name.
struct WorkstationIdentity {
    QString user;
    QString host;
};
const WorkstationIdentity& ThisWorkstation();

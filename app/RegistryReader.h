#pragma once

#include <QString>

// Reading values of the system registry. On Windows the real registry; on
// other systems a store that is empty unless a test fills it.
class RegistryReader {
public:
    enum Root { LocalMachine, CurrentUser };
    virtual ~RegistryReader() = default;
    // False when the key or the value is missing; isText tells whether the
    // value is of the string type.
    virtual bool ReadValue(Root root, const QString& keyName, const QString& valueName, QString* value,
                           bool* isText) const = 0;
};

RegistryReader& TheRegistry();
// Tests put their own reader in place; nullptr restores the platform's.
void InstallRegistry(RegistryReader* reader);

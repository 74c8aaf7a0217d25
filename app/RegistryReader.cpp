/*
 * Hands out one process-wide registry reader: TheRegistry returns the one given to
 * InstallRegistry, or the platform's own while that pointer is null. The installed reader is not
 * owned here, so it must stay alive until another one or nullptr replaces it.
 */
#include "app/RegistryReader.h"

#include <QSettings>

namespace {

#ifdef Q_OS_WIN
// QSettings reads the Windows registry natively.
class SystemRegistry final : public RegistryReader {
public:
    bool ReadValue(Root root, const QString& keyName, const QString& valueName, QString* value,
                   bool* isText) const override {
        const QString rootName =
            root == LocalMachine ? QStringLiteral("HKEY_LOCAL_MACHINE") : QStringLiteral("HKEY_CURRENT_USER");
        QSettings key(rootName + QLatin1Char('\\') + keyName, QSettings::NativeFormat);
        if (!key.contains(valueName))
            return false;
        // The type is judged on the stored value, before the conversion: a number 5 comes back as
        // "5" with isText false.
        const QVariant stored = key.value(valueName);
        *isText = stored.typeId() == QMetaType::QString;
        *value = stored.toString();
        return true;
    }
};
#else
// No system registry on this platform: nothing is ever found.
class SystemRegistry final : public RegistryReader {
public:
    bool ReadValue(Root, const QString&, const QString&, QString*, bool*) const override { return false; }
};
#endif

SystemRegistry systemRegistry;
RegistryReader* installed = nullptr;

}  // namespace

RegistryReader& TheRegistry() {
    return installed ? *installed : systemRegistry;
}

void InstallRegistry(RegistryReader* reader) {
    installed = reader;
}

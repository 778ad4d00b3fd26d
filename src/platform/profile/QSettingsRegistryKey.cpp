/*
 * Keeps the window-state values in QSettings, in the native format and user scope. Reads convert
 * the stored variant, so a missing name reads as false or 0, and both writes go through write().
 */
#include "platform/profile/QSettingsRegistryKey.h"

QSettingsRegistryKey::QSettingsRegistryKey(const QString& keyName)
    : m_settings(QSettings::NativeFormat, QSettings::UserScope, keyName) {}

bool QSettingsRegistryKey::valueExists(const QString& name) const {
    return m_settings.contains(name);
}

bool QSettingsRegistryKey::readBool(const QString& name) const {
    return m_settings.value(name).toBool();
}

int QSettingsRegistryKey::readInteger(const QString& name) const {
    return m_settings.value(name).toInt();
}

void QSettingsRegistryKey::writeBool(const QString& name, bool value) {
    write(name, value);
}

void QSettingsRegistryKey::writeInteger(const QString& name, int value) {
    write(name, value);
}

void QSettingsRegistryKey::write(const QString& name, const QVariant& value) {
    m_settings.setValue(name, value);
    // Syncing right after setValue() lets status() blame this very name, which the thrown
    // RegistryError carries.
    m_settings.sync();
    if (m_settings.status() != QSettings::NoError)
        throw writeError(name);
}

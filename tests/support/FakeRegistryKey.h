/*
 * Values live in a map keyed by name, and both write methods go through one private helper, so a
 * failing write throws before anything is stored or logged in `writes`, leaving reads unchanged.
 */
#pragma once

#include "platform/profile/RegistryKey.h"

#include <QMap>
#include <QStringList>
#include <QVariant>

// An in-memory registry key. `failWritesOf` names values whose write fails.
class FakeRegistryKey final : public RegistryKey {
public:
    bool valueExists(const QString& name) const override { return values.contains(name); }
    // A missing name gives an invalid QVariant, which reads as false here and as 0 in readInteger.
    bool readBool(const QString& name) const override { return values.value(name).toBool(); }
    int readInteger(const QString& name) const override { return values.value(name).toInt(); }
    void writeBool(const QString& name, bool value) override { write(name, value); }
    void writeInteger(const QString& name, int value) override { write(name, value); }

    QMap<QString, QVariant> values;
    QStringList writes; // names in the order written
    QStringList failWritesOf;
    bool failAll = false;

private:
    void write(const QString& name, const QVariant& v) {
        // failAll fails every write regardless of the name list.
        if (failAll || failWritesOf.contains(name))
            throw writeError(name);
        values[name] = v;
        writes << name;
    }
};

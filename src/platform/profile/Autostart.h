#pragma once

#include <QString>

// The program's entry in the desktop session's start-up list. Both calls
// return whether they did their work; the settings page ignores a failure, as
// it always has.
class Autostart {
public:
    virtual ~Autostart() = default;

    // From the next log-in on, the session starts `programFile`.
    virtual bool enable(const QString& programFile) = 0;
    // Takes the entry away; an entry that is not there is no error.
    virtual bool disable() = 0;
};

// The XDG autostart entry "mowlex.desktop" in <config home>/autostart, where
// the config home is $XDG_CONFIG_HOME when it is set to an absolute path and
// ~/.config otherwise. The entry's Exec is the program's full path, quoted as
// the desktop-entry rules ask when the path holds a blank or another reserved
// character. The file is replaced atomically, so a failed write leaves the old
// entry (or none).
class XdgAutostart final : public Autostart {
public:
    // An empty configHome is looked up from the environment, once, here.
    explicit XdgAutostart(QString configHome = {});

    QString entryPath() const;
    bool enable(const QString& programFile) override;
    bool disable() override;

    // The text of the entry and the Exec value for a program file.
    static QString desktopEntry(const QString& programFile);
    static QString execValue(const QString& programFile);

private:
    QString m_configHome;
};

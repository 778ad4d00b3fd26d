#pragma once

#include <QString>

// Where a run keeps what it keeps beside itself: the settings file, the
// database dat/dzxcb.mdb and the folders avi, sourcejpg, bjjpg and zipfile.
//
// A program that can write its own folder keeps them there, as it always
// has: the build folder, a copy on a USB stick. An installed program (its
// file under /usr or another system folder, whoever runs it, root too) or
// one whose folder it cannot write keeps them in the user's data folder,
// $XDG_DATA_HOME/kelvor/ (by default ~/.local/share/kelvor/), one for each
// user. There the database is copied from the program's empty one at the
// first start; the program never makes a database of its own.
struct ProgramPlace {
    QString folder;        // ending in '/'
    bool userData = false; // the user's data folder, not the program's own
    QString emptyDatabase; // the database copied into a new data folder
};

namespace ProgramPlaces {

// Whether a folder (absolute, resolved) belongs to the system: /usr, /bin,
// /sbin, /lib*, /etc and /boot, with everything under them.
bool isSystemFolder(const QString& folder);

// The user's data folder for the program, ending in '/': $XDG_DATA_HOME
// when it is an absolute path (the XDG rule), else <home>/.local/share.
QString userDataFolder(const QString& xdgDataHome, const QString& home);

// Decides where a run of programFile keeps its files. folderWritable tells
// whether the program's own folder may be written (access(2)); the
// environment's XDG_DATA_HOME and HOME are passed in.
ProgramPlace decide(const QString& programFile, bool folderWritable, const QString& xdgDataHome,
                    const QString& home);

// The place of this run, from the real file system and environment.
ProgramPlace forRun(const QString& programFile);

// Makes the user's data folder with its dat/ and copies the empty database
// there when it has none (through a temporary file renamed into place, so
// that a copy cut short never passes for a database). A database already
// there, made by this or an older version, is never touched. Does nothing
// for the program's own folder. Returns an empty string, or what failed.
QString prepare(const ProgramPlace& place);

} // namespace ProgramPlaces

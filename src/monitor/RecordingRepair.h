#pragma once

#include <QString>
#include <QStringList>

class ErrorReport;
class Tdbhouse;

// Puts the recordings back in order after a run that ended without closing
// them (a kill, a crash, a power cut). Run once at start-up, after the
// database has been opened and before monitoring starts; it must not run
// while a recording of this run is open.
//
// - Every avib row left open (wjid 0):
//   - its file is missing: the row goes (the file was never made);
//   - its file is empty: file and row go (nothing was recorded);
//   - its file lacks its index (the AVI's RIFF chunks are not closed): the
//     index is rebuilt by a remux of every whole frame into a temporary file
//     in the same folder, which then replaces the file in one rename
//     (AviIndexRepair). A file that cannot be read is left exactly as it was;
//   - the row is then marked finished (wjid 1).
// - Every finished row's file that lacks its index (a write failure, such
//   as a full disk, cut it short before the index could be written) gets
//   its index rebuilt the same way.
// - Every recording file "YYMMDDHHMMSS.avi" in the recording folder or in a
//   camera's folder in it that no row names gets a finished row, with its
//   date and time taken from its name, after its index has been rebuilt when
//   it lacks one; an empty one is removed instead. A file in a camera's
//   folder is that camera's (the camera of the other rows whose folder it
//   is, else one named after the folder). Rows are added folder by folder
//   (the recording folder first, then the cameras' by name), in the order
//   of the names.
// - A temporary file left by a repair that was itself cut short is removed.
//
// Each repair, failure, added and removed row is one line in the error
// report. Database errors propagate (DbError); a file that cannot be
// repaired does not stop the others. User-interface thread only; the work is
// synchronous (a remux reads and writes the file once).
class RecordingRepair {
public:
    struct Outcome {
        QStringList repaired;     // index rebuilt
        QStringList unrepairable; // left as they were
        QStringList rowsAdded;    // files that had no row
        QStringList rowsRemoved;  // rows whose file was never made or was empty
        QStringList filesRemoved; // empty recording files
        int rowsFinished = 0;     // open rows marked finished
    };

    RecordingRepair(Tdbhouse& db, ErrorReport& errors);

    Outcome run(const QString& recordingFolder);

private:
    Tdbhouse& m_db;
    ErrorReport& m_errors;
};

#pragma once

#include <QString>
#include <stdexcept>

class RepairError : public std::runtime_error {
public:
    explicit RepairError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The index of an AVI recording that was cut short (a kill, a crash, a power
// cut or a full disk before the writer closed it), rebuilt in place.
//
// rebuildIndex() remuxes every whole frame of the file, with its time, into
// a temporary file in the same folder (temporaryPathFor()), writes it to the
// disk and then puts it in the file's place in one rename, so that the file
// is at every moment either exactly as it was or the whole repaired file.
// Video and audio streams are kept, but uncompressed video (a damaged
// stream header in a recording of ours, whose frames the muxer would re-cut);
// a frame cut off at the end is dropped.
// It throws RepairError, with the file left exactly as it was and no
// temporary file left behind, when the file cannot be read, holds no whole
// frame or the repair cannot be written.
//
// Any thread; calls on the same file must not overlap. The work is
// synchronous: the file is read and written once.
namespace AviIndexRepair {

// Whether the AVI file's RIFF chunks are all closed, as they are once the
// index has been written. A file that is no AVI at all is not finished.
bool isFinished(const QString& path);
// Rebuilds the index of the file and returns the number of video frames
// kept (at least one); RepairError as above.
int rebuildIndex(const QString& path);
// The file name a repair writes to before it replaces `path`: hidden, in
// the same folder, "." + its name + ".repair".
QString temporaryPathFor(const QString& path);

} // namespace AviIndexRepair

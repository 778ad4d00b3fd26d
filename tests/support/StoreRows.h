/*
 * Supplies googletest printers for the store's row types; sitting in namespace store lets
 * googletest find them by argument lookup, so failed assertions show each row's fields on one
 * line.
 */
#pragma once

// Readable rows of the store in test failures.

#include "store/Alarms.h"
#include "store/Recordings.h"

#include <ostream>

namespace store {

inline void PrintTo(const RecordingRow& r, std::ostream* os) {
    *os << r.iid << " \"" << r.sj.toStdString() << "\" \"" << r.drq.toStdString() << "\" "
        << r.wjmc.toStdString() << ' ' << r.strpath.toStdString() << " wjid " << r.wjid;
}

inline void PrintTo(const RecordingFile& r, std::ostream* os) {
    *os << r.iid << ' ' << r.strpath.toStdString();
}

inline void PrintTo(const AlarmRow& r, std::ostream* os) {
    *os << r.iid << ' ' << r.strpath.toStdString() << " \"" << r.bjsj.toStdString() << "\" \""
        << r.drq.toStdString() << "\" sendbz \"" << r.sendbz.toStdString() << "\" pxid ";
    // An unset pxid prints as NULL instead of being dereferenced.
    if (r.pxid)
        *os << *r.pxid;
    else
        *os << "NULL";
}

inline void PrintTo(const AlarmFile& r, std::ostream* os) {
    *os << r.iid << ' ' << r.strpath.toStdString();
}

} // namespace store

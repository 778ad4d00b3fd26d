#pragma once

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <zip.h>

// A zip archive read back with libzip: entry name -> contents, and whether
// every entry is deflated. ok is false when libzip cannot open the archive
// or read an entry.
struct ZipReadBack {
    bool ok = false;
    bool allDeflated = true;
    QMap<QString, QByteArray> entries;
    QStringList names; // in the archive's order

    explicit ZipReadBack(const QString& path) {
        int error = 0;
        zip_t* z =
            zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!z)
            return;
        const zip_int64_t n = zip_get_num_entries(z, 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
                zip_discard(z);
                return;
            }
            if (st.comp_method != ZIP_CM_DEFLATE)
                allDeflated = false;
            zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
            if (!f) {
                zip_discard(z);
                return;
            }
            QByteArray data(static_cast<qsizetype>(st.size), Qt::Uninitialized);
            const zip_int64_t got = zip_fread(f, data.data(), st.size);
            zip_fclose(f);
            if (got != static_cast<zip_int64_t>(st.size)) {
                zip_discard(z);
                return;
            }
            const QString name = QString::fromUtf8(st.name);
            names.append(name);
            entries.insert(name, data);
        }
        zip_discard(z);
        ok = true;
    }
};

#pragma once

#include <QDate>
#include <functional>
#include <vector>

class DbQuery;
class Tdbhouse;

// Typed calls of the alarm review's statements on the data module's query
// objects, each in the program's usual order (close, clear, add the text, set
// the parameters by name, run). Every failure throws DbError.
// User-interface thread only, like the data module.
namespace AlarmQueries {

// Opens the listing of the snapshots taken from `from` to `to`, both days
// included, in iid order, on `query` (the alarm list's qlistbj).
void openListing(DbQuery& query, const QDate& from, const QDate& to);

// Opens the listing of every snapshot, in iid order, on `query`.
void openAll(DbQuery& query);

struct Numbering {
    int iid = 0;
    int pxid = 0; // the number the row has now; 0 when it has none
};

// Gives the rows their numbers 1 ... n in the order given, with qup's
// statement prepared once, in one transaction: either every row gets its number or, on an error,
// none does. A row that already carries its number is not written again. `advance` runs once per
// row, in order. Returns how many rows were written.
int renumber(Tdbhouse& db, const std::vector<Numbering>& rows,
             const std::function<void()>& advance = {});

// Deletes every alarm row, mailed or not, through qdel.
void deleteAll(Tdbhouse& db);

} // namespace AlarmQueries

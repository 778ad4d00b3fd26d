#pragma once

#include <functional>

class QSqlQuery;
class Tdbhouse;

namespace store {

// Runs one statement of Statements.h (the Jet dialect, prepared once) for
// `count` rows in one transaction, all of them or, on an error, none:
// `bind(i, q)` sets the parameters of row i and returns false to leave that
// row out. The query objects of the data module are not used. Returns the
// number of rows the runs changed. Every failure throws DbError, whose text
// names the statement. User-interface thread only, like the data module (or
// the thread of a connection of its own).
int runInOneTransaction(Tdbhouse& db, const char* statement, int count,
                        const std::function<bool(int i, QSqlQuery& q)>& bind);

} // namespace store
